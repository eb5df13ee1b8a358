-- why: the lists run on every till press and every office page, so each reads its sources once:
-- the bar's marks, the sale switches in force (pricing.offs_at) and the price in force (one
-- index step per line) are joined to the rows in one pass, and names come from one question.
-- why: on sale means no taken-off mark of the bar and no switch in force keeping the line off;
-- a tile is a line on sale with a price that is not "отдельно не продаётся".

create or replace function menu.group_and_below(p_group uuid) returns setof uuid
language sql stable as $$
  select shelves.and_below(p_group)
$$;

-- why: a branch counts everything below it ("Кухня и прочее 0" next to "Коктейли 4" reads as a
-- mistake); lines are counted once by the branch they lie in and carried up.
create or replace function menu.group_tree(p_kind text default null)
returns table (id uuid, parent_id uuid, name text, depth integer, path text, ord text[], products integer,
               fixed text, root text, kitchen boolean)
language sql stable as $$
  with recursive tree as materialized (select * from shelves.tree()),
  counted as (
    select p.group_id, count(*) as n
      from menu.products p
      left join menu.bar_products b on b.product_id = p.id
      left join pricing.offs_at(now()) o on o.line_id = p.id
     where p.group_id is not null and b.archived_at is null and o.line_id is null and not p.with_parent_only
       and (p_kind is null or p.kind = p_kind)
       and not menu.unpriced_of_network(p.id)
     group by p.group_id
  ),
  up (id, n, seen) as (
    select c.group_id, c.n, array[c.group_id] from counted c join tree t on t.id = c.group_id
    union all
    select t.parent_id, up.n, up.seen || t.parent_id
      from up
      join tree t on t.id = up.id
     where t.parent_id is not null and not t.parent_id = any (up.seen)
  ),
  sums as (select up.id, sum(up.n)::integer as n from up group by up.id)
  select t.id, t.parent_id, t.name, t.depth, t.path, t.ord, coalesce(s.n, 0), t.fixed, t.root, t.kitchen
    from tree t
    left join sums s on s.id = t.id
   order by t.ord
$$;

create or replace function menu.group_name(p_group uuid) returns text
language sql stable as $$
  select t.name from shelves.tree() t where t.id = p_group
$$;

-- why: a later move of the line or of a group never changes the answer for the past.
create or replace function menu.group_at(p_line uuid, p_moment timestamptz) returns uuid
language sql stable as $$
  select case when m.product_id is not null then m.was_group_id else p.group_id end
    from menu.products p
    left join lateral (select * from menu.group_moves gm
                        where gm.product_id = p.id and gm.moved_at > p_moment
                        order by gm.moved_at limit 1) m on true
   where p.id = p_line
$$;

create or replace function menu.groups_at(p_line uuid, p_moment timestamptz) returns setof uuid
language sql stable as $$
  select shelves.above_at(menu.group_at(p.id, p_moment), p_moment)
    from menu.products p
   where p.id = p_line and not p.with_parent_only
$$;

create or replace function menu.products_under(p_groups uuid[]) returns table (group_id uuid, product_id uuid)
language sql stable as $$
  select g, p.id
    from unnest(p_groups) g
    cross join lateral shelves.and_below(g) b
    join menu.products p on p.group_id = b
   where not p.with_parent_only
$$;

create or replace function menu.on_sale_under(p_group uuid) returns setof uuid
language sql stable as $$
  select p.id
    from shelves.and_below(p_group) b
    join menu.products p on p.group_id = b
    left join menu.bar_products m on m.product_id = p.id
    left join pricing.offs_at(now()) o on o.line_id = p.id
   where m.archived_at is null and o.line_id is null and not p.with_parent_only
     and pricing.price_at(p.id) is not null
$$;

-- why: the sort a drink stands on comes with its stock item's look.
create or replace function menu.sorts_of(p_lines uuid[]) returns table (product_id uuid, sort_id uuid, draught boolean)
language sql stable as $$
  select p.id, k.sort_id, p.kind = 'draught'
    from menu.products p
    left join stock.looks() k on k.item_id = p.stock_item_id
   where p.id = any (p_lines)
$$;

-- why: changing a measure changes the write-off of every line poured in it, in any state, so the
-- measures page shows the count before a measure is changed.
create or replace function menu.portion_uses() returns table (portion_id uuid, used integer)
language sql stable as $$
  select m.id, count(p.id)::integer
    from portions.list() m
    left join menu.products p on p.portion_id = m.id
   group by m.id
$$;

-- why: the rows every listing shares, without names, for the lines asked (null: all), so that
-- one line read alone reads only that line.
create or replace function menu.lines_now(p_lines uuid[])
returns table (id uuid, kind text, price numeric, group_id uuid, group_path text, ord text[], sort_order integer,
               archived boolean, with_parent_only boolean, stock_item_id uuid, portion_id uuid)
