-- why: a sale position is what the till sells at a price; its kind is stated, not inferred, and
-- decides what leaves the shelf: draught (a stock item poured by a measure), packaged (a stock
-- item sold as it came) or own (a name of its own, a tile look and a tech card).
-- why: stock items, measures and groups live in other areas and are referred to by key without
-- foreign keys; the writing operations keep them consistent by holding what they point at.
-- why: a line is never deleted: yesterday's bills point at it; it is taken off sale instead.
create schema menu;

create table menu.pictures (
  id uuid primary key,
  body bytea not null constraint pictures_body_check check (length(body) between 1 and 1048576),
  type text not null constraint pictures_type_check check (type in ('image/png', 'image/jpeg')),
  put_at timestamptz not null default now()
);

create table menu.products (
  id uuid primary key,
  kind text not null constraint products_kind_check check (kind in ('draught', 'packaged', 'own')),
  name text,
  stock_item_id uuid,
  portion_id uuid,
  group_id uuid,
  sort_order integer not null default 0,
  created_at timestamptz not null default now(),
  with_parent_only boolean not null default false,
  paint text constraint products_paint_check
    check (paint in ('amber', 'red', 'orange', 'yellow', 'green', 'teal', 'blue', 'violet', 'pink', 'graphite')),
  picture_id uuid references menu.pictures (id),
  constraint products_kind_shape check (
    (kind = 'draught' and stock_item_id is not null and portion_id is not null)
    or (kind = 'packaged' and stock_item_id is not null and portion_id is null)
    or (kind = 'own' and stock_item_id is null and portion_id is null)),
  -- why: names of drinks are assembled from the stock item and the measure at every reading and
  -- never stored; only an own line has a name of its own.
  constraint products_name_shape check ((kind = 'own') = (name is not null) and length(btrim(coalesce(name, 'x'))) > 0),
  -- why: draught and packaged tiles take their look from the stock card.
  constraint products_look_own check (kind = 'own' or (paint is null and picture_id is null))
);
create unique index products_name_key on menu.products (lower(btrim(name))) where kind = 'own';
create unique index products_draught_key on menu.products (stock_item_id, portion_id) where kind = 'draught';
create unique index products_packaged_key on menu.products (stock_item_id) where kind = 'packaged';
create index products_group_idx on menu.products (group_id, sort_order);
create index products_stock_item_idx on menu.products (stock_item_id) where stock_item_id is not null;

-- why: in a network of bars the line is the network's row while whether it is sold and how many
-- portions are kept differ per bar; no row means on sale and not kept.
create table menu.bar_products (
  product_id uuid primary key references menu.products (id),
  archived_at timestamptz,
  keep_portions integer constraint bar_products_keep_check check (keep_portions between 1 and 100000),
  constraint bar_products_some check (archived_at is not null or keep_portions is not null)
);

-- why: sold lines are counted by the groups of their day; two moves in one transaction keep the
-- first origin. No foreign key to the group: the past keeps a removed group's key.
create table menu.group_moves (
  product_id uuid not null references menu.products (id),
  was_group_id uuid,
  moved_at timestamptz not null default now(),
  primary key (product_id, moved_at)
);

create table menu.stop_list (
  line_id uuid primary key references menu.products (id),
  put_at timestamptz not null default now(),
  put_by text not null
);

create table menu.sale_changes (
  id uuid primary key,
  line_id uuid not null references menu.products (id),
  off boolean not null,
  by text not null default '' constraint sale_changes_by_check check (length(by) <= 200),
  place text not null default 'office' constraint sale_changes_place_check check (place in ('till', 'office')),
  tap integer constraint sale_changes_tap_check check (tap > 0),
  at timestamptz not null default now()
);
create index sale_changes_at_idx on menu.sale_changes (at desc);
