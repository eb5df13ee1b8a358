-- why: the bank's side of the book: money on accounts, lines not yet sorted, transfers between
-- own accounts, what lay before the program, and the accounts that statement lines are sorted to.
insert into ledger.accounts (code, title, kind) values
  ('bank', 'Деньги на счетах', 'asset'),
  ('bank_unsorted', 'Не разобрано по выписке', 'asset'),
  ('bank_transit', 'Переводы между своими счетами', 'asset'),
  ('opening', 'Остатки до программы', 'liability'),
  ('taxes', 'Налоги', 'expense'),
  ('bank_fees', 'Банк', 'expense'),
  ('rent', 'Аренда', 'expense'),
  ('staff_pay', 'Выплаты людям', 'expense'),
  ('prepayments', 'Предоплаты гостей', 'liability'),
  ('other_income', 'Прочие доходы', 'income');
insert into ledger.articles (account, place) values ('taxes', 11), ('bank_fees', 12), ('rent', 13);
