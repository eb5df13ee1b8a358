-- why: the litres in one bottle let the menu tell a keg and a bottle of one sort apart.
alter table stock.items add column volume numeric(5,3) check (volume > 0 and volume <= 30);
