-- why: a line freezes, at the moment it is typed, its name, its price and what one piece takes
-- off the shelf; nothing later rereads the card for it, so an office edit never reaches a line
-- already typed. Lines are changed only while the bill is open (orders.lock_draft).

-- why: the gift-certificate position is no menu line: the payment side sells it under this
-- fixed key, and a second certificate is a second tile, each with a number of its own.
create or replace function orders.certificate_product() returns uuid
language sql immutable as $$
  select md5('zuvo:certificate')::uuid
$$;

-- why: name, price and snapshot come from one reading of the card, so a card edited between two
-- readings never leaves a line priced by one version and poured by another. An unknown
-- position answers an empty price.
create or replace function orders.typed_line(p_product_id uuid)
returns table (name text, price numeric, stock_items uuid[], quantities numeric[], print text)
language plpgsql as $$
begin
  return query
  with p as (select x.name, x.price from extras.line_price(p_product_id, '{}'::uuid[]) x),
       s as (select x.stock_item_id, x.quantity from extras.line_stock(p_product_id, '{}'::uuid[]) x),
       a as (select coalesce(array_agg(s.stock_item_id order by s.stock_item_id), '{}'::uuid[]) as items,
                    coalesce(array_agg(s.quantity order by s.stock_item_id), '{}'::numeric[]) as quantities
               from s)
  select p.name, p.price, a.items, a.quantities, extras.line_key(a.items, a.quantities)
    from p cross join a;
end
$$;

-- why: the snapshot of one piece, one row per stock item.
create or replace function orders.remember_write_off(p_item_id uuid, p_stock_items uuid[], p_quantities numeric[])
returns void
language sql as $$
  insert into orders.order_item_lines (order_item_id, stock_item_id, quantity)
  select p_item_id, s.item, s.quantity
    from unnest(p_stock_items, p_quantities) as s(item, quantity)
$$;

-- why: a line grows all evening; each change of its quantity is written as a step at the
-- present moment, so the steps always sum to the quantity and tell when each piece was rung up.
create or replace function orders.note_steps(p_order_id uuid) returns void
language sql as $$
  insert into orders.line_steps (order_item_id, at, quantity)
  select i.id, now(), i.quantity - coalesce((select sum(s.quantity) from orders.line_steps s where s.order_item_id = i.id), 0)
    from orders.order_items i
   where i.order_id = p_order_id
     and i.quantity <> coalesce((select sum(s.quantity) from orders.line_steps s where s.order_item_id = i.id), 0)
$$;

-- why: the kitchen already cooks what it was given: a sent line is cancelled with a reason (and
-- the kitchen told), never edited or removed on the bill behind the cook's back. Called under
-- the caller's bill lock, so a send cannot slip in between the check and the change.
create or replace function orders.before_the_kitchen(p_order_id uuid, p_item_id uuid) returns void
language plpgsql stable as $$
begin
  if exists (select 1 from tickets.sent_lines(p_order_id) s where s.order_item_id = p_item_id) then
    raise exception using errcode = 'ZB001',
      message = 'Эту строку уже отдали на кухню: её отменяют с причиной, а не убирают.';
  end if;
end
$$;

-- why: every writer of one existing line goes through here, so none can skip a guard: the bill
-- lock first, then no change while a guest bill paper stands, then none of a line already sent.
create or replace function orders.lock_line(p_order_id uuid, p_item_id uuid) returns void
language plpgsql as $$
begin
  perform orders.lock_draft(p_order_id);
  perform orders.before_the_bill(p_order_id);
  perform orders.before_the_kitchen(p_order_id, p_item_id);
end
$$;

-- why: the line a repeated tile adds to: the earliest of the bill that is the same drink — same
-- position, price, happy percent, print, person and diner, no parent, no comment, not yet sent to
-- be made (the kitchen would never learn of the extra piece). A line typed before snapshots has
-- no print and never takes pieces from a tile.
create or replace function orders.same_line(p_order_id uuid, p_product_id uuid, p_price numeric, p_percent smallint,
                                            p_print text, p_by uuid, p_diner uuid) returns uuid
language sql stable as $$
  select i.id
    from orders.order_items i
    left join orders.happy_items h on h.order_item_id = i.id
   where i.order_id = p_order_id and i.product_id = p_product_id and i.price = p_price
     and h.percent is not distinct from p_percent
     and i.line_key = p_print and i.parent_item_id is null and i.comment is null
     and i.added_by is not distinct from p_by and i.diner_id is not distinct from p_diner
     and not exists (select 1 from tickets.sent_lines(p_order_id) s where s.order_item_id = i.id)
   order by i.added_at, i.id
   limit 1
