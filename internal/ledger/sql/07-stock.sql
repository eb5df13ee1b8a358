-- why: the book follows the stock. Stock rewrites its own past (a note names the price of goods
-- sold below zero, a correction revalues on its own day, a recount computes a shortage anew, a
-- document goes back to draft) while entries are never edited, so the book's `inventory` is
-- compared per stock document, side and Moscow day with what stock moved now, and every
-- difference is written as a new entry on the day it happened. A repeat finds no difference.
-- why: the first entry of a note with a supplier, of a bill's sale, of a refund and of a
-- write-off is its owner's (only the owner knows the supplier, the revenue, the reason); until
-- then the document's difference waits and `ledger.stock_gaps` shows it.
-- why: every posting the following writes carries the document, or the next pass could not
-- find what it wrote and would write the same difference again.

create or replace function ledger.stock_side(p_kind text) returns text
language sql immutable as $$
  select case
    when p_kind in ('receipt', 'receipt_fix', 'free_receipt') then 'receipt'
    when p_kind in ('order', 'sale_fix', 'gift') then 'sale'
    when p_kind in ('refund', 'return_fix') then 'returned'
    when p_kind = 'writeoff' then 'write_off'
    when p_kind = 'count_short' then 'shortage'
    when p_kind = 'count_surplus' then 'surplus'
    when p_kind = 'cook_used' then 'used'
    when p_kind = 'cook_done' then 'cooked'
  end
$$;

