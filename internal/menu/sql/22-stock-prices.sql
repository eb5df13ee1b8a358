-- why: a stock item goes on the menu by being told what it costs: a measure makes it draught,
-- without one it sells as it came (a bottle on "Фасовка", goods on "Кухня и прочее"). Clearing
-- the price takes the line off without deleting it (yesterday's bills point at it): at once by
-- the bar's mark, or from a moment ahead by a take-off switch.
-- why: the stock item is held before its lines, and the lines are locked in key order, so a new
-- measure of a keg inserted while a card held the lines cannot stay invisible to that card.
create or replace function menu.price_stock_item(p_item uuid, p_portion uuid, p_price numeric, p_group uuid,
                                                 p_starts timestamptz default null, p_by text default null)
returns uuid
language plpgsql as $$
declare
  v_item record;
  v_kind text;
  v_measure record;
  v_line record;
  v_key uuid;
  v_group uuid;
  v_ahead boolean := p_starts is not null and p_starts > now();
  v_portion uuid := p_portion;
begin
  perform stock.hold_item(p_item);
  select i.id, i.name, i.kind, i.unit into v_item from stock.list_items() i where i.id = p_item;
  if v_item.id is null then
    raise exception using errcode = 'ZB001', message = 'Складская позиция не найдена.';
  end if;
  if v_item.kind in ('ingredient', 'prep') then
    raise exception using errcode = 'ZB001', message = format(
      '«%s» лежит на складе ингредиентом или заготовкой: в меню это не ставят, из него собирают позицию с техкартой.',
      v_item.name);
  end if;
  v_kind := case when v_item.kind = 'goods' then 'packaged' else v_item.kind end;
  if v_kind = 'draught' then
    select m.id, m.name, m.unit into v_measure from portions.list() m where m.id = p_portion;
    if v_measure.id is null then
      raise exception using errcode = 'ZB001', message = 'Разливному задают порцию: какой порцией его наливают.';
    end if;
    if v_measure.unit <> v_item.unit then
      raise exception using errcode = 'ZB001', message = format('Порция «%s» меряется в «%s», а «%s» лежит в «%s».',
                                                                v_measure.name, v_measure.unit, v_item.name, v_item.unit);
    end if;
  else
    v_portion := null;
  end if;
  perform 1 from menu.products where stock_item_id = p_item order by id for update;
  select p.id, p.group_id, b.archived_at into v_line
    from menu.products p
    left join menu.bar_products b on b.product_id = p.id
   where p.stock_item_id = p_item and p.kind = v_kind and p.portion_id is not distinct from v_portion;

  if p_price is null then
    if v_line.id is null then
      return null;
    end if;
    -- why: until the moment ahead the line sells as before; a line already off by the bar's mark
    -- is not at the till now anyway, and one taken off before keeps its hour.
    if v_ahead then
      if v_line.archived_at is null then
        perform pricing.take_off(v_line.id, p_starts, p_by);
      end if;
    else
      perform menu.archive(v_line.id, null, true, p_by);
    end if;
    return v_line.id;
  end if;

  -- why: a price without a group (from a receipt) leaves a line where the bar put it; only a new
  -- line goes to the root of its shelf.
  v_group := coalesce(p_group, v_line.group_id,
                      (select g.id from shelves.groups g where g.fixed = shelves.shelf_of(v_item.kind)));
  perform shelves.hold_group(v_group);
  if v_line.id is null then
    v_key := menu.line_key(p_item, v_portion);
    insert into menu.products (id, kind, stock_item_id, portion_id, group_id, sort_order)
    values (v_key, v_kind, p_item, v_portion, v_group,
            coalesce((select min(x.sort_order) from menu.products x where x.stock_item_id = p_item),
                     (select max(x.sort_order) + 1 from menu.products x where x.group_id = v_group), 1));
    perform menu.set_price(v_key, p_price, p_starts, null, p_by);
    return v_key;
  end if;
  -- why: a price brings a line taken off back from its own moment; a line on sale is neither
  -- switched on nor off by a price (a take-off waiting its hour stays).
  if v_line.archived_at is not null or pricing.stopped(v_line.id, now()) then
    if v_ahead then
      perform pricing.take_off(v_line.id, now(), p_by);
      perform pricing.put_back(v_line.id, p_starts, p_by);
    else
      perform pricing.put_back(v_line.id, now(), p_by);
    end if;
  end if;
  perform menu.move_to_group(array[v_line.id], v_group);
  perform menu.put_bar_line(v_line.id, null, menu.keep_portions(v_line.id));
  perform menu.set_price(v_line.id, p_price, p_starts, null, p_by);
  return v_line.id;
end
$$;

-- why: the version of a stock item's "Цены" tab: its lines (key, measure, group, the bar's
-- taken-off hour) and every price and switch of them, in force or ahead.
create or replace function menu.stock_prices_stamp(p_item uuid) returns text
language sql stable as $$
  select md5(coalesce((select string_agg(row(p.id, p.portion_id, p.group_id, extract(epoch from b.archived_at))::text,
                                         ',' order by p.id)
                         from menu.products p
                         left join menu.bar_products b on b.product_id = p.id
                        where p.stock_item_id = p_item), '')
             || '|' || pricing.stamp(array(select p.id from menu.products p where p.stock_item_id = p_item)))
$$;