$$;

-- why: a tap on a tile. The line is rung up by the pressing person, else the bill's seller. A
-- position off sale (an old till page still shows it) is refused before its price is asked.
create or replace function orders.add_item(p_order_id uuid, p_product_id uuid, p_quantity numeric, p_by uuid default null,
                                           p_diner uuid default null) returns uuid
language plpgsql as $$
declare
  v_by uuid;
  v_line record;
  v_off boolean;
  v_percent smallint;
  v_price numeric;
  v_id uuid;
begin
  -- why: a tile adds pieces; a quantity of nothing or less would take pieces off a line the
  -- minus guards, and NaN passes every comparison but this one.
  if not (p_quantity > 0 and p_quantity <> 'NaN') then
    raise exception using errcode = '23514', message = format('quantity %s of a tile is not above zero', p_quantity);
  end if;
  perform orders.unit_lock(false);
  perform orders.lock_draft(p_order_id);
  perform orders.before_the_bill(p_order_id);
  select coalesce(p_by, o.staff_shift_id) into v_by from orders.orders o where o.id = p_order_id;
  select * into v_line from orders.typed_line(p_product_id);
  select l.archived into v_off from menu.listing_of(array[p_product_id]) l where l.id = p_product_id;
  if coalesce(v_off, false) then
    raise exception using errcode = 'ZB001', message = 'Эту позицию убрали с продажи.';
  end if;
  -- why: nobody is let through the stop list, the manager neither.
  if menu.on_stop(p_product_id) then
    raise exception using errcode = 'ZB001', message = format('«%s» в стоп-листе — пробить нельзя.', v_line.name);
  end if;
  if v_line.price is null then
    raise exception using errcode = 'P0002', message = format('product %s not found', p_product_id);
  end if;
  v_percent := orders.happy_now(p_product_id, v_line.price);
  v_price := coalesce(orders.happy_price(v_line.price, v_percent), v_line.price);

  v_id := orders.same_line(p_order_id, p_product_id, v_price, v_percent, v_line.print, v_by, null);
  if v_id is not null then
    update orders.order_items set quantity = quantity + p_quantity where id = v_id;
  else
    v_id := gen_random_uuid();
    insert into orders.order_items (id, order_id, product_id, name_at_sale, price, quantity, line_key, added_by)
    values (v_id, p_order_id, p_product_id, v_line.name, v_price, p_quantity, v_line.print, v_by);
    perform orders.happy_mark(v_id, v_percent, v_line.price);
    perform orders.remember_write_off(v_id, v_line.stock_items, v_line.quantities);
  end if;
  perform orders.note_steps(p_order_id);
  return v_id;
end
$$;

-- why: the tick under a line: one addition, one piece, at its own menu price. Ticking twice is
-- one tick, so a till that lost the answer and sends again never puts a second syrup on the
-- bill (the plus is for the second piece). A bill is never three levels deep.
create or replace function orders.add_extra(p_item_id uuid, p_product_id uuid) returns uuid
language plpgsql as $$
declare
  v_order uuid;
  v_item record;
  v_line record;
  v_id uuid;
