-- why: the owner's overview reads the book as written; every sum is made here, so the page only
-- shows numbers. A span is [from, to): an entry at the first moment belongs, one at the last not.

-- why: only what moved in the span stands; the bar of a row needs a ceiling above zero even
-- when nothing moved but a correction that sums to nothing.
create or replace function ledger.totals(p_from timestamptz, p_to timestamptz)
returns table (account text, title text, amount numeric, weight numeric, largest numeric)
language sql stable as $$
  with moved as (
    select p.account, sum(p.amount)::numeric(14,2) as amount
      from ledger.entries e
      join ledger.postings p on p.entry_id = e.id
     where e.occurred_at >= coalesce(p_from, '-infinity') and e.occurred_at < coalesce(p_to, 'infinity')
     group by p.account)
  select m.account, a.title, m.amount, abs(m.amount),
         greatest(max(abs(m.amount)) over (), 0.01)::numeric(14,2)
    from moved m
    join ledger.accounts a on a.code = m.account
   order by m.account
$$;

-- why: revenue is a credit, so what was earned is its sum with the sign turned, here and not on
-- the screen; the cost of goods treated, given away or lost is no cost of what was sold.
create or replace function ledger.earned(p_from timestamptz, p_to timestamptz)
returns table (earned numeric, cost numeric, margin numeric)
language sql stable as $$
  with sums as (
    select coalesce(-sum(p.amount) filter (where p.account = 'revenue'), 0)::numeric(14,2) as earned,
           coalesce(sum(p.amount) filter (where p.account = 'cogs'), 0)::numeric(14,2) as cost
      from ledger.entries e
      join ledger.postings p on p.entry_id = e.id
     where e.occurred_at >= coalesce(p_from, '-infinity') and e.occurred_at < coalesce(p_to, 'infinity')
       and p.account in ('revenue', 'cogs'))
  select s.earned, s.cost, (s.earned - s.cost)::numeric(14,2) from sums s
$$;

-- why: the house's expense is read bill by bill; a treat taken back stands with what is left of
-- it, nothing when all of it came back, so the owner still sees that the bill was treated.
create or replace function ledger.on_house(p_from timestamptz, p_to timestamptz)
returns table (order_id uuid, said text, amount numeric, at timestamptz)
language sql stable as $$
  with legs as (
    select p.document_id as bill, e.id as entry, e.occurred_at as at, e.description as said, p.amount
      from ledger.entries e
      join ledger.postings p on p.entry_id = e.id
     where p.account = 'on_house' and p.document_id is not null
       and e.occurred_at >= coalesce(p_from, '-infinity') and e.occurred_at < coalesce(p_to, 'infinity'))
  select l.bill,
         (array_agg(l.said order by l.at, l.entry))[1],
         sum(l.amount)::numeric(14,2),
         min(l.at)
    from legs l
   group by l.bill
   order by min(l.at), l.bill
$$;

-- why: the tax limits of the simplified regime count income by Moscow day: revenue, other
-- income and the surplus of stocktakes, lowered by refunds; the day the running total passes
-- the limit is the day the regime is lost. Before its first entry the book kept no income, so
-- a span that starts earlier says from which day it knows.
create or replace function ledger.income_over(p_from date, p_to date, p_limit numeric)
returns table (income numeric, over_on date, known_from date)
language sql stable as $$
  with days as (
    select (e.occurred_at at time zone 'Europe/Moscow')::date as day, -sum(p.amount) as income
      from ledger.entries e
      join ledger.postings p on p.entry_id = e.id
      join ledger.accounts a on a.code = p.account
     where a.kind = 'income'
       and e.occurred_at >= (p_from::timestamp at time zone 'Europe/Moscow')
       and e.occurred_at < ((p_to + 1)::timestamp at time zone 'Europe/Moscow')
     group by 1),
  running as (
    select d.day, sum(d.income) over (order by d.day) as total from days d),
  first as (
    select (min(e.occurred_at) at time zone 'Europe/Moscow')::date as day from ledger.entries e)
  select coalesce((select sum(d.income) from days d), 0)::numeric(14,2),
         (select min(r.day) from running r where r.total > p_limit),
         (select f.day from first f where f.day > p_from)
$$;
