-- why: nothing of food values is stored with a tech card: it sums what each product's stock card
-- says, by the net weight of its lines. A prep with a batch composition of its own is walked down
-- to its products, so values typed on the prep's stock card before its composition existed no
-- longer count; the walk stops at 16 levels, where a prep counts by its own stock values.

create or replace function recipes.composed(p_item uuid, p_when timestamptz default now()) returns boolean
language sql stable as $$
  select exists (select 1 from recipes.cards c
                  where c.id = recipes.card_at(p_item, p_when) and c.batch is not null
                    and exists (select 1 from recipes.components k where k.card_id = c.id))
$$;

-- why: values are per 100 g or 100 ml of what the stock counts in kilograms or litres, and per
-- piece otherwise; a figure no product has is unknown, never zero.
create or replace function recipes.eaten(p_item uuid, p_quantity numeric, p_when timestamptz default now())
returns table (protein numeric, fat numeric, carbs numeric, kcal numeric, whole boolean, allergens text[],
               marked boolean)
language sql stable as $$
  with recursive walk (item, quantity, depth, composed) as (
    select p_item, p_quantity, 0, recipes.composed(p_item, p_when)
    union all
    select k.stock_item_id, w.quantity * k.net / c.batch, w.depth + 1, recipes.composed(k.stock_item_id, p_when)
      from walk w
      join recipes.cards c on c.id = recipes.card_at(w.item, p_when)
      join recipes.components k on k.card_id = c.id
     where w.composed and w.depth < 16
  ),
  products as (
    select f.*, case when f.unit in ('кг', 'л') then w.quantity / 0.1 else w.quantity end as weight
      from walk w
      join stock.food() f on f.id = w.item
     where not w.composed or w.depth >= 16
  )
  select sum(p.protein * p.weight), sum(p.fat * p.weight), sum(p.carbs * p.weight), sum(p.kcal * p.weight),
         coalesce(bool_and(p.kcal is not null), true),
         array(select distinct a from products x, unnest(x.allergens) as a order by a),
         coalesce(bool_and(p.marked), true)
    from products p
$$;

-- why: what each line of the sheet gives on the plate, read exactly as the sheet reads it.
create or replace function recipes.plate(
  p_line_id uuid, p_items uuid[], p_gross text[], p_net text[], p_output text[],
  p_gross_was text[], p_net_was text[], p_output_was text[], p_unit_was text[] default null,
  p_when timestamptz default null)
returns table (place integer, item uuid, name text, composed boolean, protein numeric, fat numeric, carbs numeric,
               kcal numeric, whole boolean, allergens text[], marked boolean, labelled boolean)
language sql stable as $$
  select s.place, s.stock_item_id, s.name, recipes.composed(s.stock_item_id, coalesce(p_when, now())),
         e.protein, e.fat, e.carbs, e.kcal, e.whole, e.allergens, e.marked,
         coalesce((select f.labelled from stock.food() f where f.id = s.stock_item_id), false)
    from recipes.sheet(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was, p_output_was,
                       p_unit_was, p_when) s
   cross join lateral recipes.eaten(s.stock_item_id, s.net / recipes.per(s.unit), coalesce(p_when, now())) e
   where s.stock_item_id is not null and s.net > 0 and s.net <> 'NaN'
   order by s.place
$$;

-- why: the sums of the sheet per portion of a dish or per batch of a prep, and per 100 g or 100 ml
-- of its output (per piece for a prep counted in pieces), counted from the unrounded sums.
create or replace function recipes.food(
  p_line_id uuid, p_items uuid[], p_gross text[], p_net text[], p_output text[],
  p_gross_was text[], p_net_was text[], p_output_was text[], p_unit_was text[] default null,
  p_when timestamptz default null, p_batch text default null)
returns table (protein numeric, fat numeric, carbs numeric, kcal numeric, unit text,
               per_protein numeric, per_fat numeric, per_carbs numeric, per_kcal numeric)
language sql stable as $$
  with sums as (
    select sum(p.protein) as protein, sum(p.fat) as fat, sum(p.carbs) as carbs, sum(p.kcal) as kcal
      from recipes.plate(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was, p_output_was,
                         p_unit_was, p_when) p
  ),
  parts as (
    select case when l.unit is null then t.output_unit when l.unit = 'кг' then 'г' when l.unit = 'л' then 'мл'
                else 'шт' end as unit,
           case when l.unit is null then t.output / 100 when l.unit in ('кг', 'л') then t.batch * 10
                else t.batch end as n
      from recipes.sheet_total(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was, p_output_was,
                               p_unit_was, p_when, p_batch) t
      left join lateral (select s.unit from stock.list_items() s where s.id = p_line_id) l on true
  )
  select round(s.protein, 1), round(s.fat, 1), round(s.carbs, 1), round(s.kcal, 0), p.unit,
         round(s.protein / d.n, 1), round(s.fat / d.n, 1), round(s.carbs / d.n, 1), round(s.kcal / d.n, 0)
    from sums s, parts p
   cross join lateral (select case when p.n > 0 and p.n <> 'NaN' then p.n end as n) d
$$;
