-- why: a prep is made by the batch: its composition's products leave the stock when a batch is
-- cooked, in proportion to the batch yield, and a sale takes the prep itself off the shelf. The
-- walks through preps inside preps stop at 16 levels, so data that already holds a cycle cannot
-- make them run forever.

-- why: a prep never goes into itself, or it would be cooked out of itself; nested preps are
-- followed by their compositions in force now and set ahead, whatever the day of the sheet, so
-- a loop that would arise only on some later day is refused too.
create or replace function recipes.loop_at(p_item uuid, p_card uuid) returns integer
language sql stable as $$
  with recursive walk (start, item, depth) as (
    select k.place, k.stock_item_id, 1 from recipes.components k where k.card_id = p_card
    union
    select w.start, k.stock_item_id, w.depth + 1
      from walk w
      join recipes.cards c on c.line_id = w.item and (c.starts_at > now() or c.id = recipes.card_at(w.item, now()))
      join recipes.components k on k.card_id = c.id
     where w.item <> p_item and w.depth < 16
  )
  select min(w.start) from walk w where w.item = p_item
$$;

-- why: the prep's picker offers none of these: as a line each would make the prep go into itself.
create or replace function recipes.containing(p_item uuid) returns setof uuid
language sql stable as $$
  with recursive found (item, depth) as (
    select p_item, 0
    union
    select c.line_id, f.depth + 1
      from found f
      join recipes.components k on k.stock_item_id = f.item
      join recipes.cards c on c.id = k.card_id
     where c.batch is not null and (c.starts_at > now() or c.id = recipes.card_at(c.line_id, now()))
       and f.depth < 16
  )
  select distinct f.item from found f
$$;

-- why: a cooking dated before the prep had a batch composition names the moment it will have one.
create or replace function recipes.cooked_after(p_item uuid, p_when timestamptz) returns timestamptz
language sql stable as $$
  select min(c.starts_at) from recipes.cards c
   where c.line_id = p_item and c.starts_at > p_when and c.batch is not null
     and exists (select 1 from recipes.components k where k.card_id = c.id)
$$;

-- why: only a prep whose composition in force has a batch and lines can be cooked; a cooking
-- line without a quantity stands for one whole batch.
create or replace function recipes.cooked_items(p_when timestamptz default now())
returns table (stock_item_id uuid, batch numeric)
language sql stable as $$
  select n.line_id, n.batch
    from (select distinct on (c.line_id) c.id, c.line_id, c.batch
            from recipes.cards c
           where c.starts_at <= coalesce(p_when, now())
           order by c.line_id, c.starts_at desc) n
   where n.batch is not null and exists (select 1 from recipes.components k where k.card_id = n.id)
$$;

-- why: what leaves the stock when a quantity of the prep is cooked, unrounded (the stock rounds
-- when it moves it); a prep standing as a line is taken off the shelf itself, not walked into.
create or replace function recipes.takes(p_item uuid, p_quantity numeric, p_when timestamptz default now())
returns table (stock_item_id uuid, quantity numeric, place integer)
language sql stable as $$
  select k.stock_item_id, p_quantity * k.quantity / c.batch, k.place
    from recipes.cards c
    join recipes.components k on k.card_id = c.id
   where c.id = recipes.card_at(p_item, p_when) and c.batch is not null
   order by k.place
$$;

-- why: what a portion of each dish holding the prep will cost from the next batch on, with the
-- prep priced by the saved composition and by the typed one; what already lies on the shelf
-- keeps its own price, and preps holding this prep change only with their own next batch.
create or replace function recipes.along(p_item uuid, p_saved numeric, p_typed numeric, p_when timestamptz default now())
returns table (line_id uuid, cost numeric, becomes numeric)
language sql stable as $$
  select d.line_id,
         round(d.now + d.share * (p_saved - d.shelf), 2),
         round(d.now + d.share * (p_typed - d.shelf), 2)
    from (select c.line_id, k.quantity as share, recipes.cost_of(p_item, 1) as shelf,
                 coalesce((select sum(recipes.cost_of(x.stock_item_id, x.quantity))
                             from recipes.components_of(c.line_id, p_when) x), 0) as now
            from recipes.cards c
            join recipes.components k on k.card_id = c.id and k.stock_item_id = p_item
           where c.batch is null and c.id = recipes.card_at(c.line_id, p_when)) d
   where p_typed is not null
$$;

-- why: a batch yield typed in grams where kilograms are meant is a thousand times too large; a
-- litre counts as a kilogram here (cream, syrup and oil weigh 0,9 to 1,3 kg a litre), and a
-- prep in litres made of no liquid the stock keeps (tea on water) may be a hundred times its
-- sheet. Pieces without a weight convert into nothing, so then nothing is compared.
create or replace function recipes.overweight(p_card uuid) returns text
language sql stable as $$
  with c as (
    select c.id, c.batch, s.unit
      from recipes.cards c
      join stock.list_items() s on s.id = c.line_id
     where c.id = p_card and s.unit in ('кг', 'л')
  ),
  l as (
    select k.quantity, k.output, s.unit
      from recipes.components k
      left join stock.list_items() s on s.id = k.stock_item_id
     where k.card_id = p_card
  ),
  w as (
    select coalesce(sum(case when l.unit in ('кг', 'л') then l.quantity else l.output end), 0) as weight,
           bool_and(l.unit in ('кг', 'л') or (l.unit = 'шт' and l.output is not null)) as measurable,
           bool_or(l.unit = 'л') as liquid
      from l
  )
  select format('Выход партии %s %s, а в листе %s %s. Выход партии пишут в %s.',
                platform.number(c.batch), c.unit, platform.number(w.weight), c.unit,
                case c.unit when 'кг' then 'килограммах' else 'литрах' end)
    from c, w
   where coalesce(w.measurable, false) and w.weight > 0
     and c.batch >= w.weight * case when c.unit = 'л' and not coalesce(w.liquid, false) then 1000 else 100 end
