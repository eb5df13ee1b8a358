-- why: money that is not a sale: the drawer, the safe and its cash orders, money against a
-- report, salary from the safe, cash between the safe and the bank, the firm's bank accounts by
-- their statements and the acquiring of card sales. Each entry has one basis (the press, the
-- order, the report, the line, the sort, the match), so a repeated press writes nothing.
-- why: a payment to a supplier carries its own basis as the document of its `suppliers`
-- posting, never the receipt note: the note's writer computes the debt by the note's
-- document, and a payment under the note's key would be undone when the note is posted again.
-- Documents are kept only on `suppliers` and `cash_gaps`.

create or replace function ledger.spent_on(p_account text) returns boolean
language sql stable as $$
  select p_account in ('suppliers', 'safe') or exists (select 1 from ledger.articles r where r.account = p_account)
$$;

create or replace function ledger.bank_target(p_account text) returns boolean
language sql stable as $$
  select p_account in ('suppliers', 'staff_pay', 'staff_pay_unnamed', 'advances', 'bank_transit', 'card_settlements',
                       'acquiring_fees', 'cash_transit', 'prepayments', 'other_income', 'keg_refunds', 'owner_money',
                       'deposits')
      or exists (select 1 from ledger.articles r where r.account = p_account)
$$;

-- why: the document of a posting is kept where the book is read by document.
create or replace function ledger.doc_on(p_account text, p_document uuid) returns uuid
language sql immutable as $$
  select case when p_account in ('suppliers', 'cash_gaps') then p_document end
$$;

-- why: a size the book cannot carry (NaN, or so large that it can only be a mistake).
create or replace function ledger.huge(p_amount numeric, p_limit numeric) returns boolean
language sql immutable as $$
  select p_amount is null or p_amount = 'NaN' or abs(p_amount) >= p_limit
$$;

-- Drawer

create or replace function ledger.record_cash_move(
  p_move_id uuid, p_kind text, p_amount numeric, p_reason text, p_at timestamptz,
  p_account text default null, p_party uuid default null)
returns uuid
language plpgsql as $$
declare
  v_account text := coalesce(p_account, 'main_cash');
  v_sign numeric := case when p_kind = 'in' then 1 else -1 end;
begin
  if p_kind is null or p_kind not in ('in', 'out') then
    raise exception using errcode = '22023', message = format('cash move kind %s is neither in nor out', p_kind);
  end if;
  if not ledger.cash_sum(p_amount) then
    raise exception using errcode = '22023', message = format('cash move amount %s is not a sum of money', p_amount);
  end if;
  if (p_kind = 'in' and v_account not in ('main_cash', 'safe'))
     or (p_kind = 'out' and v_account <> 'main_cash' and not ledger.spent_on(v_account))
     or (v_account = 'suppliers' and p_party is null) then
    raise exception using errcode = '22023',
      message = format('cash move %s cannot go %s account %s', p_move_id, p_kind, v_account);
  end if;
  return ledger.book('cash_move', p_move_id, p_at,
    case when p_kind = 'in' then 'Внесение в кассу' else 'Изъятие из кассы' end
      || case when coalesce(p_reason, '') <> '' then ': ' || p_reason else '' end,
    array['cash', v_account], array[v_sign * p_amount, -v_sign * p_amount],
    array[null, p_party]::uuid[], array[null, ledger.doc_on(v_account, p_move_id)]);
end
$$;

-- why: the drawer is not touched: the money left it with the move; only where it went changes.
create or replace function ledger.record_cash_move_fix(
  p_fix_id uuid, p_move_id uuid, p_amount numeric, p_from text, p_from_party uuid, p_to text, p_to_party uuid,
  p_reason text, p_at timestamptz)
returns uuid
language plpgsql as $$
begin
  if not ledger.cash_sum(p_amount)
     or p_from is null or p_to is null or p_from = 'safe' or p_to = 'safe'
     or not (p_from = 'main_cash' or ledger.spent_on(p_from))
     or not ledger.spent_on(p_to)
     or (p_from = 'suppliers' and p_from_party is null)
     or (p_to = 'suppliers' and p_to_party is null) then
    raise exception using errcode = '22023',
      message = format('cash move %s cannot move %s from %s to %s', p_move_id, p_amount, p_from, p_to);
  end if;
  return ledger.book('cash_move_fix', p_fix_id, p_at,
    'Статья изъятия: ' || (select a.title from ledger.accounts a where a.code = p_to)
      || case when coalesce(p_reason, '') <> '' then ': ' || p_reason else '' end,
    array[p_from, p_to], array[-p_amount, p_amount],
    array[p_from_party, p_to_party], array[ledger.doc_on(p_from, p_move_id), ledger.doc_on(p_to, p_move_id)]);
