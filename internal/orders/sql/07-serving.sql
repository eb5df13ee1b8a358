-- why: a bar without its own row turns a waiting dish red after 3 minutes.
create or replace function orders.pass_minutes(p_bar_id uuid) returns integer
language sql stable as $$
  select coalesce((select s.late_minutes from orders.pass_settings s where s.bar_id = p_bar_id), 3)
$$;

-- why: what stands at the pass is read per bar in one statement, since every till asks once a
-- second. A dish handed at or before the bill's last payment counts as carried by it, so bills
-- paid before serving was recorded revive no notices.
create or replace function orders.dish_progress(p_bar_id uuid, p_order_id uuid default null)
returns table (order_id uuid, table_id uuid, stand text, number text, place text, item_id uuid, name text,
               quantity text, words text, handed_at timestamptz, served_at timestamptz, round integer,
               waited integer, late boolean)
language plpgsql stable as $$
declare
  v_late integer := orders.pass_minutes(p_bar_id);
begin
  return query
  with d as (
    select p.order_id, o.table_id, o.number as bill_number, p.place, p.item_id, p.name, p.quantity, p.words,
           p.handed_at, p.round,
           coalesce(p.served_at, case when p.handed_at <= y.paid_at then y.paid_at end) as served_at, y.paid_at,
           case when p.handed_at is null then 0
                else greatest(0, floor(extract(epoch from (now() - p.handed_at)) / 60))::integer end as waited
      from tickets.dish_progress(p_order_id) p
      join orders.orders o on o.id = p.order_id and o.bar_id = p_bar_id
      cross join lateral (select register.last_paid_at(o.id) as paid_at) y
  )
  select d.order_id, d.table_id,
         case when d.table_id is null then 'Счёт ' || d.bill_number
              else coalesce(halls.name_of_table(d.table_id), 'Стол убран') end,
         case when d.table_id is null then 'счёт ' || d.bill_number
              else coalesce(halls.number_of_table(d.table_id), 'стол убран') end,
         d.place, d.item_id, d.name, d.quantity, d.words, d.handed_at, d.served_at, d.round, d.waited,
         d.handed_at is not null and d.waited >= v_late
    from d
   where p_order_id is not null or (d.served_at is null and (d.paid_at is null or d.handed_at > d.paid_at))
   order by d.handed_at nulls last, d.bill_number, d.place, d.item_id;
end $$;

-- why: carrying holds the bill row first, as every press on a bill does; the tickets side then
-- carries only what the till saw at the pass.
create or replace function orders.serve_dishes(p_bar_id uuid, p_order_id uuid, p_items uuid[], p_rounds integer[])
returns void
language plpgsql as $$
begin
  perform 1 from orders.orders o where o.id = p_order_id and o.bar_id = p_bar_id for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Счёт не найден: обновите экран.';
  end if;
  perform tickets.serve_dishes(p_order_id, p_items, p_rounds);
end $$;

-- why: the red threshold is saved under the row lock and against the value the page opened with,
-- so two windows never overwrite each other unseen.
create or replace function orders.save_pass_minutes(p_bar_id uuid, p_minutes integer, p_stamp text) returns void
language plpgsql as $$
declare
  v_before integer;
begin
  if p_minutes is null or p_minutes < 1 or p_minutes > 120 then
    raise exception using errcode = 'ZB001', message = 'Красный цвет на раздаче — от 1 до 120 минут.';
  end if;
  insert into orders.pass_settings (bar_id, late_minutes) values (p_bar_id, 3) on conflict (bar_id) do nothing;
  select s.late_minutes into v_before from orders.pass_settings s where s.bar_id = p_bar_id for update;
  perform platform.check_stamp(p_stamp, v_before::text, p_minutes::text);
  update orders.pass_settings s set late_minutes = p_minutes where s.bar_id = p_bar_id;
end $$;
