-- why: a sheet goes to the database whole and only by its save button, and is laid as the
-- composition of its day: from the moment of the press for now and for today, from Moscow
-- midnight for a day ahead, never back-dated. Every refusal names the place the page marks.
-- The callers hold the line first: the menu locks its dish, a prep passes the stock's prep door.
create or replace function recipes.save_card(
  p_line_id uuid, p_stamp text, p_items uuid[], p_gross text[], p_net text[], p_output text[],
  p_gross_was text[], p_net_was text[], p_output_was text[], p_unit_was text[] default null,
  p_day text default null, p_against text default null, p_batch text default null, p_by text default null,
  p_restored text default null)
returns boolean
language plpgsql as $$
declare
  v_at timestamptz := recipes.start_of(p_day);
  v_changed boolean;
  v_stamp text;
  v_batch numeric;
  v_message text;
  v_detail text;
  v_in_force text;
  v_ahead record;
  v_restored uuid;
  v_card uuid;
begin
  select t.changed into v_changed
    from recipes.sheet_total(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was, p_output_was,
                             p_unit_was, v_at, p_batch) t;

  -- why: a second press of the same button finds its sheet laid; a composition set ahead that
  -- began while the sheet was open leaves every composition as it was but moves the part of the
  -- stamp after the colon, and is told apart from a save made in another window.
  v_stamp := recipes.stamp(p_line_id);
  if p_stamp is distinct from v_stamp then
    if v_at is not null and not v_changed then
      return true;
    end if;
    if split_part(p_stamp, ':', 1) = split_part(v_stamp, ':', 1) then
      raise exception using errcode = 'ZB001', detail = 'began',
        message = format('Пока вы правили, начал действовать состав с %s.',
                         coalesce((select recipes.day(c.starts_at) from recipes.cards c
                                    where c.id = recipes.card_at(p_line_id, now())), ''));
    end if;
    perform platform.refuse_stale();
  end if;

  if v_at is null then
    raise exception using errcode = 'ZB001', detail = 'day',
      message = case when recipes.is_day(p_day) then 'Состав задним числом не меняют: выберите сегодня или день впереди.'
                     else 'Выберите день, с которого действует состав.' end;
  end if;

  -- why: a prep's composition with lines cannot be laid without its batch yield, or a cooking
  -- would not know what to divide its products by.
  v_batch := recipes.typed(p_batch, 6);
  if v_batch = 'NaN' or v_batch <= 0 then
    raise exception using errcode = 'ZB001', detail = 'batch', message = 'Выход партии — число больше нуля.';
  end if;
  if p_batch is not null and v_batch is null
     and exists (select 1 from recipes.sheet(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was,
                                             p_output_was, p_unit_was, v_at)) then
    raise exception using errcode = 'ZB001', detail = 'batch', message = 'Впишите выход партии.';
  end if;

  select min(f.message) filter (where f.n = 1), string_agg('line_' || f.place || '_' || f.field, ' ' order by f.place)
    into v_message, v_detail
    from (select x.*, row_number() over (order by x.place) as n
            from recipes.faults(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was, p_output_was,
                                p_unit_was) x) f;
  if v_message is not null then
    raise exception using errcode = 'ZB001', message = v_message, detail = v_detail;
  end if;

  if not v_changed then
    return false;
  end if;

  -- why: saving from tomorrow over a composition for tomorrow that the sheet was not compared
  -- with would silently wipe its edits: the person first sees its numbers under the fields.
  v_in_force := coalesce(recipes.card_at(p_line_id, v_at)::text, '');
  if p_against is not null and p_against is distinct from v_in_force then
    raise exception using errcode = 'ZB001',
      message = format('%s действует другой состав — под полями теперь его числа. Проверьте лист и сохраните ещё раз.',
                       case when v_at > now() then 'С ' || recipes.day(v_at) else 'Сейчас' end);
  end if;

  select * into v_ahead from recipes.ahead(p_line_id, v_at);

  if p_restored ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    select c.id into v_restored from recipes.cards c
     where c.id = p_restored::uuid and c.line_id = p_line_id and c.starts_at < v_at;
  end if;

  select c.id into v_card from recipes.cards c where c.line_id = p_line_id and c.starts_at = v_at;
  if found then
    delete from recipes.components k where k.card_id = v_card;
    update recipes.cards c
       set batch = v_batch, saved_at = now(), saved_by = nullif(btrim(p_by), ''), restored_from = v_restored
     where c.id = v_card;
  else
    v_card := gen_random_uuid();
    insert into recipes.cards (id, line_id, starts_at, batch, saved_at, saved_by, restored_from)
    values (v_card, p_line_id, v_at, v_batch, now(), nullif(btrim(p_by), ''), v_restored);
    perform recipes.numbered(p_line_id);
  end if;

  -- why: an output equal to the net of a weighed or liquid line is stored empty, meaning as net;
  -- a piece line keeps what was typed. A line whose item moved to another unit meanwhile reaches
  -- here without a gross and fails on the write rather than being laid in the wrong unit.
  insert into recipes.components (id, stock_item_id, quantity, net, output, place, card_id)
  select gen_random_uuid(), s.stock_item_id, s.gross / recipes.per(s.unit), s.net / recipes.per(s.unit),
         case when s.unit = 'шт' or s.output is distinct from s.net then s.output / 1000 end,
         s.place, v_card
    from recipes.sheet(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was, p_output_was,
                       p_unit_was, v_at) s;

  if v_at > now() then
    perform recipes.remember(v_card, v_ahead.lines);
  end if;

  perform recipes.carried(p_line_id, v_at, v_ahead.chain, v_ahead.lines, v_ahead.batches,
                          'С %s назначен состав, где меняется «%s», а на листе этой строки нет. Отмените тот состав или верните строку.');
  return false;
