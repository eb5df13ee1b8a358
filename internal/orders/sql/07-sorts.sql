-- why: a sort slip is a paper for one glass of draught beer, carried to the glass: a glass is one
-- portion of a draught line ("× 2" is two glasses, 1,5 portions two), in the bill's order, and a
-- cancelled line has none. What a portion promised the shelf is the glass's volume; the keg's sort
-- card says the brewery, the style and the strength, and a keg on no sort says none of them.
-- Cancels are read from the kitchen tickets' table until their own read-out is there; glasses
-- given back after payment are not known to the bills yet.
create or replace function orders.draught_glasses(p_order_id uuid)
returns table (item_id uuid, glasses integer, name text, volume numeric, unit text, producer text, style text,
               abv numeric)
language plpgsql stable as $$
begin
  return query
  select i.id, ceil(i.quantity)::integer, menu.called(k.stock_item_id), k.quantity, si.unit, c.producer,
         nullif(c.style, ''), c.abv
    from orders.order_items i
    join menu.listing_of(array(select distinct x.product_id from orders.order_items x where x.order_id = p_order_id)) m
      on m.id = i.product_id and m.kind = 'draught'
    join lateral (select l.stock_item_id, l.quantity from orders.order_item_lines l
                   where l.order_item_id = i.id order by l.stock_item_id limit 1) k on true
    join stock.list_items() si on si.id = k.stock_item_id
    left join lateral sorts.card(sorts.known(si.sort_id)) c on true
   where i.order_id = p_order_id
     and not exists (select 1 from tickets.cancels x where x.order_item_id = i.id)
   order by i.added_at, i.id;
end
$$;

-- why: a guest who pays at the counter waits for the pouring, so the slips print for an open and
-- a paid bill alike; the bill is locked first, whatever its status, and the tickets remember
-- which glass already had its slip, so a second press queues only the glasses added since.
create or replace function orders.print_sorts(p_order_id uuid) returns integer
language plpgsql as $$
declare
  v_bar uuid;
  v_queued integer;
begin
  select o.bar_id into v_bar from orders.orders o where o.id = p_order_id for update;
  if not found then
    raise exception using errcode = 'P0002', message = format('order %s not found', p_order_id);
  end if;
  -- why: an old page may still show the button after the tick was taken off.
  if not register.prints_sorts(v_bar) then
    raise exception using errcode = 'ZB001',
      message = 'Чеки на сорта не печатаются: поставьте галочку «Чеки на сорта» в «Настройки» → «Продажа» → «Кухня и бар».';
  end if;
  select tickets.queue_glasses(p_order_id,
                               coalesce(array_agg(g.item_id order by g.n), '{}'),
                               coalesce(array_agg(g.glasses::numeric order by g.n), '{}'),
                               coalesce(array_agg(g.name order by g.n), '{}'),
                               coalesce(array_agg(g.volume order by g.n), '{}'),
                               coalesce(array_agg(g.unit order by g.n), '{}'),
                               coalesce(array_agg(g.producer order by g.n), '{}'),
                               coalesce(array_agg(g.style order by g.n), '{}'),
                               coalesce(array_agg(g.abv order by g.n), '{}'))
    into v_queued
    from orders.draught_glasses(p_order_id) with ordinality g (item_id, glasses, name, volume, unit, producer, style, abv, n);
  return v_queued;
end
$$;

create or replace function orders.sorts_to_print(p_order_id uuid) returns integer
language plpgsql stable as $$
begin
  if not coalesce(register.prints_sorts((select o.bar_id from orders.orders o where o.id = p_order_id)), false) then
    return 0;
  end if;
  return (select coalesce(sum(greatest(g.glasses - coalesce(h.glasses, 0), 0)), 0)::integer
            from orders.draught_glasses(p_order_id) g
            left join tickets.glasses_of(p_order_id) h on h.order_item_id = g.item_id);
end
$$;

-- why: the bar screen's sorts button on a card queues the slips of the card's bill as the till
-- does, under the same lock as the bar's other card presses; the caller prints afterwards.
create or replace function orders.print_card_sorts(p_bar_id uuid, p_card_id uuid)
returns table (order_id uuid, queued integer)
language plpgsql as $$
declare
  v_order uuid;
begin
  perform orders.lock_cooking(p_bar_id, p_card_id, 'bar');
  v_order := tickets.cooking_order(p_card_id, 'bar');
  return query select v_order, orders.print_sorts(v_order);
end
$$;
