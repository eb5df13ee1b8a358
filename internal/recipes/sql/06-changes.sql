-- why: what one composition changes against the one before it, told above the sheet for the
-- compositions set ahead and in the history for every composition.

-- why: the composition before another of the same line: the one that starts last before it.
create or replace function recipes.before(p_card_id uuid) returns uuid
language sql stable as $$
  select p.id
    from recipes.cards c
    join recipes.cards p on p.line_id = c.line_id and p.starts_at < c.starts_at
   where c.id = p_card_id
   order by p.starts_at desc
   limit 1
$$;

-- why: one line removed and another written in its place, between the same remaining lines, is
-- a replacement (a barbecue sauce replaced by a cheddar sauce); where two or more lines went or
-- came at one spot, which became which cannot be said, and no pair is made.
create or replace function recipes.swaps(p_card_id uuid)
returns table (gone_item uuid, gone_name text, gone_gross numeric, gone_unit text, came_item uuid, came_name text)
language sql stable as $$
  with c as (select * from recipes.lines_of(p_card_id)),
  b as (select * from recipes.lines_of(recipes.before(p_card_id))),
  gone as (
    select b.*, (select count(*) from b b2
                  where b2.place < b.place and b2.stock_item_id in (select c.stock_item_id from c)) as gap
      from b where b.stock_item_id not in (select c.stock_item_id from c)
  ),
  came as (
    select c.*, (select count(*) from c c2
                  where c2.place < c.place and c2.stock_item_id in (select b.stock_item_id from b)) as gap
      from c where c.stock_item_id not in (select b.stock_item_id from b)
  )
  select g.stock_item_id, g.name, g.gross, g.unit, k.stock_item_id, k.name
    from gone g
    join came k on k.gap = g.gap
   where (select count(*) from gone x where x.gap = g.gap) = 1
     and (select count(*) from came x where x.gap = k.gap) = 1
$$;

-- why: one row per changed line, naming the first number that moved; a prep's changed batch
-- yield comes first. An output left empty reads as net, so it never by itself makes a change.
create or replace function recipes.changes(p_card_id uuid)
returns table (name text, unit text, field text, was numeric, becomes numeric, swap text, was_unit text)
language sql stable as $$
  with c as (select * from recipes.lines_of(p_card_id)),
  b as (select * from recipes.lines_of(recipes.before(p_card_id))),
  sw as (select * from recipes.swaps(p_card_id)),
  batches as (
    select k.batch, (select p.batch from recipes.cards p where p.id = recipes.before(p_card_id)) as was,
           (select s.unit from stock.list_items() s where s.id = k.line_id) as unit
      from recipes.cards k where k.id = p_card_id
  ),
  lines as (
    select coalesce(c.name, b.name) as name, coalesce(c.unit, b.unit) as unit,
           case when c.gross is distinct from b.gross then 'gross'
                when c.net is distinct from b.net then 'net'
                else 'output' end as field,
           c.place as cp, b.place as bp,
           c.gross as cg, c.net as cn, c.output as co, b.gross as bg, b.net as bn, b.output as bo,
           came.gone_name as came_from, came.gone_gross, came.gone_unit, gone.came_name as gone_to, b.unit as bu
      from c
      full join b on b.stock_item_id = c.stock_item_id
      left join sw came on came.came_item = c.stock_item_id
      left join sw gone on gone.gone_item = b.stock_item_id
     where (c.gross, c.net, c.output) is distinct from (b.gross, b.net, b.output)
  )
  select u.name, u.unit, u.field, u.was, u.becomes, u.swap, u.was_unit
    from (
      select 0 as k, 0 as cp, 0 as bp, null::text as name, x.unit, 'batch' as field, x.was, x.batch as becomes,
             null::text as swap, x.unit as was_unit
        from batches x
       where x.batch is distinct from x.was
      union all
      select case when l.cp is null then 2 else 1 end, l.cp, l.bp, l.name, l.unit, l.field,
             case when l.came_from is not null and l.cp is not null then l.gone_gross
                  when l.field = 'gross' then l.bg when l.field = 'net' then l.bn else l.bo end,
             case when l.field = 'gross' then l.cg when l.field = 'net' then l.cn else l.co end,
             coalesce(l.came_from, l.gone_to),
             case when l.came_from is not null then l.gone_unit else l.bu end
        from lines l) u
   order by u.k, u.cp, u.bp
$$;