begin
  perform orders.unit_lock(false);
  select order_id into v_order from orders.order_items where id = p_item_id;
  if not found then
    raise exception using errcode = 'P0002', message = format('line %s not found', p_item_id);
  end if;
  perform orders.lock_line(v_order, p_item_id);
  select * into v_item from orders.order_items where id = p_item_id for update;
  if not found then
    raise exception using errcode = 'P0002', message = format('line %s not found', p_item_id);
  end if;
  if v_item.parent_item_id is not null then
    raise exception using errcode = 'ZB001',
      message = format('У добавки своих добавок не бывает: «%s» и сама стоит под другой строкой.', v_item.name_at_sale);
  end if;
  select * into v_line from orders.typed_line(p_product_id);
  if v_line.price is null then
    raise exception using errcode = 'P0002', message = format('product %s not found', p_product_id);
  end if;
  if not exists (select 1 from extras.attached_to(v_item.product_id) a where a.extra_id = p_product_id) then
    raise exception using errcode = 'ZB001',
      message = format('«%s» под «%s» не предлагают: сперва прицепите её на экране «Добавки».', v_line.name, v_item.name_at_sale);
  end if;
  if v_item.quantity < 1 then
    raise exception using errcode = 'ZB001',
      message = format('Добавок не бывает больше, чем самой позиции: «%s» на счёте %s.', v_item.name_at_sale,
                       platform.number(v_item.quantity));
  end if;
  select id into v_id from orders.order_items where parent_item_id = p_item_id and product_id = p_product_id;
  if v_id is not null then
    return v_id;
  end if;
  if menu.on_stop(p_product_id) then
    raise exception using errcode = 'ZB001', message = format('«%s» в стоп-листе — пробить нельзя.', v_line.name);
  end if;
  v_id := gen_random_uuid();
  insert into orders.order_items (id, order_id, product_id, name_at_sale, price, quantity, line_key, parent_item_id)
  values (v_id, v_order, p_product_id, v_line.name, v_line.price, 1, v_line.print, p_item_id);
  perform orders.remember_write_off(v_id, v_line.stock_items, v_line.quantities);
  perform orders.note_steps(v_order);
  return v_id;
end
$$;

-- why: a piece split off a line, or a line cut in two, keeps what the line froze: its snapshot,
-- its choices and its happy mark.
create or replace function orders.copy_line(p_from uuid, p_to uuid) returns void
language plpgsql as $$
begin
  insert into orders.order_item_lines (order_item_id, stock_item_id, quantity)
  select p_to, stock_item_id, quantity from orders.order_item_lines where order_item_id = p_from;
  insert into orders.order_item_choices (order_item_id, variant_id, word, surcharge, from_stock_item_id, to_stock_item_id, quantity)
  select p_to, variant_id, word, surcharge, from_stock_item_id, to_stock_item_id, quantity
    from orders.order_item_choices where order_item_id = p_from;
  insert into orders.happy_items (order_item_id, percent, menu)
  select p_to, percent, menu from orders.happy_items where order_item_id = p_from;
end
$$;

-- why: the plus and the minus beside a line. A plus is the same as the line's tile: across a
-- happy-hour boundary, or pressed by another person, the piece goes where that tile would put it.
-- A bartender who takes away the only drink means the line itself, and the bill with it when it
-- was the last. An addition never holds more than its position.
create or replace function orders.change_item_quantity(p_item_id uuid, p_step numeric, p_by uuid default null)
returns numeric
language plpgsql as $$
declare
  v_order uuid;
  v_item record;
  v_new numeric;
  v_percent smallint;
  v_parent numeric;
  v_id uuid;
begin
  select order_id into v_order from orders.order_items where id = p_item_id;
  if not found then
    return 0;
  end if;
  perform orders.lock_line(v_order, p_item_id);
  perform 1 from orders.order_items where id = p_item_id or parent_item_id = p_item_id order by id for update;
  select * into v_item from orders.order_items where id = p_item_id;
  if not found then
    return 0;
  end if;
  v_new := v_item.quantity + p_step;

  if p_step > 0 then
    if v_item.product_id = orders.certificate_product() then
      raise exception using errcode = 'ZB001', message = 'Второй сертификат — вторым нажатием плитки: у каждого свой номер.';
    end if;
    -- why: what was rung up before the stop is still paid; another one is not rung up.
    if menu.on_stop(v_item.product_id) then
      raise exception using errcode = 'ZB001', message = format('«%s» в стоп-листе — пробить нельзя.', v_item.name_at_sale);
    end if;
  end if;

  if p_step > 0 and v_item.parent_item_id is null then
    v_percent := orders.happy_now(v_item.product_id, orders.price_with(p_item_id, 0));
    if v_percent is distinct from orders.happy_of(p_item_id) then
      return orders.happy_piece(p_item_id, p_step, coalesce(p_by, v_item.added_by), v_percent);
    end if;
    if p_by is not null and p_by is distinct from v_item.added_by then
      v_id := orders.same_line(v_order, v_item.product_id, v_item.price, v_percent, v_item.line_key, p_by, v_item.diner_id);
      if v_id is not null then
        update orders.order_items set quantity = quantity + p_step where id = v_id returning quantity into v_new;
      else
        v_id := gen_random_uuid();
        insert into orders.order_items (id, order_id, product_id, name_at_sale, price, quantity, added_at, line_key, added_by,
                                        diner_id)
        values (v_id, v_order, v_item.product_id, v_item.name_at_sale, v_item.price, p_step, v_item.added_at,
                v_item.line_key, p_by, v_item.diner_id);
        perform orders.copy_line(p_item_id, v_id);
        v_new := p_step;
      end if;
      perform orders.note_steps(v_order);
      return v_new;
    end if;
  end if;

  if v_new <= 0 then
    delete from orders.order_items where id = p_item_id;
    perform orders.drop_if_empty(v_order);
    return 0;
  end if;
  if v_item.parent_item_id is not null then
    select quantity into v_parent from orders.order_items where id = v_item.parent_item_id;
    if v_new > v_parent then
      raise exception using errcode = 'ZB001',
        message = format('Добавок не бывает больше, чем самой позиции: её на счёте %s.', platform.number(v_parent));
    end if;
  end if;
  update orders.order_items set quantity = v_new where id = p_item_id;
  update orders.order_items set quantity = v_new where parent_item_id = p_item_id and quantity > v_new;
  perform orders.note_steps(v_order);
  return v_new;
