-- why: a typed sheet travels as parallel arrays, one element per line, its position being the
-- line's place: the items, the typed gross, net and output in small units, what those fields held
-- when the sheet was drawn (so that the sheet knows which one the person touched) and the unit
-- the line was drawn in. Null arrays read the saved composition itself; an empty array is a
-- sheet whose lines were all removed.

-- why: what stands in each line after a press and what it costs, beside the saved composition
-- in force at the moment. Net follows gross and output follows net in proportion until the person
-- types them; numbers typed in a unit the item is no longer counted in are wiped, since twenty
-- grams must not become twenty pieces.
create or replace function recipes.sheet(
  p_line_id uuid, p_items uuid[], p_gross text[], p_net text[], p_output text[],
  p_gross_was text[], p_net_was text[], p_output_was text[], p_unit_was text[] default null,
  p_when timestamptz default null)
returns table (place integer, stock_item_id uuid, name text, unit text, gross numeric, net numeric, output numeric,
               cost numeric, whole numeric, saved boolean, saved_gross numeric, saved_net numeric,
               saved_output numeric, typed_in text)
language sql stable as $$
  with s as (
    select l.* from recipes.lines_of(recipes.card_at(p_line_id, coalesce(p_when, now()))) l
  ),
  read as (
    select u.i::integer as place, u.item, st.name, st.unit,
           coalesce(p_unit_was[u.i], '') = '' or u.item is null or p_unit_was[u.i] is not distinct from st.unit as counts,
           nullif(p_unit_was[u.i], '') as unit_was,
           recipes.typed(p_gross[u.i], recipes.places(st.unit)) as g,
           recipes.typed(p_net[u.i], recipes.places(st.unit)) as n,
           recipes.typed(p_output[u.i], 3) as o,
           recipes.typed(p_gross_was[u.i], recipes.places(st.unit)) as gw,
           recipes.typed(p_net_was[u.i], recipes.places(st.unit)) as nw,
           recipes.typed(p_output_was[u.i], 3) as ow
      from unnest(p_items) with ordinality as u(item, i)
      left join stock.list_items() st on st.id = u.item
  ),
  wiped as (
    select r.place, r.item, r.name, r.unit, r.gw, r.nw, r.ow,
           case when r.counts then r.g end as g, case when r.counts then r.n end as n,
           case when r.counts then r.o end as o, case when not r.counts then r.unit_was end as typed_in
      from read r
  ),
  netted as (
    select w.*,
           coalesce(case
             when w.n is distinct from w.nw or not recipes.moved(w.gw, w.g) then w.n
             when w.nw = w.gw then w.g
             else least(recipes.scaled(w.nw * w.g / w.gw, case when w.unit = 'шт' then 3 else 1 end,
                                       recipes.places(w.unit)), w.g)
           end, w.g) as net1
      from wiped w
  ),
  typed as (
    select t.place, t.item, t.name, t.unit, t.g as gross, t.net1 as net,
           coalesce(case
             when t.o is distinct from t.ow or not recipes.moved(t.nw, t.net1) then t.o
             when t.ow = t.nw and t.unit is distinct from 'шт' then t.net1
             else recipes.scaled(t.ow * t.net1 / t.nw, 1, 3)
           end, case when t.unit is distinct from 'шт' then t.net1 end) as output,
           t.typed_in
      from netted t
     where p_items is not null
    union all
    select (row_number() over (order by s.place))::integer, s.stock_item_id, s.name, s.unit, s.gross, s.net, s.output, null
      from s
     where p_items is null
  )
  select t.place, t.item, t.name, t.unit, t.gross, t.net, t.output,
         round(c.whole, 2), c.whole,
         s.stock_item_id is not null, s.gross, s.net, s.output, t.typed_in
    from typed t
    cross join lateral (
      select case when t.item is not null and t.gross > 0 and t.gross <> 'NaN'
                  then recipes.cost_of(t.item, t.gross / recipes.per(t.unit)) end as whole) c
    left join s on s.stock_item_id = t.item
   order by t.place
$$;

-- why: the totals under the columns for the sheet in hand and for the saved composition. A cost
-- is summed unrounded and rounded once, as the menu sums a dish; an output is only a sum while
-- every line has one (a bun without grams is not zero grams); a prep's unit cost is its batch
-- cost over its yield, from which the dishes that contain it are priced.
create or replace function recipes.sheet_total(
  p_line_id uuid, p_items uuid[], p_gross text[], p_net text[], p_output text[],
  p_gross_was text[], p_net_was text[], p_output_was text[], p_unit_was text[] default null,
  p_when timestamptz default null, p_batch text default null)
returns table (cost numeric, output numeric, output_unit text, saved_cost numeric, saved_output numeric,
               saved_output_unit text, changed boolean, batch numeric, saved_batch numeric, per_unit numeric,
               saved_per_unit numeric, exact numeric, saved_exact numeric)
