-- why: the books ask the stock what each document moved, valued as on the shelf, each movement
-- to the kopeck: the ledger writes its stock entries to match, and accounting splits them over
-- goods accounts by the item's kind. The document key of a movement is its receipt note,
-- write-off, stocktake or cooking, else its source key (the bill of a sale, the refund of a
-- return, the pair of a join). The reads take no locks.

create or replace function stock.document_of(m stock.movements) returns uuid
language sql immutable as $$
  select coalesce(m.receipt_id, m.writeoff_id, m.stocktake_id, m.cooking_id, m.source_id)
$$;

-- why: the movements of the named documents, through the index of each document column.
create or replace function stock.movements_of(p_keys uuid[]) returns setof stock.movements
language sql stable as $$
  select m.*
    from stock.movements m
   where (m.receipt_id = any (p_keys) or m.writeoff_id = any (p_keys) or m.stocktake_id = any (p_keys)
          or m.cooking_id = any (p_keys)
          or (m.source_kind in ('order', 'refund', 'join') and m.source_id = any (p_keys)))
     and stock.document_of(m) = any (p_keys)
$$;

create or replace function stock.worth_of(p_keys uuid[])
returns table (key uuid, item_id uuid, kind text, quantity numeric(20,6), worth numeric(14,2))
language sql stable as $$
  select stock.document_of(m), m.item_id, i.kind, sum(m.quantity)::numeric(20,6),
         sum(round(m.quantity * coalesce(m.unit_cost, 0), 2))::numeric(14,2)
    from stock.movements_of(array(select distinct k from unnest(p_keys) k)) m
    join stock.items i on i.id = m.item_id
   group by 1, m.item_id, i.kind
$$;

create or replace function stock.moved_keys(p_movements uuid[])
returns table (id uuid, key uuid)
language sql stable as $$
  select m.id, stock.document_of(m) from stock.movements m where m.id = any (p_movements)
$$;

-- why: a return is valued by a running total per bill and item, the same kopecks the return
-- gave the ledger: two returns of one can each of a sale of two at 123.3333 give 123.33 and
-- 123.34. So the other returns of the same bills come in too, and are dropped at the end.
-- why: joins move no money between the bar's documents and are left out.
create or replace function stock.book_rows(p_keys uuid[])
returns table (key uuid, side text, day date, at timestamptz, worth numeric(14,2))
language sql stable as $$
  with asked as (
    select m.* from stock.movements m where p_keys is null
    union all
    select * from stock.movements_of(p_keys) where p_keys is not null),
  moved as (
    select a.* from asked a where a.kind <> 'joined'
    union all
    select n.*
      from stock.movements n
     where p_keys is not null and n.kind = 'returned' and not (n.source_id = any (p_keys))
       and n.order_id in (select r.order_id from asked r where r.kind = 'returned')),
  valued as (
    select stock.document_of(m) as key,
           case when m.kind in ('receipt', 'undelivered', 'repriced') then 'receipt' else m.kind end as side,
           m.occurred_at,
           case when m.kind = 'returned'
                then round(coalesce(m.unit_cost, 0) * sum(m.quantity) over running, 2)
                     - round(coalesce(m.unit_cost, 0) * (sum(m.quantity) over running - m.quantity), 2)
                else round(m.quantity * coalesce(m.unit_cost, 0), 2) end as worth
      from moved m
    window running as (partition by m.kind = 'returned', m.order_id, m.item_id
                       order by m.occurred_at, m.id rows between unbounded preceding and current row))
  select v.key, v.side, (v.occurred_at at time zone 'Europe/Moscow')::date, max(v.occurred_at),
         sum(v.worth)::numeric(14,2)
    from valued v
   where v.key is not null and (p_keys is null or v.key = any (p_keys))
   group by v.key, v.side, (v.occurred_at at time zone 'Europe/Moscow')::date
$$;

-- why: an item that already moved changes the unit it is counted in without being made anew:
-- its history stays on it, and everything the stock remembers in its unit is converted by one
-- share, times new units being per old units. A keg is counted by its note, a bottle and goods
-- by the unit ("шт"): only an ingredient or a prep changes its unit.
-- why: a movement is never zero, so one that rounds to zero keeps one millionth with its sign;
-- a share that does not divide evenly leaves the shelf fractions of a kopeck.
-- why: the queue first, then the item, so no document of the item interleaves with the change.
-- why: food values are per 100 g or 100 ml, and per piece for pieces; a piece item written per
-- 100 g with the weight of one piece is per piece first. The piece weight means nothing in the
-- new unit and goes.
-- why: the change is a save of the item's card: one saved meanwhile in another window refuses
-- it, and the refusal takes the whole change back.
create or replace function stock.change_unit(
  p_item uuid, p_unit text, p_times numeric, p_per numeric, p_stamp text default null) returns void
language plpgsql as $$
declare
  v_item stock.items;
  v_from timestamptz;
  v_before text;
  v_food numeric;
begin
  perform stock.counts_lock(true);
  if stock.take_items(array[p_item], 'update') = 0 then
    raise exception using errcode = 'ZB001', message = 'Складская позиция не найдена.';
  end if;
  select * into v_item from stock.items where id = p_item;
  if p_times is null or p_per is null or p_times = 'NaN' or p_per = 'NaN' or p_times <= 0 or p_per <= 0 then
    raise exception using errcode = 'P0001', message = 'a unit changes by a positive share';
  end if;
  if v_item.kind not in ('ingredient', 'prep') then
    raise exception using errcode = 'ZB001', message = 'В чём считают кегу, бутылку и товар, не меняют.',
      detail = 'unit: В чём считают кегу, бутылку и товар, не меняют.';
  end if;
  if p_unit is null or p_unit not in ('л', 'кг', 'шт') or p_unit = v_item.unit then
    raise exception using errcode = 'ZB001', message = 'Выберите, в чём считают.',
      detail = 'unit: Выберите, в чём считают.';
  end if;
  v_before := stock.item_stamp(p_item);
  update stock.movements m
     set quantity = case when round(m.quantity * p_times / p_per, 6) = 0 then sign(m.quantity) * 0.000001
                         else round(m.quantity * p_times / p_per, 6) end,
         unit_cost = round(m.unit_cost * p_per / p_times, 4)
   where m.item_id = p_item;
  perform stock.recompute_balance(p_item);
  update stock.counts c set fact = round(c.fact * p_times / p_per, 6) where c.item_id = p_item;
  v_food := case when p_unit = 'шт' then 1 else 0.1 end * p_per / p_times / case when v_item.unit = 'шт' then 1 else 0.1 end
            * case when v_item.unit = 'шт' and v_item.piece_grams is not null then v_item.piece_grams / 100 else 1 end;
  update stock.items
     set unit = p_unit,
         protein = round(protein * v_food, 3),
         fat = round(fat * v_food, 3),
         carbs = round(carbs * v_food, 3),
         kcal = round(kcal * v_food, 3),
         piece_grams = null
   where id = p_item;
  -- why: each stocktake's difference is counted anew over the converted movements, so the
  -- balance at its moment equals the fact exactly instead of lagging by a millionth
  select min(c.counted_at) into v_from from stock.counts c where c.item_id = p_item;
  if v_from is not null then
    perform stock.recount(p_item, v_from);
  end if;
  perform platform.check_stamp(p_stamp, v_before, stock.item_stamp(p_item));
end
$$;
