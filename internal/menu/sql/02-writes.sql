-- why: every write on sale positions is one function that checks its rules and takes its locks in
-- one order: the group with a key-share lock first, then the lines in key order, so that the
-- price card, taking off and stepping never wait for each other in a circle.

-- why: "Держать на" as typed: empty is not kept, otherwise a whole number 1 to 100 000.
create or replace function menu.kept(p_typed text) returns integer
language plpgsql immutable as $$
declare
  v text := btrim(coalesce(p_typed, ''));
begin
  if v = '' then
    return null;
  end if;
  if v !~ '^[0-9]{1,6}$' or v::integer not between 1 and 100000 then
    raise exception using errcode = 'ZB001',
      message = '«Держать на» — целое число от 1 до 100 000; пусто — позицию не держат.',
      detail = 'keep: Целое число от 1 до 100 000; пусто — не держать.';
  end if;
  return v::integer;
end
$$;

-- why: the picture row is held to the end of the save, so the sweep of old pictures cannot take
-- it between this check and the write of the position.
create or replace function menu.check_look(p_paint text, p_picture text) returns void
language plpgsql as $$
begin
  if coalesce(p_paint, '') <> ''
     and p_paint not in ('amber', 'red', 'orange', 'yellow', 'green', 'teal', 'blue', 'violet', 'pink', 'graphite') then
    raise exception using errcode = 'ZB001', message = 'Выберите цвет плитки из набора.';
  end if;
  if coalesce(p_picture, '') <> '' then
    perform 1 from menu.pictures where id::text = lower(btrim(p_picture)) for key share;
    if not found then
      raise exception using errcode = 'ZB001', message = 'Картинка не нашлась: выберите файл ещё раз.';
    end if;
  end if;
end
$$;

-- why: an addition priced 0 that writes nothing off gives goods away unseen by the takings and
-- the stock; prices are set ahead, so every moment from which the price changes is looked at.
-- Compositions set ahead join the moments when the tech cards are built.
create or replace function menu.free_extra_refusal(p_line uuid) returns text
language plpgsql stable as $$
declare
  v_now timestamptz := now();
  v_moment timestamptz;
begin
  for v_moment in
    select v_now
    union
    select h.starts_at from pricing.history(array[p_line]) h where h.starts_at > v_now
    order by 1
  loop
    if pricing.price_at(p_line, v_moment) = 0 and not exists (select 1 from menu.write_off_lines(p_line, v_moment)) then
      return format('%s «%s» за 0 ₽ ничего не списывает со склада: дайте ей цену или техкарту.',
                    case when v_moment = v_now then 'Добавка'
                         else 'С ' || to_char(v_moment at time zone 'Europe/Moscow', 'DD.MM.YYYY') || ' добавка' end,
                    menu.name_of(p_line));
    end if;
  end loop;
  return null;
end
$$;

create or replace function menu.no_free_extra(p_line uuid) returns void
language plpgsql as $$
declare
  v text;
begin
  if exists (select 1 from menu.products where id = p_line and with_parent_only) then
    v := menu.free_extra_refusal(p_line);
    if v is not null then
      raise exception using errcode = 'ZB001', message = v;
    end if;
  end if;
end
$$;

-- why: with a stamp the line row is taken before the version is read, so a second window opened
-- at the same version waits for the first and then is compared against its price.
create or replace function menu.set_price(p_line uuid, p_price numeric, p_starts timestamptz default null,
                                          p_stamp text default null, p_by text default null)
returns void
language plpgsql as $$
declare
  v_before text;
begin
  if p_price is null or p_price < 0 or p_price = 'NaN' then
    raise exception using errcode = 'ZB001', message = 'Цена — это число не меньше нуля.';
  end if;
  if p_stamp is not null then
    perform 1 from menu.products where id = p_line for no key update;
    v_before := pricing.stamp(array[p_line]);
  end if;
  perform pricing.set_price(p_line, p_price, coalesce(p_starts, now()), p_by);
  perform menu.no_free_extra(p_line);
  if p_stamp is not null then
    perform platform.check_stamp(p_stamp, v_before, pricing.stamp(array[p_line]));
  end if;
end
$$;

-- why: a position without a price is made too (whoever changes the menu makes it, prices are
-- set elsewhere); it is not at the till until it has a price.
create or replace function menu.add_product(p_name text, p_price numeric, p_group uuid default null,
                                            p_paint text default null, p_picture text default null,
                                            p_by text default null)
returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
  v_group uuid;
begin
  perform menu.check_look(p_paint, p_picture);
  v_group := shelves.branch_for_own(p_group);
  perform shelves.hold_group(v_group);
  insert into menu.products (id, kind, name, group_id, sort_order, paint, picture_id)
  values (v_id, 'own', btrim(p_name), v_group,
          coalesce((select max(sort_order) from menu.products where group_id = v_group), 0) + 1,
          nullif(p_paint, ''), nullif(lower(btrim(coalesce(p_picture, ''))), '')::uuid);
  if p_price is not null then
    perform menu.set_price(v_id, p_price, null, null, p_by);
  end if;
  return v_id;
end
$$;

-- why: the group is not held here: callers hold it before they lock the lines.
create or replace function menu.move_to_group(p_lines uuid[], p_group uuid) returns void
language plpgsql as $$
begin
  perform 1 from menu.products where id = any (p_lines) order by id for no key update;
  insert into menu.group_moves (product_id, was_group_id)
  select id, group_id from menu.products where id = any (p_lines) and group_id is distinct from p_group
  on conflict do nothing;
  update menu.products set group_id = p_group where id = any (p_lines) and group_id is distinct from p_group;
end
$$;

-- why: the price is not part of the sheet: it is set on its own tab and from its own moment.
create or replace function menu.save_product(p_line uuid, p_name text, p_group uuid, p_paint text default null,
                                             p_picture text default null, p_stamp text default null,
                                             p_keep text default null)
returns void
language plpgsql as $$
declare
  v_keep integer := menu.kept(p_keep);
  v_kind text;
  v_group uuid := p_group;
  v_before text;
begin
  select kind into v_kind from menu.products where id = p_line;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Позиция не найдена.';
  end if;
  if v_kind = 'own' then
    perform menu.check_look(p_paint, p_picture);
    v_group := shelves.branch_for_own(p_group);
  end if;
  if v_group is not null then
    perform shelves.hold_group(v_group);
  end if;
  perform 1 from menu.products where id = p_line for no key update;
  v_before := menu.product_stamp(p_line);
  if v_group is not null then
    perform menu.move_to_group(array[p_line], v_group);
  end if;
  if v_kind = 'own' then
    update menu.products
       set name = btrim(p_name),
           paint = case when p_paint is null then paint else nullif(p_paint, '') end,
           picture_id = case when p_picture is null then picture_id
                             else nullif(lower(btrim(p_picture)), '')::uuid end
     where id = p_line;
    if p_keep is not null then
      perform menu.put_bar_line(p_line, menu.off_since(p_line), v_keep);
    end if;
  end if;
  perform platform.check_stamp(p_stamp, v_before, menu.product_stamp(p_line));
end
$$;

create or replace function menu.save_bar_product(p_line uuid, p_stamp text, p_keep text) returns void
language plpgsql as $$
declare
  v_keep integer := menu.kept(p_keep);
  v_kind text;
  v_before text;
begin
  select kind into v_kind from menu.products where id = p_line for no key update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Позиция не найдена.';
  end if;
  v_before := menu.product_stamp(p_line);
  if v_kind = 'own' then
    perform menu.put_bar_line(p_line, menu.off_since(p_line), v_keep);
  end if;
  perform platform.check_stamp(p_stamp, v_before, menu.product_stamp(p_line));
end
$$;

-- why: all measures of one stock item share one place and move together. When the line left
-- the group meanwhile, or a line came in after the lock, nothing moves: its old place would swap
-- two foreign tiles, and a measure added late would stay behind its keg; the person presses again.
create or replace function menu.reorder_product(p_line uuid, p_step integer) returns void
language plpgsql as $$
declare
  v_group uuid;
  v_keys uuid[];
  v_place integer;
  v_next integer;
