-- why: a pair the network office declared "Не то" is no longer offered as likely twins; one row
-- per pair, the smaller key first.
create table stock.not_twins (
  one_id uuid not null references stock.items (id),
  other_id uuid not null references stock.items (id),
  said_at timestamptz not null default now(),
  primary key (one_id, other_id),
  constraint not_twins_order check (one_id < other_id)
);