language sql stable as $$
  select p.id, p.kind, f.price, p.group_id, t.path, t.ord, p.sort_order,
         (b.archived_at is not null or o.line_id is not null), p.with_parent_only, p.stock_item_id, p.portion_id
    from menu.products p
    left join menu.bar_products b on b.product_id = p.id
    left join pricing.offs_at(now()) o on o.line_id = p.id
    left join lateral pricing.price_in_force(p.id, now()) f on true
    left join shelves.tree() t on t.id = p.group_id
   where p_lines is null or p.id = any (p_lines)
$$;

create or replace function menu.listing()
returns table (id uuid, kind text, name text, price numeric, group_id uuid, group_path text, ord text[],
               sort_order integer, archived boolean, with_parent_only boolean)
language sql stable as $$
  select l.id, l.kind, menu.name_of(l.id), l.price, l.group_id, l.group_path, l.ord, l.sort_order, l.archived,
         l.with_parent_only
    from menu.lines_now(null) l
$$;

-- why: named in one pass by menu.names_of, over the lines asked only.
create or replace function menu.listing_of(p_lines uuid[] default null)
returns table (id uuid, kind text, name text, price numeric, group_id uuid, group_path text, ord text[],
               sort_order integer, archived boolean, with_parent_only boolean, item_name text, measure text,
               stock_item_id uuid, portion_id uuid)
language sql stable as $$
  select l.id, l.kind, n.name, l.price, l.group_id, l.group_path, l.ord, l.sort_order, l.archived,
         l.with_parent_only, n.item_name, n.measure, l.stock_item_id, l.portion_id
    from menu.names_of(p_lines) n
    join menu.lines_now(p_lines) l on l.id = n.product_id
$$;

-- why: the tiles of one branch only (its subgroups are tiles of their own: a shelf with every
-- bottle behind it was 326 tiles a press); a search word finds a line by its name or by its stock
-- item's shelf name (a keg called by its sort is still found by the brewery), ignoring case, and
-- is read as text, not as a pattern.
create or replace function menu.sellable(p_group uuid default null, p_query text default null,
                                         p_unpriced boolean default false)
returns table (id uuid, name text, price numeric, portions_left numeric, paint text, picture_id uuid, sort_id uuid,
               on_stop boolean, draught boolean)
language sql stable as $$
  with q as (select lower(btrim(coalesce(p_query, ''))) as word)
  select l.id, l.name, l.price, menu.portions_left(l.id), coalesce(p.paint, k.paint),
         coalesce(p.picture_id, k.picture_id), k.sort_id, s.line_id is not null, l.kind = 'draught'
    from q
    cross join menu.listing_of(case when p_group is null then null
                                    else array(select x.id from menu.products x where x.group_id = p_group) end) l
    join menu.products p on p.id = l.id
    left join stock.list_items() i on i.id = l.stock_item_id
    left join stock.looks() k on k.item_id = l.stock_item_id
    left join menu.stop_list s on s.line_id = l.id
   where not l.archived and (p_unpriced or l.price is not null) and not l.with_parent_only
     and (p_group is null or l.group_id = p_group)
     and (q.word = '' or strpos(lower(l.name), q.word) > 0 or strpos(lower(coalesce(i.name, '')), q.word) > 0)
   order by l.ord nulls last, l.sort_order, l.name collate "ru-RU-x-icu", l.id
$$;

-- why: the measures of one keg for the till's tap window, cheapest first, so that the tap tile
-- can read "от" the top row's price.
create or replace function menu.sizes_of(p_item uuid) returns table (id uuid, name text, price numeric, portions_left numeric)
language sql stable as $$
  select l.id, coalesce(l.measure, l.name), l.price, menu.portions_left(l.id)
    from menu.listing_of(array(select x.id from menu.products x where x.stock_item_id = p_item)) l
   where not l.archived and l.price is not null and not l.with_parent_only
   order by l.price, coalesce(l.measure, l.name) collate "ru-RU-x-icu", l.id
$$;

-- why: the office list of one shelf puts three states side by side: on sale, on the shelf and
-- not in the menu, in the menu with nothing to pour or serve. A card asks only its own lines.
-- The markup columns come with the tech cards and the food-cost norms; until then they are null.
create or replace function menu.catalogue(p_group uuid default null, p_query text default null,
                                          p_state text default null, p_line uuid default null)
returns table (id uuid, kind text, name text, price numeric, group_id uuid, group_path text, archived boolean,
               stock_item_id uuid, item_name text, item_unit text, portion_id uuid, measure text, gain numeric,
               percent numeric, food_cost numeric, food_cost_limit numeric, shelf_left numeric, shelf_unit text,
               ord text[], sort_order integer, with_parent_only boolean, on_stop boolean, state text)
language plpgsql stable as $$
#variable_conflict use_column
declare
  v_tab text := (select t.root from shelves.tree() t where t.id = p_group);
  v_word text := lower(btrim(coalesce(p_query, '')));
  v_item uuid;
  v_line_group uuid;
  v_lines uuid[];
