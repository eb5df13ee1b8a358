-- why: a variant names the stock item it replaces; the till, the bill line and the office all ask
-- these two answers, so that all three name the same item.

-- why: the item the variant replaces on one position now: its own item when the position's card
-- holds it; null when there is nothing to replace there.
create or replace function extras.replaced_in(p_variant uuid, p_product uuid) returns uuid
language sql stable as $$
  select v.from_stock_item_id
    from extras.variants v
   where v.id = p_variant
     and exists (select 1 from menu.card_lines(p_product, now()) k where k.stock_item_id = v.from_stock_item_id)
$$;

create or replace function extras.replacing(p_variant uuid) returns uuid
language sql stable as $$
  select v.from_stock_item_id from extras.variants v where v.id = p_variant
$$;

-- why: a word is one line of the bill line's print, so it holds no line feed; what is replaced,
-- and by what, is fixed at birth: another exchange is another variant.
create or replace function extras.check_word(p_word text, p_blank text) returns text
language plpgsql immutable as $$
begin
  if btrim(coalesce(p_word, '')) = '' then
    raise exception using errcode = 'ZB001', message = p_blank;
  end if;
  if strpos(p_word, E'\n') > 0 or strpos(p_word, E'\r') > 0 then
    raise exception using errcode = 'ZB001', message = 'Слово варианта пишут одной строкой.';
  end if;
  return btrim(p_word);
end
$$;

create or replace function extras.check_rate(p_rate numeric) returns numeric
language plpgsql immutable as $$
begin
  if p_rate is null or p_rate < 0 or p_rate = 'NaN' then
    raise exception using errcode = 'ZB001', message = 'Ставка за единицу — это число не меньше нуля.';
  end if;
  return p_rate;
end
$$;

-- why: a replacement goes into the card with the replaced item's number, so both are measured
-- in one unit: a litre for a litre.
create or replace function extras.add_variant(p_from uuid, p_to uuid, p_word text, p_rate numeric) returns uuid
language plpgsql as $$
declare
  v_word text := extras.check_word(p_word,
    'У варианта должно быть слово, которым его называет бар: «на овсяном», «без молока».');
  v_from record;
  v_to record;
  v_id uuid;
begin
  select i.name, i.unit into v_from from stock.list_items() i where i.id = p_from;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Заменяемый продукт не найден на складе.';
  end if;
  if p_from not in (select menu.recipe_items()) then
    raise exception using errcode = 'ZB001', message = format(
      '«%s» нет ни в одной техкарте: выберите продукт, который используют в блюде или напитке.', v_from.name);
  end if;
  if p_to = p_from then
    raise exception using errcode = 'ZB001',
      message = 'Заменять продукт им же самим незачем: вариант — это другой продукт или его отсутствие.';
  end if;
  if p_to is not null then
    select i.name, i.unit into v_to from stock.list_items() i where i.id = p_to;
    if not found then
      raise exception using errcode = 'ZB001', message = 'Продукт замены не найден на складе.';
    end if;
    if v_to.unit <> v_from.unit then
      raise exception using errcode = 'ZB001', message = format(
        '«%s» мерят в %s, а «%s» — в %s: в разных единицах не заменяют.', v_from.name, v_from.unit, v_to.name, v_to.unit);
    end if;
  end if;
  insert into extras.variants (from_stock_item_id, to_stock_item_id, word, rate)
  values (p_from, p_to, v_word, extras.check_rate(p_rate))
  returning id into v_id;
  return v_id;
end
$$;

-- why: saving an unchanged form must not make every confirmed surcharge stale: the rate's moment
-- moves only when the rate really changes.
create or replace function extras.save_variant(p_variant uuid, p_word text, p_rate numeric) returns void
language plpgsql as $$
declare
  v_word text := extras.check_word(p_word, 'У варианта должно быть слово, которым его называет бар.');
  v_rate numeric := extras.check_rate(p_rate);
begin
  update extras.variants v
     set word = v_word,
         rate = v_rate,
         rate_set_at = case when v.rate is distinct from round(v_rate, 2) then now() else v.rate_set_at end
   where v.id = p_variant;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Вариант не найден.';
  end if;
end
$$;

