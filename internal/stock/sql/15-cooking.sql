-- why: three facts other areas produce and the stock writes: a prep cooked in a batch from its
-- products, goods a guest gave back whole, and a price change of a posted receipt by the
-- supplier's signed correction. The owner keeps the document; the stock knows only its key.

-- why: a cooking stands in the document queue first, then locks in one ascending pass every item
-- it may touch (stock.reach): the families of its preps and products, and the preps of the
-- batches whose cost it will settle (a prep it cooks may have gone into them from below zero).
-- Sales lock the same rows in the same order. A cooking of many lines calls it once with every
-- prep and product before its first line; a line below a row already taken is refused.
create or replace function stock.hold_cooking(p_items uuid[]) returns void
language plpgsql as $$
begin
  perform stock.counts_lock(true);
  perform stock.take_items(stock.reach(p_items), 'update');
end
$$;

-- why: the products leave at the shelf's cost at the cooking's moment and their sum is the
-- batch's worth; a product may go below zero as a sale may, and the part the shelf did not
-- cover is then a guess settled by its next receipt. The batch names the prep's cost to its
-- earlier guesses.
create or replace function stock.cook_line(
  p_item_id uuid, p_quantity numeric, p_items uuid[], p_quantities numeric[], p_cooking_id uuid,
  p_at timestamptz default now())
returns uuid
language plpgsql as $$
declare
  v_at timestamptz := coalesce(p_at, now());
  v_q numeric := round(p_quantity, 6);
  v_batch uuid := gen_random_uuid();
  v_total numeric := 0;
  v_used numeric;
  v_lay numeric;
  v_cost numeric;
  i integer;
begin
  perform stock.hold_cooking(array[p_item_id] || p_items);
  if v_q is null or v_q <= 0 or v_q = 'NaN' then
    raise exception using errcode = 'P0001', message = 'cooked quantity must be positive';
  end if;
  if p_cooking_id is null then
    raise exception using errcode = 'P0001', message = 'cooking without a document is not cooking';
  end if;
  if coalesce(cardinality(p_items), 0) = 0
     or cardinality(p_items) <> coalesce(cardinality(p_quantities), 0)
     or p_item_id = any (p_items)
     or (select count(distinct x) from unnest(p_items) as x) <> cardinality(p_items)
     or exists (select 1 from unnest(p_quantities) as q where q is null or q = 'NaN' or round(q, 6) <= 0) then
    raise exception using errcode = 'P0001', message = 'cooking takes each product once, in a positive quantity, and not itself';
  end if;
  if not exists (select 1 from stock.items where id = p_item_id and kind = 'prep') then
    raise exception using errcode = 'ZB001', message = 'Приготовляют только заготовку.';
  end if;
  if exists (select 1 from unnest(p_items) as x where not exists (select 1 from stock.items where id = x)) then
    raise exception using errcode = 'P0002', message = 'stock item not found';
  end if;
  perform stock.not_joined(array[p_item_id] || p_items);

  insert into stock.movements (id, item_id, kind, quantity, unit_cost, cost_is_final, cooking_id, occurred_at)
  values (v_batch, p_item_id, 'cooked', v_q, 0, true, p_cooking_id, v_at);
  for i in 1 .. cardinality(p_items) loop
    v_used := round(p_quantities[i], 6);
    select s.quantity, s.unit_cost into v_lay, v_cost from stock.shelf_at(p_items[i], v_at) s;
    insert into stock.movements (id, item_id, kind, quantity, unit_cost, cost_is_final, guessed, cooking_id, batch_id,
                                 occurred_at)
    values (gen_random_uuid(), p_items[i], 'used', -v_used, v_cost, v_lay >= v_used,
            case when v_lay < v_used then v_used - greatest(v_lay, 0) end, p_cooking_id, v_batch, v_at);
    perform stock.add_balance(p_items[i], -v_used, -v_used * v_cost);
    v_total := v_total + v_used * v_cost;
    perform stock.recount(p_items[i], v_at);
  end loop;
  v_cost := round(v_total / v_q, 4);
  update stock.movements set unit_cost = v_cost where id = v_batch;
  perform stock.add_balance(p_item_id, v_q, v_q * v_cost, true, false);
  perform stock.fix_guesses(p_item_id, v_cost);
  perform stock.recount(p_item_id, v_at);
  return v_batch;
end
$$;

-- why: a cooking back in draft leaves no trace on any item card: its products come back whole
-- and the batch leaves, also when part of it was sold (those sales keep the batch's price and
-- the prep may go below zero).
create or replace function stock.cancel_cooking(p_cooking_id uuid) returns void
language plpgsql as $$
begin
  perform stock.take_back('cooking', p_cooking_id);
