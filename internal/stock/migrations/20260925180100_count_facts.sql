-- why: what a posted stocktake found is a fact: the balance at its moment must stay equal to
-- it whatever is typed later with an earlier date, so the fact is kept beside its difference.
create table stock.counts (
  stocktake_id uuid not null,
  item_id uuid not null references stock.items (id),
  fact numeric(20,6) not null check (fact >= 0 and fact <> 'NaN'),
  counted_at timestamptz not null,
  primary key (stocktake_id, item_id)
);
-- why: a movement typed with an earlier date finds the posted stocktakes of its item at its
-- moment and later.
create index counts_item_idx on stock.counts (item_id, counted_at);
