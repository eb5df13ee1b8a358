-- why: the helpers every writer of an item's sheet shares: a typed number, a short list of
-- names for words, and the edit stamp that guards a save over a card changed in another window.

-- why: a blank field is absent, a word is not a number (NaN, judged in words by the caller), and
-- what does not fit the column is not a number either, so a refusal comes in words rather than
-- as a failure on write.
create or replace function stock.typed(p_text text) returns numeric
language plpgsql immutable as $$
begin
  if p_text is null or p_text ~ '^[[:space:]]*$' then
    return null;
  end if;
  return btrim(p_text)::numeric(8,3);
exception
  when invalid_text_representation or numeric_value_out_of_range then
    return 'NaN';
end
$$;

-- why: words name at most three things and count the rest.
create or replace function stock.named(p_names text[]) returns text
language sql immutable as $$
  select string_agg('«' || u.name || '»', ', ' order by u.o) filter (where u.o <= 3)
         || case when count(*) > 3 then format(' и ещё %s', count(*) - 3) else '' end
    from unnest(p_names) with ordinality as u(name, o)
$$;

-- why: the stamp covers everything a sheet and its food tab show, the bar's part and the
-- standing barcodes too: a delivery posted while the sheet is open adds a code, and a save
-- without it would remove it again. An unknown item has the stamp of the empty text.
create or replace function stock.item_stamp(p_item_id uuid) returns text
language sql stable as $$
  select coalesce((
    select md5(row(i.name, i.kind, i.unit, i.producer, i.description, i.sort_id, i.volume, i.keeper,
                   i.paint, i.picture_id,
                   i.protein, i.fat, i.carbs, i.kcal, i.allergens, i.allergen_free, i.piece_grams,
                   coalesce(b.stocked, true), b.article,
                   array(select c.code from stock.barcodes c
                          where c.item_id = i.id and c.removed_at is null order by c.code))::text)
      from stock.items i
      left join stock.bar_items b on b.item_id = i.id
     where i.id = p_item_id), md5(''))
$$;

-- why: the same name added meanwhile is stopped by the unique index; the person reads why.
create or replace function stock.name_taken(p_name text) returns void
language plpgsql as $$
begin
  raise exception using errcode = 'ZB001', message = format('Позиция «%s» на складе уже есть.', btrim(p_name)),
    detail = format('name: Позиция «%s» на складе уже есть.', btrim(p_name));
end
$$;

-- why: the kind decides the units it may be counted in, the same rule as items_kind_unit.
create or replace function stock.fits(p_kind text, p_unit text) returns boolean
language sql immutable as $$
  select case when p_kind in ('ingredient', 'prep', 'supply') then true
              when p_kind = 'draught' then p_unit in ('л', 'кг')
              when p_kind in ('packaged', 'goods') then p_unit = 'шт'
              else false end
$$;

-- why: a sheet is judged whole and every fault is told at once, because refusing them one by one
-- made the user save as many times as there were faults. A new item and an edited one go
-- through the same rules. Cards and variants that hold the item are named by the caller: the
-- stock knows neither.
create or replace function stock.check_sheet(
  p_item_id uuid, p_name text, p_unit text, p_kind text, p_volume text,
  p_sort text default null, p_paint text default null, p_picture text default null,
  p_cards text[] default null, p_barcodes text default null, p_variants text[] default null,
  p_stocked boolean default null, p_article text default null, p_articles text[] default null)
returns void
language plpgsql as $$
declare
  v_found boolean := false;
  v_kind text;
  v_unit text;
  v_moved boolean := false;
  v_was_stocked boolean := true;
  v_was_article text;
  v_cards int := coalesce(cardinality(p_cards), 0);
  v_variants int := coalesce(cardinality(p_variants), 0);
  v_held text;
  v_out text;
  v_locked text;
  v_eff text;
  v_eff_unit text;
  v_stocked boolean;
  v_article text;
  v_lying numeric;
  v_name text := btrim(coalesce(p_name, ''));
  v_vol numeric;
  v_reasons text[] := '{}';
  v_fields text[] := '{}';
  v_why text;
