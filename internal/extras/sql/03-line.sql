-- why: the till knows no rule of substitution: everything about one bill line that depends on
-- what was chosen on it is asked here, with the position and the chosen variants as the two
-- arguments of every question, and every question goes through extras.chosen, so its refusals
-- stand in one place.

-- why: the one place where the bar says what can be chosen: a variant reaching the position, on
-- sale, with a surcharge the office confirmed for this pair (a stale one still sells at the number
-- named), on an own position whose card holds what the variant replaces.
create or replace function extras.choices_of(p_product uuid)
returns table (variant_id uuid, word text, surcharge numeric)
language sql stable as $$
  select v.id, v.word, vp.surcharge
    from extras.reach_to(p_product) r
    join extras.variants v on v.id = r.variant_id and v.archived_at is null
    join extras.variant_prices vp on vp.variant_id = v.id and vp.product_id = p_product
   where menu.kind_of(p_product) = 'own'
     and extras.replaced_in(v.id, p_product) is not null
   order by v.word collate "ru-RU-x-icu", v.id
$$;

-- why: a lost choice must not be priced by the card while something else is poured; two words on
-- one card line are a dispute, not a choice; anything not offered (a surcharge never confirmed, a
-- variant off sale, the item gone from the card) would pour something else for nothing.
create or replace function extras.chosen(p_product uuid, p_ids uuid[])
returns table (variant_id uuid, word text, surcharge numeric, from_stock_item_id uuid, to_stock_item_id uuid)
language plpgsql stable as $$
declare
  v_ids uuid[];
  v_twice uuid;
begin
  if p_ids is null or cardinality(p_ids) = 0 then
    return;
  end if;
  if array_position(p_ids, null) is not null then
    raise exception using errcode = 'ZB001',
      message = 'В выборе строки пустое значение: замену называют или не называют вовсе.';
  end if;
  v_ids := array(select distinct x from unnest(p_ids) x);
  select coalesce(extras.replaced_in(v.id, p_product), v.from_stock_item_id) into v_twice
    from extras.variants v
   where v.id = any (v_ids)
   group by 1
  having count(*) > 1
   limit 1;
  if v_twice is not null then
    raise exception using errcode = 'ZB001', message = format(
      '«%s» в одной строке заменяют дважды: выбрать можно что-то одно.',
      (select i.name from stock.list_items() i where i.id = v_twice));
  end if;
  if (select count(*) from extras.choices_of(p_product) c where c.variant_id = any (v_ids)) <> cardinality(v_ids) then
    raise exception using errcode = 'ZB001', message = format(
      'На позиции «%s» такого выбора не предлагают: уберите строку и наберите заново.',
      coalesce(menu.name_of(p_product), 'без имени'));
  end if;
  return query
  select c.variant_id, c.word, c.surcharge, extras.replaced_in(c.variant_id, p_product), v.to_stock_item_id
    from extras.choices_of(p_product) c
    join extras.variants v on v.id = c.variant_id
   where c.variant_id = any (v_ids);
end
$$;

-- why: the guest reads the office's word after the position's name, never a stock name. An empty
-- price tells the caller that the position does not exist or is not priced now.
create or replace function extras.line_price(p_product uuid, p_ids uuid[])
returns table (name text, price numeric)
language sql stable as $$
  with c as materialized (select * from extras.chosen(p_product, p_ids))
  select menu.name_of(p_product) || coalesce((select string_agg(' ' || c.word, '' order by c.word collate "ru-RU-x-icu")
                                                from c), ''),
         menu.price_of(p_product) + coalesce((select sum(c.surcharge) from c), 0)
$$;

-- why: a pinch from a large batch must not vanish to zero in the bill's snapshot.
create or replace function extras.held(p_quantity numeric) returns numeric
language sql immutable as $$
  select case when p_quantity is not null then greatest(round(p_quantity, 6), 0.000001) end
$$;

-- why: what one piece takes off the shelf: the card in force now with each chosen exchange made
-- on whole card lines (only the fact of the exchange comes from the variant, the number stays the
-- card's), joined items led to the kept one, one row per item. A position with an empty card
-- takes nothing, and says so with no rows.
create or replace function extras.line_stock(p_product uuid, p_ids uuid[])
returns table (stock_item_id uuid, quantity numeric)
language plpgsql stable as $$
declare
  v_from uuid[];
  v_to uuid[];
begin
  -- asked on its own first, so that its refusals stand even for an empty card
  select coalesce(array_agg(c.from_stock_item_id), '{}'), coalesce(array_agg(c.to_stock_item_id), '{}')
    into v_from, v_to
    from extras.chosen(p_product, p_ids) c;
  return query
  with moved as (
    select case when x.f is null then k.stock_item_id else x.t end as item, k.quantity
      from menu.card_lines(p_product, now()) k
      left join unnest(v_from, v_to) x (f, t) on x.f = k.stock_item_id
  )
  select stock.live(m.item), extras.held(sum(m.quantity))
    from moved m
   where m.item is not null
   group by stock.live(m.item);
end
$$;

-- why: one formula serves a bill line and the office's view of a variant on a position; a null
-- price leaves the figures that depend on it empty, and a percent over a zero cost is not a number.
create or replace function extras.markup(p_price numeric, p_cost numeric)
returns table (cost numeric, gain numeric, percent numeric, food_cost numeric)
language sql immutable as $$
  select round(p_cost, 2),
         round(p_price - p_cost, 2),
         case when p_cost > 0 and p_price is not null then round((p_price - p_cost) / p_cost * 100) end,
         pricing.food_cost(round(p_cost, 2), p_price)
$$;

-- why: with nothing chosen the figures equal the position's own markup; a line differs from the
-- card only by what was chosen on it.
create or replace function extras.line_markup(p_product uuid, p_ids uuid[])
returns table (cost numeric, gain numeric, percent numeric)
language sql stable as $$
  select m.cost, m.gain, m.percent
    from extras.line_price(p_product, p_ids) lp
    cross join lateral extras.markup(
      lp.price,
      coalesce((select sum(stock.average_cost(s.stock_item_id) * s.quantity) from extras.line_stock(p_product, p_ids) s), 0)) m
   where lp.price is not null
$$;

-- why: the print by which two bill lines know they are one line: the stock lines sorted by item
-- key with their quantities, then the chosen words in byte order, each on a line of its own. A
-- word never holds a line feed, so one word cannot pose as two nor as a stock line; an empty card
-- prints "lines:", which tells it from a line typed before write-off snapshots (null).
create or replace function extras.line_key(p_items uuid[], p_quantities numeric[], p_words text[] default '{}')
returns text
language sql immutable as $$
  select 'lines:'
         || coalesce((select string_agg(E'\n' || u.i::text || ' ' || platform.number(u.q), '' order by u.i)
                        from unnest(p_items, p_quantities) u (i, q)), '')
         || coalesce((select E'\nchoices:' || string_agg(E'\n' || w, '' order by w collate "C")
                        from unnest(p_words) w), '')
$$;