end
$$;

create or replace function stock.cooked(p_cooking_id uuid)
returns table (item_id uuid, kind text, quantity numeric, worth numeric, final boolean)
language sql stable as $$
  select m.item_id, m.kind, sum(m.quantity), sum(m.quantity * coalesce(m.unit_cost, 0)), bool_and(m.cost_is_final)
    from stock.movements m
   where m.cooking_id = p_cooking_id
   group by m.item_id, m.kind
   order by m.item_id, m.kind
$$;

-- why: goods a guest gave back come back at the cost and finality of the sale they reverse (a
-- bill paid before a join sold the extra, and the return takes that sale's cost); a later
-- receipt settling the sale's guess settles the return's too, and the return keeps the sale's
-- share of guess, so that both end at one cost. Returns are rounded on a running
-- total per bill and item, as the refund lines are, and a repeat writes nothing.
-- why: like a sale it locks its item for update without the queue, unless the item was joined
-- into another (stock.take_till). A refund returns its items through stock.return_for_refund,
-- which takes all the refund's rows at once.
create or replace function stock.return_from_guest(p_item_id uuid, p_quantity numeric, p_order_id uuid, p_refund_id uuid)
returns numeric
language plpgsql as $$
declare
  v_q numeric := round(p_quantity, 6);
  v_cost numeric;
  v_final boolean;
  v_sold numeric;
  v_guessed numeric;
  v_before numeric;
  v_id uuid;
begin
  if v_q is null or v_q <= 0 or v_q = 'NaN' then
    raise exception using errcode = 'P0001', message = 'returned quantity must be positive';
  end if;
  if stock.take_till(array[p_item_id]) = 0 then
    raise exception using errcode = 'P0002', message = format('stock item %s not found', p_item_id);
  end if;

  select m.unit_cost, m.cost_is_final, -m.quantity, m.guessed into v_cost, v_final, v_sold, v_guessed
    from stock.movements m
   where m.source_kind = 'order' and m.source_id = p_order_id and m.item_id in (select stock.family(p_item_id))
   order by m.item_id = p_item_id desc, m.item_id
   limit 1;
  if not found then
    raise exception using errcode = 'P0002', message = format('stock item %s was not sold by order %s', p_item_id, p_order_id);
  end if;
  select coalesce(sum(m.quantity), 0) into v_before
    from stock.movements m
   where m.kind = 'returned' and m.order_id = p_order_id and m.item_id = p_item_id and m.source_id <> p_refund_id;
  insert into stock.movements (id, item_id, kind, quantity, unit_cost, cost_is_final, guessed, source_kind, source_id,
                               order_id)
  values (gen_random_uuid(), p_item_id, 'returned', v_q, v_cost, v_final,
          case when not v_final and v_guessed is not null then greatest(round(v_q * v_guessed / v_sold, 6), 0.000001) end,
          'refund', p_refund_id, p_order_id)
  on conflict (source_kind, source_id, item_id) where source_kind is not null do nothing
  returning id into v_id;
  if v_id is null then
    -- why: a repeat answers what the first call answered, also after later refunds of the bill:
    -- only the returns before the recorded one count, as the bill sheet's running total does.
    select m.unit_cost, m.quantity,
           coalesce((select sum(o.quantity) from stock.movements o
                      where o.kind = 'returned' and o.order_id = p_order_id and o.item_id = p_item_id
                        and (o.occurred_at, o.id) < (m.occurred_at, m.id)), 0)
      into v_cost, v_q, v_before
      from stock.movements m
     where m.source_kind = 'refund' and m.source_id = p_refund_id and m.item_id = p_item_id;
  else
    perform stock.add_balance(p_item_id, v_q, v_q * coalesce(v_cost, 0));
    perform stock.carry(array[p_item_id]);
  end if;
  return round(coalesce(v_cost, 0) * (v_before + v_q), 2) - round(coalesce(v_cost, 0) * v_before, 2);
end
$$;

-- why: a refund returns all its items at once, as a bill sells them (stock.till_run).
create or replace function stock.return_for_refund(
  p_order_id uuid, p_refund_id uuid, p_items uuid[], p_quantities numeric[])
returns table (item_id uuid, cost numeric)
language sql as $$
  select * from stock.till_run('return', p_order_id, p_refund_id, p_items, p_quantities)
$$;

-- why: the office bill sheet shows what the bill took off the shelf and what its refunds brought
-- back, each return rounded on the running total as the return itself answered it.
create or replace function stock.moved_by_bill(p_order_id uuid, p_refund_ids uuid[])
returns table (item text, unit text, kind text, quantity numeric, worth numeric, final boolean, occurred_at timestamptz)
language sql stable as $$
  select i.name, i.unit, m.kind, m.quantity,
         case when m.kind = 'returned'
              then round(coalesce(m.unit_cost, 0) * m.run, 2) - round(coalesce(m.unit_cost, 0) * (m.run - m.quantity), 2)
              else round(m.quantity * coalesce(m.unit_cost, 0), 2) end,
         m.cost_is_final, m.occurred_at
    from (select m.*, sum(m.quantity) over (partition by m.item_id, m.kind order by m.occurred_at, m.id) as run
            from stock.movements m
           where (m.source_kind = 'order' and m.source_id = p_order_id)
              or (m.source_kind = 'refund' and m.source_id = any (p_refund_ids))) m
    join stock.items i on i.id = m.item_id
   order by m.occurred_at, m.kind desc, i.name collate "ru-RU-x-icu"
$$;

-- why: the queue and the live item's lock come before the receipts area reads how much of the
-- receipt still lies: a sale rung up this second is either already seen or waits. A shortage a
-- later count found left at that day's price, so the repricing stands just after that count.
create or replace function stock.repricing_moment(p_item_id uuid, p_at timestamptz) returns timestamptz
language plpgsql as $$
declare
  v_live uuid;
  v_counted timestamptz;
begin
  perform stock.counts_lock(true);
  v_live := stock.live(p_item_id);
  perform stock.hold_item(v_live);
  select max(c.counted_at) into v_counted from stock.counts c where c.item_id = v_live and c.counted_at >= p_at;
  return coalesce(v_counted + interval '1 microsecond', p_at);
end
$$;

-- why: what was sold before the moment keeps its cost; what still lies of the receipt is worth
-- the new price from the moment on, by a pair of equal and opposite rows on the live item (an
-- extra's receipt lies on its kept item).
-- why: a fall in price never takes the shelf's worth below zero at any moment since: a negative
-- average would stop the till from selling the item.
create or replace function stock.reprice_line(
  p_item_id uuid, p_quantity numeric, p_from numeric, p_to numeric, p_receipt_id uuid, p_at timestamptz)
returns numeric
language plpgsql as $$
declare
  v_live uuid;
  v_q numeric := round(p_quantity, 6);
  v_from numeric := round(p_from, 4);
  v_to numeric := round(p_to, 4);
  v_floor numeric;
  v_out uuid := gen_random_uuid();
  v_in uuid := gen_random_uuid();
begin
  perform stock.counts_lock(true);
  v_live := stock.live(p_item_id);
  if v_q is null or v_from is null or v_to is null or p_at is null
     or v_q < 0 or v_from < 0 or v_to < 0 or v_q = 'NaN' or v_from = 'NaN' or v_to = 'NaN' then
    raise exception using errcode = 'P0001', message = 'a repricing needs a quantity, two costs and a moment';
  end if;
  if p_receipt_id is null then
    raise exception using errcode = 'P0001', message = 'a repricing without a note is not one';
  end if;
  if v_q = 0 or v_from = v_to then
    return v_to;
  end if;
  perform stock.hold_item(v_live);
  if v_to < v_from then
    select coalesce(min(s.worth), 0) into v_floor
      from (select sum(m.quantity * coalesce(m.unit_cost, 0)) over (order by m.occurred_at, m.id) as worth,
                   lead(m.occurred_at) over (order by m.occurred_at, m.id) as next
              from stock.movements m
             where m.item_id = v_live) s
     where s.next is null or s.next > p_at;
    v_to := round(greatest(v_to, ceil((v_from - greatest(v_floor, 0) / v_q) * 10000) / 10000), 4);
    if v_to >= v_from then
      return v_from;
    end if;
  end if;
  -- why: the greater key goes to the incoming row, so a card listing newest first (moment, then
  -- key, descending) shows the new price above the old.
  if v_in < v_out then
    select v_out, v_in into v_in, v_out;
  end if;
  insert into stock.movements (id, item_id, kind, quantity, unit_cost, receipt_id, occurred_at)
  values (v_out, v_live, 'repriced', -v_q, v_from, p_receipt_id, p_at),
         (v_in, v_live, 'repriced', v_q, v_to, p_receipt_id, p_at);
  perform stock.add_balance(v_live, 0, v_q * (v_to - v_from));
  perform stock.recount(v_live, p_at);
  return v_to;
end
$$;
