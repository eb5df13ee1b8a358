-- why: a variant swaps one stock item of an own position's card for another, or drops it; the
-- guest reads its word, never a stock name. Its rate sets no price: the price on a position is
-- a surcharge the office confirmed for that pair, and until then the till does not offer it.
create table extras.variants (
  id uuid primary key default gen_random_uuid(),
  from_stock_item_id uuid not null,
  to_stock_item_id uuid,
  word text not null constraint variants_word_check check (btrim(word) <> ''),
  rate numeric(12,2) not null constraint variants_rate_check check (rate >= 0 and rate <= 1000000 and rate <> 'NaN'),
  rate_set_at timestamptz not null default now(),
  created_at timestamptz not null default now(),
  constraint variants_real_swap check (to_stock_item_id is distinct from from_stock_item_id)
);
create unique index variants_swap_key on extras.variants (from_stock_item_id, to_stock_item_id)
  where to_stock_item_id is not null;
-- why: null never equals null in an index, so one drop per item needs an index of its own.
create unique index variants_drop_key on extras.variants (from_stock_item_id) where to_stock_item_id is null;

-- why: the row's key is also the line key under which the surcharge stands in the price journal.
create table extras.variant_prices (
  id uuid primary key default gen_random_uuid(),
  variant_id uuid not null references extras.variants (id),
  product_id uuid not null,
  surcharge numeric(12,2) not null
    constraint variant_prices_surcharge_check check (surcharge >= 0 and surcharge <= 1000000 and surcharge <> 'NaN'),
  quantity numeric(20,6) not null constraint variant_prices_quantity_check check (quantity > 0 and quantity <> 'NaN'),
  confirmed_at timestamptz not null default now(),
  unique (variant_id, product_id)
);

-- why: variants are bound by the same table and the same rule of reach as additions.
alter table extras.bindings
  alter column extra_id drop not null,
  add column variant_id uuid references extras.variants (id),
  add constraint bindings_one_thing check ((extra_id is null) <> (variant_id is null));
create unique index bindings_variant_group_key on extras.bindings (variant_id, group_id)
  where variant_id is not null and group_id is not null;
create unique index bindings_variant_product_key on extras.bindings (variant_id, product_id)
  where variant_id is not null and product_id is not null;
