-- why: a line that went to the kitchen or the bar is never erased: its cancel is a fact (what,
-- how much, why, who, when), one a line, and a bartender who did not see the answer and presses
-- again gets the same cancel. A line the kitchen never got is simply removed by the bill side.
create or replace function tickets.cancel_line(p_order_id uuid, p_item_id uuid, p_name text, p_quantity numeric,
                                               p_reason text, p_staff_shift_id uuid, p_allowed_by uuid default null)
returns uuid
language plpgsql as $$
declare
  v_id uuid;
begin
  select c.id into v_id from tickets.cancels c where c.order_item_id = p_item_id;
  if found then
    return v_id;
  end if;
  if not exists (select 1 from tickets.sent_lines(p_order_id) s where s.order_item_id = p_item_id) then
    raise exception using errcode = 'ZB001', message = 'Эту строку на кухню не отдавали: её просто убирают.';
  end if;
  v_id := gen_random_uuid();
  insert into tickets.cancels (id, order_id, order_item_id, name, quantity, reason, cancelled_by, allowed_by)
  values (v_id, p_order_id, p_item_id, p_name, p_quantity, btrim(p_reason, E' \t\r\n'), p_staff_shift_id, p_allowed_by);
  return v_id;
end
$$;

-- why: what was made of a cancelled line leaves the shelf once, as one till write-off of the dish
-- and the extras under it, in the words of the cancel: poured at the bar, cooked in the kitchen.
create or replace function tickets.cooked(p_item_id uuid, p_stock_items uuid[], p_quantities numeric[])
returns uuid
language plpgsql as $$
declare
  v_cancel tickets.cancels;
  v_place text;
  v_writeoff uuid;
begin
  select * into v_cancel from tickets.cancels c where c.order_item_id = p_item_id for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Эту строку не отменяли: приготовленное по ней отдают гостю.';
  end if;
  if v_cancel.cooked_at is not null then
    return v_cancel.writeoff_id;
  end if;
  if coalesce(cardinality(p_stock_items), 0) > 0 then
    select l.place into v_place from tickets.job_lines l where l.order_item_id = p_item_id;
    v_writeoff := writeoffs.add_writeoff(
      case when v_place = 'bar' then 'налито и отменено: ' else 'приготовлено и отменено: ' end
        || v_cancel.name || ' — ' || v_cancel.reason, now());
    perform writeoffs.add_writeoff_line(v_writeoff, s.item, s.quantity)
       from unnest(p_stock_items, p_quantities) as s(item, quantity)
      order by s.item;
    perform writeoffs.post_writeoff(v_writeoff, null, 'till');
  end if;
  update tickets.cancels c
     set cooked_at = now(), writeoff_id = v_writeoff
   where c.cooked_at is null
     and (c.order_item_id = p_item_id
          or c.order_item_id in (select l.order_item_id from tickets.job_lines l where l.under_item_id = p_item_id));
  return v_writeoff;
end
$$;

-- why: sums of many bills at once (a shift's sales, the half-month for pay) join every cancel in
-- one query instead of asking bill by bill.
create or replace function tickets.all_cancelled_lines()
returns table (order_id uuid, order_item_id uuid, cancel_id uuid, reason text, cooked boolean, cancelled_by uuid,
               allowed_by uuid)
language sql stable as $$
  select c.order_id, c.order_item_id, c.id, c.reason, c.cooked_at is not null, c.cancelled_by, c.allowed_by
    from tickets.cancels c
$$;

create or replace function tickets.cancelled_lines(p_order_id uuid)
returns table (order_item_id uuid, cancel_id uuid, reason text, cooked boolean, cancelled_by uuid, allowed_by uuid)
language sql stable as $$
  select c.order_item_id, c.id, c.reason, c.cooked_at is not null, c.cancelled_by, c.allowed_by
    from tickets.cancels c
   where c.order_id = p_order_id
$$;

-- why: ingredients were used once the batch was started or the dish was ever ready (ready without
-- «Начал» proves it too); the screen is then warned of the cancel for a dish not yet handed, and
-- always at the bar, where a poured drink may still stand on the counter.
create or replace function tickets.cancel_cooking(p_item_id uuid) returns boolean
language plpgsql as $$
declare
  v_started boolean;
begin
  select b.started_at is not null or l.first_ready_at is not null into v_started
    from tickets.cooking_lines l
    join tickets.cooking_batches b on b.job_id = l.job_id and b.place = l.place
   where l.item_id = p_item_id;
  if not found then
    return false;
  end if;
  if v_started then
    update tickets.cooking_lines l set cancel_pending = true
     where l.item_id = p_item_id and (l.handed_at is null or l.place = 'bar');
  end if;
  return v_started;
end
$$;