-- why: the whole tab is one command: a refusal on the third measure leaves the first two
-- unwritten. An untouched measure (typed equals shown) is skipped, so it never overwrites its
-- price scheduled ahead. Neither a take-off nor a return is written in the past: the till sold
-- or did not sell in that hour, and a journal saying otherwise would tell untruths.
create or replace function menu.price_stock_item_all(p_item uuid, p_portions uuid[], p_prices text[], p_shown text[],
                                                     p_group uuid, p_starts timestamptz default null,
                                                     p_stamp text default null, p_by text default null)
returns table (put integer, taken_off integer, moved boolean)
language plpgsql as $$
declare
  v_before text;
  v_was_group uuid;
  v_group uuid;
  v_selling jsonb;
  v_typed text;
  v_price numeric;
  v_shown numeric;
  v_off boolean;
  v_key uuid;
  v_field text;
  v_put integer := 0;
  v_taken integer := 0;
  v_state text;
  v_message text;
begin
  perform stock.hold_item(p_item);
  perform 1 from menu.products where stock_item_id = p_item order by id for update;
  v_before := menu.stock_prices_stamp(p_item);
  v_selling := coalesce((select jsonb_object_agg(p.id, p.group_id)
                           from menu.products p
                           left join menu.bar_products b on b.product_id = p.id
                          where p.stock_item_id = p_item and b.archived_at is null and not pricing.stopped(p.id)),
                        '{}');
  v_was_group := menu.group_of_stock_item(p_item);
  v_group := coalesce(p_group, v_was_group);
  if v_group is not null then
    perform shelves.hold_group(v_group);
  end if;
  for i in 1 .. coalesce(cardinality(p_portions), 0) loop
    v_field := 'price_' || coalesce(p_portions[i]::text, '');
    begin
      v_typed := btrim(coalesce(p_prices[i], ''));
      v_price := null;
      if v_typed <> '' then
        begin
          v_price := v_typed::numeric;
        exception when invalid_text_representation then
          raise exception using errcode = '22P02', message = 'Цена набрана не числом.';
        end;
      end if;
      v_shown := null;
      begin
        v_shown := nullif(btrim(coalesce(p_shown[i], '')), '')::numeric;
      exception when invalid_text_representation then
        null;
      end;
      if p_shown is not null and ((v_typed = '' and coalesce(btrim(p_shown[i]), '') = '')
          or (v_price >= 0 and v_price <> 'NaN' and round(v_price, 2) = v_shown)) then
        continue;
      end if;
      v_off := exists (select 1
                         from menu.products p
                         left join menu.bar_products b on b.product_id = p.id
                        where p.stock_item_id = p_item and p.portion_id is not distinct from p_portions[i]
                          and (b.archived_at is not null or pricing.stopped(p.id)
                               or (p_starts is not null and pricing.stopped(p.id, p_starts))));
      if p_starts is not null and p_starts <= now() then
        if v_price is null then
          v_field := 'at';
          raise exception using errcode = 'ZB001',
            message = 'С продажи задним числом не снимают: выберите «Сейчас» или момент впереди.';
        elsif v_off then
          v_field := 'at';
          raise exception using errcode = 'ZB001',
            message = 'В продажу задним числом не возвращают: выберите «Сейчас» или момент впереди.';
        end if;
      end if;
      v_key := menu.price_stock_item(p_item, p_portions[i], v_price, v_group, p_starts, p_by);
      if v_price is not null then
        v_put := v_put + 1;
      elsif v_key is not null then
        v_taken := v_taken + 1;
      end if;
    exception when others then
      get stacked diagnostics v_state = returned_sqlstate, v_message = message_text;
      raise exception using errcode = v_state, message = v_message, detail = v_field;
    end;
  end loop;
  -- why: one group holds all measures: a taken-off 0,4 л left behind kept the old group looking
  -- non-empty while showing nothing.
  if v_group is not null then
    perform menu.move_to_group(array(select p.id from menu.products p where p.stock_item_id = p_item), v_group);
  end if;
  perform platform.check_stamp(p_stamp, v_before, menu.stock_prices_stamp(p_item));
  put := v_put;
  taken_off := v_taken;
  moved := (v_was_group is not null and v_was_group is distinct from menu.group_of_stock_item(p_item))
           or exists (select 1
                        from jsonb_each_text(v_selling) s
                        join menu.products p on p.id = s.key::uuid
                        left join menu.bar_products b on b.product_id = p.id
                       where b.archived_at is null and not pricing.stopped(p.id)
                         and p.group_id::text is distinct from s.value);
  return next;
end
$$;

-- why: a write a person makes from the office or the till names them; without a name it is
-- refused, not written unsigned (only the trial seed writes without one).
create or replace function menu.writer(p_by text,
                                       p_nobody text default 'Кто записывает — не известно: войдите в офис заново.')
returns text
language plpgsql immutable as $$
begin
  if btrim(coalesce(p_by, '')) = '' then
    raise exception using errcode = 'ZB001', message = p_nobody;
  end if;
  return btrim(p_by);
end
$$;

-- why: a price typed on a card: blank is none, anything else is read (and refused) as the price
-- journal reads typed prices. Stable, not immutable, so that a blank never reaches the reader
-- when a plan folds constants.
create or replace function menu.typed_amount(p_text text) returns numeric
language plpgsql stable as $$
begin
  if btrim(coalesce(p_text, '')) = '' then
    return null;
  end if;
  return pricing.typed_price(p_text);
end
$$;
