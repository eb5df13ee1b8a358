-- why: a composition is in force from a moment, like a price, and past sales keep the one that
-- stood when they were rung up; so the lines move under dated compositions of their line.
-- why: the lines each card had stood before days were recorded, so they become one composition
-- from the very beginning.
create table recipes.cards (
  id uuid primary key,
  line_id uuid not null,
  starts_at timestamptz not null,
  unique (line_id, starts_at)
);

alter table recipes.components add column card_id uuid references recipes.cards (id) on delete cascade;

insert into recipes.cards (id, line_id, starts_at)
select gen_random_uuid(), l.line_id, '-infinity'
  from (select distinct k.line_id from recipes.components k) l;

update recipes.components k
   set card_id = c.id
  from recipes.cards c
 where c.line_id = k.line_id;

alter table recipes.components
  alter column card_id set not null,
  drop constraint components_line_id_stock_item_id_key,
  drop constraint components_line_id_place_key,
  add constraint components_card_id_place_key unique (card_id, place),
  add constraint components_card_id_stock_item_id_key unique (card_id, stock_item_id),
  drop column line_id;
