-- why: cash that did not match: a shortage is the debt of whoever closed the shift, for that
-- shift, until it is paid into the safe or forgiven; a shift closed past the door has nobody to
-- owe, and its shortage is at once the bar's expense; a surplus is other income. The debt lies
-- on `cash_gaps` with the person as party and the shift (or the safe recount) as document, and
-- is never held back from pay.

create or replace function ledger.record_shift_gap(
  p_shift_id uuid, p_person uuid, p_short numeric, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_short numeric := round(p_short, 2);
begin
  if p_shift_id is null or ledger.huge(p_short, 1e9) then
    raise exception using errcode = '22023', message = format('shift %s short of %s is not a gap', p_shift_id, p_short);
  end if;
  return ledger.book_gap('shift_close', p_shift_id, p_at, p_description, 'cash', v_short, p_person, p_shift_id);
end
$$;

create or replace function ledger.gap_of(p_shift_id uuid) returns numeric
language sql stable as $$
  select coalesce(sum(p.amount), 0)::numeric(14,2)
    from ledger.postings p
   where p.account = 'cash_gaps' and p.document_id = p_shift_id
$$;

create or replace function ledger.close_surplus(p_shift_id uuid) returns numeric
language sql stable as $$
  select (-coalesce(sum(p.amount), 0))::numeric(14,2)
    from ledger.entries e
    join ledger.postings p on p.entry_id = e.id
   where e.source_kind = 'shift_close' and e.source_id = p_shift_id and p.account = 'other_income'
$$;

create or replace function ledger.close_lost(p_shift_id uuid) returns numeric
language sql stable as $$
  select coalesce(sum(p.amount), 0)::numeric(14,2)
    from ledger.entries e
    join ledger.postings p on p.entry_id = e.id
   where e.source_kind = 'shift_close' and e.source_id = p_shift_id and p.account = 'cash_shortage'
$$;

-- why: a shortage in the envelope first takes back the surplus the closing counted (it is not
-- in the envelope); a surplus in the envelope first meets the closing's shortage, lowering the
-- debt of whoever closed or, past the door, the expense.
create or replace function ledger.intake_split(p_shift_id uuid, p_person uuid, p_short numeric)
returns table (debt numeric, found numeric, income numeric, back numeric, lost numeric)
language sql stable as $$
  with d as (
    select greatest(round(p_short, 2), 0) as short, greatest(-round(p_short, 2), 0) as extra),
  s as (
    select d.short, d.extra,
           least(d.short, ledger.close_surplus(p_shift_id)) as back,
           least(d.extra, greatest(ledger.gap_of(p_shift_id), 0) + ledger.close_lost(p_shift_id)) as found
      from d)
  select case when p_person is not null then s.short - s.back else 0 end,
         s.found,
         s.extra - s.found,
         s.back,
         case when p_person is null then s.short - s.back else 0 end
    from s
$$;

-- why: the key is the intake: counting zero writes no cash order, but the intake exists.
create or replace function ledger.record_intake(
  p_intake_id uuid, p_shift_id uuid, p_person uuid, p_expected numeric, p_counted numeric, p_at timestamptz,
  p_description text)
returns uuid
language plpgsql as $$
declare
  v_expected numeric := round(p_expected, 2);
  v_counted numeric := round(p_counted, 2);
  v record;
begin
  if not ledger.cash_sum(p_expected) or p_shift_id is null or ledger.huge(p_counted, 1e9) or p_counted < 0 then
    raise exception using errcode = '22023',
      message = format('intake %s of %s expected %s is not an intake', p_intake_id, p_shift_id, p_expected);
  end if;
  select * into v from ledger.intake_split(p_shift_id, p_person, v_expected - v_counted);
  return ledger.book('intake', p_intake_id, p_at, p_description,
    array['safe', 'cash', 'other_income', case when p_person is null then 'cash_shortage' else 'cash_gaps' end],
    array[v_counted, -v_expected, v.back - v.income, v.debt + v.lost - v.found],
    array[null, null, p_person, p_person]::uuid[],
    array[null, null, null, case when p_person is not null then p_shift_id end]::uuid[]);
end
$$;

create or replace function ledger.intake_said(p_intake_id uuid)
returns table (debt numeric, found numeric, income numeric, back numeric, lost numeric)
language sql stable as $$
  select coalesce(sum(p.amount) filter (where p.account = 'cash_gaps' and p.amount > 0), 0),
         -coalesce(sum(p.amount) filter (where p.account in ('cash_gaps', 'cash_shortage') and p.amount < 0), 0),
         -coalesce(sum(p.amount) filter (where p.account = 'other_income' and p.amount < 0), 0),
         coalesce(sum(p.amount) filter (where p.account = 'other_income' and p.amount > 0), 0),
         coalesce(sum(p.amount) filter (where p.account = 'cash_shortage' and p.amount > 0), 0)
    from ledger.entries e
    join ledger.postings p on p.entry_id = e.id
   where e.source_kind = 'intake' and e.source_id = p_intake_id
$$;

create or replace function ledger.gaps()
returns table (shift_id uuid, person_id uuid, amount numeric)
language sql stable as $$
  select p.document_id, p.party_id, sum(p.amount)
    from ledger.postings p
   where p.account = 'cash_gaps'
   group by p.document_id, p.party_id
  having sum(p.amount) <> 0
   order by p.document_id, p.party_id
$$;

-- why: no more than is owed can be taken off; a repeat answers its entry without asking again,
-- since the debt it paid is no longer there to be asked about.
create or replace function ledger.record_gap_closed(
  p_key uuid, p_shift_id uuid, p_person uuid, p_amount numeric, p_to text, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_kind text := case p_to when 'safe' then 'safe_order' when 'cash_shortage' then 'gap_forgiven' end;
  v_id uuid;
begin
  if v_kind is null or p_person is null then
    raise exception using errcode = '22023', message = format('gap of shift %s cannot go to %s', p_shift_id, p_to);
  end if;
  select e.id into v_id from ledger.entries e where e.source_kind = v_kind and e.source_id = p_key;
  if v_id is not null then
    return v_id;
  end if;
  if not ledger.cash_sum(p_amount) or round(p_amount, 2) > ledger.gap_of(p_shift_id) then
    raise exception using errcode = '22023',
      message = format('shift %s does not owe %s on %s', p_shift_id, p_amount, p_to);
  end if;
  return ledger.book(v_kind, p_key, p_at, p_description,
    array[p_to, 'cash_gaps'], array[p_amount, -p_amount], array[null, p_person]::uuid[],
    array[null, p_shift_id]::uuid[]);
end
$$;
