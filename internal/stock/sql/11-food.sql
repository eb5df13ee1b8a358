-- why: food values and allergens are copied once from a label, apart from the sheet; the tech
-- card sums a dish from them. The four numbers are per 100 g for kilograms, per 100 ml for
-- litres and per piece for pieces, except a piece item written per 100 g with the weight of one
-- piece, as labels of buns and bars show them.

-- why: per 100 g or 100 ml a value has a most (100 ml of syrup may hold 115 g of carbohydrates,
-- and no food is one and a half times heavier than water); one piece may hold any amount.
create or replace function stock.food_wrong(
  p_caption text, p_value numeric, p_typed integer, p_per text, p_most numeric, p_unit text) returns text
language sql immutable as $$
  select case
    when p_value = 'NaN' or p_value < 0 then
      format('%s: впишите число %s, 0 или больше.', p_caption, case when p_unit = 'ккал' then 'килокалорий' else 'граммов' end)
    when p_value is null and p_typed between 1 and 3 then 'Впишите все четыре числа: чего нет на этикетке — 0.'
    when p_per is not null and p_value > p_most then
      format('%s: на %s — не больше %s %s.', p_caption, p_per, platform.number(p_most), p_unit)
  end
$$;

-- why: every fault of the numbers is told at once, each under its field; a card saved meanwhile
-- in another window refuses a save that changes something (the stamp is the sheet's, since it
-- covers these columns too).
create or replace function stock.save_food(
  p_item_id uuid, p_protein text, p_fat text, p_carbs text, p_kcal text, p_allergens text[],
  p_free boolean default false, p_hundred boolean default false, p_weight text default null,
  p_stamp text default null)
returns void
language plpgsql as $$
declare
  v_protein numeric := stock.typed(p_protein);
  v_fat numeric := stock.typed(p_fat);
  v_carbs numeric := stock.typed(p_carbs);
  v_kcal numeric := stock.typed(p_kcal);
  v_typed integer;
  v_weight numeric;
  v_kind text;
  v_unit text;
  v_pieces boolean;
  v_per text;
  v_most numeric;
  v_message text;
  v_detail text;
  v_before text;
begin
  v_typed := (v_protein is not null)::int + (v_fat is not null)::int + (v_carbs is not null)::int + (v_kcal is not null)::int;
  -- why: rounded to thousandths before it is judged, so 0,0004 g and 99 999,9999 g are refused in
  -- words rather than failing on write.
  begin
    v_weight := case when p_weight !~ '^[[:space:]]*$' then round(btrim(p_weight)::numeric, 3) end;
  exception
    when invalid_text_representation or numeric_value_out_of_range then
      v_weight := 'NaN';
  end;

  perform stock.take_items(array[p_item_id], 'update');
  select i.kind, i.unit into v_kind, v_unit from stock.items i where i.id = p_item_id;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Складская позиция не найдена.';
  end if;
  perform stock.sheet_not_joined(p_item_id);
  if v_kind in ('draught', 'packaged') then
    raise exception using errcode = 'ZB001', message = 'У пива КБЖУ и аллергенов нет.';
  end if;

  v_pieces := v_unit = 'шт' and coalesce(p_hundred, false);
  v_per := case when v_unit = 'кг' or v_pieces then '100 г' when v_unit = 'л' then '100 мл' end;
  v_most := case when v_unit = 'л' then 150 else 100 end;
  select string_agg(r.why, ' ' order by r.n), string_agg(r.field || ': ' || r.why, e'\n' order by r.n)
    into v_message, v_detail
    from (values
      (1, 'protein', stock.food_wrong('Белки', v_protein, v_typed, v_per, v_most, 'г')),
      (2, 'fat', stock.food_wrong('Жиры', v_fat, v_typed, v_per, v_most, 'г')),
      (3, 'carbs', stock.food_wrong('Углеводы', v_carbs, v_typed, v_per, v_most, 'г')),
      (4, 'kcal', stock.food_wrong('Калорийность', v_kcal, v_typed, v_per, 900, 'ккал')),
      (5, 'weight', case when v_pieces and (v_weight = 'NaN' or v_weight <= 0 or v_weight >= 100000
                                            or (v_weight is null and v_typed > 0))
                         then 'Вес 1 шт: впишите число граммов больше 0 и меньше 100 000.' end)
    ) as r(n, field, why)
   where r.why is not null;
  if v_message is not null then
    raise exception using errcode = 'ZB001', message = v_message, detail = v_detail;
  end if;
  if coalesce(p_free, false) and exists (select 1 from unnest(p_allergens) as a where a is not null) then
    raise exception using errcode = 'ZB001', message = 'Отмечены и аллергены, и «Аллергенов нет»: оставьте что-то одно.';
  end if;

  v_before := stock.item_stamp(p_item_id);
  update stock.items
     set protein = v_protein, fat = v_fat, carbs = v_carbs, kcal = v_kcal,
         allergens = array(select d.a from (select distinct a from unnest(coalesce(p_allergens, '{}')) as a
                                             where a is not null) d
                            order by d.a collate "C"),
         allergen_free = coalesce(p_free, false),
         piece_grams = case when v_unit <> 'шт' then piece_grams when v_pieces then v_weight end
   where id = p_item_id;
  perform platform.check_stamp(p_stamp, v_before, stock.item_stamp(p_item_id));
end
$$;

-- why: what an item gives on a plate: a piece item written per 100 g gives its values per
-- piece. Beer has no food tab, so its stored values say nothing.
create or replace function stock.food()
returns table (id uuid, name text, unit text, protein numeric, fat numeric, carbs numeric, kcal numeric,
               allergens text[], marked boolean, labelled boolean)
language sql stable as $$
  select i.id, i.name, i.unit,
         trim_scale(i.protein * s.share), trim_scale(i.fat * s.share), trim_scale(i.carbs * s.share),
         trim_scale(i.kcal * s.share),
         i.allergens, cardinality(i.allergens) > 0 or i.allergen_free, i.kind not in ('draught', 'packaged')
    from stock.items i
   cross join lateral (select case when i.unit = 'шт' and i.piece_grams is not null then i.piece_grams / 100
                                   else 1 end as share) s
   order by i.name collate "ru-RU-x-icu", i.id
$$;