begin
  if p_item_id is not null then
    select true, i.kind, i.unit, exists (select 1 from stock.movements m where m.item_id = i.id),
           coalesce(b.stocked, true), b.article
      into v_found, v_kind, v_unit, v_moved, v_was_stocked, v_was_article
      from stock.items i left join stock.bar_items b on b.item_id = i.id
     where i.id = p_item_id;
    v_found := coalesce(v_found, false);
  end if;

  -- why the unit is locked, and what to do about it
  if v_moved then
    v_held := 'По позиции уже были движения';
  elsif v_cards > 0 then
    v_held := format('Позиция стоит в %s %s', case when v_cards = 1 then 'техкарте' else 'техкартах' end,
                     stock.named(p_cards));
  elsif v_variants > 0 then
    v_held := format('Позиция стоит заменой в %s %s', case when v_variants = 1 then 'варианте' else 'вариантах' end,
                     stock.named(p_variants));
  end if;
  v_out := case when v_cards > 0 then 'уберите её оттуда' when v_variants = 1 then 'уберите вариант'
                else 'уберите варианты' end;
  if v_held is not null and v_found then
    v_locked := v_unit;
  end if;

  -- a refused kind change does not let the other fields be judged by the new kind
  if not v_found or p_kind is not distinct from v_kind
     or (p_kind in ('goods', 'ingredient') and v_kind in ('goods', 'ingredient')) then
    v_eff := p_kind;
  else
    v_eff := v_kind;
  end if;
  v_eff_unit := case when v_eff in ('packaged', 'goods') then 'шт' else p_unit end;

  if v_eff is distinct from 'supply' then
    v_stocked := true;
  else
    v_stocked := coalesce(p_stocked, case when v_kind = 'supply' then v_was_stocked end, false);
  end if;
  if v_eff = 'supply' then
    v_article := coalesce(nullif(btrim(p_article), ''), v_was_article);
  end if;
  if v_found and v_was_stocked and not v_stocked then
    v_lying := stock.balance(p_item_id);
  end if;

  -- 1 name
  v_why := case
    when v_name = '' then 'У позиции должно быть название.'
    when exists (select 1 from stock.items i where lower(btrim(i.name)) = lower(v_name)
                    and i.id is distinct from p_item_id)
      then format('Позиция «%s» на складе уже есть.', v_name) end;
  if v_why is not null then v_fields := v_fields || 'name'::text; v_reasons := v_reasons || v_why; end if;

  -- 2 kind
  v_why := case
    when p_kind is null or p_kind not in ('draught', 'packaged', 'goods', 'prep', 'ingredient', 'supply')
      then 'Выберите тип.'
    when v_eff is distinct from p_kind
      then 'Тип заведённой позиции не меняют: друг на друга меняются только товар и ингредиент.'
    when v_locked is not null and not stock.fits(v_eff, v_locked)
      then format('%s, её считают в %s. Товар считают в штуках.', v_held,
                  case when v_locked = 'л' then 'литрах' else 'килограммах' end) end;
  if v_why is not null then v_fields := v_fields || 'kind'::text; v_reasons := v_reasons || v_why; end if;

  -- 3 sort: only its form; whether the sort exists is the sorts directory's business
  v_why := case
    when v_eff in ('draught', 'packaged') and p_sort is not null
         and btrim(p_sort) !~ '^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$'
      then 'Выберите сорт.' end;
  if v_why is not null then v_fields := v_fields || 'sort'::text; v_reasons := v_reasons || v_why; end if;

  -- 4 unit
  if v_locked is not null then
    v_why := case
      when stock.fits(v_eff, v_locked) and v_eff_unit is distinct from v_locked then
        case when v_moved
          then 'По позиции уже были движения: в чём её считают, менять поздно. Заведите отдельную позицию.'
          else format('%s: %s или заведите отдельную позицию.', v_held, v_out) end end;
  else
    v_why := case
      when v_eff_unit is null or v_eff_unit not in ('л', 'кг', 'шт') then 'Выберите, в чём считают.'
      when v_eff = 'draught' and v_eff_unit = 'шт' then 'Разливное считают в литрах или килограммах.' end;
  end if;
  if v_why is not null then v_fields := v_fields || 'unit'::text; v_reasons := v_reasons || v_why; end if;

  -- 5 volume
  v_vol := stock.typed(p_volume);
  v_why := case
    when v_eff = 'packaged' and v_vol is not null and (v_vol = 'NaN' or v_vol <= 0 or v_vol > 30)
      then 'Объём — сколько литров в одной штуке, например 0,33.' end;
  if v_why is not null then v_fields := v_fields || 'volume'::text; v_reasons := v_reasons || v_why; end if;

  -- 6 paint
  v_why := case
    when v_eff = 'goods' and coalesce(p_paint, '') <> ''
         and p_paint not in ('amber', 'red', 'orange', 'yellow', 'green', 'teal', 'blue', 'violet', 'pink', 'graphite')
      then 'Выберите цвет плитки из набора.' end;
  if v_why is not null then v_fields := v_fields || 'paint'::text; v_reasons := v_reasons || v_why; end if;

  -- 7 picture
  v_why := case
    when v_eff = 'goods' and btrim(coalesce(p_picture, '')) <> ''
         and not exists (select 1 from stock.pictures p where p.id::text = lower(btrim(p_picture)))
      then 'Картинка не нашлась: выберите файл ещё раз.' end;
  if v_why is not null then v_fields := v_fields || 'picture'::text; v_reasons := v_reasons || v_why; end if;

  -- 8 barcodes
  v_why := case when v_eff is distinct from 'prep' and p_barcodes is not null then stock.barcodes_wrong(p_barcodes) end;
  if v_why is not null then v_fields := v_fields || 'barcodes'::text; v_reasons := v_reasons || v_why; end if;

  -- 9 stocked: what lies could then be neither sold nor written off, and a tech card would
  -- write off what the stock does not keep
  v_why := case
    when v_lying is not null and v_lying <> 0
      then format('Сначала спишите остаток: на складе %s %s.', platform.number(v_lying), v_unit)
    when v_lying is not null and v_cards > 0
      then format('Позиция стоит в %s %s: уберите её оттуда, тогда остатки можно не вести.',
                  case when v_cards = 1 then 'техкарте' else 'техкартах' end, stock.named(p_cards))
    when v_lying is not null and v_variants > 0
      then format('Позиция стоит заменой в %s %s: уберите её оттуда, тогда остатки можно не вести.',
                  case when v_variants = 1 then 'варианте' else 'вариантах' end, stock.named(p_variants)) end;
  if v_why is not null then v_fields := v_fields || 'stocked'::text; v_reasons := v_reasons || v_why; end if;

  -- 10 article
  v_why := case
    when not v_stocked and v_article is null
      then 'Выберите статью расхода: на неё накладная отнесёт сумму расходника.'
    when v_eff = 'supply' and p_articles is not null and nullif(btrim(p_article), '') is not null
         and not (btrim(p_article) = any (p_articles))
      then 'Выберите статью расхода из списка.' end;
  if v_why is not null then v_fields := v_fields || 'article'::text; v_reasons := v_reasons || v_why; end if;

  if cardinality(v_reasons) > 0 then
    raise exception using errcode = 'ZB001', message = array_to_string(v_reasons, ' '),
      detail = (select string_agg(f || ': ' || r, E'\n' order by o)
                  from unnest(v_fields, v_reasons) with ordinality as u(f, r, o));
  end if;
