-- why: what the bar owes its suppliers lies on `suppliers` by supplier (the party) and by the
-- document that moved it; a receipt note moves it by its current sum, kegs by their deposits,
-- payments lower it through the money writers under their own bases.
-- why: the note's writer and the stock following keep the note as the document of every
-- posting they write, since both compute what to write against what the book holds for it.

-- why: the book is brought to the note's current state as a difference: a note has as many
-- entries as times its sum changed. The note's lock is the stock following's lock too, so two
-- changes of one note never compute their differences from the same debt.
create or replace function ledger.record_receipt(
  p_receipt_id uuid, p_supplier_id uuid, p_amount numeric, p_at timestamptz, p_description text,
  p_articles text[] default '{}', p_spent numeric[] default '{}')
returns uuid
language plpgsql as $$
declare
  v_amount numeric := round(p_amount, 2);
  v_articles text[] := coalesce(p_articles, '{}');
  v_spent numeric[] := coalesce(p_spent, '{}');
  v_id uuid;
  m record;
  v_owed numeric := 0;
  v_spent_sum numeric := 0;
begin
  if p_receipt_id is null or p_amount is null or p_amount = 'NaN' or (v_amount <> 0 and p_supplier_id is null) then
    raise exception using errcode = '22023',
      message = format('receipt %s owing %s to supplier %s is not a debt', p_receipt_id, p_amount, p_supplier_id);
  end if;
  if cardinality(v_articles) <> cardinality(v_spent)
     or exists (select 1 from unnest(v_articles, v_spent) as s(account, amount)
                 where s.amount is null or s.amount = 'NaN'
                    or not exists (select 1 from ledger.articles r where r.account = s.account))
     or (select count(distinct a) from unnest(v_articles) a) <> cardinality(v_articles) then
    raise exception using errcode = '22023',
      message = format('receipt %s spends %s on %s, not on expense articles', p_receipt_id, v_spent, v_articles);
  end if;
  perform pg_advisory_xact_lock(hashtextextended(p_receipt_id::text, 0));

  for m in
    with held as (
      select p.account, p.party_id, -sum(p.amount) as amount
        from ledger.postings p
       where p.document_id = p_receipt_id and p.account = 'suppliers'
       group by p.account, p.party_id
      union all
      select p.account, null, sum(p.amount)
        from ledger.postings p
       where p.document_id = p_receipt_id
         and p.account in (select r.account from ledger.articles r)
       group by p.account),
    wanted as (
      select 'suppliers' as account, p_supplier_id as party_id, v_amount as amount where p_supplier_id is not null
      union all
      select s.account, null, round(s.amount, 2) from unnest(v_articles, v_spent) as s(account, amount))
    select coalesce(w.account, h.account) as account, coalesce(w.party_id, h.party_id) as party_id,
           coalesce(w.amount, 0) - coalesce(h.amount, 0) as move
      from wanted w
      full join held h on h.account = w.account and h.party_id is not distinct from w.party_id
     where coalesce(w.amount, 0) <> coalesce(h.amount, 0)
     order by 1, 2
  loop
    if v_id is null then
      v_id := ledger.entered('receipt', gen_random_uuid(), p_at,
                             coalesce(nullif(p_description, ''), 'Накладная поставщика'));
    end if;
    if m.account = 'suppliers' then
      perform ledger.posted_for(v_id, 'suppliers', -m.move, m.party_id, p_receipt_id);
      v_owed := v_owed + m.move;
    else
      perform ledger.posted_for(v_id, m.account, m.move, null, p_receipt_id);
      v_spent_sum := v_spent_sum + m.move;
    end if;
  end loop;
  if v_id is not null then
    -- why: the stock's part has no document of its own: the entry's document for the stock
    -- following is found through its other postings
    perform ledger.posted_for(v_id, 'inventory', v_owed - v_spent_sum);
  end if;
  return v_id;
end
$$;

create or replace function ledger.recorded(p_document uuid) returns numeric
language sql stable as $$
  select (-sum(p.amount))::numeric(14,2)
    from ledger.postings p
   where p.document_id = p_document and p.account = 'suppliers'
$$;

-- why: a deposit the supplier paid back in money lies on `keg_refunds` and is added back, so one
-- deposit does not lower the debt twice (once as returned kegs and once as money).
create or replace function ledger.owed(p_party uuid) returns numeric
language sql stable as $$
  select (-coalesce(sum(p.amount), 0))::numeric(14,2)
    from ledger.postings p
   where p.party_id = p_party and p.account in ('suppliers', 'keg_refunds')
$$;

create or replace function ledger.record_keg(
  p_move uuid, p_kind text, p_party uuid, p_amount numeric, p_at timestamptz, p_said text)
returns void
language plpgsql as $$
begin
  if p_kind is null or p_kind not in ('keg_deposit', 'keg_back', 'keg_lost') or p_party is null
     or p_amount is null or p_amount = 'NaN' or p_amount <= 0 then
    raise exception using errcode = 'ZB001', message = format('Запись кег не годится: %s, %s ₽', p_kind, p_amount);
  end if;
  perform ledger.book(p_kind, p_move, p_at, left(p_said, 300),
    case p_kind when 'keg_deposit' then array['keg_deposits', 'suppliers']
                when 'keg_back' then array['suppliers', 'keg_deposits']
                else array['keg_lost', 'keg_deposits'] end,
    array[p_amount, -p_amount], array[p_party, p_party], array[p_move, p_move]);
end
$$;

-- why: a move once undone cannot be written again: its key is taken by the counter entry.
create or replace function ledger.undo_keg(p_move uuid, p_said text) returns void
language plpgsql as $$
declare
  v_of record;
begin
  select e.id, e.occurred_at into v_of
    from ledger.entries e
   where e.source_id = p_move and e.source_kind in ('keg_deposit', 'keg_back', 'keg_lost')
   order by e.occurred_at, e.id
   limit 1;
  if v_of.id is null then
    return;
  end if;
  perform ledger.counter('keg_undo', p_move, v_of.id, v_of.occurred_at, left(p_said, 300));
end
$$;

create or replace function ledger.keg_money(p_party uuid)
returns table (entry_id uuid, occurred_at timestamptz, amount numeric)
language sql stable as $$
  select e.id, e.occurred_at, p.amount
    from ledger.postings p
    join ledger.entries e on e.id = p.entry_id
   where p.party_id = p_party and p.account = 'keg_refunds'
   order by e.occurred_at, e.id, p.id
$$;

-- why: an undone return cancels itself: its counter entry has the same source key.
create or replace function ledger.keg_returned(p_party uuid) returns numeric
language sql stable as $$
  select (-coalesce(sum(p.amount), 0))::numeric(14,2)
    from ledger.postings p
    join ledger.entries e on e.id = p.entry_id
   where p.party_id = p_party and p.account = 'keg_deposits'
     and e.source_id in (select b.source_id from ledger.entries b where b.source_kind = 'keg_back')
$$;
