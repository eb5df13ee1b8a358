-- why: the price of a variant on a position is a surcharge the office confirmed for that pair:
-- counted from the rate and the replaced quantity, rounded up to the step own prices are written
-- in. A confirmed figure never moves by itself: a changed card or rate marks the pair stale, and
-- it sells at the confirmed number until the office confirms again.

create or replace function extras.variant_at(p_variant uuid, p_product uuid)
returns table (quantity numeric, surcharge numeric, counted numeric, stale boolean, needs boolean, price_id uuid,
               cost numeric, gain numeric, percent numeric, loss boolean, food_cost numeric, over boolean)
language sql stable as $$
  with v as (select x.*, extras.replaced_in(x.id, p_product) as item from extras.variants x where x.id = p_variant),
  card as materialized (select * from menu.card_lines(p_product, now())),
  figures as (
    select v.id, v.rate, v.rate_set_at,
           (select sum(k.quantity) from card k where k.stock_item_id = v.item) as quantity,
           coalesce((select sum(recipes.cost_of(case when k.stock_item_id = v.item then v.to_stock_item_id
                                                     else k.stock_item_id end, k.quantity))
                       from card k
                      where k.stock_item_id is distinct from v.item or v.to_stock_item_id is not null), 0) as cost
      from v
     where v.item is not null and menu.kind_of(p_product) = 'own'
  ),
  counted as (
    select f.*, vp.id as price_id, vp.surcharge, vp.quantity as confirmed_quantity, vp.confirmed_at,
           pricing.round_up('own', f.rate * f.quantity) as counted
      from figures f
      left join extras.variant_prices vp on vp.variant_id = f.id and vp.product_id = p_product
  )
  select c.quantity, c.surcharge, c.counted,
         c.price_id is not null and (c.confirmed_quantity <> c.quantity or c.rate_set_at > c.confirmed_at),
         c.price_id is null or c.confirmed_quantity <> c.quantity or c.rate_set_at > c.confirmed_at,
         c.price_id, m.cost, m.gain, m.percent, coalesce(m.gain < 0, false), m.food_cost,
         coalesce(m.food_cost > pricing.limit_of('own'), false)
    from counted c
    cross join lateral extras.markup(menu.price_of(p_product) + coalesce(c.surcharge, c.counted), c.cost) m
$$;

create or replace function extras.variant_reach(p_variant uuid)
returns table (product_id uuid, name text, from_group_id uuid, from_path text, detached boolean, quantity numeric,
               surcharge numeric, counted numeric, stale boolean, todo boolean, price_id uuid, cost numeric,
               gain numeric, percent numeric, loss boolean, food_cost numeric, over boolean)
language sql stable as $$
  select p.product_id, p.name, p.from_group_id, p.from_path, p.detached, a.quantity, a.surcharge, a.counted, a.stale,
         not p.detached and a.needs, a.price_id, a.cost, a.gain, a.percent, a.loss, a.food_cost, a.over
    from extras.places_of(null, p_variant) p
    cross join lateral extras.variant_at(p_variant, p.product_id) a
   order by p.ord nulls last, p.sort_order, p.name collate "ru-RU-x-icu", p.product_id
$$;

-- why: by hand a surcharge is set on one position only (one figure on different cards would be
-- wrong); all at once means the to-do list, and a confirmed fresh figure, often typed over the
-- rate, is somebody's decision and is never overwritten in bulk. The surcharge acts at once.
create or replace function extras.set_surcharge(p_variant uuid, p_product uuid, p_surcharge numeric,
                                                p_by text default null)
returns void
language plpgsql as $$
declare
  r record;
  v_amount numeric;
  v_id uuid;
  v_done integer := 0;
begin
  if not exists (select 1 from extras.variants v where v.id = p_variant) then
    raise exception using errcode = 'ZB001', message = 'Вариант не найден.';
  end if;
  if p_surcharge is not null and p_product is null then
    raise exception using errcode = 'ZB001',
      message = 'Руками доплату правят на одной позиции: по всем сразу её считают по ставке.';
  end if;
  if p_surcharge is not null and (p_surcharge < 0 or p_surcharge > 1000000 or p_surcharge = 'NaN') then
    raise exception using errcode = 'ZB001', message = 'Доплата — это число от нуля до миллиона.';
  end if;
  for r in
    select x.product_id, x.quantity, x.counted
      from extras.variant_reach(p_variant) x
     where (p_product is null and x.todo) or (x.product_id = p_product and not x.detached)
  loop
    v_amount := coalesce(p_surcharge, r.counted);
    insert into extras.variant_prices (variant_id, product_id, surcharge, quantity, confirmed_at)
    values (p_variant, r.product_id, v_amount, r.quantity, now())
    on conflict (variant_id, product_id) do update
      set surcharge = excluded.surcharge, quantity = excluded.quantity, confirmed_at = excluded.confirmed_at
    returning id into v_id;
    perform pricing.set_price(v_id, v_amount, now(), p_by);
    v_done := v_done + 1;
  end loop;
  if p_product is not null and v_done = 0 then
    raise exception using errcode = 'ZB001', message = format(
      'Вариант на позиции «%s» не предлагают: он либо сюда не прицеплен, либо в её карточке нет того, что он заменяет.',
      coalesce(menu.name_of(p_product), 'без имени'));
  end if;
end
$$;
