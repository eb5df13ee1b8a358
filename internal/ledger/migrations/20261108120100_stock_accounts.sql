-- why: the book follows stock documents: losses by kind of write-off, stocktake differences,
-- receipts without a supplier, cooking in transit and kegs.
insert into ledger.accounts (code, title, kind) values
  ('spill_losses', 'Потери на розливе', 'expense'),
  ('stock_damage', 'Бой и порча', 'expense'),
  ('stock_treat', 'Угощение по списанию', 'expense'),
  ('count_shortage', 'Недостача по инвентаризации', 'expense'),
  ('count_surplus', 'Излишек по инвентаризации', 'income'),
  ('stock_free', 'Приход без поставщика', 'liability'),
  ('production', 'Приготовление', 'asset'),
  ('keg_deposits', 'Залог за кеги', 'asset'),
  ('keg_lost', 'Потерянные кеги', 'expense'),
  ('keg_refunds', 'Возврат залога деньгами', 'liability');