language sql stable as $$
  with sides as (
    select true as hand, h.* from recipes.sheet(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was,
                                                 p_output_was, p_unit_was, p_when) h
    union all
    select false, v.* from recipes.sheet(p_line_id, null, null, null, null, null, null, null, null, p_when) v
  ),
  sums as (
    select x.hand,
           coalesce(sum(s.whole), 0) as whole,
           case when count(s.place) > 0 and bool_and(s.output is not null and s.output >= 0 and s.output <> 'NaN')
                then sum(s.output) end as output,
           case when bool_and(coalesce(s.unit = 'л', false)) then 'мл' else 'г' end as output_unit
      from (values (true), (false)) x(hand)
      left join sides s on s.hand = x.hand
     group by x.hand
  ),
  batches as (
    select b.saved, coalesce(recipes.typed(p_batch, 6), b.saved) as hand
      from (select (select c.batch from recipes.cards c
                     where c.id = recipes.card_at(p_line_id, coalesce(p_when, now()))) as saved) b
  )
  select round(h.whole, 2), h.output, h.output_unit, round(v.whole, 2), v.output, v.output_unit,
         exists (select 1
                   from (select * from sides where sides.hand) x
                   full join (select * from sides where not sides.hand) y on y.place = x.place
                  where x.place is null or y.place is null
                     or x.stock_item_id is distinct from y.stock_item_id or x.gross is distinct from y.gross
                     or x.net is distinct from y.net or x.output is distinct from y.output)
           or b.hand is distinct from b.saved,
         b.hand, b.saved, round(e.hand, 2), round(e.saved, 2), e.hand, e.saved
    from sums h
    join sums v on h.hand and not v.hand
   cross join batches b
   cross join lateral (
     select case when b.hand > 0 and b.hand <> 'NaN' then h.whole / b.hand end as hand,
            case when b.saved > 0 then v.whole / b.saved end as saved) e
$$;

-- why: units in the words of a refusal: where the stock counts, and what the line was typed in.
create or replace function recipes.counted_in(p_unit text) returns text
language sql immutable as $$
  select case p_unit when 'кг' then 'килограммах' when 'л' then 'литрах' when 'шт' then 'штуках' else p_unit end
$$;

create or replace function recipes.typed_as(p_unit text) returns text
language sql immutable as $$
  select case p_unit when 'кг' then 'граммы' when 'л' then 'миллилитры' when 'шт' then 'штуки' else p_unit end
$$;

-- why: every line that stops the sheet from being saved, each with its first trouble, so the
-- page marks them all at once. Gross is always required: a sale writes it off. Net never exceeds
-- gross (cleaning never adds), while output may exceed net (groats swell).
create or replace function recipes.faults(
  p_line_id uuid, p_items uuid[], p_gross text[], p_net text[], p_output text[],
  p_gross_was text[], p_net_was text[], p_output_was text[], p_unit_was text[] default null)
returns table (place integer, field text, message text)
language sql stable as $$
  select f.place, f.field, f.message
    from (
      select s.place,
             case
               when s.name is null then 'item'
               when s.typed_in is not null or s.gross is null or s.gross = 'NaN' or s.gross <= 0 then 'gross'
               when s.net = 'NaN' or s.net <= 0 or s.net > s.gross then 'net'
               when s.output = 'NaN' or s.output < 0 then 'output'
               when exists (select 1 from unnest(p_items) with ordinality as u(item, i)
                             where u.i < s.place and u.item = s.stock_item_id) then 'item'
             end as field,
             case
               when s.name is null then format('В строке %s позиции склада нет: выберите её заново.', s.place)
               when s.typed_in is not null
                 then format('«%s» на складе считают в %s, а в строке набраны %s — впишите брутто заново.',
                             s.name, recipes.counted_in(s.unit), recipes.typed_as(s.typed_in))
               when s.gross is null then format('«%s»: впишите брутто.', s.name)
               when s.gross = 'NaN' or s.gross <= 0 then format('«%s»: брутто — число больше нуля.', s.name)
               when s.net = 'NaN' or s.net <= 0 then format('«%s»: нетто — число больше нуля.', s.name)
               when s.net > s.gross then format('«%s»: нетто больше брутто.', s.name)
               when s.output = 'NaN' or s.output < 0 then format('«%s»: выход — число, ноль или больше.', s.name)
               else format('«%s» стоит в техкарте дважды.', s.name)
             end as message
        from recipes.sheet(p_line_id, p_items, p_gross, p_net, p_output, p_gross_was, p_net_was, p_output_was,
                           p_unit_was, null) s) f
   where f.field is not null
   order by f.place
$$;
