-- why: only expense articles are offered to a person for a receipt line, a cash withdrawal or a
-- statement line, in their own order; the program's own expenses are never offered.
insert into ledger.accounts (code, title, kind) values
  ('household', 'Хозтовары', 'expense'),
  ('dishes', 'Посуда и инвентарь', 'expense'),
  ('packing', 'Упаковка', 'expense'),
  ('delivery', 'Доставка', 'expense'),
  ('services', 'Услуги', 'expense'),
  ('repairs', 'Ремонт', 'expense');
create table ledger.articles (
  account text primary key references ledger.accounts (code),
  place smallint not null unique
);
insert into ledger.articles (account, place) values
  ('household', 1), ('dishes', 2), ('packing', 3), ('delivery', 4), ('services', 5), ('repairs', 6);
