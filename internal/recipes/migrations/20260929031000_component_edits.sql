-- why: a composition set ahead keeps only what it changed itself; when an earlier composition is
-- saved, its other numbers follow the earlier one. A row says which numbers of a line are the
-- composition's own and whether it added or removed the line; a row with no mark is not kept.
create table recipes.component_edits (
  id uuid primary key,
  card_id uuid not null references recipes.cards (id) on delete cascade,
  stock_item_id uuid not null,
  added boolean not null,
  removed boolean not null,
  quantity boolean not null,
  net boolean not null,
  output boolean not null,
  unique (card_id, stock_item_id),
  check (not (added and removed)),
  check (added or removed or quantity or net or output)
);

-- why: compositions already set ahead get the marks of what they differ in from the one before
-- them; edits lost before today are not brought back.
insert into recipes.component_edits (id, card_id, stock_item_id, added, removed, quantity, net, output)
select gen_random_uuid(), d.card_id, d.item,
       d.here and not d.before, d.before and not d.here,
       d.here and d.q is distinct from d.bq, d.here and d.n is distinct from d.bn, d.here and d.o is distinct from d.bo
  from (select c.id as card_id, coalesce(k.stock_item_id, b.stock_item_id) as item,
               k.id is not null as here, b.id is not null as before,
               k.quantity as q, b.quantity as bq, k.net as n, b.net as bn, k.output as o, b.output as bo
          from recipes.cards c
          left join lateral (select p.id from recipes.cards p
                              where p.line_id = c.line_id and p.starts_at < c.starts_at
                              order by p.starts_at desc limit 1) prev on true
          cross join lateral (
            select k.stock_item_id from recipes.components k where k.card_id = c.id
            union
            select k.stock_item_id from recipes.components k where k.card_id = prev.id) i
          left join recipes.components k on k.card_id = c.id and k.stock_item_id = i.stock_item_id
          left join recipes.components b on b.card_id = prev.id and b.stock_item_id = i.stock_item_id
         where c.starts_at > now()) d
 where (d.here and not d.before) or (d.before and not d.here)
    or (d.here and (d.q is distinct from d.bq or d.n is distinct from d.bn or d.o is distinct from d.bo));