$$;

-- why: the prep's current batch: the latest started composition that has one, so that a
-- composition saved empty does not take the prep's batch away.
create or replace function recipes.batch_card(p_item_id uuid) returns uuid
language sql stable as $$
  select c.id from recipes.cards c
   where c.line_id = p_item_id and c.starts_at <= now() and c.batch is not null
   order by c.starts_at desc
   limit 1
$$;

-- why: a prep's sheet is laid like a dish's with its batch yield, and then: a change of both the
-- yield and the products from a moment while a later composition holds changes of its own would
-- silently mix two proportions; a composition set ahead must not end up with products and no
-- divisor; a prep never goes into itself; and a yield typed in grams is refused.
-- why: prep saves go one after the other across all preps, so two windows putting the sauce into
-- the mince and the mince into the sauce cannot both pass the loop check.
create or replace function recipes.save_prep(
  p_item_id uuid, p_stamp text, p_items uuid[], p_gross text[], p_net text[], p_output text[],
  p_gross_was text[], p_net_was text[], p_output_was text[], p_unit_was text[], p_day text, p_against text,
  p_batch text, p_by text default null, p_restored text default null)
returns boolean
language plpgsql as $$
declare
  v_at timestamptz;
  v_was_batch numeric;
  v_was_lines recipes.components[];
  v_own timestamptz;
  v_conflict timestamptz;
  v_already boolean;
  v_card uuid;
  v_place integer;
  v_item uuid;
  v_words text;
begin
  perform stock.prep_door(p_item_id);
  perform pg_advisory_xact_lock(hashtext('recipes.save_prep'));
  v_at := recipes.start_of(p_day);

  select c.batch, array(select k from recipes.components k where k.card_id = c.id)
    into v_was_batch, v_was_lines
    from recipes.cards c where c.id = recipes.card_at(p_item_id, v_at);
  select min(c.starts_at) into v_own
    from recipes.cards c
   where c.line_id = p_item_id and c.starts_at > v_at
     and (exists (select 1 from recipes.changes(c.id))
          or exists (select 1 from recipes.component_edits e where e.card_id = c.id));

  v_already := recipes.save_card(p_item_id, p_stamp, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was,
                                 p_output_was, p_unit_was, p_day, p_against, coalesce(p_batch, ''), p_by, p_restored);

  v_card := recipes.card_at(p_item_id, v_at);
  if (select c.batch from recipes.cards c where c.id = v_card) is distinct from v_was_batch
     and exists (select 1
                   from (select k.* from recipes.components k where k.card_id = v_card) n
                   full join unnest(v_was_lines) o on o.stock_item_id = n.stock_item_id
                  where n.id is null or o.id is null
                     or (n.quantity, n.net, n.output) is distinct from (o.quantity, o.net, o.output)) then
    v_conflict := v_own;
  end if;
  select least(v_conflict, min(c.starts_at)) into v_conflict
    from recipes.cards c
   where c.line_id = p_item_id and c.starts_at > v_at and c.batch is null
     and exists (select 1 from recipes.components k where k.card_id = c.id);
  if v_conflict is not null then
    raise exception using errcode = 'ZB001',
      message = format('С %s назначен состав со своим выходом партии. Отмените тот состав или сохраните с %s.',
                       to_char(v_conflict at time zone 'Europe/Moscow', 'DD.MM'),
                       to_char(v_conflict at time zone 'Europe/Moscow', 'DD.MM'));
  end if;

  v_place := recipes.loop_at(p_item_id, v_card);
  if v_place is not null then
    select k.stock_item_id into v_item from recipes.components k where k.card_id = v_card and k.place = v_place;
    if v_item = p_item_id then
      v_words := 'Заготовка не входит сама в себя.';
    else
      v_words := format('В «%s» входит «%s»: заготовка не входит сама в себя.',
                        (select s.name from stock.list_items() s where s.id = v_item),
                        (select s.name from stock.list_items() s where s.id = p_item_id));
    end if;
    raise exception using errcode = 'ZB001', message = v_words, detail = format('line_%s_item', v_place);
  end if;

  v_words := recipes.overweight(v_card);
  if v_words is not null then
    raise exception using errcode = 'ZB001', message = v_words, detail = 'batch';
  end if;
  return v_already;
end
$$;

create or replace function recipes.cancel_prep(p_item_id uuid, p_card_id uuid, p_print text) returns text
language plpgsql as $$
begin
  perform stock.prep_door(p_item_id);
  perform pg_advisory_xact_lock(hashtext('recipes.save_prep'));
  return recipes.cancel(p_item_id, p_card_id, p_print);
end
$$;

-- why: the bar's initial data write a prep from now without a sheet: each product's quantity per
-- batch in its stock unit, net taken as gross and output left unwritten; every rule of the
-- sheet's save applies.
create or replace function recipes.set_prep(p_item_id uuid, p_batch numeric, p_items uuid[], p_quantities numeric[])
returns void
language plpgsql as $$
declare
  v_gross text[];
  v_blank text[];
begin
  v_gross := array(select (u.q * recipes.per(s.unit))::text
                     from unnest(p_items, p_quantities) with ordinality as u(item, q, n)
                     left join stock.list_items() s on s.id = u.item
                    order by u.n);
  v_blank := array_fill(''::text, array[coalesce(cardinality(p_items), 0)]);
  perform recipes.save_prep(p_item_id, recipes.stamp(p_item_id), coalesce(p_items, '{}'), v_gross, v_blank, v_blank,
                            v_blank, v_blank, v_blank, null, null, null, p_batch::text, null, null);
end
$$;
