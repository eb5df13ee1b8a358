-- why: in a network the directory of items is shared, and a bar lists only what it works with;
-- the moment the bar last created an item or took it into a document is one of those facts. The
-- table is the bar's own and never goes to other bars.
create table stock.assortment (
  item_id uuid primary key references stock.items (id),
  taken_at timestamptz not null
);

-- why: every item the bar already has counts as taken when it was created: one made in the last
-- half year stays in the lists, an old forgotten one stays only by its facts.
insert into stock.assortment (item_id, taken_at) select id, created_at from stock.items;
