-- why: other areas never read the menu's tables; they ask these functions for a line's name,
-- kind, where it is made and what one sale takes off the shelf.

-- why: two bars of a network that priced the same keg in the same measure make one line, not
-- twins: the key of a draught or packaged line is made from its stock item and measure.
create or replace function menu.line_key(p_item uuid, p_portion uuid) returns uuid
language sql immutable as $$
  select md5('menu.products:' || p_item::text || ':' || coalesce(p_portion::text, ''))::uuid
$$;

-- why: what the menu calls a keg or a bottle is assembled at every reading from the stock list,
-- so renaming the item renames the line; a closed bill keeps the name it was sold under.
create or replace function menu.called(p_item uuid) returns text
language sql stable as $$
  select i.name from stock.list_items() i where i.id = p_item
$$;

-- why: one rule names every line, read once over the stock list and the measures for the whole
-- set asked (all lines for null); menu.name_of asks it for one line, so both name alike.
create or replace function menu.names_of(p_lines uuid[])
returns table (product_id uuid, name text, item_name text, measure text)
language sql stable as $$
  select p.id,
         case p.kind when 'own' then p.name when 'packaged' then i.name else i.name || ' ' || m.name end,
         i.name,
         m.name
    from menu.products p
    left join stock.list_items() i on i.id = p.stock_item_id
    left join portions.list() m on m.id = p.portion_id
   where p_lines is null or p.id = any (p_lines)
$$;

create or replace function menu.name_of(p_line uuid) returns text
language sql stable as $$
  select n.name from menu.names_of(array[p_line]) n
$$;

create or replace function menu.kind_of(p_line uuid) returns text
language sql stable as $$
  select kind from menu.products where id = p_line
$$;

-- why: the bills send an own line to the kitchen or the bar by its group's flag, a draught line
-- to the bar, and a packaged one nowhere: it is served as brought and nobody waits for it.
create or replace function menu.made_in(p_line uuid) returns text
language sql stable as $$
  select case p.kind
           when 'own' then case when shelves.cooked_in_kitchen(p.group_id) then 'kitchen' else 'bar' end
           when 'draught' then 'bar'
         end
    from menu.products p
   where p.id = p_line
$$;

-- why: one piece of a bottle or of goods is what the stock keeps of it: one piece of an item
-- counted in pieces, one bottle's volume of an item kept in litres. An item kept in litres or
-- kilograms without a known piece is one stock unit, as a whole litre is what was typed at receipt.
create or replace function menu.piece_quantity(p_item uuid) returns numeric
language sql stable as $$
  select case when i.unit = 'л' and i.volume is not null then i.volume else 1 end
    from stock.list_items() i
   where i.id = p_item
$$;

-- why: the lines of the position itself at the moment: a draught line pours its measure, a
-- packaged one is one piece of its item, an own one takes its tech card in force then (a prep
-- stays one line: its products left the shelf when its batch was cooked).
create or replace function menu.card_lines(p_line uuid, p_moment timestamptz default now())
returns table (stock_item_id uuid, quantity numeric)
language sql stable as $$
  select p.stock_item_id, case p.kind when 'draught' then m.quantity else menu.piece_quantity(p.stock_item_id) end
    from menu.products p
    left join portions.list() m on m.id = p.portion_id
   where p.id = p_line and p.kind in ('draught', 'packaged')
  union all
  select c.stock_item_id, c.quantity
    from menu.products p
    cross join lateral recipes.components_of(p.id, p_moment) c
   where p.id = p_line and p.kind = 'own'
$$;

-- why: null is the menu not knowing the line now: not priced yet, or priced only from ahead.
create or replace function menu.price_of(p_line uuid) returns numeric
language sql stable as $$
  select pricing.price_at(p_line, now())
$$;

-- why: a variant may only replace what stands in some own position's composition now.
create or replace function menu.recipe_items() returns setof uuid
language sql stable as $$
  select distinct c.stock_item_id
    from menu.products p
    cross join lateral recipes.components_of(p.id, now()) c
   where p.kind = 'own'