end
$$;

-- why: a removal of a line that is already gone does nothing: a repeated press must not fail.
create or replace function orders.remove_item(p_item_id uuid) returns uuid
language plpgsql as $$
declare
  v_order uuid;
begin
  select order_id into v_order from orders.order_items where id = p_item_id;
  if not found then
    return null;
  end if;
  perform orders.lock_line(v_order, p_item_id);
  delete from orders.order_items where id = p_item_id;
  perform orders.drop_if_empty(v_order);
  return v_order;
end
$$;

-- why: the timesheet shows when a personal shift last rang something up.
create or replace function orders.last_punch(p_shift uuid) returns timestamptz
language sql stable as $$
  select max(added_at) from orders.order_items where added_by = p_shift
$$;

-- why: a swap adds and subtracts rather than renaming the item, because it may land on an item
-- the snapshot already holds (milk and oat milk swapped for oat give one row, and the way back
-- returns the same share); a row that takes nothing is deleted, so zero milk and no milk read alike.
create or replace function orders.move_write_off(p_item_id uuid, p_from uuid, p_to uuid, p_quantity numeric)
returns void
language plpgsql as $$
begin
  if p_from is not null then
    delete from orders.order_item_lines
     where order_item_id = p_item_id and stock_item_id = p_from and quantity <= p_quantity;
    update orders.order_item_lines set quantity = quantity - p_quantity
     where order_item_id = p_item_id and stock_item_id = p_from;
  end if;
  if p_to is not null then
    insert into orders.order_item_lines as l (order_item_id, stock_item_id, quantity)
    values (p_item_id, p_to, p_quantity)
    on conflict (order_item_id, stock_item_id) do update set quantity = l.quantity + excluded.quantity;
  end if;
end
$$;

-- why: the print follows the snapshot and the chosen words; a line with nothing chosen prints
-- exactly as it printed when typed.
create or replace function orders.reprint(p_item_id uuid) returns void
language plpgsql as $$
begin
  update orders.order_items
     set line_key = extras.line_key(
           coalesce((select array_agg(l.stock_item_id order by l.stock_item_id) from orders.order_item_lines l
                      where l.order_item_id = p_item_id), '{}'::uuid[]),
           coalesce((select array_agg(l.quantity order by l.stock_item_id) from orders.order_item_lines l
                      where l.order_item_id = p_item_id), '{}'::numeric[]),
           coalesce((select array_agg(c.word order by c.word) from orders.order_item_choices c
                      where c.order_item_id = p_item_id), '{}'::text[]))
   where id = p_item_id;
end
$$;

-- why: a choice applies to one piece: the touched piece stays the line pressed and the rest
-- leaves, so the same button pressed again lands on the line already chosen and does nothing.
create or replace function orders.split_one(p_item_id uuid) returns uuid
language plpgsql as $$
declare
  v_item record;
  v_rest uuid := gen_random_uuid();
  v_extra record;
  v_twin uuid;
