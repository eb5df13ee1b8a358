-- why: a stock item is a thing that lies in the bar and is counted in its own unit; other
-- areas refer to it by key without a foreign key and ask stock.item_exists first.
-- why: a balance is the sum of movements and never a number someone edits: every change of a
-- balance is a movement with its kind and the document that caused it.
create schema stock;

-- why: names clash ignoring letter case and outer blanks, so one thing cannot be entered twice
-- as "Лимон" and " лимон".
-- why: the kind decides the units it may be counted in, and draught, packaged and goods are
-- always the bar's; the keeper is only a label, the item has one balance for the whole bar.
create table stock.items (
  id uuid primary key,
  name text not null check (length(btrim(name)) > 0),
  unit text not null check (unit in ('л', 'кг', 'шт')),
  created_at timestamptz not null default now(),
  kind text not null default 'ingredient'
    constraint items_kind_check check (kind in ('draught', 'packaged', 'goods', 'prep', 'ingredient', 'supply')),
  keeper text not null check (keeper in ('bar', 'kitchen')),
  constraint items_kind_unit check (
    kind in ('ingredient', 'prep', 'supply')
    or (kind = 'draught' and unit in ('л', 'кг'))
    or (kind in ('packaged', 'goods') and unit = 'шт')),
  constraint items_keeper_kind check (keeper = 'bar' or kind in ('prep', 'ingredient', 'supply'))
);
create unique index items_name_key on stock.items (lower(btrim(name)));

-- why: a movement names its document by key only (no foreign key: the documents live in other
-- areas), so the same key later takes the whole document off the shelf.
-- why: NaN passes "<> 0" and ">= 0" in PostgreSQL, so it is refused by name.
create table stock.movements (
  id uuid primary key,
  item_id uuid not null references stock.items (id),
  kind text not null constraint movements_kind_check check (kind in (
    'receipt', 'undelivered', 'repriced', 'sale', 'returned', 'write_off',
    'shortage', 'surplus', 'cooked', 'used', 'joined')),
  quantity numeric(20,6) not null check (quantity <> 0 and quantity <> 'NaN'),
  unit_cost numeric(14,4) check (unit_cost >= 0 and unit_cost <> 'NaN'),
  cost_is_final boolean not null default true,
  source_kind text check (source_kind in ('order', 'refund', 'join')),
  source_id uuid,
  occurred_at timestamptz not null default now(),
  receipt_id uuid,
  writeoff_id uuid,
  stocktake_id uuid,
  cooking_id uuid,
  batch_id uuid references stock.movements (id),
  order_id uuid,
  constraint movements_source_pair check ((source_kind is null) = (source_id is null)),
  -- why: a sale stands with its bill and a return with its refund, as every other movement
  -- stands with its document.
  constraint movements_source check (
    (kind <> 'sale' or source_kind = 'order') and (kind <> 'returned' or source_kind = 'refund')),
  constraint movements_sign check (
    kind in ('repriced', 'joined') or (quantity > 0) = (kind in ('receipt', 'surplus', 'cooked', 'returned'))),
  constraint movements_joined check ((kind = 'joined') = (source_kind is not distinct from 'join')),
  constraint movements_receipt check ((receipt_id is not null) = (kind in ('receipt', 'undelivered', 'repriced'))),
  constraint movements_writeoff check ((writeoff_id is not null) = (kind = 'write_off')),
  constraint movements_stocktake check ((stocktake_id is not null) = (kind in ('shortage', 'surplus'))),
  constraint movements_cooking check ((cooking_id is not null) = (kind in ('cooked', 'used'))),
  constraint movements_batch check ((batch_id is not null) = (kind = 'used')),
  constraint movements_returned check ((order_id is not null) = (kind = 'returned'))
);
create index movements_item_idx on stock.movements (item_id, occurred_at);
-- why: one sale of one bill writes off one item once, one refund returns one item once: a
-- repeated command cannot double it.
create unique index movements_source_key on stock.movements (source_kind, source_id, item_id)
  where source_kind is not null;
-- why: one difference per item and stocktake, over all places of the bar at once.
create unique index movements_stocktake_key on stock.movements (stocktake_id, item_id)
  where stocktake_id is not null;
create index movements_receipt_idx on stock.movements (receipt_id) where receipt_id is not null;
create index movements_writeoff_idx on stock.movements (writeoff_id) where writeoff_id is not null;
create index movements_cooking_idx on stock.movements (cooking_id) where cooking_id is not null;
create index movements_batch_idx on stock.movements (batch_id) where batch_id is not null;