create or replace function extras.variant_list()
returns table (variant_id uuid, word text, from_name text, to_name text, rate numeric, archived boolean, from_unit text)
language sql stable as $$
  select v.id, v.word, f.name, coalesce(t.name, ''), v.rate, v.archived_at is not null, f.unit
    from extras.variants v
    left join stock.list_items() f on f.id = extras.replacing(v.id)
    left join stock.list_items() t on t.id = v.to_stock_item_id
   order by f.name collate "ru-RU-x-icu", v.word collate "ru-RU-x-icu", v.id
$$;

-- why: the variant row is locked before the units are read, the same lock a unit change of a
-- stock item takes, so the two never interleave; bound places and surcharges stay untouched.
create or replace function extras.archive_variant(p_variant uuid, p_archived boolean) returns void
language plpgsql as $$
declare
  v extras.variants;
  v_from record;
  v_to record;
begin
  select * into v from extras.variants x where x.id = p_variant for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Вариант не найден.';
  end if;
  if not p_archived and v.to_stock_item_id is not null then
    select i.name, i.unit into v_from from stock.list_items() i where i.id = extras.replacing(v.id);
    select i.name, i.unit into v_to from stock.list_items() i where i.id = v.to_stock_item_id;
    if v_from.unit is distinct from v_to.unit then
      raise exception using errcode = 'ZB001', message = format(
        '«%s» мерят в %s, а «%s» — в %s: в разных единицах не заменяют. Переведите их в одну единицу или заведите вариант с другой позицией.',
        v_from.name, v_from.unit, v_to.name, v_to.unit);
    end if;
  end if;
  update extras.variants x
     set archived_at = case when p_archived then coalesce(x.archived_at, now()) end
   where x.id = p_variant;
end
$$;

-- why: while such a variant is on sale the item's unit is held: the variant puts it into cards
-- with the replaced item's number.
create or replace function extras.swapping_in(p_item uuid) returns table (word text)
language sql stable as $$
  select v.word from extras.variants v
   where v.to_stock_item_id = p_item and v.archived_at is null
   order by v.word collate "ru-RU-x-icu", v.id
$$;

-- why: draught and packaged lines are written off by their measure, so a variant has nothing
-- to replace there; whether the card holds the replaced item is not checked: such a binding
-- simply does nothing.
create or replace function extras.attach_variant(p_variant uuid, p_group uuid, p_product uuid) returns uuid
language plpgsql as $$
declare
  v_product record;
begin
  if (p_group is null) = (p_product is null) then
    raise exception using errcode = 'ZB001',
      message = 'Вариант предлагают под группой меню или под одной позицией — под чем-то одним.';
  end if;
  if not exists (select 1 from extras.variants v where v.id = p_variant) then
    raise exception using errcode = 'ZB001', message = 'Вариант не найден.';
  end if;
  select * into v_product from extras.place_of(p_group, p_product);
  if p_product is not null then
    if v_product.with_parent_only then
      raise exception using errcode = 'ZB001', message = format(
        'У добавки вариантов не бывает: «%s» и сама продаётся только под другой позицией.', v_product.name);
    end if;
    if v_product.kind <> 'own' then
      raise exception using errcode = 'ZB001', message = format(
        'Заменять в «%s» нечего: своей карточки у неё нет — налив и фасованное списываются сами.', v_product.name);
    end if;
  elsif (select t.root from menu.group_tree() t where t.id = p_group) is distinct from 'other' then
    raise exception using errcode = 'ZB001',
      message = 'Вариант предлагают только группе «Кухни и прочего»: в розливе и фасовке заменять нечего.';
  end if;
  return extras.bind(null, p_variant, p_group, p_product);
end
$$;

create or replace function extras.detach_variant(p_variant uuid, p_group uuid, p_product uuid) returns void
language plpgsql as $$
begin
  if (p_group is null) = (p_product is null) then
    raise exception using errcode = 'ZB001',
      message = 'Вариант перестают предлагать под группой меню или под одной позицией — под чем-то одним.';
  end if;
  perform extras.unbind(null, p_variant, p_group, p_product);
end
$$;

create or replace function extras.variant_branches(p_variant uuid) returns table (group_id uuid, path text)
language sql stable as $$
  select * from extras.branches(null, p_variant)
$$;
