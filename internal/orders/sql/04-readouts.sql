-- why: other areas never read the bills' tables; they ask these read-outs. Money is answered
-- with two decimals and a point.

-- why: the one rule of a bill's sum: price × quantity of every line not cancelled, rounded to
-- kopecks. The sum of one bill and the sums of many bills at once both come from it; the set form
-- exists because a scalar function is run again for every bill and cannot be folded into a larger
-- query. A cancelled line is nobody's sum and no sale: every read-out below leaves it out.
create or replace function orders.billed_lines()
returns table (order_id uuid, order_item_id uuid, amount numeric)
language sql stable as $$
  select i.order_id, i.id, round(i.price * i.quantity, 2) from orders.order_items i
   where not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = i.id)
$$;

create or replace function orders.order_total(p_order_id uuid) returns numeric
language sql stable as $$
  select coalesce(sum(round(i.price * i.quantity, 2)), 0)::numeric(12,2)
    from orders.order_items i
   where i.order_id = p_order_id
     and i.id not in (select x.order_item_id from tickets.cancelled_lines(p_order_id) x)
$$;

-- why: one bill as the till shows it, read only within its bar.
create or replace function orders.order_of(p_bar_id uuid, p_order_id uuid)
returns table (id uuid, number integer, status text, total text, seller text, table_id uuid, since text, name text)
language sql stable as $$
  select o.id, o.number, o.status, to_char(orders.order_total(o.id), 'FM999999990.00'),
         coalesce(staff.name_of_shift(o.staff_shift_id), ''), o.table_id,
         to_char(o.opened_at at time zone 'Europe/Moscow', 'HH24:MI'), coalesce(o.name, '')
    from orders.orders o
   where o.id = p_order_id and o.bar_id = p_bar_id
$$;

create or replace function orders.orders_of(p_bar_id uuid)
returns table (id uuid, number integer, status text, total text, seller text, table_id uuid, since text, name text)
language sql stable as $$
  select x.* from (select o.id from orders.orders o where o.bar_id = p_bar_id order by o.number desc limit 200) b
    cross join lateral orders.order_of(p_bar_id, b.id) x
   order by x.number desc
$$;

-- why: the open bills of one table, for the tabs over a table's bill.
create or replace function orders.bills_on(p_bar_id uuid, p_table_id uuid)
returns table (id uuid, number integer, status text, total text, seller text, table_id uuid, name text)
language sql stable as $$
  select o.id, o.number, o.status, to_char(orders.order_total(o.id), 'FM999999990.00'),
         coalesce(staff.name_of_shift(o.staff_shift_id), ''), o.table_id, coalesce(o.name, '')
    from orders.orders o
   where o.bar_id = p_bar_id and o.table_id = p_table_id and o.status = 'open'
   order by o.number
$$;

-- why: unpaid bills hold no till shift: they pass into the next one, and their money lands in
-- the shift open when they are paid.
create or replace function orders.unpaid(p_bar_id uuid)
returns table (id uuid, number integer, total numeric, stand text)
language plpgsql stable as $$
begin
  return query
  select o.id, o.number, orders.order_total(o.id),
         case when o.table_id is null then '№ ' || o.number else halls.name_of_table(o.table_id) end
    from orders.orders o
   where o.bar_id = p_bar_id and o.status = 'open'
   order by o.number;
end
$$;

-- why: the hall screen asks once for all its tables at every showing; sixty tables must not
-- become sixty questions.
create or replace function orders.on_tables(p_bar_id uuid)
returns table (table_id uuid, bills integer, total numeric, seller text, served boolean, first_bill uuid, names text)
language sql stable as $$
  select o.table_id, count(*)::integer, sum(orders.order_total(o.id))::numeric(12,2),
         case when count(distinct o.staff_shift_id) = 1 and count(o.staff_shift_id) = count(*)
              then coalesce(staff.name_of_shift(min(o.staff_shift_id::text)::uuid), '') else '' end,
         false,
         (array_agg(o.id order by o.number))[1],
         coalesce(string_agg(o.name, ', ' order by o.number) filter (where o.name is not null), '')
    from orders.orders o
   where o.bar_id = p_bar_id and o.status = 'open' and o.table_id is not null
   group by o.table_id
$$;

-- why: what open bills already hold of each stock item, so the taps and the tiles count it off
-- the shelf before it is paid.
create or replace function orders.held_open(p_bar_id uuid)
returns table (stock_item_id uuid, quantity numeric)
language sql stable as $$
  select l.stock_item_id, sum(l.quantity * i.quantity)
    from orders.orders o
    join orders.order_items i on i.order_id = o.id
    join orders.order_item_lines l on l.order_item_id = i.id
   where o.bar_id = p_bar_id and o.status = 'open' and not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = i.id)
   group by l.stock_item_id
