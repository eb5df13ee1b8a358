-- why: all stock documents stand in one queue, taken before any row of the stock area, so two
-- documents with common items in another order of lines never deadlock on item or balance rows.
-- A sale at the till takes it only when it sells an item joined into another.
-- why: the order is kept by the code, not left to callers: a transaction that already holds item
-- rows taken outside the queue is refused before it waits for the queue, since a document in the
-- queue may be waiting for those very rows.
create or replace function stock.counts_lock(p_alone boolean) returns void
language plpgsql as $$
declare
  v_queue text := coalesce(current_setting('stock.queue', true), '');
begin
  if v_queue = 'alone' or (v_queue = 'shared' and not p_alone) then
    return;
  end if;
  if cardinality(stock.held()) > 0 then
    raise exception using errcode = 'P0001',
      message = 'the stock document queue is asked after item rows in this transaction: take all items at once first '
                '(stock.issue_for_bill, stock.return_for_refund, stock.lock_items, stock.hold_cooking)';
  end if;
  if p_alone then
    perform pg_advisory_xact_lock(hashtext('stock.counts')::bigint);
  else
    perform pg_advisory_xact_lock_shared(hashtext('stock.counts')::bigint);
  end if;
  perform set_config('stock.queue', case when p_alone then 'alone' else 'shared' end, true);
end
$$;

-- why: the item rows that the entry points of the stock area took in this transaction, in
-- ascending key order; a transaction-local setting, so it ends with the transaction and a
-- rolled-back savepoint takes its part back together with its locks.
create or replace function stock.held() returns uuid[]
language sql stable as $$
  select coalesce(nullif(current_setting('stock.items', true), ''), '{}')::uuid[]
$$;

-- why: item rows are taken in ascending key order within the whole transaction, not only within
-- one call: rows not yet held may not come below one already held, or a bill taking the same rows
-- in their order would wait for this transaction while it waits for the bill. The refusal comes
-- before any wait. Answers how many of the rows exist.
create or replace function stock.take_items(p_items uuid[], p_strength text) returns bigint
language plpgsql as $$
declare
  v_held uuid[] := stock.held();
  v_new uuid[];
  v_n bigint;
begin
  v_new := array(select distinct x from unnest(p_items) as x where x is not null and not (x = any (v_held)) order by x);
  if cardinality(v_new) > 0 and cardinality(v_held) > 0 and v_new[1] < v_held[cardinality(v_held)] then
    raise exception using errcode = 'P0001',
      message = format('stock item %s is asked after a greater key in this transaction: take all items at once first '
                       '(stock.issue_for_bill, stock.return_for_refund, stock.lock_items, stock.hold_cooking)', v_new[1]);
  end if;
  case p_strength
    when 'key share' then
      perform 1 from stock.items where id = any (p_items) order by id for key share;
    when 'no key update' then
      perform 1 from stock.items where id = any (p_items) order by id for no key update;
    when 'update' then
      perform 1 from stock.items where id = any (p_items) order by id for update;
    else
      raise exception using errcode = 'P0001', message = format('unknown lock strength %s', p_strength);
  end case;
  get diagnostics v_n = row_count;
  if cardinality(v_new) > 0 then
    perform set_config('stock.items', array(select x from unnest(v_held || v_new) as x order by x)::text, true);
  end if;
  return v_n;
end
$$;

-- why: one unit's cost on a shelf: the worth over the quantity while goods lie, else the last
-- known cost. A worth below zero with goods lying (an old note cancelled after sales) gives the
-- last known cost too, so no movement is ever valued below zero and the item stays sellable.
create or replace function stock.average(p_quantity numeric, p_worth numeric, p_last numeric) returns numeric
language sql immutable as $$
  select case when p_quantity > 0 and round(p_worth / p_quantity, 4) >= 0 then round(p_worth / p_quantity, 4)
              else coalesce(p_last, 0) end
$$;

-- why: the stored balance is kept by exact deltas: quantity is the sum of movement quantities
-- and worth the sum of quantity × cost; the last cost and the last receipt are looked up again
-- only when a receipt or cooked movement was written, removed or re-valued.
-- why: item rows (key share), then balance rows (for update), each in ascending key order; the
-- lookups run in a statement after the row lock, so they see receipts committed meanwhile.
create or replace function stock.apply_balance_changes(
  p_items uuid[], p_quantities numeric[], p_worths numeric[], p_cost boolean[], p_receipt boolean[])
returns void
language plpgsql as $$
declare
  v_items uuid[];
  v_q numeric[];
  v_w numeric[];
  v_c boolean[];
  v_r boolean[];
