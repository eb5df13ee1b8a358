-- why: a line goes where its head is made (an addition with its dish: a sauce under wings to the
-- kitchen, a syrup in a latte to the bar), and nowhere when its own product is made nowhere
-- (packaged goods). A bar head typed by anyone but a waiter was poured by that person already:
-- it reaches the bar only on a bar screen the bar asked to show the bartender's own orders on,
-- and a head without its typist never does. The kitchen takes whoever typed the line.
create or replace function orders.made_in(p_item_id uuid) returns text
language plpgsql stable as $$
declare
  v_own uuid;
  v_head uuid;
  v_product uuid;
  v_added_by uuid;
  v_bar uuid;
  v_place text;
begin
  select i.product_id, coalesce(i.parent_item_id, i.id) into v_own, v_head from orders.order_items i where i.id = p_item_id;
  if not found or menu.made_in(v_own) is null then
    return null;
  end if;
  select h.product_id, h.added_by, o.bar_id into v_product, v_added_by, v_bar
    from orders.order_items h join orders.orders o on o.id = h.order_id
   where h.id = v_head;
  v_place := menu.made_in(v_product);
  if v_place is distinct from 'bar' then
    return v_place;
  end if;
  if v_added_by is not null and staff.role_of_shift(v_added_by) = 'waiter' then
    return 'bar';
  end if;
  if v_added_by is not null and register.bartender_orders(v_bar) and register.has_bar_screen(v_bar) then
    return 'bar';
  end if;
  return null;
end
$$;

-- why: a bartender's own line reaches the bar screen and is never printed on the bar's slip.
create or replace function orders.screen_only(p_item_id uuid) returns boolean
language sql stable as $$
  select orders.made_in(p_item_id) is not distinct from 'bar'
         and staff.role_of_shift(h.added_by) is distinct from 'waiter'
    from orders.order_items i join orders.order_items h on h.id = coalesce(i.parent_item_id, i.id)
   where i.id = p_item_id
$$;

-- why: the words under a line tell the cook what differs from the card: the chosen variants and
-- the waiter's comment.
create or replace function orders.to_be_made(p_order_id uuid)
returns table (item_id uuid, name text, quantity numeric, under_item_id uuid, words text, comment text, place text,
               screen_only boolean)
language sql stable as $$
  select i.id, i.name_at_sale, i.quantity, i.parent_item_id,
         (select string_agg(c.word, ', ' order by c.word collate "ru-RU-x-icu")
            from orders.order_item_choices c where c.order_item_id = i.id),
         i.comment, orders.made_in(i.id), orders.screen_only(i.id)
    from orders.order_items i
   where i.order_id = p_order_id
     and orders.made_in(i.id) is not null
     and not exists (select 1 from tickets.sent_lines(p_order_id) s where s.order_item_id = i.id)
   order by i.added_at, i.id
$$;

-- why: an addition is part of its dish and is not counted; two glasses on one line count two.
create or replace function orders.sent_portions(p_order_id uuid, p_job_id uuid) returns table (place text, portions text)
language sql stable as $$
  select p.place, platform.number(sum(p.quantity))
    from tickets.job_paper(p_order_id, p_job_id) p
    join orders.order_items i on i.id = p.item_id and i.parent_item_id is null
   group by p.place
   order by p.place = 'kitchen' desc
$$;

-- why: one press hands everything not yet sent as one job, queues the slips of the places the
-- bar prints for and the bar part on a bar screen, all under the bill's lock. A stopped line
-- stops the whole send until it leaves the bill or the stop list.
create or replace function orders.send_items(p_order_id uuid, p_staff_shift_id uuid) returns uuid
language plpgsql as $$
declare
  v_bar uuid;
  v_seller uuid;
  v_stopped text;
  v_job uuid;
begin
  perform orders.lock_draft(p_order_id);
  select o.bar_id, o.staff_shift_id into v_bar, v_seller from orders.orders o where o.id = p_order_id;
  select string_agg('«' || t.name || '»', ', ' order by t.name collate "ru-RU-x-icu") into v_stopped
    from orders.to_be_made(p_order_id) t join orders.order_items i on i.id = t.item_id
   where menu.on_stop(i.product_id);
  if v_stopped is not null then
    raise exception using errcode = 'ZB001',
      message = v_stopped || ' в стоп-листе — уберите строку из счёта или позицию из стоп-листа.';
  end if;
  select tickets.send(p_order_id, array_agg(t.item_id order by t.item_id), array_agg(t.name order by t.item_id),
                      array_agg(t.quantity order by t.item_id), array_agg(t.under_item_id order by t.item_id),
                      array_agg(t.words order by t.item_id), array_agg(t.comment order by t.item_id),
                      array_agg(t.place order by t.item_id), coalesce(p_staff_shift_id, v_seller),
                      array_agg(t.screen_only order by t.item_id))
    into v_job
    from orders.to_be_made(p_order_id) t;
  if v_job is null then
    return null;
  end if;
  perform tickets.queue_slips(p_order_id, v_job, null, register.slip_places(v_bar));
  if register.has_bar_screen(v_bar) then
    perform tickets.queue_job(p_order_id, v_job, 'bar');
  end if;
  return v_job;
end
$$;