$$;

-- why: a price already sold at is not always a typo; the count tells a typo from a decision
-- forgotten. A happy-hour line counts at the menu price its discount was taken from.
create or replace function orders.sold_by_price(p_product_id uuid) returns table (price numeric, times integer)
language sql stable as $$
  select coalesce(h.menu, i.price), count(*)::integer
    from orders.order_items i
    join orders.orders o on o.id = i.order_id and o.status = 'closed'
    left join orders.happy_items h on h.order_item_id = i.id
   where i.product_id = p_product_id and not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = i.id)
   group by 1
   order by 1
$$;

-- why: how much of a stock item was poured in the spans, each span with its start and without
-- its end: a piece counts at the minute it was rung up, not when its line was typed, and a step
-- inside two overlapping spans counts once.
create or replace function orders.poured(p_item uuid, p_from timestamptz[], p_to timestamptz[]) returns numeric
language sql stable as $$
  with steps as (
    select s.order_item_id, sum(s.quantity) as pieces
      from orders.line_steps s
     where exists (select 1 from unnest(p_from, p_to) as w(f, t) where s.at >= w.f and s.at < w.t)
     group by s.order_item_id
  )
  select coalesce(round(sum(l.quantity * st.pieces), 3), 0)
    from steps st
    join orders.order_item_lines l on l.order_item_id = st.order_item_id
   where stock.live(l.stock_item_id) = stock.live(p_item)
     and not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = st.order_item_id)
$$;

-- why: the rota's hint starts from the first piece ever rung up.
create or replace function orders.selling_since() returns timestamptz
language sql stable as $$
  select min(at) from orders.line_steps
$$;

-- why: a bill closed on the house is no sale for payroll or the price screen.
create or replace function orders.on_the_house(p_order_id uuid) returns boolean
language plpgsql stable as $$
begin
  return exists (select 1 from register.payment_of(p_order_id) p where p.kind = 'house');
end
$$;

-- why: how many of each position sold in a span, for the price screen's new prices; no bar is
-- asked, since a position's price is one for the whole database.
create or replace function orders.sold_by_line(p_from timestamptz, p_till timestamptz)
returns table (product_id uuid, pieces numeric)
language sql stable as $$
  select i.product_id, sum(i.quantity)
    from orders.orders o
    join orders.order_items i on i.order_id = o.id
   where o.status = 'closed' and o.closed_at >= p_from and o.closed_at < p_till and not orders.on_the_house(o.id)
     and not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = i.id)
   group by i.product_id
  having sum(i.quantity) > 0
$$;

-- why: payroll's percent of own sales: each personal shift's closed bills, the sale of a gift
-- certificate left out (what it later pays for counts instead).
create or replace function orders.sold_by_shifts(p_bar uuid, p_from timestamptz, p_till timestamptz)
returns table (staff_shift_id uuid, amount numeric)
language sql stable as $$
  select s.shift_id,
         sum((select coalesce(sum(round(i.price * i.quantity, 2)), 0)::numeric(12,2)
                from orders.order_items i
               where i.order_id = o.id and i.product_id <> orders.certificate_product() and not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = i.id)))
    from staff.shifts_between(p_from, p_till) s
    join orders.orders o on o.staff_shift_id = s.shift_id and o.bar_id = p_bar and o.status = 'closed'
   where not orders.on_the_house(o.id)
   group by s.shift_id
$$;

-- why: payroll's sales bonus counts lines by who rang them up; a line nobody is recorded for is
-- the bill's seller's.
create or replace function orders.sold_lines(p_bar uuid, p_from timestamptz, p_till timestamptz)
returns table (item_id uuid, staff_shift_id uuid, added_at timestamptz, product_id uuid, pieces numeric, amount numeric)
language sql stable as $$
  select i.id, coalesce(i.added_by, o.staff_shift_id), i.added_at, i.product_id, i.quantity,
         round(i.price * i.quantity, 2)
    from orders.orders o
    join orders.order_items i on i.order_id = o.id
   where o.bar_id = p_bar and o.status = 'closed' and i.product_id <> orders.certificate_product()
     and not orders.on_the_house(o.id) and not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = i.id)
     and coalesce(i.added_by, o.staff_shift_id) in (select s.shift_id from staff.shifts_between(p_from, p_till) s)
$$;

