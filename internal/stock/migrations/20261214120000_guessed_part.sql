-- why: an issue of more than lay is a guess only for the part the shelf did not cover; the part
-- it covered left at the shelf's cost, and a receipt that names the price settles the guessed
-- part alone. Empty: the whole quantity is the guess (surpluses found on an empty shelf, and
-- every guess written before the part was kept).
alter table stock.movements add column guessed numeric(20,6)
  constraint movements_guessed check (guessed > 0 and guessed <= abs(quantity) and guessed <> 'NaN');
