-- why: bars of a network that were offline create one item twice; the network office joins such
-- twins. The extra stays in the directory and leads to the kept item; each bar later moves its
-- own balance (stock.carry), so a join moves no stock where it is made.
-- why: both items are locked for update in ascending key order; there are no chains: joins into
-- the extra are re-pointed to the kept item.
create or replace function stock.join(p_extra uuid, p_kept uuid) returns void
language plpgsql as $$
declare
  v_extra_name text;
  v_extra_unit text;
  v_kept_name text;
  v_kept_unit text;
begin
  perform stock.take_items(array[p_extra, p_kept], 'update');
  select i.name, i.unit into v_extra_name, v_extra_unit from stock.items i where i.id = p_extra;
  select i.name, i.unit into v_kept_name, v_kept_unit from stock.items i where i.id = p_kept;
  if v_extra_name is null or v_kept_name is null then
    raise exception using errcode = 'ZB001', message = 'Складская позиция не найдена.';
  end if;
  if p_extra = p_kept then
    raise exception using errcode = 'ZB001', message = 'Позицию не склеивают саму с собой.';
  end if;
  if exists (select 1 from stock.joins j where j.item_id in (p_extra, p_kept)) then
    raise exception using errcode = 'ZB001', message = 'Одну из позиций уже склеили с другой. Откройте список заново.';
  end if;
  if v_extra_unit <> v_kept_unit then
    raise exception using errcode = 'ZB001',
      message = format('«%s» считают в %s, а «%s» — в %s: позиции разной единицы не склеивают.',
                       v_extra_name, v_extra_unit, v_kept_name, v_kept_unit);
  end if;
  update stock.joins set into_id = p_kept where into_id = p_extra;
  insert into stock.joins (item_id, into_id) values (p_extra, p_kept);
  -- why: the kept item is found by the extra's codes from now on; a pair the kept item already
  -- has, standing or removed by hand, stays as it is.
  insert into stock.barcodes (id, item_id, code)
  select stock.barcode_key(p_kept, b.code), p_kept, b.code
    from stock.barcodes b
   where b.item_id = p_extra and b.removed_at is null
   order by b.code
  on conflict do nothing;
  update stock.barcodes set removed_at = now() where item_id = p_extra and removed_at is null;
end
$$;

-- why: a pair declared "Не то" is kept once, the smaller key first.
create or replace function stock.not_alike(p_one uuid, p_other uuid) returns void
language sql as $$
  insert into stock.not_twins (one_id, other_id)
  select least(p_one, p_other), greatest(p_one, p_other)
   where p_one <> p_other
  on conflict do nothing
$$;

create or replace function stock.joined_into(p_item_id uuid) returns table (into_id uuid, name text, joined_at timestamptz)
language sql stable as $$
  select j.into_id, k.name, j.joined_at
    from stock.joins j join stock.items k on k.id = j.into_id
   where j.item_id = p_item_id
$$;

create or replace function stock.joined_here(p_item_id uuid) returns table (item_id uuid, name text, joined_at timestamptz)
language sql stable as $$
  select j.item_id, e.name, j.joined_at
    from stock.joins j join stock.items e on e.id = j.item_id
   where j.into_id = p_item_id
   order by j.joined_at, e.name collate "ru-RU-x-icu", e.id
$$;

-- why: one code standing on two items that are not one shelf makes them likely twins; a Chestny
-- ZNAK card stands as a barcode too, so one product card also makes a pair.
create or replace function stock.shared_codes() returns table (one_id uuid, other_id uuid, code text)
language sql stable as $$
  select distinct on (p.one_id, p.other_id) p.one_id, p.other_id, p.code
    from (select least(l.a, l.b) as one_id, greatest(l.a, l.b) as other_id, x.code
            from stock.barcodes x
            join stock.barcodes y on y.code = x.code and y.item_id <> x.item_id and y.removed_at is null
           cross join lateral (select stock.live(x.item_id) as a, stock.live(y.item_id) as b) l
           where x.removed_at is null and l.a <> l.b) p
   order by p.one_id, p.other_id, p.code
$$;

-- why: a pair is offered only as two different live items of one unit not declared "Не то".
create or replace function stock.alike(p_one uuid, p_other uuid)
returns table (one_id uuid, one_name text, other_id uuid, other_name text, unit text)
language sql stable as $$
  with l as (select stock.live(p_one) as a, stock.live(p_other) as b),
  pair as (select i.id, i.name, i.unit from stock.items i, l where i.id in (l.a, l.b))
  select f.id, f.name, s.id, s.name, f.unit
    from pair f
    join pair s on (f.name collate "ru-RU-x-icu", f.id) < (s.name collate "ru-RU-x-icu", s.id)
   cross join l
   where f.unit = s.unit
     and not exists (select 1 from stock.not_twins n where n.one_id = least(l.a, l.b) and n.other_id = greatest(l.a, l.b))
$$;

-- why: litres rewritten into pieces by a batch would rewrite every past receipt and balance of
-- the bar: a batch that changes the unit of an item that moved here (its family counts) is not
-- laid. The screens add the full stop.
create or replace function stock.network_refusal(p_rows jsonb) returns text
language sql stable as $$
  select case when count(*) > 0 then
           format('Офис сети сменил единицу у %s, а по %s в этом баре уже были движения в прежней. '
                  'Справочники сети лягут, когда единицу вернут в офисе сети; другую единицу дают новой позиции',
                  stock.named(array_agg(c.name order by c.name collate "ru-RU-x-icu", c.id)),
                  case when count(*) = 1 then 'ней' else 'ним' end)
         end
    from (select distinct i.id, i.name
            from jsonb_array_elements(case when jsonb_typeof(p_rows) = 'array' then p_rows else '[]' end) as r
            join stock.items i on i.id = (r ->> 'id')::uuid
           where r ? 'unit' and (r ->> 'unit') is distinct from i.unit
             and exists (select 1 from stock.movements m where m.item_id in (select stock.family(i.id)))) c
$$;

-- why: a new network supply is written as a sheet untouched in the bar would give it: stock not
-- kept, its cost on the given article. An item the bar already decided about stays; without an
-- article there is nothing to write.
create or replace function stock.network_supply(p_items uuid[], p_article text) returns void
language sql as $$
  insert into stock.bar_items (item_id, stocked, article)
  select i.id, false, btrim(p_article)
    from stock.items i
   where i.id = any (p_items) and i.kind = 'supply' and coalesce(btrim(p_article), '') <> ''
   order by i.id
  on conflict do nothing
$$;
