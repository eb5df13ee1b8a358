-- why: a salary paid by a bank register without a named person still has to land somewhere.
insert into ledger.accounts (code, title, kind) values
  ('staff_pay_unnamed', 'Зарплата реестром, человек не указан', 'expense');