end
$$;

-- why: the bar's own part of an item: no row means stocked with no article, so a row stays
-- only for a supply that is not stocked or has an article; an article stays on a stocked supply,
-- so that switching "Вести остатки" off again brings it back.
create or replace function stock.put_bar_item(p_item_id uuid, p_supply boolean, p_stocked boolean, p_article text)
returns void
language plpgsql as $$
declare
  v_row stock.bar_items;
  v_stocked boolean;
  v_article text;
begin
  select * into v_row from stock.bar_items where item_id = p_item_id;
  v_stocked := coalesce(p_stocked, v_row.stocked, true);
  v_article := coalesce(nullif(btrim(p_article), ''), v_row.article);
  if not coalesce(p_supply, false) or (v_stocked and v_article is null) then
    delete from stock.bar_items where item_id = p_item_id;
  elsif v_row.item_id is null then
    insert into stock.bar_items (item_id, stocked, article) values (p_item_id, v_stocked, v_article);
  elsif v_row.stocked is distinct from v_stocked or v_row.article is distinct from v_article then
    update stock.bar_items set stocked = v_stocked, article = v_article where item_id = p_item_id;
  end if;
end
$$;

-- why: a sheet is written over the one that was opened: the stamp is taken after the checks and
-- compared after the write. A field the kind does not have is neither written nor erased, so
-- goods turned into an ingredient by mistake get their producer back when turned back; beer
-- says who made it through its sort, so its texts are emptied. The caller holds the item row.
create or replace function stock.write_sheet(
  p_item_id uuid, p_name text, p_unit text, p_kind text, p_producer text, p_description text, p_volume text,
  p_keeper text, p_sort text, p_paint text, p_picture text, p_stamp text, p_cards text[], p_barcodes text,
  p_variants text[], p_stocked boolean, p_article text, p_articles text[])
