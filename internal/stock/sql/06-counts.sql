-- why: a stocktake's fact holds the balance at its moment: the queue comes first, so a posting
-- waits until yesterday's note or write-off lies and they wait for it; the answer is the book
-- balance at the moment, which the stocktake keeps as a write-off keeps what lay before it.
create or replace function stock.count_item(p_item uuid, p_fact numeric, p_stocktake uuid, p_at timestamptz)
returns numeric
language plpgsql as $$
declare
  v_fact numeric := round(p_fact, 6);
begin
  perform stock.counts_lock(true);
  if v_fact is null or v_fact < 0 or v_fact = 'NaN' or p_stocktake is null or p_at is null then
    raise exception using errcode = 'P0001', message = 'a count needs a fact, its document and its moment';
  end if;
  if not exists (select 1 from stock.items where id = p_item) then
    raise exception using errcode = 'P0002', message = format('stock item %s not found', p_item);
  end if;
  perform stock.not_joined(array[p_item]);
  insert into stock.counts (stocktake_id, item_id, fact, counted_at) values (p_stocktake, p_item, v_fact, p_at);
  perform stock.recount(p_item, p_at);
  return v_fact - coalesce((select m.quantity from stock.movements m
                             where m.stocktake_id = p_stocktake and m.item_id = p_item), 0);
end
$$;

-- why: a stocktake back in draft forgets its facts first, then its differences; later
-- stocktakes of the same items count anew, since the book before them changed.
create or replace function stock.cancel_count(p_stocktake uuid) returns void
language plpgsql as $$
declare
  v_facts uuid[];
  v_at timestamptz[];
  v_items uuid[];
  v_q numeric[];
  v_w numeric[];
  i int;
begin
  perform stock.counts_lock(true);
  select array_agg(c.item_id) into v_items from stock.counts c where c.stocktake_id = p_stocktake;
  if v_items is null then
    return;
  end if;
  perform stock.lock_items(v_items);
  with d as (delete from stock.counts c where c.stocktake_id = p_stocktake returning c.item_id, c.counted_at)
  select array_agg(d.item_id order by d.item_id), array_agg(d.counted_at order by d.item_id) into v_facts, v_at
    from d;
  with d as (delete from stock.movements m where m.stocktake_id = p_stocktake
             returning m.item_id, m.quantity, m.unit_cost)
  select array_agg(d.item_id), array_agg(-d.quantity), array_agg(-d.quantity * coalesce(d.unit_cost, 0))
    into v_items, v_q, v_w
    from d;
  if v_items is not null then
    perform stock.apply_balance_changes(v_items, v_q, v_w,
      array_fill(false, array[cardinality(v_items)]), array_fill(false, array[cardinality(v_items)]));
  end if;
  for i in 1 .. coalesce(cardinality(v_facts), 0) loop
    perform stock.recount(v_facts[i], v_at[i]);
    perform stock.carry(array[v_facts[i]], v_at[i]);
  end loop;
end
$$;

-- why: a count sheet calls in every item that moved since the previous stocktake, even one drunk
-- down to zero.
create or replace function stock.moved(p_item uuid, p_after timestamptz, p_until timestamptz) returns boolean
language sql stable as $$
  select exists (select 1 from stock.movements m
                  where m.item_id = p_item
                    and (p_after is null or m.occurred_at > p_after)
                    and (p_until is null or m.occurred_at <= p_until))
$$;

-- why: a signed correction of a supplier document stands at the stocktake that already found
-- the loss instead of writing the same loss off twice.
create or replace function stock.short_counted(p_item uuid, p_quantity numeric, p_after timestamptz, p_until timestamptz)
returns timestamptz
language plpgsql as $$
declare
  v_at timestamptz;
begin
  perform stock.counts_lock(true);
  select c.counted_at into v_at
    from stock.counts c
    join stock.movements m on m.stocktake_id = c.stocktake_id and m.item_id = c.item_id
   where c.item_id = p_item
     and (p_after is null or c.counted_at > p_after)
     and (p_until is null or c.counted_at <= p_until)
     and m.kind = 'shortage' and -m.quantity >= p_quantity
   order by c.counted_at, c.stocktake_id
   limit 1;
  return v_at;
end
$$;

create or replace function stock.counted(p_stocktake uuid)
returns table (item_id uuid, quantity numeric, unit_cost numeric, final boolean)
language sql stable as $$
  select m.item_id, m.quantity, m.unit_cost, m.cost_is_final
    from stock.movements m
   where m.stocktake_id = p_stocktake
   order by m.item_id
$$;
