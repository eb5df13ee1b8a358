-- why: during a happy hour a piece is rung up at the discount running at that moment, and the
-- line keeps its percent and the menu price it was taken from; the line's price is already the
-- discounted one, so totals, refunds and postings follow from it without knowing about hours.

create or replace function orders.happy_price(p_menu numeric, p_percent smallint) returns numeric
language sql immutable as $$
  select case when p_percent is null then null else round(p_menu * (100 - p_percent) / 100, 2) end
$$;

-- why: a free position needs no discount.
create or replace function orders.happy_now(p_product_id uuid, p_menu numeric) returns smallint
language plpgsql stable as $$
begin
  return (
  select case when p_menu > 0 then menu.happy_percent(p_product_id, now()) end);
end
$$;

create or replace function orders.happy_of(p_item_id uuid) returns smallint
language sql stable as $$
  select percent from orders.happy_items where order_item_id = p_item_id
$$;

create or replace function orders.happy_said(p_item_id uuid) returns text
language sql stable as $$
  select 'Счастливые часы −' || percent || ' %' from orders.happy_items where order_item_id = p_item_id
$$;

create or replace function orders.happy_mark(p_item_id uuid, p_percent smallint, p_menu numeric) returns void
language plpgsql as $$
begin
  if p_percent is null then
    delete from orders.happy_items where order_item_id = p_item_id;
  else
    insert into orders.happy_items as h (order_item_id, percent, menu) values (p_item_id, p_percent, p_menu)
    on conflict (order_item_id) do update set percent = excluded.percent, menu = excluded.menu;
  end if;
end
$$;

-- why: a surcharge on a discounted line is discounted too.
create or replace function orders.price_with(p_item_id uuid, p_delta numeric) returns numeric
language sql stable as $$
  select case when h.order_item_id is null then i.price + p_delta
              else orders.happy_price(h.menu + p_delta, h.percent) end
    from orders.order_items i
    left join orders.happy_items h on h.order_item_id = i.id
   where i.id = p_item_id
$$;

create or replace function orders.surcharge(p_item_id uuid, p_delta numeric) returns void
language plpgsql as $$
begin
  update orders.order_items set price = orders.price_with(p_item_id, p_delta) where id = p_item_id;
  update orders.happy_items set menu = menu + p_delta where order_item_id = p_item_id;
end
$$;

-- why: the plus across the start or end of an hour is the same as a tile pressed now: the piece
-- goes at this minute's price, to a line at that price or to a new one. Called under the bill's
-- and the line's locks.
create or replace function orders.happy_piece(p_item_id uuid, p_step numeric, p_by uuid, p_percent smallint)
returns numeric
language plpgsql as $$
declare
  v_item record;
  v_menu numeric;
  v_price numeric;
  v_id uuid;
  v_quantity numeric;
begin
  select i.*, h.menu as happy_menu into v_item
    from orders.order_items i left join orders.happy_items h on h.order_item_id = i.id
   where i.id = p_item_id;
  v_menu := coalesce(v_item.happy_menu, v_item.price);
  v_price := coalesce(orders.happy_price(v_menu, p_percent), v_menu);
  v_id := orders.same_line(v_item.order_id, v_item.product_id, v_price, p_percent, v_item.line_key, p_by, v_item.diner_id);
  if v_id is not null then
    update orders.order_items set quantity = quantity + p_step where id = v_id returning quantity into v_quantity;
  else
    v_id := gen_random_uuid();
    insert into orders.order_items (id, order_id, product_id, name_at_sale, price, quantity, line_key, added_by, diner_id)
    values (v_id, v_item.order_id, v_item.product_id, v_item.name_at_sale, v_price, p_step, v_item.line_key, p_by,
            v_item.diner_id);
    perform orders.copy_line(p_item_id, v_id);
    perform orders.happy_mark(v_id, p_percent, v_menu);
    v_quantity := p_step;
  end if;
  perform orders.note_steps(v_item.order_id);
  return v_quantity;
end
$$;

-- why: the X-report's line of a till shift: the discounted lines of the bills paid in it with
-- what the guests were let off, written as the register writes sums.
create or replace function orders.happy_in_shift(p_bar_id uuid, p_shift_id uuid) returns text
language plpgsql stable as $$
begin
  return (
  with l as (
    select round(h.menu * i.quantity, 2) - round(i.price * i.quantity, 2) as off
      from register.paid_in_shift(p_shift_id) b(order_id)
      join orders.orders o on o.id = b.order_id and o.bar_id = p_bar_id
      join orders.order_items i on i.order_id = o.id
      join orders.happy_items h on h.order_item_id = i.id
     where not exists (select 1 from tickets.all_cancelled_lines() x where x.order_item_id = i.id)
  )
  select case when count(*) = 0 then null else
           count(*) || ' ' || case when count(*) % 10 = 1 and count(*) % 100 <> 11 then 'строка'
                                   when count(*) % 10 between 2 and 4 and count(*) % 100 not between 12 and 14 then 'строки'
                                   else 'строк' end
           || ', −' || register.rubles(sum(off)) || ' ₽' end
    from l);
end
$$;