begin
  if p_items is null or cardinality(p_items) = 0 then
    return;
  end if;
  select array_agg(g.item order by g.item), array_agg(g.q order by g.item), array_agg(g.w order by g.item),
         array_agg(g.c order by g.item), array_agg(g.r order by g.item)
    into v_items, v_q, v_w, v_c, v_r
    from (select u.item, coalesce(sum(u.q), 0) as q, coalesce(sum(u.w), 0) as w,
                 coalesce(bool_or(u.c), false) as c, coalesce(bool_or(u.r), false) as r
            from unnest(p_items, p_quantities, p_worths, p_cost, p_receipt) as u(item, q, w, c, r)
           where u.item is not null
           group by u.item) g
   where g.q <> 0 or g.w <> 0 or g.c or g.r;
  if v_items is null then
    return;
  end if;
  perform 1 from stock.items where id = any (v_items) order by id for key share;
  insert into stock.balances (item_id) select x from unnest(v_items) as x order by x on conflict do nothing;
  perform 1 from stock.balances where item_id = any (v_items) order by item_id for update;
  update stock.balances b
     set quantity = b.quantity + d.q,
         worth = b.worth + d.w,
         last_cost = case when d.c then coalesce(lc.cost, 0) else b.last_cost end,
         last_receipt_at = case when d.r then lr.at else b.last_receipt_at end,
         last_receipt_cost = case when d.r then lr.cost else b.last_receipt_cost end
    from unnest(v_items, v_q, v_w, v_c, v_r) as d(item, q, w, c, r)
    left join lateral (
      select coalesce(m.unit_cost, 0) as cost from stock.movements m
       where d.c and m.item_id = d.item and m.kind in ('receipt', 'cooked')
       order by m.occurred_at desc, m.id desc limit 1) lc on true
    left join lateral (
      select m.occurred_at as at, m.unit_cost as cost from stock.movements m
       where d.r and m.item_id = d.item and m.kind = 'receipt'
       order by m.occurred_at desc, m.id desc limit 1) lr on true
   where b.item_id = d.item;
end
$$;

-- why: the one-item form of the same, without arrays: the sale at the till runs it. Without a
-- lookup to make, one upsert both locks the row and adds the deltas.
create or replace function stock.add_balance(
  p_item uuid, p_quantity numeric, p_worth numeric, p_cost boolean default false, p_receipt boolean default false)
returns void
language plpgsql as $$
begin
  if p_item is null
     or (coalesce(p_quantity, 0) = 0 and coalesce(p_worth, 0) = 0 and not coalesce(p_cost, false)
         and not coalesce(p_receipt, false)) then
    return;
  end if;
  perform 1 from stock.items where id = p_item for key share;
  if not coalesce(p_cost, false) and not coalesce(p_receipt, false) then
    insert into stock.balances as b (item_id, quantity, worth)
    values (p_item, coalesce(p_quantity, 0), coalesce(p_worth, 0))
    on conflict (item_id) do update set quantity = b.quantity + excluded.quantity, worth = b.worth + excluded.worth;
    return;
  end if;
  insert into stock.balances (item_id) values (p_item) on conflict do nothing;
  perform 1 from stock.balances where item_id = p_item for update;
  update stock.balances b
     set quantity = b.quantity + coalesce(p_quantity, 0),
         worth = b.worth + coalesce(p_worth, 0),
         last_cost = case when p_cost then coalesce((
           select coalesce(m.unit_cost, 0) from stock.movements m
            where m.item_id = p_item and m.kind in ('receipt', 'cooked')
            order by m.occurred_at desc, m.id desc limit 1), 0) else b.last_cost end,
         last_receipt_at = case when p_receipt then (
           select m.occurred_at from stock.movements m where m.item_id = p_item and m.kind = 'receipt'
            order by m.occurred_at desc, m.id desc limit 1) else b.last_receipt_at end,
         last_receipt_cost = case when p_receipt then (
           select m.unit_cost from stock.movements m where m.item_id = p_item and m.kind = 'receipt'
            order by m.occurred_at desc, m.id desc limit 1) else b.last_receipt_cost end
   where b.item_id = p_item;
end
$$;

-- why: a change that rewrites every movement of an item at once rebuilds its row from them.
create or replace function stock.recompute_balance(p_item uuid) returns void
language plpgsql as $$
begin
  perform 1 from stock.items where id = p_item for key share;
  insert into stock.balances (item_id) values (p_item) on conflict do nothing;
  perform 1 from stock.balances where item_id = p_item for update;
  update stock.balances b
     set quantity = coalesce(s.q, 0),
         worth = coalesce(s.w, 0),
         last_cost = coalesce((
           select coalesce(m.unit_cost, 0) from stock.movements m
            where m.item_id = p_item and m.kind in ('receipt', 'cooked')
            order by m.occurred_at desc, m.id desc limit 1), 0),
         last_receipt_at = (
           select m.occurred_at from stock.movements m where m.item_id = p_item and m.kind = 'receipt'
            order by m.occurred_at desc, m.id desc limit 1),
         last_receipt_cost = (
           select m.unit_cost from stock.movements m where m.item_id = p_item and m.kind = 'receipt'
            order by m.occurred_at desc, m.id desc limit 1)
    from (select sum(m.quantity) as q, sum(m.quantity * coalesce(m.unit_cost, 0)) as w
            from stock.movements m where m.item_id = p_item) s
   where b.item_id = p_item;
