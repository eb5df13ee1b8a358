-- why: the stock does not know which cans remain, since the till does not read their codes: it
-- assumes the oldest leave first, the way beer is put into the fridge. Joined items are one
-- shelf, and what came to an extra before the join lies on the kept one; every row is told of
-- the item asked.
-- why: a supplier's shortage that a write-off took off the shelf (the caller knows how much of
-- which note, the stock does not) comes off that note's income; the rest of the write-off leaves
-- in order like any issue.
create or replace function stock.still_lying(
  p_items uuid[], p_writeoffs uuid[] default '{}', p_receipts uuid[] default '{}',
  p_quantities numeric[] default '{}', p_writeoff_items uuid[] default '{}')
returns table (item_id uuid, unit text, receipt_id uuid, came numeric(20,6), lying numeric(20,6))
language sql stable as $$
  with asked as (
    select distinct i.id, i.unit from stock.items i where i.id = any (p_items)),
  family as (
    select a.id as asked, f.member from asked a, stock.family(a.id) as f(member)),
  moves as (
    select f.asked, m.id, m.kind, m.quantity, m.receipt_id, m.occurred_at
      from family f join stock.movements m on m.item_id = f.member
     where m.kind <> 'joined'),
  shelf as (
    select a.id as asked, coalesce(sum(m.quantity), 0) as quantity
      from asked a left join moves m on m.asked = a.id
     group by a.id),
  losses as (
    select f.asked, l.receipt, -least(t.quantity, l.quantity) as quantity, t.at
      from unnest(p_writeoffs, p_receipts, p_quantities, p_writeoff_items) as l(writeoff, receipt, quantity, item)
      join family f on f.member = l.item
     cross join lateral (select -sum(m.quantity) as quantity, min(m.occurred_at) as at
                           from stock.movements m
                          where m.writeoff_id = l.writeoff and m.item_id = l.item) t
     where l.quantity > 0 and l.receipt is not null and t.quantity is not null),
  incomes as (
    select m.asked, m.receipt_id as note, m.receipt_id as key, m.quantity, m.occurred_at as at
      from moves m where m.receipt_id is not null
    union all
    select m.asked, null, m.id, m.quantity, m.occurred_at
      from moves m where m.kind in ('surplus', 'cooked') and m.quantity > 0
    union all
    select l.asked, l.receipt, l.receipt, l.quantity, l.at from losses l),
  summed as (
    select i.asked, i.note, i.key, sum(i.quantity) as came, min(i.at) as at
      from incomes i
     group by i.asked, i.note, i.key
    having sum(i.quantity) > 0),
  ranked as (
    select s.*, coalesce(sum(s.came) over (partition by s.asked order by s.at desc, s.key desc
                                           rows between unbounded preceding and 1 preceding), 0) as newer
      from summed s)
  select r.asked, a.unit, r.note, r.came::numeric(20,6),
         greatest(least(r.came, b.quantity - r.newer), 0)::numeric(20,6)
    from ranked r
    join asked a on a.id = r.asked
    join shelf b on b.asked = r.asked
   order by r.asked, r.at, r.key
$$;

-- why: equal receipt rows of one note are interchangeable; a stable ordinal among them lets the
-- receipts area pair each movement with one source line exactly once, even across pages.
create or replace function stock.received_lines(p_item uuid, p_receipts uuid[])
returns table (movement_id uuid, receipt_id uuid, quantity numeric, unit_cost numeric, occurred_at timestamptz, place bigint)
language sql stable as $$
  select m.id, m.receipt_id, m.quantity, m.unit_cost, m.occurred_at,
         row_number() over (partition by m.receipt_id, m.quantity, m.unit_cost, m.occurred_at order by m.id)
    from stock.movements m
   where m.item_id = p_item and m.kind = 'receipt' and m.receipt_id = any (p_receipts)
   order by m.receipt_id, m.occurred_at, m.id
$$;

-- why: a supply the bar keeps no balance of is bought onto an expense article, not the shelf.
create or replace function stock.spent_on(p_item uuid) returns text
language sql stable as $$
  select coalesce((select b.article from stock.bar_items b where b.item_id = p_item and not b.stocked), '')
$$;

-- why: an article stays in the lists while supplies are bought onto it; an extra cannot be found
-- in the stock and is left out.
create or replace function stock.spent_items(p_article text) returns setof text
language sql stable as $$
  select i.name
    from stock.bar_items b join stock.items i on i.id = b.item_id
   where not b.stocked and b.article = p_article
     and not exists (select 1 from stock.joins j where j.item_id = i.id)
   order by i.name collate "ru-RU-x-icu", i.id
$$;
