-- why: a press of «Пречек» with nothing changed shows the same paper again; anything new, missing
-- or different makes the next paper of the bill. Names are not compared: a renamed product is
-- still the sum the guest holds. Runs under the bill's lock taken by the bill side.
create or replace function tickets.print_bill(p_order_id uuid, p_item_ids uuid[], p_names text[],
                                              p_quantities numeric[], p_prices numeric[], p_staff_shift_id uuid)
returns uuid
language plpgsql as $$
declare
  v_bill uuid;
  v_number integer;
begin
  if coalesce(cardinality(p_item_ids), 0) = 0 then
    return null;
  end if;
  select b.id into v_bill
    from tickets.bills b
   where b.order_id = p_order_id and b.cancelled_at is null
   order by b.number desc
   limit 1;
  if v_bill is not null
     and (select count(*) from tickets.bill_lines l where l.bill_id = v_bill) = cardinality(p_item_ids)
     and not exists (
       select 1 from unnest(p_item_ids, p_quantities, p_prices) g(item, quantity, price)
        where not exists (select 1 from tickets.bill_lines l
                           where l.bill_id = v_bill and l.order_item_id = g.item
                             and l.quantity = g.quantity and l.price = g.price)) then
    return v_bill;
  end if;
  select coalesce(max(b.number), 0) + 1 into v_number from tickets.bills b where b.order_id = p_order_id;
  v_bill := gen_random_uuid();
  insert into tickets.bills (id, order_id, number, printed_by) values (v_bill, p_order_id, v_number, p_staff_shift_id);
  insert into tickets.bill_lines (id, bill_id, order_item_id, name, quantity, price)
  select gen_random_uuid(), v_bill, g.item, g.name, g.quantity, g.price
    from unnest(p_item_ids, p_names, p_quantities, p_prices) g(item, name, quantity, price);
  return v_bill;
end
$$;

-- why: one press of the bartender is one fact, however many papers were printed; a repeat
-- cancels nothing.
create or replace function tickets.cancel_bill(p_order_id uuid, p_staff_shift_id uuid, p_allowed_by uuid default null)
returns integer
language sql as $$
  with c as (
    update tickets.bills
       set cancelled_at = now(), cancelled_by = p_staff_shift_id, cancel_allowed_by = p_allowed_by
     where order_id = p_order_id and cancelled_at is null
    returning 1)
  select count(*)::integer from c
$$;

create or replace function tickets.standing_bill(p_order_id uuid) returns table (bill_id uuid, number integer)
language sql stable as $$
  select b.id, b.number from tickets.bills b
   where b.order_id = p_order_id and b.cancelled_at is null
   order by b.number desc
   limit 1
$$;

create or replace function tickets.billed(p_order_id uuid) returns boolean
language sql stable as $$
  select exists (select 1 from tickets.bills b where b.order_id = p_order_id)
$$;

create or replace function tickets.awaiting() returns setof uuid
language sql stable as $$
  select distinct b.order_id from tickets.bills b where b.cancelled_at is null
$$;

create or replace function tickets.cancelled_bills(p_order_id uuid)
returns table (number integer, cancelled_at timestamptz, cancelled_by uuid, allowed_by uuid)
language sql stable as $$
  select b.number, b.cancelled_at, b.cancelled_by, b.cancel_allowed_by from tickets.bills b
   where b.order_id = p_order_id and b.cancelled_at is not null
   order by b.cancelled_at, b.number
$$;

-- why: a paper of another bill is never answered, so an address typed by hand shows nothing.
create or replace function tickets.bill_paper(p_order_id uuid, p_bill_id uuid)
returns table (number integer, printed_at text, cancelled boolean, total numeric, name text, quantity numeric,
               price numeric, line_total numeric)
language sql stable as $$
  select b.number, to_char(b.printed_at at time zone 'Europe/Moscow', 'DD.MM.YYYY, HH24:MI'), b.cancelled_at is not null,
         (sum(round(l.price * l.quantity, 2)) over ())::numeric(12,2), l.name, l.quantity, l.price,
         round(l.price * l.quantity, 2)
    from tickets.bills b join tickets.bill_lines l on l.bill_id = b.id
   where b.id = p_bill_id and b.order_id = p_order_id
   order by l.name collate "ru-RU-x-icu", l.id
$$;