end
$$;

create or replace function stock.balance(p_item uuid) returns numeric
language sql stable as $$
  select coalesce((select quantity from stock.balances where item_id = p_item), 0)::numeric(20,6)
$$;

create or replace function stock.value(p_item uuid) returns numeric
language sql stable as $$
  select coalesce((select round(worth, 4) from stock.balances where item_id = p_item), 0)::numeric(14,4)
$$;

-- why: rolling average: issues carry the cost at which they were valued, so worth and quantity
-- fall together; on an empty or negative shelf the last known cost stands in.
create or replace function stock.average_cost(p_item uuid) returns numeric
language sql stable as $$
  select coalesce((select stock.average(b.quantity, b.worth, b.last_cost) from stock.balances b where b.item_id = p_item), 0)
$$;

-- why: yesterday's spill typed today is valued at yesterday's cost: the same rule as the
-- average now, over the movements at or before the moment.
create or replace function stock.shelf_at(p_item uuid, p_at timestamptz)
returns table (quantity numeric, unit_cost numeric)
language sql stable as $$
  select s.q::numeric(20,6),
         stock.average(s.q, s.w, coalesce((
           select coalesce(m.unit_cost, 0) from stock.movements m
            where m.item_id = p_item and m.kind in ('receipt', 'cooked')
              and m.occurred_at <= coalesce(p_at, now())
            order by m.occurred_at desc, m.id desc limit 1), 0))
    from (select coalesce(sum(m.quantity), 0) as q, coalesce(sum(m.quantity * coalesce(m.unit_cost, 0)), 0) as w
            from stock.movements m
           where m.item_id = p_item and m.occurred_at <= coalesce(p_at, now())) s
$$;

-- why: the shelf from which a note is typed tells two items of one name apart by their last
-- delivery; a cancelled note takes its receipt with it.
create or replace function stock.last_receipt(p_item uuid)
returns table (at timestamptz, unit_cost numeric)
language sql stable as $$
  select b.last_receipt_at, b.last_receipt_cost
    from stock.balances b
   where b.item_id = p_item and b.last_receipt_at is not null
$$;

-- why: the balance at a posted stocktake's moment stays equal to what was found: each fact of
-- the item at the moment or later gets its difference anew, in time order, so a later stocktake
-- counts with the earlier one's difference already in the book.
-- why: a cost once named to a surplus found on an empty shelf is not taken back by a recount.
create or replace function stock.recount(p_item uuid, p_from timestamptz) returns void
language plpgsql as $$
declare
  f record;
  v_old_q numeric;
  v_old_cost numeric;
  v_old_final boolean;
  v_book numeric;
  v_cost numeric;
  v_final boolean;
  v_dq numeric;
  v_dw numeric;
  v_diff numeric;
begin
  perform stock.counts_lock(true);
  for f in
    select c.stocktake_id, c.fact, c.counted_at
      from stock.counts c
     where c.item_id = p_item and c.counted_at >= p_from
     order by c.counted_at, c.stocktake_id
       for update
  loop
    v_dq := 0;
    v_dw := 0;
    v_old_q := null;
    delete from stock.movements m
     where m.stocktake_id = f.stocktake_id and m.item_id = p_item
    returning m.quantity, m.unit_cost, m.cost_is_final into v_old_q, v_old_cost, v_old_final;
    if v_old_q is not null then
      v_dq := -v_old_q;
      v_dw := -v_old_q * coalesce(v_old_cost, 0);
    end if;
    select s.quantity, s.unit_cost into v_book, v_cost from stock.shelf_at(p_item, f.counted_at) s;
    v_final := v_book > 0;
    if not v_final and v_old_q is not null and v_old_final and f.fact - v_old_q <= 0 then
      v_cost := coalesce(v_old_cost, 0);
      v_final := true;
    end if;
    v_diff := f.fact - v_book;
    if v_diff <> 0 then
      insert into stock.movements (id, item_id, kind, quantity, unit_cost, cost_is_final, stocktake_id, occurred_at)
      values (gen_random_uuid(), p_item, case when v_diff < 0 then 'shortage' else 'surplus' end,
              v_diff, v_cost, v_final, f.stocktake_id, f.counted_at);
      v_dq := v_dq + v_diff;
      v_dw := v_dw + v_diff * v_cost;
    end if;
    if v_dq <> 0 or v_dw <> 0 then
      perform stock.add_balance(p_item, v_dq, v_dw);
    end if;
  end loop;
end
$$;
