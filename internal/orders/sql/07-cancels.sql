-- why: a line that went to the kitchen or the bar is cancelled in words, with a reason, and the
-- kitchen gets a paper of it; when the cook had already started, the dish and its additions
-- leave the shelf at once as a write-off in the cancel's words. An addition the kitchen never
-- learnt of is simply removed. The cancel and its write-off stand or fall together.
create or replace function orders.cancel_item(p_item_id uuid, p_reason text, p_staff_shift_id uuid,
                                              p_allowed_by uuid default null)
returns uuid
language plpgsql as $$
declare
  v_line orders.order_items;
  v_bar uuid;
  v_shift uuid;
  v_cancel uuid;
  x record;
begin
  select * into v_line from orders.order_items i where i.id = p_item_id;
  if not found then
    raise exception using errcode = 'P0002', message = format('line %s not found', p_item_id);
  end if;
  perform orders.lock_draft(v_line.order_id);
  perform orders.before_the_bill(v_line.order_id);
  if v_line.parent_item_id is not null then
    raise exception using errcode = 'ZB001', message = 'Добавку отменяют вместе с позицией, под которой она стоит.';
  end if;
  if coalesce(btrim(p_reason, E' \t\r\n'), '') = '' then
    raise exception using errcode = 'ZB001',
      message = 'Скажите, почему отменяем: без причины отмену не отличить от пропажи.';
  end if;
  select o.bar_id, coalesce(p_staff_shift_id, o.staff_shift_id) into v_bar, v_shift
    from orders.orders o where o.id = v_line.order_id;
  select c.cancel_id into v_cancel from tickets.cancelled_lines(v_line.order_id) c where c.order_item_id = p_item_id;
  if found then
    return v_cancel;
  end if;
  for x in select i.id, i.name_at_sale, i.quantity,
                  exists (select 1 from tickets.sent_lines(v_line.order_id) s where s.order_item_id = i.id) as sent
             from orders.order_items i where i.parent_item_id = p_item_id order by i.id for update loop
    if x.sent then
      perform tickets.cancel_line(v_line.order_id, x.id, x.name_at_sale, x.quantity, p_reason, v_shift, p_allowed_by);
    else
      delete from orders.order_items where id = x.id;
    end if;
  end loop;
  v_cancel := tickets.cancel_line(v_line.order_id, p_item_id, v_line.name_at_sale, v_line.quantity, p_reason,
                                  v_shift, p_allowed_by);
  perform tickets.queue_slips(v_line.order_id, null, v_cancel, register.slip_places(v_bar));
  if tickets.cancel_cooking(p_item_id) then
    perform orders.cooked_anyway(p_item_id);
  end if;
  return v_cancel;
end
$$;

-- why: what the kitchen made of a cancelled line leaves the shelf once, the dish with everything
-- under it in one document; the bill may be paid by now, so its row is locked whatever its status.
create or replace function orders.cooked_anyway(p_item_id uuid) returns uuid
language plpgsql as $$
declare
  v_head uuid;
  v_order uuid;
  v_items uuid[];
  v_quantities numeric[];
begin
  select coalesce(i.parent_item_id, i.id), i.order_id into v_head, v_order from orders.order_items i where i.id = p_item_id;
  if not found then
    raise exception using errcode = 'P0002', message = format('line %s not found', p_item_id);
  end if;
  perform 1 from orders.orders o where o.id = v_order for update;
  select coalesce(array_agg(c.item order by c.item), '{}'), coalesce(array_agg(c.quantity order by c.item), '{}')
    into v_items, v_quantities
    from (select l.stock_item_id as item, round(sum(l.quantity), 6) as quantity
            from orders.order_items i, orders.line_components(i.id) l
           where i.id = v_head or i.parent_item_id = v_head
           group by l.stock_item_id) c;
  return tickets.cooked(v_head, v_items, v_quantities);
end
$$;

-- why: the cook reads the comment on the run: one line of words, no empty plate, at most 100
-- characters. After «Отправить» it does not change: the cook already reads the old one.
create or replace function orders.comment_item(p_item_id uuid, p_comment text) returns uuid
language plpgsql as $$
declare
  v_text text := nullif(btrim(regexp_replace(coalesce(p_comment, ''), '[[:space:][:cntrl:]]+', ' ', 'g')), '');
  v_order uuid;
  v_line orders.order_items;
begin
  select i.order_id into v_order from orders.order_items i where i.id = p_item_id;
  if not found then
    raise exception using errcode = 'P0002', message = format('line %s not found', p_item_id);
  end if;
  perform orders.lock_line(v_order, p_item_id);
  select * into v_line from orders.order_items i where i.id = p_item_id for update;
  if not found then
    raise exception using errcode = 'P0002', message = format('line %s not found', p_item_id);
  end if;
  if v_line.parent_item_id is not null then
    raise exception using errcode = 'ZB001',
      message = format('Комментарий пишут у позиции: «%s» — добавка под другой строкой.', v_line.name_at_sale);
  end if;
  if length(v_text) > 100 then
    raise exception using errcode = 'ZB001', message = 'Комментарий длиннее 100 знаков: повар читает его на бегу. Сократите.';
  end if;
  update orders.order_items set comment = v_text where id = p_item_id;
  return p_item_id;
end
$$;

-- why: the window offers what this bar writes most: each comment of the last 60 days split at
-- commas, first what was said of this product, then of any, then by the alphabet.
create or replace function orders.said_often(p_bar_id uuid, p_product_id uuid) returns setof text
language sql stable as $$
  select p.piece
    from orders.orders o
    join orders.order_items i on i.order_id = o.id
    cross join lateral (select btrim(s) as piece from regexp_split_to_table(i.comment, ',') s) p
   where o.bar_id = p_bar_id and i.comment is not null and i.added_at >= now() - interval '60 days' and p.piece <> ''
   group by p.piece
   order by count(*) filter (where i.product_id = p_product_id) desc, count(*) desc, p.piece collate "ru-RU-x-icu"
   limit 5
$$;
