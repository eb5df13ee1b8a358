-- why: an item entered twice by bars of a network is joined into the kept one; the extra stays
-- in the directory and leads straight to its kept item (no chains).
create table stock.joins (
  item_id uuid primary key references stock.items (id),
  into_id uuid not null references stock.items (id),
  joined_at timestamptz not null default now(),
  constraint joins_other check (item_id <> into_id)
);
create index joins_into on stock.joins (into_id);
