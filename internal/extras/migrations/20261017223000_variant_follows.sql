-- why: when a stock item is replaced in all tech cards from a day, a variant follows it to the
-- new item from that moment; a variant moves to one item once.
create table extras.variant_follows (
  id uuid primary key default gen_random_uuid(),
  variant_id uuid not null references extras.variants (id),
  stock_item_id uuid not null,
  since timestamptz not null,
  created_at timestamptz not null default now(),
  unique (variant_id, stock_item_id)
);