-- why: the till shift's list of bills: the bar's bills paid in it, and while it runs every open
-- bill of the bar, which passes into whichever shift is open when it is paid.
create or replace function orders.bills_in_shift(p_bar_id uuid, p_shift_id uuid)
returns table (id uuid, number integer, status text, total text, seller text, table_id uuid, name text)
language plpgsql stable as $$
begin
  return query
  select o.id, o.number, o.status, to_char(orders.order_total(o.id), 'FM999999990.00'),
         coalesce(staff.name_of_shift(o.staff_shift_id), ''), o.table_id, coalesce(o.name, '')
    from orders.orders o
   where o.bar_id = p_bar_id
     and (o.id in (select x from register.paid_in_shift(p_shift_id) x)
          or (o.status = 'open' and register.shift_is_open(p_shift_id)))
   order by o.number desc;
end
$$;

-- why: what the shift sold: the sums of the bar's closed bills paid in it.
create or replace function orders.sold_in_shift(p_bar_id uuid, p_shift_id uuid) returns numeric
language plpgsql stable as $$
begin
  return (select coalesce(sum(orders.order_total(o.id)), 0)
            from orders.orders o
           where o.bar_id = p_bar_id and o.status = 'closed'
             and o.id in (select x from register.paid_in_shift(p_shift_id) x));
end
$$;

-- why: which personal shifts' sales the written till rows may have changed, so that payroll is
-- asked again only for them. A row of a table not known here, or one that leads to no bill any
-- more, cannot be traced: then one empty shift is answered, and the caller must not trust the list.
create or replace function orders.shifts_of(p_tables text[], p_keys text[]) returns table (staff_shift_id uuid)
language plpgsql stable as $$
declare
  v_bills uuid[] := '{}';
  v_lines uuid[] := '{}';
  v_lost boolean := false;
  v_table text;
  v_key text;
  v_id uuid;
begin
  for v_table, v_key in select t, k from unnest(p_tables, p_keys) as u(t, k) loop
    v_id := null;
    case v_table
      when 'orders.numbers' then
        continue;  -- a bill's number changes no sale
      when 'orders.orders' then
        v_bills := v_bills || v_key::uuid;
        continue;
      when 'orders.order_items', 'orders.happy_items' then
        v_id := split_part(v_key, ' ', 1)::uuid;
      when 'orders.order_item_lines' then
        select order_item_id into v_id from orders.order_item_lines where id = v_key::uuid;
      when 'orders.line_steps' then
        select order_item_id into v_id from orders.line_steps where id = v_key::uuid;
      when 'orders.order_item_choices' then
        select order_item_id into v_id from orders.order_item_choices where id = v_key::uuid;
      when 'register.payments', 'register.refunds' then
        select o.order_id into v_id from register.orders_of(array[v_key::uuid]) o;
        if v_id is null then
          v_lost := true;
        else
          v_bills := v_bills || v_id;
        end if;
        continue;
      else
        v_lost := true;
        continue;
    end case;
    if v_id is null then
      v_lost := true;
    else
      v_lines := v_lines || v_id;
    end if;
  end loop;
  select v_bills || coalesce(array_agg(i.order_id), '{}') into v_bills
    from orders.order_items i where i.id = any (v_lines);
  if cardinality(v_lines) > (select count(*) from orders.order_items i where i.id = any (v_lines)) then
    v_lost := true;  -- a line that is gone no longer tells its bill
  end if;
  return query
  select distinct s from (
    select o.staff_shift_id as s from orders.orders o where o.id = any (v_bills) and o.staff_shift_id is not null
    union
    select i.added_by from orders.order_items i where i.order_id = any (v_bills) and i.added_by is not null
    union all
    select null::uuid where v_lost
  ) x;
end
$$;

-- why: the day's EGAIS act of bottles and cans asks what each stock item sold in a span: the
-- pieces rung up in it (a line grows all evening, so its steps count, not its moment), and their
-- money shared among a line's stock items by quantity.
create or replace function orders.sold_pieces(p_from timestamptz, p_to timestamptz)
returns table (stock_item_id uuid, pieces numeric, amount numeric)
language sql stable as $$
  with steps as (
    select s.order_item_id, sum(s.quantity) as stepped
      from orders.line_steps s
     where s.at >= p_from and s.at < p_to
     group by s.order_item_id
  ), parts as (
    select i.id, i.price, st.stepped, stock.live(l.stock_item_id) as item, l.quantity,
           sum(l.quantity) over (partition by i.id) as whole
      from steps st
      join orders.order_items i on i.id = st.order_item_id
      join orders.order_item_lines l on l.order_item_id = i.id
     where not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = i.id)
  )
  select p.item, round(sum(p.quantity * p.stepped), 3), round(sum(p.price * p.stepped * p.quantity / p.whole), 2)
    from parts p
   where p.whole > 0
   group by p.item
  having round(sum(p.quantity * p.stepped), 3) > 0
$$;