begin
  select * into v_item from orders.order_items where id = p_item_id;
  insert into orders.order_items (id, order_id, product_id, name_at_sale, price, quantity, added_at, line_key,
                                  parent_item_id, added_by, comment, diner_id)
  values (v_rest, v_item.order_id, v_item.product_id, v_item.name_at_sale, v_item.price, v_item.quantity - 1, now(),
          v_item.line_key, v_item.parent_item_id, v_item.added_by, v_item.comment, v_item.diner_id);
  perform orders.copy_line(p_item_id, v_rest);
  update orders.order_items set quantity = 1 where id = p_item_id;
  for v_extra in
    select * from orders.order_items where parent_item_id = p_item_id and quantity > 1 order by id
  loop
    v_twin := gen_random_uuid();
    insert into orders.order_items (id, order_id, product_id, name_at_sale, price, quantity, added_at, line_key,
                                    parent_item_id, added_by)
    values (v_twin, v_extra.order_id, v_extra.product_id, v_extra.name_at_sale, v_extra.price, v_extra.quantity - 1,
            now(), v_extra.line_key, v_rest, v_extra.added_by);
    insert into orders.order_item_lines (order_item_id, stock_item_id, quantity)
    select v_twin, stock_item_id, quantity from orders.order_item_lines where order_item_id = v_extra.id;
  end loop;
  update orders.order_items set quantity = 1 where parent_item_id = p_item_id;
  return v_rest;
end
$$;

-- why: a variant chosen on a typed line, or "Как в карточке". Only the fact of the swap comes
-- from the extras, the quantity from the snapshot; the price is reckoned from the price at
-- typing (old surcharge off, new one on), so a raised office price never reaches the line. A
-- repeat of the current choice changes nothing: a lost answer sent again must neither split the
-- line again nor add the surcharge twice.
create or replace function orders.choose_variant(p_item_id uuid, p_variant_id uuid) returns uuid
language plpgsql as $$
declare
  v_order uuid;
  v_item record;
  v_current uuid;
  v_choice record;
  v_swap record;
  v_moved numeric;
begin
  select order_id into v_order from orders.order_items where id = p_item_id;
  if not found then
    raise exception using errcode = 'P0002', message = format('line %s not found', p_item_id);
  end if;
  perform orders.lock_line(v_order, p_item_id);
  perform 1 from orders.order_items where id = p_item_id or parent_item_id = p_item_id order by id for update;
  select * into v_item from orders.order_items where id = p_item_id;
  if not found then
    raise exception using errcode = 'P0002', message = format('line %s not found', p_item_id);
  end if;
  if v_item.parent_item_id is not null then
    raise exception using errcode = 'ZB001',
      message = format('У добавки замен не бывает: «%s» и сама стоит под другой строкой.', v_item.name_at_sale);
  end if;
  if v_item.line_key is null then
    raise exception using errcode = 'ZB001',
      message = 'Эта строка набрана до того, как бар стал запоминать, что уносит с полки: уберите её и наберите заново.';
  end if;
  select min(variant_id::text)::uuid into v_current from orders.order_item_choices where order_item_id = p_item_id;
  if v_current is not distinct from p_variant_id then
    return p_item_id;
  end if;
  if v_item.quantity > 1 then
    perform orders.split_one(p_item_id);
  end if;
  for v_choice in select * from orders.order_item_choices where order_item_id = p_item_id order by id loop
    perform orders.move_write_off(p_item_id, v_choice.to_stock_item_id, v_choice.from_stock_item_id, v_choice.quantity);
    perform orders.surcharge(p_item_id, -v_choice.surcharge);
    delete from orders.order_item_choices where id = v_choice.id;
  end loop;
  if p_variant_id is not null then
    select * into v_swap from extras.chosen(v_item.product_id, array[p_variant_id]) limit 1;
    select quantity into v_moved from orders.order_item_lines
     where order_item_id = p_item_id and stock_item_id = v_swap.from_stock_item_id;
    if v_moved is null then
      raise exception using errcode = 'ZB001',
        message = 'Карточка позиции изменилась после набора: уберите строку и наберите заново.';
    end if;
    perform orders.move_write_off(p_item_id, v_swap.from_stock_item_id, v_swap.to_stock_item_id, v_moved);
    insert into orders.order_item_choices (order_item_id, variant_id, word, surcharge, from_stock_item_id, to_stock_item_id,
                                           quantity)
    values (p_item_id, p_variant_id, v_swap.word, v_swap.surcharge, v_swap.from_stock_item_id, v_swap.to_stock_item_id,
            v_moved);
    perform orders.surcharge(p_item_id, v_swap.surcharge);
  end if;
  perform orders.reprint(p_item_id);
  perform orders.note_steps(v_order);
  return p_item_id;
end
$$;