-- why: a place without a screen knows a job only from its slip, so a part whose slip failed
-- there is taken back and waits for «Отправить» again. A paid bill cannot be sent again: its
-- slip waits for «Напечатать ещё раз».
create or replace function orders.unsend_unprinted(p_order_id uuid) returns table (place text, failed text)
language plpgsql as $$
declare
  v_bar uuid;
  f record;
begin
  select o.bar_id into v_bar from orders.orders o where o.id = p_order_id and o.status = 'open' for update;
  if not found then
    return;
  end if;
  for f in select * from tickets.failed_parts(p_order_id) loop
    if not register.has_screen(v_bar, f.place) and tickets.unsend(p_order_id, f.job_id, f.place) then
      place := f.place;
      failed := f.failed;
      return next;
    end if;
  end loop;
end
$$;

create or replace function orders.slips_waiting(p_bar_id uuid, p_place text) returns setof uuid
language sql stable as $$
  select w.order_id
    from tickets.waiting_slips(p_place) w join orders.orders o on o.id = w.order_id and o.bar_id = p_bar_id
   order by w.order_id
$$;

-- why: a slip's head names the bill as the bar knows it: its number and its table, or "убран"
-- when the table can no longer be found.
create or replace function orders.slip_head(p_order_id uuid) returns table (number integer, stand text)
language plpgsql stable as $$
begin
  return query
  select o.number,
         case when o.table_id is null then ''
              else coalesce(halls.name_of_table(o.table_id), 'убран') end
    from orders.orders o where o.id = p_order_id;
end
$$;

-- why: the cook may finish a paid bill, so the card's bill is locked whatever its status: the
-- same row lock as sending and cancelling take, without their check that the bill is open.
create or replace function orders.lock_cooking(p_bar_id uuid, p_card_id uuid, p_place text default 'kitchen')
returns void
language plpgsql as $$
begin
  perform 1 from orders.orders o
   where o.id = tickets.cooking_order(p_card_id, p_place) and o.bar_id = p_bar_id
     for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Карточка не найдена: обновите экран.';
  end if;
end
$$;

-- why: the screens read cards only through this queue; a card stands by its table's name, or by
-- the bill's number when it has no table.
create or replace function orders.kitchen_queue(p_bar_id uuid, p_history boolean default false,
                                                p_place text default 'kitchen')
returns table (card_id uuid, stand text, sent_at timestamptz, job_id uuid, added_at timestamptz,
               started_at timestamptz, item_id uuid, name text, quantity text, words text, comment text, extras text,
               ready_at timestamptz, handed_at timestamptz, ready_portions text, cancel_id uuid, cancel_reason text,
               round integer, sorts integer, unprinted boolean, product_id uuid, portions numeric)
language plpgsql stable as $$
begin
  return query
  with q as (select * from tickets.cooking_queue(p_history, p_place) c),
       -- a bill's stand and sort slips once per bill, not once per dish: the screens poll this
       b as (select o.id,
                    case when o.table_id is null then 'Счёт ' || o.number
                         else coalesce(halls.name_of_table(o.table_id), 'Стол убран') end as stand_words,
                    -- the bar's card offers the sort slips its bill's glasses still wait for
                    case when p_place = 'bar' then orders.sorts_to_print(o.id) else 0 end as glasses,
                    p_place = 'bar' and exists (select 1 from tickets.unprinted(o.id) u
                                                 where u.place = 'sorts' and u.failed <> '') as sorts_failed
               from orders.orders o
              where o.bar_id = p_bar_id and o.id in (select q.order_id from q))
  select q.card_id, b.stand_words,
         q.sent_at, q.job_id, q.added_at, q.started_at, q.item_id, q.name, q.quantity, q.words, q.comment, q.extras,
         q.ready_at, q.handed_at, q.ready_portions, q.cancel_id, q.cancel_reason, q.round,
         b.glasses, b.sorts_failed,
         i.product_id, i.quantity
    from q
    join b on b.id = q.order_id
    left join orders.order_items i on i.id = q.item_id
   order by q.sent_at, q.card_id, q.added_at, q.job_id, q.name, q.item_id;
end
$$;

-- why: the kitchen screen shows what was sent before it was tied; the bar screen only what was
-- sent after, and a bar without a screen queues nothing. Open bills are locked in id order.
create or replace function orders.enrol_kitchen(p_bar_id uuid) returns void
language plpgsql as $$
declare
  v_bill uuid;
  v_job uuid;
begin
  for v_bill in select o.id from orders.orders o where o.bar_id = p_bar_id and o.status = 'open' order by o.id for update loop
    for v_job in select * from tickets.unqueued_jobs(v_bill) loop
      perform tickets.queue_job(v_bill, v_job);
    end loop;
  end loop;
end
$$;

-- why: a place's screen says one word of its printer, not one per slip: a failure, or a slip
-- no run has tried for a minute (as after a restart before it printed).
create or replace function orders.slip_trouble(p_bar_id uuid, p_place text) returns text
language sql stable as $$
  select case when w.failed <> '' then w.failed else 'ещё не печатал' end
    from tickets.waiting_slips(p_place) w join orders.orders o on o.id = w.order_id and o.bar_id = p_bar_id
   where p_place = any (register.slip_places(p_bar_id))
     and (w.failed <> '' or w.since < now() - interval '1 minute')
   order by w.failed = '', w.order_id
   limit 1
$$;
