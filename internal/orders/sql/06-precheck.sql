-- why: the sum on the guest's paper and the sum in the till are one number, so no line of a bill
-- changes while its paper stands; nor after its payment was returned, since the guest already got
-- what is in it. The gate holds the bill's row for its caller's transaction (a no-op for callers
-- that locked the bill first, as they all do), so no paper slips in between the gate and the change.
create or replace function orders.before_the_bill(p_order_id uuid) returns void
language plpgsql as $$
begin
  perform 1 from orders.orders where id = p_order_id for update;
  if register.paid_back(p_order_id) then
    raise exception using errcode = 'ZB001',
      message = 'Оплату по счёту вернули: позиции не меняют — примите оплату заново.';
  end if;
  if exists (select 1 from tickets.standing_bill(p_order_id)) then
    raise exception using errcode = 'ZB001',
      message = 'Гостю уже напечатан пречек. Чтобы добавить или поправить, нажмите «Отмена пречека».';
  end if;
end
$$;

-- why: a guest who asks for the bill has finished ordering, so everything unsent goes first (its
-- lock covers the rest); a cancelled line is never on the paper, nobody takes its sum.
create or replace function orders.print_bill(p_order_id uuid, p_staff_shift_id uuid) returns uuid
language plpgsql as $$
declare
  v_bill uuid;
begin
  perform orders.send_items(p_order_id, p_staff_shift_id);
  select tickets.print_bill(p_order_id, array_agg(i.id order by i.id), array_agg(i.name_at_sale order by i.id),
                            array_agg(i.quantity order by i.id), array_agg(i.price order by i.id),
                            coalesce(p_staff_shift_id, (select o.staff_shift_id from orders.orders o where o.id = p_order_id)))
    into v_bill
    from orders.order_items i
   where i.order_id = p_order_id and i.id not in (select x.order_item_id from tickets.cancelled_lines(p_order_id) x);
  if v_bill is null then
    raise exception using errcode = 'ZB001', message = 'Пустой счёт гостю не подают: сперва наберите позиции.';
  end if;
  return v_bill;
end
$$;

create or replace function orders.cancel_bill(p_order_id uuid, p_staff_shift_id uuid, p_allowed_by uuid default null)
returns integer
language plpgsql as $$
declare
  v_seller uuid;
begin
  perform orders.lock_draft(p_order_id);
  select o.staff_shift_id into v_seller from orders.orders o where o.id = p_order_id;
  return tickets.cancel_bill(p_order_id, coalesce(p_staff_shift_id, v_seller), p_allowed_by);
end
$$;
