-- why: the safe, cash on its way to the bank and cash gaps of people are accounts of their own.
insert into ledger.accounts (code, title, kind) values
  ('safe', 'Сейф', 'asset'),
  ('cash_transit', 'Наличные в пути', 'asset'),
  ('on_hands', 'Наличные на руках', 'asset'),
  ('cash_gaps', 'Недостачи и излишки наличных', 'asset'),
  ('taxi', 'Такси', 'expense'),
  ('staff_food', 'Еда персоналу', 'expense'),
  ('events', 'Мероприятие', 'expense'),
  ('cleaning', 'Уборка', 'expense');
insert into ledger.articles (account, place) values
  ('taxi', 7), ('staff_food', 8), ('events', 9), ('cleaning', 10);