$$;

create or replace function menu.write_off_lines(p_line uuid, p_moment timestamptz default now())
returns table (stock_item_id uuid, quantity numeric)
language sql stable as $$
  select c.stock_item_id, sum(c.quantity) from menu.card_lines(p_line, p_moment) c group by c.stock_item_id
$$;

-- why: a cocktail runs out with its first missing ingredient; a line that writes nothing off
-- never runs out (null).
create or replace function menu.portions_left(p_line uuid) returns numeric
language sql stable as $$
  select min(floor(stock.balance(w.stock_item_id) / w.quantity)) from menu.write_off_lines(p_line) w where w.quantity > 0
$$;

create or replace function menu.write_off_text(p_line uuid) returns text
language sql stable as $$
  select string_agg(case when p.kind = 'own' then i.name || ' ' else '' end
                    || platform.number(round(w.quantity, 6)) || ' ' || i.unit,
                    ', ' order by i.name collate "ru-RU-x-icu")
    from menu.products p
    cross join lateral menu.write_off_lines(p.id) w
    join stock.list_items() i on i.id = w.stock_item_id
   where p.id = p_line
$$;

create or replace function menu.off_since(p_line uuid) returns timestamptz
language sql stable as $$
  select archived_at from menu.bar_products where product_id = p_line
$$;

create or replace function menu.keep_portions(p_line uuid) returns integer
language sql stable as $$
  select keep_portions from menu.bar_products where product_id = p_line
$$;

-- why: a line without a row is on sale and not kept, so both values empty remove the row; a
-- write that changes nothing writes nothing.
create or replace function menu.put_bar_line(p_line uuid, p_taken_off timestamptz, p_keep integer) returns void
language plpgsql as $$
begin
  if p_taken_off is null and p_keep is null then
    delete from menu.bar_products where product_id = p_line;
    return;
  end if;
  insert into menu.bar_products (product_id, archived_at, keep_portions) values (p_line, p_taken_off, p_keep)
  on conflict (product_id) do update set archived_at = excluded.archived_at, keep_portions = excluded.keep_portions
   where (menu.bar_products.archived_at, menu.bar_products.keep_portions)
         is distinct from (excluded.archived_at, excluded.keep_portions);
end
$$;

-- why: a line a network batch brought and this bar never priced cannot be sold here and stays
-- out of the counts.
create or replace function menu.unpriced_of_network(p_line uuid) returns boolean
language sql stable as $$
  select platform.network_brought('menu.products'::regclass, array[p_line::text]) and not pricing.priced(p_line)
$$;

-- why: the version of a line's sheet for the stale-card check: what the sheet writes, as the
-- text of one record, so that every field change changes it and null differs from empty.
create or replace function menu.product_stamp(p_line uuid) returns text
language sql stable as $$
  select md5(coalesce((select row(p.name, p.group_id, p.paint, p.picture_id, b.keep_portions)::text
                         from menu.products p
                         left join menu.bar_products b on b.product_id = p.id
                        where p.id = p_line), ''))
$$;

-- why: an item the bar sells at its own price never leaves the stock lists however long it lies
-- still. The items of the lines' tech cards join here when the tech cards are built.
create or replace function menu.priced_items() returns setof uuid
language sql stable as $$
  select distinct p.stock_item_id
    from menu.products p
   where p.stock_item_id is not null
     and pricing.priced(p.id)
$$;

-- why: the table comes as a regclass, never as text to build SQL from, and is compared with the
-- two tables the question has an answer for; any other table answers null. An item is held by
-- the stock's own facts or by a priced line.
create or replace function menu.holds(p_table regclass, p_key uuid) returns boolean
language sql stable as $$
  select case
           when p_table = 'stock.items'::regclass then stock.kept(p_key) or p_key in (select menu.priced_items())
           when p_table = 'menu.products'::regclass then pricing.priced(p_key)
         end
$$;
