-- why: a prep is made by the batch: its composition says how much of the prep, in the prep's own
-- stock unit, one batch of its lines gives. A dish has none.
alter table recipes.cards
  add column batch numeric(20,6) check (batch > 0 and batch <> 'NaN');