returns void
language plpgsql as $$
declare
  v_before text;
  v_beer boolean := p_kind in ('draught', 'packaged');
  v_sold boolean := p_kind in ('draught', 'packaged', 'goods');
  v_goods boolean := p_kind = 'goods';
begin
  -- why: the picture clean-up cannot remove the picture between the check and the write
  if v_goods and btrim(coalesce(p_picture, '')) ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    perform 1 from stock.pictures where id = lower(btrim(p_picture))::uuid for key share;
  end if;
  perform stock.check_sheet(p_item_id, p_name, p_unit, p_kind, p_volume, p_sort, p_paint, p_picture,
                            p_cards, p_barcodes, p_variants, p_stocked, p_article, p_articles);
  v_before := stock.item_stamp(p_item_id);
  update stock.items i
     set name = btrim(p_name),
         kind = p_kind,
         unit = case when p_kind in ('packaged', 'goods') then 'шт' else coalesce(p_unit, i.unit) end,
         producer = case when v_beer then '' when v_goods and p_producer is not null then btrim(p_producer)
                         else i.producer end,
         description = case when v_beer then ''
                            when v_goods and p_description is not null then btrim(p_description, E' \t\r\n')
                            else i.description end,
         sort_id = case when not v_beer then null when p_sort is null then i.sort_id else btrim(p_sort)::uuid end,
         volume = case when p_kind = 'packaged' and p_volume is not null then stock.typed(p_volume) else i.volume end,
         keeper = case when v_sold then 'bar' when p_keeper in ('bar', 'kitchen') then p_keeper else i.keeper end,
         paint = case when v_goods and p_paint is not null then nullif(p_paint, '') else i.paint end,
         picture_id = case when v_goods and p_picture is not null then nullif(lower(btrim(p_picture)), '')::uuid
                           else i.picture_id end
   where i.id = p_item_id;
  perform stock.put_bar_item(p_item_id, p_kind = 'supply', p_stocked, p_article);
  if p_kind <> 'prep' and p_barcodes is not null then
    perform stock.put_barcodes(p_item_id, p_barcodes);
  end if;
  perform platform.check_stamp(p_stamp, v_before, stock.item_stamp(p_item_id));
end
$$;

create or replace function stock.save_item(
  p_item_id uuid, p_name text, p_unit text, p_kind text,
  p_producer text default null, p_description text default null, p_volume text default null,
  p_keeper text default null, p_sort text default null, p_paint text default null, p_picture text default null,
  p_stamp text default null, p_cards text[] default null, p_barcodes text default null,
  p_variants text[] default null, p_stocked boolean default null, p_article text default null,
  p_articles text[] default null)
returns void
language plpgsql as $$
begin
  if stock.take_items(array[p_item_id], 'update') = 0 then
    raise exception using errcode = 'ZB001', message = 'Складская позиция не найдена.';
  end if;
  perform stock.sheet_not_joined(p_item_id);
  perform stock.write_sheet(p_item_id, p_name, p_unit, p_kind, p_producer, p_description, p_volume, p_keeper,
                            p_sort, p_paint, p_picture, p_stamp, p_cards, p_barcodes, p_variants, p_stocked,
                            p_article, p_articles);
