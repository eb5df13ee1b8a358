-- why: the book does not know who pours by a measure; the menu, which keeps the lines, answers
-- how many use one and removes a measure only when none does (menu.remove_portion).

create or replace function portions.add(p_name text, p_quantity numeric, p_unit text) returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
begin
  if p_unit is null or p_unit not in ('л', 'кг') then
    raise exception using errcode = 'ZB001',
      message = 'Порции бывают у того, что лежит в литрах или килограммах. Штучное продаётся так, как привезли.';
  end if;
  insert into portions.portions (id, name, quantity, unit, sort_order)
  values (v_id, btrim(p_name), p_quantity, p_unit,
          coalesce((select max(sort_order) from portions.portions where unit = p_unit), 0) + 1);
  return v_id;
end
$$;

-- why: "кг" sorts before "л", then the bar's order within a unit, then the name as a Russian
-- reader orders it.
create or replace function portions.list()
returns table (id uuid, name text, quantity numeric, unit text, sort_order integer)
language sql stable as $$
  select p.id, p.name, p.quantity, p.unit, p.sort_order
    from portions.portions p
   order by p.unit, p.sort_order, p.name collate "ru-RU-x-icu", p.id
$$;

-- why: a measure never changes its unit: every line poured by it is counted in that unit.
create or replace function portions.save(p_portion_id uuid, p_name text, p_quantity numeric) returns void
language plpgsql as $$
begin
  if p_quantity is null or not p_quantity > 0 or p_quantity = 'NaN' then
    raise exception using errcode = 'ZB001', message = 'Порция — это положительное количество.';
  end if;
  update portions.portions set name = btrim(p_name), quantity = p_quantity where id = p_portion_id;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Порция не найдена.';
  end if;
end
$$;

-- why: no check of its own: only menu.remove_portion calls it, after refusing a measure in use.
create or replace function portions.remove(p_portion_id uuid) returns void
language sql as $$
  delete from portions.portions where id = p_portion_id
$$;
