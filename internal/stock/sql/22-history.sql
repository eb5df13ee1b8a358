-- why: both days of a period belong to it whole, in Moscow days: a movement at 23:59 on the last
-- day is in, one at 00:00 of the next day is out; an empty end is open. The database draws the
-- boundary, since it also writes the day beside each row.
create or replace function stock.in_days(p_at timestamptz, p_from date, p_to date) returns boolean
language sql immutable as $$
  select (p_from is null or p_at >= p_from::timestamp at time zone 'Europe/Moscow')
     and (p_to is null or p_at < (p_to + 1)::timestamp at time zone 'Europe/Moscow')
$$;

-- why: sold and written off are positive numbers, since a negative sale would read as a debt;
-- returns from guests stand apart from sales; `ever` tells an empty period from an item that
-- never moved.
create or replace function stock.movements_total(p_item uuid, p_from date, p_to date)
returns table (movements integer, ever integer, received numeric(20,6), sold numeric(20,6), returned numeric(20,6),
               written_off numeric(20,6), counted numeric(20,6), change numeric(20,6), cooked numeric(20,6),
               joined numeric(20,6))
language sql stable as $$
  select count(*) filter (where m.inside)::integer,
         count(*)::integer,
         coalesce(sum(m.quantity) filter (where m.inside and m.kind in ('receipt', 'undelivered')), 0),
         -coalesce(sum(m.quantity) filter (where m.inside and m.kind = 'sale'), 0),
         coalesce(sum(m.quantity) filter (where m.inside and m.kind = 'returned'), 0),
         -coalesce(sum(m.quantity) filter (where m.inside and m.kind = 'write_off'), 0),
         coalesce(sum(m.quantity) filter (where m.inside and m.kind in ('shortage', 'surplus')), 0),
         coalesce(sum(m.quantity) filter (where m.inside), 0),
         coalesce(sum(m.quantity) filter (where m.inside and m.kind in ('cooked', 'used')), 0),
         coalesce(sum(m.quantity) filter (where m.inside and m.kind = 'joined'), 0)
    from (select x.kind, x.quantity, stock.in_days(x.occurred_at, p_from, p_to) as inside
            from stock.movements x where x.item_id = p_item) m
$$;

-- why: newest first, 50 a page; a cooked batch is final only when none of its products still
-- waits for its cost; a join pair names the other item.
create or replace function stock.movement_page(p_item uuid, p_from date, p_to date, p_offset bigint)
returns table (id uuid, kind text, quantity numeric, unit_cost numeric, final boolean, occurred_at timestamptz,
               receipt_id uuid, writeoff_id uuid, stocktake_id uuid, cooking_id uuid, order_id uuid,
               other_id uuid, other text)
language sql stable as $$
  select m.id, m.kind, m.quantity, m.unit_cost,
         m.cost_is_final and (m.kind <> 'cooked' or stock.batch_final(m.id)),
         m.occurred_at, m.receipt_id, m.writeoff_id, m.stocktake_id, m.cooking_id, m.order_id, o.item_id, oi.name
    from stock.movements m
    left join stock.movements o
      on m.kind = 'joined' and o.source_kind = 'join' and o.source_id = m.source_id and o.item_id <> m.item_id
    left join stock.items oi on oi.id = o.item_id
   where m.item_id = p_item and stock.in_days(m.occurred_at, p_from, p_to)
   order by m.occurred_at desc, m.id desc
   limit 50 offset p_offset
$$;