-- why: a bill's sale and a refund are known by their source keys; every other entry by the
-- largest document among its postings (a receipt's stock posting has none of its own).
create or replace function ledger.stock_book(p_keys uuid[])
returns table (key uuid, side text, day date, at timestamptz, worth numeric)
language sql stable as $$
  with e as (
    select e.id, e.occurred_at, ledger.stock_side(e.source_kind) as side,
           case when e.source_kind in ('order', 'refund') then e.source_id
                else (select max(p.document_id::text collate "C")::uuid from ledger.postings p where p.entry_id = e.id)
           end as key
      from ledger.entries e
     where ledger.stock_side(e.source_kind) is not null
       and (p_keys is null
            or (e.source_kind in ('order', 'refund') and e.source_id = any (p_keys))
            or e.id in (select p.entry_id from ledger.postings p where p.document_id = any (p_keys))))
  select e.key, e.side, (e.occurred_at at time zone 'Europe/Moscow')::date, max(e.occurred_at),
         coalesce(sum(p.amount), 0)
    from e
    left join ledger.postings p on p.entry_id = e.id and p.account = 'inventory'
   where e.key is not null and (p_keys is null or e.key = any (p_keys))
   group by e.key, e.side, (e.occurred_at at time zone 'Europe/Moscow')::date
$$;

-- why: a side with a difference below zero on one day and above on another stands on the wrong
-- days; its moves sum to zero, and what the days do not explain (the cost of the part sold, or
-- kopecks) is a difference of its own on the last day.
create or replace function ledger.stock_differ(p_key uuid)
returns table (side text, day date, at timestamptz, amount numeric, moved boolean)
language sql stable as $$
  with d as (
    select coalesce(s.side, b.side) as side, coalesce(s.day, b.day) as day, coalesce(s.at, b.at) as at,
           coalesce(s.worth, 0) - coalesce(b.worth, 0) as amount
      from stock.book_rows(array[p_key]) s
      full join ledger.stock_book(array[p_key]) b on b.key = s.key and b.side = s.side and b.day = s.day
     where coalesce(s.worth, 0) <> coalesce(b.worth, 0)),
  x as (
    select d.side, bool_or(d.amount < 0) and bool_or(d.amount > 0) as split, sum(d.amount) as total,
           max(d.day) as last
      from d
     group by d.side),
  r as (
    select d.side, d.day, d.at, d.amount - case when d.day = x.last then x.total else 0 end as amount, true as moved
      from d join x on x.side = d.side
     where x.split
    union all
    select d.side, d.day, d.at, x.total, false
      from d join x on x.side = d.side
     where x.split and d.day = x.last
    union all
    select d.side, d.day, d.at, d.amount, false
      from d join x on x.side = d.side
     where not x.split)
  select r.side, r.day, r.at, r.amount, r.moved
    from r
   where r.amount <> 0
   order by r.side, r.moved desc, r.day
$$;

-- why: the account the document stands on now is found by sums, not by the latest entry,
-- because all entries of a document may share one moment.
create or replace function ledger.stock_counter(p_key uuid, p_side text, p_moved boolean, p_account text, p_said text)
returns table (kind text, account text, said text, party uuid)
language plpgsql stable as $$
declare
  v_held text;
  v_latest text;
  v_words text;
  v_any boolean;
  v_net numeric;
  v_supplier uuid;
begin
  select p.account into v_held
    from ledger.postings p
    join ledger.entries e on e.id = p.entry_id
   where p.document_id = p_key and p.account <> 'inventory' and ledger.stock_side(e.source_kind) = p_side
   group by p.account
  having sum(p.amount) <> 0
   order by abs(sum(p.amount)) desc, p.account
   limit 1;
  select e.source_kind, e.description into v_latest, v_words
    from ledger.entries e
   where ledger.stock_side(e.source_kind) = p_side
     and (e.id in (select p.entry_id from ledger.postings p where p.document_id = p_key)
          or (e.source_kind in ('order', 'refund') and e.source_id = p_key))
   order by exists (select 1 from ledger.postings p
                     where p.entry_id = e.id and p.account = v_held and p.document_id = p_key) desc,
            e.occurred_at desc, e.id desc
   limit 1;
  v_any := v_latest is not null;
  v_net := coalesce((select sum(b.worth) from ledger.stock_book(array[p_key]) b where b.side = p_side), 0);
  select max(p.party_id::text collate "C")::uuid into v_supplier
    from ledger.postings p
   where p.document_id = p_key and p.account = 'suppliers';

  if p_side = 'sale' and v_any then
    return query select 'sale_fix'::text,
      case when coalesce((select sum(p.amount) from ledger.postings p
                           where p.document_id = p_key and p.account = 'on_house'), 0) > 0
           then 'on_house' else 'cogs' end,
      coalesce(p_said, 'Себестоимость проданного уточнилась'), null::uuid;
  elsif p_side = 'returned' and v_any then
    return query select 'return_fix'::text, 'cogs'::text, coalesce(p_said, 'Себестоимость возврата уточнилась'), null::uuid;
  elsif p_side = 'receipt' and p_account is not null and v_net = 0 then
    return query select 'free_receipt'::text, p_account, coalesce(p_said, 'Приход без поставщика'), null::uuid;
  elsif p_side = 'receipt' and v_latest = 'free_receipt' then
    return query select 'free_receipt'::text, 'stock_free'::text, coalesce(p_said, v_words), null::uuid;
  elsif p_side = 'receipt' and v_any and v_supplier is not null and p_moved then
    -- why: the debt moves days with the stock
    return query select 'receipt_fix'::text, 'suppliers'::text, v_words, v_supplier;
  elsif p_side = 'receipt' and v_any then
    -- why: a correction lowered the price of goods already sold, or the note named the price of
    -- goods sold below zero
    return query select 'receipt_fix'::text, 'cogs'::text, coalesce(p_said, v_words), null::uuid;
  elsif p_side = 'write_off' and coalesce(v_held, p_account) is not null then
    -- why: a write-off back in draft and posted with another reason holds zero, so the reason's
    -- account applies
    return query select 'writeoff'::text, coalesce(v_held, p_account), coalesce(p_said, v_words, 'Списание'), null::uuid;
  elsif p_side = 'shortage' then
    return query select 'count_short'::text, 'count_shortage'::text, coalesce(p_said, v_words, 'Инвентаризация'),
                        null::uuid;
  elsif p_side = 'surplus' then
    return query select 'count_surplus'::text, 'count_surplus'::text, coalesce(p_said, v_words, 'Инвентаризация'),
                        null::uuid;
  elsif p_side = 'used' then
    return query select 'cook_used'::text, 'production'::text, coalesce(p_said, v_words, 'Приготовление'), null::uuid;
  elsif p_side = 'cooked' then
    return query select 'cook_done'::text, 'production'::text, coalesce(p_said, v_words, 'Приготовление'), null::uuid;
  end if;
end
$$;

-- why: one document is never written by two at once: the lock is the receipt note writer's and
-- the write-off booking's. The destination of a side's rows is decided once per (side, moved)
-- pair before its first entry, or the first day's entry would change the answer for the next.
create or replace function ledger.follow_stock(
  p_keys uuid[] default null, p_account text default null, p_said text default null)
returns integer
language plpgsql as $$
declare
  v_key uuid;
  r record;
  v_pair text;
  v_kind text;
  v_account text;
  v_said text;
  v_party uuid;
  v_id uuid;
  v_count integer := 0;
begin
  for v_key in
    select distinct coalesce(s.key, b.key)
      from stock.book_rows(p_keys) s
      full join ledger.stock_book(p_keys) b on b.key = s.key and b.side = s.side and b.day = s.day
     where coalesce(s.worth, 0) <> coalesce(b.worth, 0)
     order by 1
  loop
    perform pg_advisory_xact_lock(hashtextextended(v_key::text, 0));
    v_pair := null;
    for r in select * from ledger.stock_differ(v_key) loop
      if v_pair is distinct from r.side || '/' || r.moved then
        v_pair := r.side || '/' || r.moved;
        v_kind := null;
        v_account := null;
        select c.kind, c.account, c.said, c.party into v_kind, v_account, v_said, v_party
          from ledger.stock_counter(v_key, r.side, r.moved, p_account, p_said) c;
      end if;
      continue when v_account is null;
      v_id := ledger.entered(v_kind, gen_random_uuid(), r.at, v_said);
      perform ledger.posted_for(v_id, 'inventory', r.amount, null, v_key);
      perform ledger.posted_for(v_id, v_account, -r.amount, v_party, v_key);
      v_count := v_count + 1;
    end loop;
  end loop;
  return v_count;
end
$$;

-- why: only the documents touched since the last pass; a movement that is gone cannot name its
-- document, and then the whole stock is followed.
create or replace function ledger.follow_moved(p_movements uuid[], p_entries uuid[]) returns integer
language plpgsql as $$
declare
  v_moves uuid[] := array(select distinct m from unnest(coalesce(p_movements, '{}')) m where m is not null);
  v_docs uuid[];
begin
  if (select count(*) from stock.moved_keys(v_moves)) < cardinality(v_moves) then
    return ledger.follow_stock();
  end if;
  v_docs := array(
    select k.key from stock.moved_keys(v_moves) k where k.key is not null
    union
    select e.source_id from ledger.entries e where e.id = any (p_entries) and e.source_kind in ('order', 'refund')
    union
    select p.document_id from ledger.postings p where p.entry_id = any (p_entries) and p.document_id is not null);
  if cardinality(v_docs) = 0 then
    return 0;
  end if;
  return ledger.follow_stock(v_docs);
end
$$;

create or replace function ledger.stock_gaps(p_to date default null)
returns table (key uuid, side text, day date, book numeric, stock numeric)
language sql stable as $$
  select coalesce(s.key, b.key), coalesce(s.side, b.side), coalesce(s.day, b.day), coalesce(b.worth, 0),
         coalesce(s.worth, 0)
    from stock.book_rows(null) s
    full join ledger.stock_book(null) b on b.key = s.key and b.side = s.side and b.day = s.day
   where coalesce(s.worth, 0) <> coalesce(b.worth, 0)
     and (p_to is null or coalesce(s.day, b.day) <= p_to)
   order by 3, 2, 1
$$;

-- why: also true for a document whose entries were all taken back: it reached the book once.
create or replace function ledger.in_stock_book(p_key uuid) returns boolean
language sql stable as $$
  select exists (
    select 1
      from ledger.entries e
      join ledger.postings i on i.entry_id = e.id and i.account = 'inventory'
     where ledger.stock_side(e.source_kind) is not null
       and ((e.source_kind in ('order', 'refund') and e.source_id = p_key)
            or exists (select 1 from ledger.postings p where p.entry_id = e.id and p.document_id = p_key)))
$$;
