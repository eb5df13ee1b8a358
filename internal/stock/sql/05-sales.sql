-- why: the sale happens now, after any posted stocktake, so it neither queues nor recounts; it
-- locks its item for update until the payment commits. Selling below zero is allowed: the issue
-- is valued at the average now (on an empty shelf the last known cost) and marked not final.
-- why: a repeated payment command writes nothing and answers the recorded cost: what the sale
-- cost the shelf is what it cost, also after the average moved.
-- why: an item joined into another carries its change to the kept item, and the carry needs
-- the document queue; the queue is taken before the item row, never after it. An item that was
-- joined between the look and the lock is refused as a serialization failure to be tried again.
-- A payment that already holds other items cannot take the queue any more, nor an item below
-- them: it is refused before it waits, and sells its bill through stock.issue_for_bill.
-- why: only the part over the shelf is a guess; a later receipt settles that part alone.
create or replace function stock.issue_for_sale(p_item uuid, p_quantity numeric, p_order uuid) returns numeric
language plpgsql as $$
declare
  v_q numeric := round(p_quantity, 6);
  v_kept uuid;
  v_avg numeric;
  v_have numeric;
  v_cost numeric;
  v_id uuid;
begin
  if v_q is null or v_q <= 0 or v_q = 'NaN' then
    raise exception using errcode = 'P0001', message = 'sold quantity must be positive';
  end if;
  select j.into_id into v_kept from stock.joins j where j.item_id = p_item;
  if v_kept is null then
    if stock.take_items(array[p_item], 'update') = 0 then
      raise exception using errcode = 'P0002', message = format('stock item %s not found', p_item);
    end if;
    if exists (select 1 from stock.joins j where j.item_id = p_item) then
      raise exception using errcode = '40001', message = format('stock item %s was joined meanwhile; try again', p_item);
    end if;
  else
    perform stock.counts_lock(true);
    perform stock.take_items(array[p_item, v_kept], 'update');
    if (select j.into_id from stock.joins j where j.item_id = p_item) is distinct from v_kept then
      raise exception using errcode = '40001', message = format('stock item %s was joined meanwhile; try again', p_item);
    end if;
  end if;

  select stock.average(b.quantity, b.worth, b.last_cost), b.quantity into v_avg, v_have
    from stock.balances b where b.item_id = p_item;
  v_avg := coalesce(v_avg, 0);
  v_have := coalesce(v_have, 0);
  insert into stock.movements (id, item_id, kind, quantity, unit_cost, cost_is_final, guessed, source_kind, source_id)
  values (gen_random_uuid(), p_item, 'sale', -v_q, v_avg, v_have >= v_q,
          case when v_have < v_q then v_q - greatest(v_have, 0) end, 'order', p_order)
  on conflict (source_kind, source_id, item_id) where source_kind is not null do nothing
  returning id into v_id;
  if v_id is null then
    select -m.quantity, m.unit_cost into v_have, v_cost
      from stock.movements m
     where m.source_kind = 'order' and m.source_id = p_order and m.item_id = p_item;
    return round(coalesce(v_cost, 0) * v_have, 2);
  end if;
  perform stock.add_balance(p_item, -v_q, -v_q * v_avg);
  if v_kept is not null then
    perform stock.carry(array[p_item]);
  end if;
  return round(v_avg * v_q, 2);
end
$$;

-- why: a bill issues each of its items once, its lines summed per item and rounded to six
-- places, in ascending item key order; the queue comes first when an item of the bill was
-- joined into another, then every item row the sale will touch (its items and their kept
-- items) is locked in one ascending statement, so bills that share items in any order of lines
-- wait for one another instead of deadlocking. A payment sells through it rather than item by
-- item, which cannot take the queue after its first item.
create or replace function stock.issue_for_bill(p_order uuid, p_items uuid[], p_quantities numeric[])
returns table (item_id uuid, cost numeric)
language plpgsql as $$
declare
  v_items uuid[];
  v_q numeric[];
  v_kept uuid[];
  v_now uuid[];
  i int;
begin
  select array_agg(g.item order by g.item), array_agg(g.q order by g.item) into v_items, v_q
    from (select u.item, round(sum(u.q), 6) as q
            from unnest(p_items, p_quantities) as u(item, q)
           group by u.item) g;
  if v_items is null then
    return;
  end if;
  v_kept := array(select j.into_id from stock.joins j where j.item_id = any (v_items) order by j.item_id);
  if cardinality(v_kept) > 0 then
    perform stock.counts_lock(true);
  end if;
  perform stock.take_items(v_items || v_kept, 'update');
  v_now := array(select j.into_id from stock.joins j where j.item_id = any (v_items) order by j.item_id);
  if v_now is distinct from v_kept then
    raise exception using errcode = '40001', message = format('an item of bill %s was joined meanwhile; try again', p_order);
  end if;
  for i in 1 .. cardinality(v_items) loop
    item_id := v_items[i];
    cost := stock.issue_for_sale(v_items[i], v_q[i], p_order);
    return next;
  end loop;
end
$$;