end
$$;

-- Safe

-- why: what shifts closed before the safe was started took from the drawer was never booked:
-- it leaves the drawer now, and what the safe holds beyond it lay in the main cash.
create or replace function ledger.record_safe_count(
  p_count_id uuid, p_counted numeric, p_taken numeric, p_at timestamptz)
returns uuid
language plpgsql as $$
declare
  v_counted numeric := round(p_counted, 2);
  v_taken numeric := round(p_taken, 2);
begin
  if ledger.huge(p_counted, 1e9) or p_counted < 0 or p_taken is null or p_taken = 'NaN' then
    raise exception using errcode = '22023',
      message = format('safe count %s of %s with %s taken is not a count', p_count_id, p_counted, p_taken);
  end if;
  return ledger.book('safe_count', p_count_id, p_at, 'Остаток сейфа при вводе',
    array['safe', 'cash', 'main_cash'], array[v_counted, -v_taken, v_taken - v_counted]);
end
$$;

create or replace function ledger.record_safe_out(
  p_order_id uuid, p_to text, p_amount numeric, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
begin
  if not ledger.cash_sum(p_amount) or p_to is null
     or not (p_to = 'cash_transit' or exists (select 1 from ledger.articles r where r.account = p_to)) then
    raise exception using errcode = '22023',
      message = format('safe order %s cannot spend %s on %s', p_order_id, p_amount, p_to);
  end if;
  return ledger.book('safe_order', p_order_id, p_at, p_description, array['safe', p_to], array[-p_amount, p_amount]);
end
$$;

-- why: money from the safe to a person lies on the person: against a report, or as salary.
create or replace function ledger.safe_to_person(
  p_order_id uuid, p_person uuid, p_amount numeric, p_at timestamptz, p_description text, p_account text,
  p_refusal text)
returns uuid
language plpgsql as $$
begin
  if not ledger.cash_sum(p_amount) or p_person is null then
    raise exception using errcode = '22023', message = format(p_refusal, p_order_id, p_amount, p_person);
  end if;
  return ledger.book('safe_order', p_order_id, p_at, p_description,
    array['safe', p_account], array[-p_amount, p_amount], array[null, p_person]::uuid[]);
end
$$;

create or replace function ledger.record_advance(
  p_order_id uuid, p_person uuid, p_amount numeric, p_at timestamptz, p_description text)
returns uuid
language sql as $$
  select ledger.safe_to_person(p_order_id, p_person, p_amount, p_at, p_description, 'advances',
                               'safe order %s cannot give %s to %s against a report')
$$;

create or replace function ledger.record_salary_given(
  p_order_id uuid, p_person uuid, p_amount numeric, p_at timestamptz, p_description text)
returns uuid
language sql as $$
  select ledger.safe_to_person(p_order_id, p_person, p_amount, p_at, p_description, 'staff_pay',
                               'safe order %s cannot pay %s of salary to %s')
$$;

-- why: all of the report leaves the person: the change comes back to the safe, purchases for
-- expenses go to their articles, and stock paid to a seller lowers the debt to that seller,
-- which the seller's receipt note raised.
create or replace function ledger.record_advance_report(
  p_report_id uuid, p_person uuid, p_change numeric, p_articles text[], p_spent numeric[], p_sellers uuid[],
  p_paid numeric[], p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_articles text[] := coalesce(p_articles, '{}');
  v_spent numeric[] := coalesce(p_spent, '{}');
  v_sellers uuid[] := coalesce(p_sellers, '{}');
  v_paid numeric[] := coalesce(p_paid, '{}');
  v_change numeric := round(p_change, 2);
  v_total numeric;
begin
  if p_person is null or ledger.huge(p_change, 1e9) or p_change < 0
     or cardinality(v_articles) <> cardinality(v_spent) or cardinality(v_sellers) <> cardinality(v_paid)
     or exists (select 1 from unnest(v_articles, v_spent) as s(account, amount)
                 where not ledger.cash_sum(s.amount)
                    or not exists (select 1 from ledger.articles r where r.account = s.account))
     or exists (select 1 from unnest(v_sellers, v_paid) as s(seller, amount)
                 where not ledger.cash_sum(s.amount) or s.seller is null) then
    raise exception using errcode = '22023', message = format('report %s of %s is not a report', p_report_id, p_person);
  end if;
  v_total := v_change + (select coalesce(sum(round(a, 2)), 0) from unnest(v_spent) a)
                      + (select coalesce(sum(round(a, 2)), 0) from unnest(v_paid) a);
  if not ledger.cash_sum(v_total) then
    raise exception using errcode = '22023', message = format('report %s of %s shows nothing', p_report_id, p_person);
  end if;
  return ledger.book('advance_report', p_report_id, p_at, p_description,
    array['advances', 'safe'] || v_articles || array_fill('suppliers'::text, array[cardinality(v_sellers)]),
    array[-v_total, v_change] || v_spent || v_paid,
    array[p_person, null]::uuid[] || array_fill(null::uuid, array[cardinality(v_articles)]) || v_sellers,
    array_fill(null::uuid, array[2 + cardinality(v_articles)]) || array_fill(p_report_id, array[cardinality(v_sellers)]));
end
$$;

-- why: money short of where it should lie is the named person's debt for that shift or
-- recount (the document), or the bar's expense when nobody is named; money over is other income.
create or replace function ledger.book_gap(
  p_kind text, p_key uuid, p_at timestamptz, p_words text, p_from text, p_short numeric, p_person uuid,
  p_document uuid)
returns uuid
language sql as $$
  select ledger.book(p_kind, p_key, p_at, p_words,
    array[p_from, case when p_short < 0 then 'other_income' when p_person is null then 'cash_shortage' else 'cash_gaps' end],
    array[-p_short, p_short], array[null, p_person]::uuid[],
    array[null, case when p_short > 0 and p_person is not null then p_document end]::uuid[])
$$;

create or replace function ledger.record_safe_recount(
  p_order_id uuid, p_recount_id uuid, p_person uuid, p_short numeric, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_short numeric := round(p_short, 2);
begin
  if p_recount_id is null or ledger.huge(p_short, 1e9) or v_short = 0 or (v_short < 0 and p_person is not null) then
    raise exception using errcode = '22023',
      message = format('recount %s short of %s on %s is not a gap', p_recount_id, p_short, p_person);
  end if;
  return ledger.book_gap('safe_order', p_order_id, p_at, p_description, 'safe', v_short, p_person, p_recount_id);
end
$$;

create or replace function ledger.record_safe_cancel(
  p_counter_id uuid, p_order_id uuid, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_of uuid;
begin
  select e.id into v_of from ledger.entries e where e.source_kind = 'safe_order' and e.source_id = p_order_id;
  if v_of is null or p_counter_id is null or p_counter_id = p_order_id then
    raise exception using errcode = '22023',
      message = format('safe order %s has nothing for %s to cancel', p_order_id, p_counter_id);
  end if;
  return ledger.counter('safe_order', p_counter_id, v_of, p_at, p_description);
end
$$;

-- why: cash drawn by card, led into transit by its statement line, now laid into the safe.
create or replace function ledger.record_safe_in(
  p_order_id uuid, p_from text, p_amount numeric, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
begin
  if not ledger.cash_sum(p_amount) or p_from is distinct from 'cash_transit' then
    raise exception using errcode = '22023',
      message = format('safe order %s cannot take %s from %s', p_order_id, p_amount, p_from);
  end if;
  return ledger.book('safe_order', p_order_id, p_at, p_description,
    array['safe', 'cash_transit'], array[p_amount, -p_amount]);
end
$$;

create or replace function ledger.salary_person(p_order_id uuid) returns uuid
language sql stable as $$
  select p.party_id
    from ledger.entries e
    join ledger.postings p on p.entry_id = e.id
   where e.source_kind = 'safe_order' and e.source_id = p_order_id and p.account = 'staff_pay'
   order by p.id
   limit 1
$$;

-- Bank

-- why: the balance at the start of the first statement day (zero or below for an overdraft);
-- the cash the safe handed to this account before that day is already in transit in the book
-- and has landed in the bank's balance.
create or replace function ledger.record_bank_opening(
  p_account uuid, p_amount numeric, p_cash numeric, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_amount numeric := round(p_amount, 2);
  v_cash numeric := round(p_cash, 2);
begin
  if p_account is null or ledger.huge(p_amount, 1e12) or ledger.huge(p_cash, 1e12) or p_cash < 0 then
    raise exception using errcode = '22023',
      message = format('account %s cannot open with %s and %s of cash', p_account, p_amount, p_cash);
  end if;
  return ledger.book('bank_opening', p_account, p_at, p_description,
    array['bank', 'cash_transit', 'opening'], array[v_amount, -v_cash, -(v_amount - v_cash)],
    array[p_account, null, null]::uuid[]);
end
$$;

-- why: a statement line is booked when it arrives (money on the account, the other side not
-- yet sorted) and again when it is named.
create or replace function ledger.record_bank_line(
  p_line uuid, p_account uuid, p_amount numeric, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
begin
  if p_account is null or ledger.huge(p_amount, 1e12) or round(p_amount, 2) = 0 then
    raise exception using errcode = '22023',
      message = format('bank line %s of account %s cannot move %s', p_line, p_account, p_amount);
  end if;
  return ledger.book('bank_line', p_line, p_at, p_description,
    array['bank', 'bank_unsorted'], array[p_amount, -p_amount], array[p_account, null]::uuid[]);
end
$$;

-- why: the opening part is the part of the line already inside an account's opening balance:
-- an own transfer whose other half landed before that account's statements, cash already taken
-- off transit by an opening balance, money back from a deposit made before the statements.
create or replace function ledger.record_bank_sort(
  p_sort uuid, p_line uuid, p_amount numeric, p_to text, p_party uuid, p_at timestamptz, p_description text,
  p_opening numeric default 0)
returns uuid
language plpgsql as $$
declare
  v_amount numeric := round(p_amount, 2);
  v_opening numeric := round(p_opening, 2);
  v_party boolean := p_to in ('suppliers', 'staff_pay', 'advances', 'keg_refunds');
begin
  if ledger.huge(p_amount, 1e12) or v_amount = 0
     or p_to is null or not ledger.bank_target(p_to)
     or (p_party is null) = v_party
     or p_opening is null or p_opening = 'NaN' or v_opening * v_amount < 0 or abs(v_opening) > abs(v_amount)
     or (v_opening <> 0 and p_to not in ('bank_transit', 'cash_transit', 'deposits')) then
    raise exception using errcode = '22023',
      message = format('bank sort %s cannot move %s to %s of %s with %s before the program',
                       p_sort, p_amount, p_to, p_party, p_opening);
  end if;
  return ledger.book('bank_sort', p_sort, p_at, p_description,
    array['bank_unsorted', p_to, 'opening'], array[v_amount, -(v_amount - v_opening), -v_opening],
    array[null, p_party, null]::uuid[], array[null, ledger.doc_on(p_to, p_line), null]::uuid[]);
end
$$;

-- why: naming a line again first takes the previous sort back: the sum lies again on the
-- unsorted account until a new sort names it.
create or replace function ledger.record_bank_unsort(p_sort uuid, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_of uuid;
begin
  select e.id into v_of from ledger.entries e where e.source_kind = 'bank_sort' and e.source_id = p_sort;
  if v_of is null then
    raise exception using errcode = '22023', message = format('bank sort %s is not in the books', p_sort);
  end if;
  return ledger.counter('bank_unsort', p_sort, v_of, p_at, p_description);
end
$$;

-- why: a fee below zero (the bank paid more than was sold) lowers the expense.
create or replace function ledger.record_card_fee(p_match uuid, p_fee numeric, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
begin
  if p_match is null or ledger.huge(p_fee, 1e12) or round(p_fee, 2) = 0 then
    raise exception using errcode = '22023', message = format('card match %s cannot keep a fee of %s', p_match, p_fee);
  end if;
  return ledger.book('card_fee', p_match, p_at, p_description,
    array['acquiring_fees', 'card_settlements'], array[p_fee, -p_fee]);
end
$$;

create or replace function ledger.record_card_unfee(p_match uuid, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
declare
  v_of uuid;
begin
  select e.id into v_of from ledger.entries e where e.source_kind = 'card_fee' and e.source_id = p_match;
  if v_of is null then
    return null;
  end if;
  return ledger.counter('card_unfee', p_match, v_of, p_at, p_description);
end
$$;

-- why: a day's card sales that will never be paid.
create or replace function ledger.record_card_loss(p_loss uuid, p_amount numeric, p_at timestamptz, p_description text)
returns uuid
language plpgsql as $$
begin
  if p_loss is null or ledger.huge(p_amount, 1e12) or round(p_amount, 2) <= 0 then
    raise exception using errcode = '22023', message = format('card loss %s cannot write off %s', p_loss, p_amount);
  end if;
  return ledger.book('card_loss', p_loss, p_at, p_description,
    array['losses', 'card_settlements'], array[p_amount, -p_amount]);
end
$$;
