-- why: the rules every writer of the book keeps: check the arguments before anything is written;
-- insert the entry under its source key and, when the key is already in the book, write no
-- posting whatever the arguments; skip zero amounts; round to kopecks; never update or delete.

-- why: a repeated fact inserts nothing: the caller learns it by the null answer.
create or replace function ledger.entered(p_source_kind text, p_source_id uuid, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_id uuid;
begin
  insert into ledger.entries (id, occurred_at, source_kind, source_id, description)
  values (gen_random_uuid(), coalesce(p_at, now()), p_source_kind, p_source_id, p_description)
  on conflict (source_kind, source_id) do nothing
  returning id into v_id;
  return v_id;
end
$$;

-- why: a posting that rounds to zero kopecks is no posting. The book follows stock and the
-- articles of a receipt note by the document of each posting, so the writers of that following
-- keep the document on every account; without it each pass would find the same difference again.
create or replace function ledger.posted_for(
  p_entry uuid, p_account text, p_amount numeric, p_party uuid default null, p_document uuid default null)
returns void
language plpgsql as $$
begin
  if round(p_amount, 2) is distinct from 0 then
    insert into ledger.postings (id, entry_id, account, amount, party_id, document_id)
    values (gen_random_uuid(), p_entry, p_account, round(p_amount, 2), p_party, p_document);
  end if;
end
$$;

-- why: the money writers keep a document only where the book is read by document (suppliers'
-- debts and cash gaps).
create or replace function ledger.posted(
  p_entry uuid, p_account text, p_amount numeric, p_party uuid default null, p_document uuid default null)
returns void
language sql as $$
  select ledger.posted_for(p_entry, p_account, p_amount, p_party,
                           case when p_account in ('suppliers', 'cash_gaps') then p_document end)
$$;

-- why: one fact, one entry under its source key, with its legs in one insert. A repeat answers
-- the entry already there and writes nothing, whatever the amounts. A call whose amounts are
-- all zero writes nothing and leaves the key free for a later call that has amounts, unless
-- the entry is a mark the book reads by itself (a bill's sale, a refund: the stock following
-- corrects them only once they are in the book). Documents are kept as given.
create or replace function ledger.book(
  p_kind text, p_source uuid, p_at timestamptz, p_words text, p_accounts text[], p_amounts numeric[],
  p_parties uuid[] default null, p_documents uuid[] default null, p_mark boolean default false)
returns uuid
language plpgsql as $$
declare
  v_id uuid;
begin
  select e.id into v_id from ledger.entries e where e.source_kind = p_kind and e.source_id = p_source;
  if v_id is not null then
    return v_id;
  end if;
  -- why: a missing amount is no zero: it goes on to fail on the posting's not-null rule
  if not p_mark and not exists (select 1 from unnest(p_amounts) a where round(a, 2) is distinct from 0) then
    return null;
  end if;
  v_id := ledger.entered(p_kind, p_source, p_at, p_words);
  if v_id is null then
    -- why: the same key was committed meanwhile by a call that the insert waited for
    return (select e.id from ledger.entries e where e.source_kind = p_kind and e.source_id = p_source);
  end if;
  insert into ledger.postings (id, entry_id, account, amount, party_id, document_id)
  select gen_random_uuid(), v_id, l.account, round(l.amount, 2), l.party, l.document
    from unnest(p_accounts, p_amounts, coalesce(p_parties, '{}'), coalesce(p_documents, '{}'))
         with ordinality as l(account, amount, party, document, n)
   where round(l.amount, 2) is distinct from 0
   order by l.n;
  return v_id;
end
$$;

-- why: an undone fact is a counter entry under its own key: the same postings with the opposite
-- sign, the same parties and documents.
create or replace function ledger.counter(
  p_kind text, p_source uuid, p_of uuid, p_at timestamptz, p_words text)
returns uuid
language sql as $$
  select ledger.book(p_kind, p_source, p_at, p_words,
                     coalesce(array_agg(p.account order by p.id), '{}'),
                     coalesce(array_agg(-p.amount order by p.id), '{}'),
                     coalesce(array_agg(p.party_id order by p.id), '{}'),
                     coalesce(array_agg(p.document_id order by p.id), '{}'))
    from ledger.postings p
   where p.entry_id = p_of
$$;

-- why: NaN is greater than every number in PostgreSQL, so it is refused by name.
create or replace function ledger.cash_sum(p_amount numeric) returns boolean
language sql immutable as $$
  select case when p_amount is null or p_amount = 'NaN' then false
              else round(p_amount, 2) > 0 and p_amount < 1e9 end
$$;

-- why: must always be empty; an entry without postings is balanced.
create or replace view ledger.unbalanced as
  select e.id, e.description, sum(p.amount) as difference
    from ledger.entries e
    join ledger.postings p on p.entry_id = e.id
   group by e.id, e.description
  having sum(p.amount) <> 0;

-- why: entries are never edited or deleted, so their count tells a reader whether anything is new.
create or replace function ledger.entry_count() returns bigint
language sql stable as $$
  select count(*) from ledger.entries
$$;

create or replace function ledger.entry_list()
returns table (id uuid, occurred_at timestamptz, source_kind text, source_id uuid, description text, document_id uuid)
language sql stable as $$
  select e.id, e.occurred_at, e.source_kind, e.source_id, e.description,
         (select min(p.document_id::text collate "C")::uuid from ledger.postings p where p.entry_id = e.id)
    from ledger.entries e
$$;

create or replace function ledger.entries_of(p_ids uuid[])
returns table (id uuid, occurred_at timestamptz, source_kind text, source_id uuid, description text, document_id uuid)
language sql stable as $$
  select e.id, e.occurred_at, e.source_kind, e.source_id, e.description,
         (select min(p.document_id::text collate "C")::uuid from ledger.postings p where p.entry_id = e.id)
    from ledger.entries e
   where e.id = any (p_ids)
$$;

create or replace function ledger.entries_from(p_kinds text[], p_sources uuid[])
returns table (entry_id uuid)
language sql stable as $$
  select e.id from ledger.entries e where e.source_kind = any (p_kinds) and e.source_id = any (p_sources)
$$;

create or replace function ledger.legs(p_entries uuid[])
returns table (entry_id uuid, occurred_at timestamptz, source_kind text, source_id uuid, description text,
               posting_id uuid, account text, amount numeric, party_id uuid, document_id uuid)
language sql stable as $$
  select e.id, e.occurred_at, e.source_kind, e.source_id, e.description,
         p.id, p.account, p.amount, p.party_id, p.document_id
    from ledger.entries e
    join ledger.postings p on p.entry_id = e.id
   where e.id = any (p_entries)
   order by e.occurred_at, e.id, p.amount desc, p.account, p.id
$$;

create or replace function ledger.book_accounts()
returns table (code text, title text, kind text, article boolean)
language sql stable as $$
  select a.code, a.title, a.kind, exists (select 1 from ledger.articles r where r.account = a.code)
    from ledger.accounts a
   order by a.code
$$;
