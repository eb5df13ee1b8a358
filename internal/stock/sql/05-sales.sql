-- why: the till's entries (a sale, a return from a guest) lock their items for update without
-- the queue, unless an item was joined into another: the carry then needs the queue, which is
-- taken before any item row, and the kept items are locked together with the items in one
-- ascending statement. An item that was joined between the look and the lock is refused as a
-- serialization failure to be tried again. A payment or a refund that already holds other
-- items cannot take the queue any more, nor an item below them: it is refused before it waits.
-- Answers how many rows it locked (0: none of the items exists).
create or replace function stock.take_till(p_items uuid[]) returns bigint
language plpgsql as $$
declare
  v_kept uuid[];
  v_n bigint;
begin
  v_kept := array(select j.into_id from stock.joins j where j.item_id = any (p_items) order by j.item_id);
  if cardinality(v_kept) > 0 then
    perform stock.counts_lock(true);
  end if;
  v_n := stock.take_items(p_items || v_kept, 'update');
  if array(select j.into_id from stock.joins j where j.item_id = any (p_items) order by j.item_id) is distinct from v_kept then
    raise exception using errcode = '40001',
      message = format('a stock item of %s was joined meanwhile; try again', array_to_string(p_items, ', '));
  end if;
  return v_n;
end
$$;

-- why: the sale happens now, after any posted stocktake, so it neither queues nor recounts; it
-- locks its item for update until the payment commits. Selling below zero is allowed: the issue
-- is valued at the average now (on an empty shelf the last known cost) and marked not final.
-- why: a repeated payment command writes nothing and answers the recorded cost: what the sale
-- cost the shelf is what it cost, also after the average moved.
-- why: an item joined into another carries its change to the kept item. A payment sells its
-- bill through stock.issue_for_bill, which takes all the bill's rows at once.
-- why: only the part over the shelf is a guess; a later receipt settles that part alone.
create or replace function stock.issue_for_sale(p_item uuid, p_quantity numeric, p_order uuid) returns numeric
language plpgsql as $$
declare
  v_q numeric := round(p_quantity, 6);
  v_avg numeric;
  v_have numeric;
  v_cost numeric;
  v_id uuid;
begin
  if v_q is null or v_q <= 0 or v_q = 'NaN' then
    raise exception using errcode = 'P0001', message = 'sold quantity must be positive';
  end if;
  if stock.take_till(array[p_item]) = 0 then
    raise exception using errcode = 'P0002', message = format('stock item %s not found', p_item);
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
  perform stock.carry(array[p_item]);
  return round(v_avg * v_q, 2);
end
$$;

-- why: a bill or a refund moves each of its items once, its lines summed per item and rounded
-- to six places, in ascending item key order. The queue comes first when an item was joined
-- into another, then every item row the sales or returns will touch (the items and their kept
-- items) is locked in one ascending statement, so bills and refunds that share items in any
-- order of lines wait for one another instead of deadlocking. The till moves stock through
-- these rather than item by item, which cannot take the queue after its first item.
create or replace function stock.till_run(
  p_kind text, p_order uuid, p_refund uuid, p_items uuid[], p_quantities numeric[])
returns table (item_id uuid, cost numeric)
language plpgsql as $$
declare
  v_items uuid[];
  v_q numeric[];
  i int;
begin
  select array_agg(g.item order by g.item), array_agg(g.q order by g.item) into v_items, v_q
    from (select u.item, round(sum(u.q), 6) as q
            from unnest(p_items, p_quantities) as u(item, q)
           group by u.item) g;
  if v_items is null then
    return;
  end if;
  perform stock.take_till(v_items);
  for i in 1 .. cardinality(v_items) loop
    item_id := v_items[i];
    cost := case p_kind when 'sale' then stock.issue_for_sale(v_items[i], v_q[i], p_order)
                        else stock.return_from_guest(v_items[i], v_q[i], p_order, p_refund) end;
    return next;
  end loop;
end
$$;

create or replace function stock.issue_for_bill(p_order uuid, p_items uuid[], p_quantities numeric[])
returns table (item_id uuid, cost numeric)
language sql as $$
  select * from stock.till_run('sale', p_order, null, p_items, p_quantities)
$$;