end
$$;

-- why: the bar's initial data and tests write a card line by line, without a sheet: into the
-- composition in force now (one from the very beginning when there is none), net and output
-- following a changed gross in proportion as on the sheet; one stock item never gets a second
-- line. Nothing records who or when.
create or replace function recipes.set_component(p_line_id uuid, p_stock_item_id uuid, p_quantity numeric) returns void
language plpgsql as $$
declare
  v_ahead record;
  v_card uuid;
  v_old recipes.components;
  v_q numeric := round(p_quantity, 6);
begin
  if p_quantity is null or p_quantity = 'NaN' or v_q <= 0 then
    raise exception using errcode = 'ZB001', message = 'Строка техкарты — это положительное количество.';
  end if;
  select * into v_ahead from recipes.ahead(p_line_id, now());
  v_card := recipes.card_at(p_line_id, now());
  if v_card is null then
    v_card := gen_random_uuid();
    insert into recipes.cards (id, line_id, starts_at) values (v_card, p_line_id, '-infinity');
    perform recipes.numbered(p_line_id);
  end if;

  select k.* into v_old from recipes.components k where k.card_id = v_card and k.stock_item_id = p_stock_item_id;
  if found then
    update recipes.components k
       set quantity = v_q,
           net = least(greatest(round(v_old.net * v_q / v_old.quantity, 6), 0.000001), v_q),
           output = round(v_old.output * v_q / v_old.quantity, 6)
     where k.id = v_old.id;
  else
    insert into recipes.components (id, stock_item_id, quantity, net, output, place, card_id)
    select gen_random_uuid(), p_stock_item_id, v_q, v_q, null,
           coalesce((select max(k.place) from recipes.components k where k.card_id = v_card), 0) + 1, v_card;
  end if;

  perform recipes.carried(p_line_id, now(), v_ahead.chain, v_ahead.lines, v_ahead.batches,
                          'С %s назначен состав, где меняется «%s», а этой строки больше нет. Отмените тот состав.');
end
$$;
