-- why: every operation on a bill takes its locks in one order and never the other way round:
-- the unit queue (shared), the bill row, its lines by key, stock items by key. Two bartenders on
-- one tab is an ordinary evening, and two operations taking two rows in opposite orders would
-- wait for each other until the lock limit.

-- why: the gate onto a bill and the first row lock of every change of its lines: a bill that is
-- gone or already paid is refused here, so nothing later has to ask again.
create or replace function orders.lock_draft(p_order_id uuid) returns void
language plpgsql as $$
declare
  v_status text;
begin
  select status into v_status from orders.orders where id = p_order_id for update;
  if not found then
    raise exception using errcode = 'P0002', message = format('order %s not found', p_order_id);
  end if;
  if v_status <> 'open' then
    raise exception using errcode = 'P0001', message = format('order %s is already closed', p_order_id);
  end if;
end
$$;

-- why: a tile reads a tech card and writes its line; a change of a stock item's unit between the
-- two would land 0,33 л of cola as 0,33 шт. Tiles take this queue shared and do not wait for
-- each other; the unit change takes it alone, before any bill.
create or replace function orders.unit_lock(p_alone boolean) returns void
language plpgsql as $$
begin
  if p_alone then
    perform pg_advisory_xact_lock(hashtext('orders.unit_lock'));
  else
    perform pg_advisory_xact_lock_shared(hashtext('orders.unit_lock'));
  end if;
end
$$;

-- why: a unit change waits for every payment that takes the item off in the old unit: it locks,
-- in key order, each bill whose snapshot holds the item or whose choice swaps it. A variant in an
-- open bill would put the old number back when undone, so the change is refused then.
create or replace function orders.hold_unit(p_item_id uuid) returns text
language plpgsql as $$
declare
  v_id uuid;
begin
  for v_id in
    select o.id from orders.orders o
     where exists (select 1 from orders.order_items i
                     join orders.order_item_lines l on l.order_item_id = i.id
                    where i.order_id = o.id and l.stock_item_id = p_item_id)
        or exists (select 1 from orders.order_items i
                     join orders.order_item_choices c on c.order_item_id = i.id
                    where i.order_id = o.id and p_item_id in (c.from_stock_item_id, c.to_stock_item_id))
     order by o.id
  loop
    perform 1 from orders.orders where id = v_id for update;
  end loop;
  if exists (select 1 from orders.orders o
               join orders.order_items i on i.order_id = o.id
               join orders.order_item_choices c on c.order_item_id = i.id
              where o.status = 'open' and p_item_id in (c.from_stock_item_id, c.to_stock_item_id)) then
    return 'Позицию заменили вариантом в открытом счёте: закройте его, потом меняйте единицу.';
  end if;
  return null;
end
$$;

-- why: closed bills are converted too, because a refund puts stock back by their rows; a row
-- never becomes zero, as a stock movement never does. Open lines are printed again, so a new
-- tile of the same position still adds to them.
create or replace function orders.change_unit(p_item_id uuid, p_times numeric, p_per numeric) returns void
language plpgsql as $$
declare
  v_line uuid;
begin
  update orders.order_item_lines
     set quantity = greatest(round(quantity * p_times / p_per, 6), 0.000001)
   where stock_item_id = p_item_id;
  for v_line in
    select i.id from orders.order_items i
      join orders.orders o on o.id = i.order_id
     where o.status = 'open' and i.line_key is not null
       and exists (select 1 from orders.order_item_lines l where l.order_item_id = i.id and l.stock_item_id = p_item_id)
     order by i.id
  loop
    perform orders.reprint(v_line);
  end loop;
end
$$;

-- why: the next number of the bar in the statement that takes it: the row lock orders two tills
-- opening at the same moment, and a rolled-back opening gives its number back.
create or replace function orders.next_number(p_bar_id uuid) returns integer
language sql as $$
  insert into orders.numbers as n (bar_id, last_number) values (p_bar_id, 1)
  on conflict (bar_id) do update set last_number = n.last_number + 1
  returning last_number
$$;

-- why: a bill is opened only while a till shift of the bar is open (the evening's money must
-- land somewhere), for a seller still on shift and at a table the halls know.
create or replace function orders.open_order(p_bar_id uuid, p_staff_shift_id uuid, p_table_id uuid default null,
                                             p_order_id uuid default null) returns uuid
language plpgsql as $$
declare
  v_id uuid := coalesce(p_order_id, gen_random_uuid());
begin
  if not register.bar_is_open(p_bar_id) then
    raise exception using errcode = 'ZB001', message = 'Кассовая смена не открыта: деньги вечера некуда записать.';
  end if;
  if p_staff_shift_id is not null and not staff.shift_is_open(p_staff_shift_id) then
    raise exception using errcode = 'ZB001', message = 'Этот продавец уже ушёл со смены: обновите экран.';
  end if;
  if p_table_id is not null and not halls.has_table(p_table_id) then
    raise exception using errcode = 'ZB001', message = 'Такого стола в баре нет.';
  end if;
  insert into orders.orders (id, bar_id, number, status, staff_shift_id, table_id)
  values (v_id, p_bar_id, orders.next_number(p_bar_id), 'open', p_staff_shift_id, p_table_id);
  return v_id;
end
$$;

-- why: no bill exists without lines: the first tile writes the bill and its line in one call.
-- The sheet's press key becomes the bill's key, and its lock makes a second press of the same
-- sheet (a double tap, a lost answer sent again) wait and then land in the bill the first wrote.
-- A refused first line undoes the bill and its number with it.
create or replace function orders.start_order(p_order_id uuid, p_bar_id uuid, p_staff_shift_id uuid, p_table_id uuid,
                                              p_product_id uuid, p_quantity numeric) returns uuid
language plpgsql as $$
declare
  v_id uuid := coalesce(p_order_id, gen_random_uuid());
begin
  perform pg_advisory_xact_lock(hashtextextended(v_id::text, 0));
  if not exists (select 1 from orders.orders where id = v_id) then
    perform orders.open_order(p_bar_id, p_staff_shift_id, p_table_id, v_id);
  elsif not exists (select 1 from orders.orders where id = v_id and bar_id = p_bar_id) then
    raise exception using errcode = 'P0002', message = format('order %s not found', v_id);
  end if;
  perform orders.add_item(v_id, p_product_id, p_quantity, p_staff_shift_id);
  return v_id;
end
$$;

-- why: an open bill that loses its last line is gone: the table is free as after payment, and
-- nothing was sold. Called under the bill's lock.
create or replace function orders.drop_if_empty(p_order_id uuid) returns void
language plpgsql as $$
begin
  delete from orders.orders o
   where o.id = p_order_id and o.status = 'open'
     and not exists (select 1 from orders.order_items i where i.order_id = o.id);
end
$$;
