-- why: screens read the stored balance instead of adding up an item's whole history; every
-- writer of movements keeps it equal to the sums of its movements in the same transaction.
-- why: ten places of worth hold every product of a six-place quantity and a four-place cost
-- without rounding.
create table stock.balances (
  item_id uuid primary key references stock.items (id),
  quantity numeric(20,6) not null default 0 check (quantity <> 'NaN'),
  worth numeric(24,10) not null default 0 check (worth <> 'NaN'),
  last_cost numeric(14,4) not null default 0 check (last_cost >= 0 and last_cost <> 'NaN'),
  last_receipt_at timestamptz,
  last_receipt_cost numeric(14,4) check (last_receipt_cost >= 0 and last_receipt_cost <> 'NaN'),
  constraint balances_receipt check (last_receipt_cost is null or last_receipt_at is not null)
);

-- why: the last cost is the cost of the latest receipt or cooked movement, latest by moment
-- and then by key.
create index movements_cost_idx on stock.movements (item_id, occurred_at desc, id desc)
  where kind in ('receipt', 'cooked');

-- why: a database that moved stock before the stored balances existed gets them from its
-- movements by the same rules.
insert into stock.balances (item_id, quantity, worth, last_cost, last_receipt_at, last_receipt_cost)
select m.item_id, sum(m.quantity), sum(m.quantity * coalesce(m.unit_cost, 0)),
       coalesce((select coalesce(c.unit_cost, 0) from stock.movements c
                  where c.item_id = m.item_id and c.kind in ('receipt', 'cooked')
                  order by c.occurred_at desc, c.id desc limit 1), 0),
       (select r.occurred_at from stock.movements r where r.item_id = m.item_id and r.kind = 'receipt'
         order by r.occurred_at desc, r.id desc limit 1),
       (select r.unit_cost from stock.movements r where r.item_id = m.item_id and r.kind = 'receipt'
         order by r.occurred_at desc, r.id desc limit 1)
  from stock.movements m
 group by m.item_id
 order by m.item_id;