begin
  if p_line is not null then
    select x.stock_item_id, x.group_id into v_item, v_line_group from menu.products x
     where x.id = p_line and x.kind = 'draught';
    v_lines := array(select x.id from menu.products x
                      where x.id = p_line
                         or (v_item is not null and x.kind = 'draught' and x.stock_item_id = v_item
                             and x.group_id is not distinct from v_line_group));
  elsif p_group is not null then
    v_lines := array(select x.id from shelves.and_below(p_group) b join menu.products x on x.group_id = b);
  end if;
  return query
  with taken as (
    select l.id, l.kind, l.name, l.price, l.group_id, l.group_path, l.archived, l.stock_item_id,
           l.item_name, i.unit as item_unit, l.portion_id, l.measure,
           null::numeric as gain, null::numeric as percent, null::numeric as food_cost, null::numeric as food_cost_limit,
           case when l.stock_item_id is not null then stock.balance(l.stock_item_id) else menu.portions_left(l.id) end
             as shelf_left,
           coalesce(i.unit, 'порц.') as shelf_unit, l.ord, l.sort_order, l.with_parent_only,
           (not l.archived and l.price is not null and s.line_id is not null) as on_stop
      from menu.listing_of(v_lines) l
      left join stock.list_items() i on i.id = l.stock_item_id
      left join menu.stop_list s on s.line_id = l.id
     where v_word = '' or strpos(lower(l.name), v_word) > 0 or strpos(lower(coalesce(i.name, '')), v_word) > 0
    union all
    select null::uuid, i.kind, i.name, null::numeric, null::uuid, null::text, false, i.id, i.name, i.unit,
           null::uuid, null::text, null::numeric, null::numeric, null::numeric, null::numeric,
           stock.balance(i.id), i.unit, null::text[], 0, false, false
      from stock.list_items() i
     where p_line is null and v_tab is not null and shelves.shelf_of(i.kind) = v_tab
       and not exists (select 1 from menu.products x
                        where x.stock_item_id = i.id
                          and x.kind = case when i.kind = 'goods' then 'packaged' else i.kind end)
       and (v_word = '' or strpos(lower(i.name), v_word) > 0)
  ), stated as (
    select r.*, case when r.id is null then 'off'
                     when r.archived then 'archived'
                     when r.shelf_left <= 0 and not r.on_stop then 'empty'
                     else 'on' end as state
      from taken r
  )
  select st.id, st.kind, st.name, st.price, st.group_id, st.group_path, st.archived, st.stock_item_id, st.item_name,
         st.item_unit, st.portion_id, st.measure, st.gain, st.percent, st.food_cost, st.food_cost_limit, st.shelf_left,
         st.shelf_unit, st.ord, st.sort_order, st.with_parent_only, st.on_stop, st.state
    from stated st
   where p_state is null or (p_state = 'in' and st.state <> 'off') or st.state = p_state
   order by st.ord nulls last, st.sort_order, st.name collate "ru-RU-x-icu", st.stock_item_id, st.id;
end
$$;

-- why: a line off sale comes without a price (the till does not show it, and a price in its field
-- would be untrue); the card writes the price it was last sold at under the empty field.
create or replace function menu.lines_of_stock_item(p_item uuid)
returns table (id uuid, portion_id uuid, price numeric, last_price numeric)
language sql stable as $$
  select p.id, p.portion_id,
         case when b.archived_at is null and not pricing.stopped(p.id) then pricing.price_at(p.id) end,
         case when b.archived_at is not null then pricing.last_price(p.id, b.archived_at)
              when pricing.stopped(p.id) then pricing.last_price(p.id) end
    from menu.products p
    left join menu.bar_products b on b.product_id = p.id
   where p.stock_item_id = p_item
$$;

-- why: one group is shown for all measures of an item: a line taken off and left in an old group
-- no longer drags the card there, and one already at the till wins over one waiting for a price.
create or replace function menu.group_of_stock_item(p_item uuid) returns uuid
language sql stable as $$
  select p.group_id
    from menu.products p
    left join menu.bar_products b on b.product_id = p.id
    left join portions.list() m on m.id = p.portion_id
   where p.stock_item_id = p_item
   order by b.archived_at is not null, b.archived_at desc,
            (pricing.stopped(p.id) or pricing.price_at(p.id) is null), m.sort_order, m.name collate "ru-RU-x-icu", p.id
   limit 1
$$;

-- why: the EGAIS act of a keg written off names the sale sum before the keg is sold: the price of
-- a litre by the line on sale here, then the largest measure.
create or replace function menu.liter_prices(p_items uuid[], p_moment timestamptz)
returns table (stock_item_id uuid, price numeric)
language sql stable as $$
  select distinct on (p.stock_item_id) p.stock_item_id, round(f.price / m.quantity, 2)
    from menu.products p
    join portions.list() m on m.id = p.portion_id and m.unit = 'л' and m.quantity > 0
    cross join lateral (select pricing.price_at(p.id, p_moment) as price) f
    left join menu.bar_products b on b.product_id = p.id
   where p.kind = 'draught' and p.stock_item_id = any (p_items) and f.price is not null
   order by p.stock_item_id, b.archived_at is not null, m.quantity desc, p.id
$$;
