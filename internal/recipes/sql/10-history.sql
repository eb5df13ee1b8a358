-- why: every composition of a tech card stays, newest first in its history: from when to when
-- it acted, who saved it, and what a portion (or a prep's batch) costs by it at today's average
-- prices, so that compositions are compared with each other, not with past deliveries.
create or replace function recipes.history(p_line_id uuid)
returns table (id uuid, day text, at text, last text, until text, ahead boolean, current boolean, first boolean,
               saved_at text, saved_by text, lines integer, cost numeric, per_unit numeric, output numeric,
               out_unit text, batch numeric, print text, restored uuid, retouched boolean)
language sql stable as $$
  with c as (
    select c.*, lead(c.starts_at) over (order by c.starts_at) as next,
           row_number() over (order by c.starts_at) = 1 as first
      from recipes.cards c
     where c.line_id = p_line_id
  )
  select c.id, recipes.day(c.starts_at), recipes.clock(c.starts_at),
         recipes.day(c.next - interval '1 microsecond'), recipes.clock(c.next),
         c.starts_at > now(), c.id is not distinct from recipes.card_at(p_line_id, now()), c.first,
         to_char(c.saved_at at time zone 'Europe/Moscow', 'DD.MM.YYYY "в" HH24:MI'), c.saved_by,
         s.lines::integer, round(s.whole, 2),
         case when c.batch > 0 then round(s.whole / c.batch, 2) end,
         o.output, o.out_unit, c.batch, recipes.print(c.id), c.restored_from,
         c.restored_from is not null and (
           c.batch is distinct from (select r.batch from recipes.cards r where r.id = c.restored_from)
           or array(select row(l.stock_item_id, l.gross, l.net, l.output)::text
                      from recipes.lines_of(c.id) l order by l.place)
              is distinct from
              array(select row(l.stock_item_id, l.gross, l.net, l.output)::text
                      from recipes.lines_of(c.restored_from) l order by l.place))
    from c
   cross join lateral (
     select count(*) as lines, coalesce(sum(recipes.cost_of(k.stock_item_id, k.quantity)), 0) as whole
       from recipes.components k where k.card_id = c.id) s
   cross join lateral (
     select case when count(*) > 0 and bool_and(l.output is not null) then sum(l.output) end as output,
            case when count(*) > 0 and bool_and(l.unit = 'л') then 'мл' else 'г' end as out_unit
       from recipes.lines_of(c.id) l) o
   order by c.starts_at desc
$$;

-- why: a composition as the history reads it, line by line beside the one before it: a removed
-- line stands struck through where it stood, right under the line that was above it; a replaced
-- line is told once, at the line written in its place.
create or replace function recipes.compare(p_card_id uuid)
returns table (stock_item_id uuid, name text, unit text, gross numeric, net numeric, output numeric, cost numeric,
               was_gross numeric, was_net numeric, was_output numeric, kind text, instead text, prep boolean)
language sql stable as $$
  with c as (select * from recipes.lines_of(p_card_id)),
  b as (select * from recipes.lines_of(recipes.before(p_card_id))),
  sw as (select * from recipes.swaps(p_card_id)),
  has_before as (select recipes.before(p_card_id) is not null as yes),
  joined as (
    select coalesce(c.stock_item_id, b.stock_item_id) as item, coalesce(c.name, b.name) as name,
           coalesce(c.unit, b.unit) as unit,
           case when c.place is null then b.gross else c.gross end as gross,
           case when c.place is null then b.net else c.net end as net,
           case when c.place is null then b.output else c.output end as output,
           b.gross as was_gross, b.net as was_net, b.output as was_output,
           case when c.place is null then 'off'
                when s.came_item is not null then 'swap'
                when b.place is null and (select yes from has_before) then 'on' end as kind,
           s.gone_name as instead,
           c.place as cp, b.place as bp
      from c
      full join b on b.stock_item_id = c.stock_item_id
      left join sw s on s.came_item = c.stock_item_id
     where not exists (select 1 from sw g where g.gone_item = b.stock_item_id and c.place is null)
  )
  select j.item, j.name, j.unit, j.gross, j.net, j.output,
         round(recipes.cost_of(j.item, j.gross / recipes.per(j.unit)), 2),
         j.was_gross, j.was_net, j.was_output, j.kind, j.instead,
         coalesce((select s.kind = 'prep' from stock.list_items() s where s.id = j.item), false)
    from joined j
   order by coalesce(j.cp, (select k.cp from joined k
                             where k.cp is not null and k.bp is not null and k.bp < j.bp
                             order by k.bp desc limit 1), 0),
            j.cp is null, j.bp
$$;
