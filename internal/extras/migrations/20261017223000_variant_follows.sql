-- why: from a moment on a variant also replaces another stock item; the tech cards before that
-- moment keep the earlier one. A second press of the same replacement adds nothing.
create table extras.variant_follows (
  id uuid primary key default gen_random_uuid(),
  variant_id uuid not null references extras.variants (id),
  stock_item_id uuid not null,
  since timestamptz not null,
  created_at timestamptz not null default now(),
  unique (variant_id, stock_item_id)
);