begin
  select group_id into v_group from menu.products where id = p_line;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Позиция не найдена.';
  end if;
  v_keys := array(select id from menu.products where group_id is not distinct from v_group order by id for update);
  if not p_line = any (v_keys)
     or exists (select 1 from menu.products where group_id is not distinct from v_group and not id = any (v_keys)) then
    return;
  end if;
  update menu.products p
     set sort_order = r.n
    from (select id, dense_rank() over (order by sort_order, coalesce(stock_item_id::text, id::text))::integer as n
            from menu.products where id = any (v_keys)) r
   where p.id = r.id and p.sort_order <> r.n;
  select sort_order into v_place from menu.products where id = p_line;
  v_next := v_place + case when p_step < 0 then -1 else 1 end;
  if not exists (select 1 from menu.products where id = any (v_keys) and sort_order = v_next) then
    return;
  end if;
  update menu.products set sort_order = -1 where id = any (v_keys) and sort_order = v_place;
  update menu.products set sort_order = v_place where id = any (v_keys) and sort_order = v_next;
  update menu.products set sort_order = v_next where id = any (v_keys) and sort_order = -1;
end
$$;

-- why: taking a poured stock item off the menu takes off every measure it is poured in. A line
-- taken off keeps its earlier hour (it says what the line was sold at); putting back returns it
-- through the prices area, so a measure taken off from a moment comes back too. A change that a
-- sale switch already made is the prices area's to journal.
create or replace function menu.archive(p_line uuid, p_item uuid, p_off boolean, p_by text default null,
                                        p_tap integer default null, p_place text default 'office')
returns void
language plpgsql as $$
declare
  r record;
  v_stopped boolean;
begin
  for r in
    select p.id, b.archived_at, b.keep_portions
      from menu.products p
      left join menu.bar_products b on b.product_id = p.id
     where p.id = p_line or (p_item is not null and p.stock_item_id = p_item)
     order by p.id
       for update of p
  loop
    v_stopped := pricing.stopped(r.id, now());
    if p_off then
      perform pricing.cancel_returns(r.id);
      delete from menu.stop_list where line_id = r.id;
    else
      perform pricing.put_back(r.id, now(), p_by);
    end if;
    if not v_stopped and (r.archived_at is not null) <> p_off then
      insert into menu.sale_changes (id, line_id, off, by, place, tap)
      values (gen_random_uuid(), r.id, p_off, left(btrim(coalesce(p_by, '')), 200),
              coalesce(nullif(p_place, ''), 'office'), p_tap);
    end if;
    perform menu.put_bar_line(r.id, case when p_off then coalesce(r.archived_at, now()) end, r.keep_portions);
  end loop;
end
$$;

-- why: the removal first waits for the positions holding the group, then looks afresh for lines
-- in it; a check before the wait missed a position that was just moving in.
create or replace function menu.remove_group(p_group uuid) returns void
language plpgsql as $$
begin
  perform shelves.remove_group(p_group);
  if exists (select 1 from menu.products where group_id = p_group) then
    raise exception using errcode = 'ZB001', message = 'В группе есть позиции. Сначала перенесите их в другую группу.';
  end if;
end
$$;

-- why: the measures book does not know who pours what; the menu does.
create or replace function menu.remove_portion(p_portion uuid) returns void
language plpgsql as $$
begin
  if exists (select 1 from menu.products where portion_id = p_portion) then
    raise exception using errcode = 'ZB001',
      message = 'Этой порцией продают хотя бы одну позицию. Сначала уберите её цену в этой порции.';
  end if;
  perform portions.remove(p_portion);
end
$$;

-- why: a cancellation from a card is a person's press and journals who made it: without a name
-- it is refused, not written unsigned.
create or replace function menu.signer(p_by text) returns text
language plpgsql immutable as $$
begin
  return menu.writer(p_by, 'Кто отменяет — не известно: войдите в офис заново.');
end
$$;

-- why: the line is the one the journal names, never the form's word; it is locked before the
-- journal is touched, so a window writing its prices waits, and cancelling must not leave an
-- addition free. A price of no menu line (a variant's) is the journal's alone.
create or replace function menu.cancel_price(p_entry uuid, p_price numeric, p_by text default null) returns void
language plpgsql as $$
declare
  v_by text := menu.signer(p_by);
  v_line uuid := pricing.line_of(p_entry);
begin
  perform 1 from menu.products where id = v_line for no key update;
  perform pricing.cancel(p_entry, p_price, v_by);
  perform menu.no_free_extra(v_line);
end
$$;

create or replace function menu.cancel_sale(p_switch uuid, p_selling boolean, p_by text default null) returns void
language plpgsql as $$
declare
  v_by text := menu.signer(p_by);
begin
  perform 1 from menu.products where id = pricing.line_of(p_switch) for no key update;
  perform pricing.cancel_switch(p_switch, p_selling, v_by);
end
$$;