exception
  when unique_violation then
    perform stock.name_taken(p_name);
end
$$;

-- why: a new item goes through the same check as an edited one; a receipt note or a seed makes
-- a bare item the same way. A new supply keeps no balance until its sheet says so.
create or replace function stock.add_item(
  p_name text, p_unit text, p_kind text default 'ingredient',
  p_producer text default null, p_description text default null, p_volume text default null,
  p_keeper text default null, p_sort text default null, p_paint text default null, p_picture text default null,
  p_barcodes text default null, p_stocked boolean default null, p_article text default null,
  p_articles text[] default null)
returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
  v_stocked boolean := case when p_kind = 'supply' then coalesce(p_stocked, false) end;
begin
  perform stock.check_sheet(null, p_name, p_unit, p_kind, p_volume, p_sort, p_paint, p_picture,
                            null, p_barcodes, null, v_stocked, p_article, p_articles);
  insert into stock.items (id, name, unit, kind, keeper)
  values (v_id, btrim(p_name), case when p_kind in ('packaged', 'goods') then 'шт' else p_unit end, p_kind,
          case when p_kind in ('prep', 'ingredient') then 'kitchen' else 'bar' end);
  -- why: the new row is seen by no one else, so it is not taken into the transaction's held
  -- items: a receipt note that makes items for its lines posts them in its own order after
  perform stock.write_sheet(v_id, p_name, p_unit, p_kind, p_producer, p_description, p_volume, p_keeper, p_sort,
                            p_paint, p_picture, null, null, p_barcodes, null, v_stocked, p_article, p_articles);
  perform stock.take_into_assortment(array[v_id]);
  return v_id;
exception
  when unique_violation then
    perform stock.name_taken(p_name);
end
$$;

-- why: at a bar of a network the item itself is edited in the network office; whether the bar
-- keeps a supply's balance and where it books its cost stay the bar's own, judged over the item
-- as stored.
create or replace function stock.save_bar_item(
  p_item_id uuid, p_stamp text default null, p_cards text[] default null, p_variants text[] default null,
  p_stocked boolean default null, p_article text default null, p_articles text[] default null)
returns void
language plpgsql as $$
declare
  v_item stock.items;
  v_before text;
begin
  if stock.take_items(array[p_item_id], 'update') = 0 then
    raise exception using errcode = 'ZB001', message = 'Складская позиция не найдена.';
  end if;
  perform stock.sheet_not_joined(p_item_id);
  select * into v_item from stock.items where id = p_item_id;
  perform stock.check_sheet(p_item_id, v_item.name, v_item.unit, v_item.kind, v_item.volume::text, null, null, null,
                            p_cards, null, p_variants, p_stocked, p_article, p_articles);
  v_before := stock.item_stamp(p_item_id);
  perform stock.put_bar_item(p_item_id, v_item.kind = 'supply', p_stocked, p_article);
  perform platform.check_stamp(p_stamp, v_before, stock.item_stamp(p_item_id));
end
$$;

-- why: the list of rests puts many beer items on sorts in one press; an item put on a sort
-- meanwhile in its card is not moved, old texts are not erased unseen (its sheet shows them),
-- and a network's item is put on a sort in the network office.
create or replace function stock.put_on_sorts(p_items uuid[], p_sorts uuid[]) returns integer
language plpgsql as $$
declare
  v_n integer;
begin
  with pairs as (
    select distinct on (u.item) u.item, u.sort
      from unnest(p_items, p_sorts) with ordinality as u(item, sort, o)
     where u.item is not null and u.sort is not null
     order by u.item, u.o)
  update stock.items i
     set sort_id = p.sort
    from pairs p
   where i.id = p.item and i.kind in ('draught', 'packaged') and i.sort_id is null
     and i.producer = '' and i.description = ''
     and not platform.network_owns('stock.items'::regclass, array[i.id::text]);
  get diagnostics v_n = row_count;
  return v_n;
end
$$;
