-- why: a person's payout account is written on the card by those who change money, checked the
-- way the bar's own accounts are, and read by the money area and payroll: who owns an account a
-- statement paid, whom a bank's name means, and how a person is paid unless the payout says
-- otherwise.

create or replace function staff.pay_account(p_person uuid)
returns table (holder text, bik text, account text, set_at timestamptz, set_by text)
language sql stable as $$
  select a.holder, a.bik, a.account, a.set_at, coalesce(b.name, '')
    from staff.pay_accounts a
    left join staff.people b on b.id = a.set_by
   where a.person_id = p_person
$$;

-- why: an account copied from a contract comes with blanks, so the digits are taken without
-- them; the fields are checked in the order they stand (holder, bank code, number) and the
-- number is not compared with a wrong bank code. The same account again changes nothing and
-- keeps who wrote it and when.
create or replace function staff.keep_pay_account(p_person uuid, p_holder text, p_bik text, p_account text,
                                                  p_by uuid, p_stamp text default null) returns void
language plpgsql as $$
declare
  v_holder text := btrim(regexp_replace(coalesce(p_holder, ''), '[[:space:]\u00a0]+', ' ', 'g'));
  v_bik text := regexp_replace(coalesce(p_bik, ''), '[[:space:]\u00a0]+', '', 'g');
  v_account text := regexp_replace(coalesce(p_account, ''), '[[:space:]\u00a0]+', '', 'g');
  v_before text;
  v_why text;
begin
  v_before := staff.hold_card(p_person, false);
  if v_holder = '' then
    raise exception using errcode = 'ZB001', column = 'holder', message = 'Впишите, кому: фамилию, имя и отчество, как в банке.';
  end if;
  if length(v_holder) > 160 then
    raise exception using errcode = 'ZB001', column = 'holder', message = 'Кому — не длиннее 160 знаков.';
  end if;
  v_why := company.bik_wrong(v_bik);
  if v_why is not null then
    raise exception using errcode = 'ZB001', column = 'bik', message = v_why;
  end if;
  v_why := company.number_wrong(v_bik, v_account);
  if v_why is not null then
    raise exception using errcode = 'ZB001', column = 'account', message = v_why;
  end if;
  begin
    insert into staff.pay_accounts as a (person_id, holder, bik, account, set_by)
    values (p_person, v_holder, v_bik, v_account, p_by)
    on conflict (person_id) do update
       set holder = excluded.holder, bik = excluded.bik, account = excluded.account, set_by = excluded.set_by,
           set_at = now()
     where (a.holder, a.bik, a.account) is distinct from (excluded.holder, excluded.bik, excluded.account);
  exception
    when integrity_constraint_violation then
      perform staff.quiet_fault(sqlstate, sqlerrm);
  end;
  perform platform.check_stamp(p_stamp, v_before, staff.person_stamp(p_person));
end
$$;

-- why: a payment to an account is somebody's only when exactly one person has that account;
-- with several it cannot be said for whom it was.
create or replace function staff.person_by_account(p_bik text, p_account text) returns uuid
language sql stable as $$
  select case when count(*) = 1 then (array_agg(a.person_id))[1] end
    from staff.pay_accounts a
   where a.bik = p_bik and a.account = p_account
$$;

-- why: a bank and the bar write one name differently: letter case, "ё" and blanks do not count.
create or replace function staff.name_words(p_name text) returns text[]
language sql immutable as $$
  select case when p_name is null then '{}'::text[]
              else string_to_array(btrim(regexp_replace(replace(lower(p_name collate "ru-RU-x-icu"), 'ё', 'е'),
                                                        '[[:space:]\u00a0]+', ' ', 'g')), ' ') end
$$;

-- why: the one working person a bank's name points to. Without an account, a bar name of two
-- words or more whose every word is in the bank's name (surname and first name in either order
-- inside a full name with the patronymic; one word alone is no sign); with an account, its
-- holder of two words or more naming the same words as the bank (a namesake paid elsewhere is
-- not taken). Nobody or several: null.
create or replace function staff.person_by_name(p_name text) returns uuid
language sql stable as $$
  with asked as (select staff.name_words(p_name) as words),
  named as (
    select p.id, staff.name_words(p.name) as bar, staff.name_words(a.holder) as holder, a.person_id is not null as kept
      from staff.people p
      left join staff.pay_accounts a on a.person_id = p.id
     where p.active)
  select case when count(*) = 1 then (array_agg(n.id))[1] end
    from named n, asked q
   where (not n.kept and cardinality(n.bar) >= 2 and n.bar <@ q.words)
      or (n.kept and cardinality(n.holder) >= 2 and n.holder <@ q.words and q.words <@ n.holder)
$$;

-- why: a foreigner without a residence permit (a citizen of the union too) is a currency
-- non-resident: pay in cash would be a currency operation past a bank, which the currency
-- control law forbids, so such a person is paid only to an account.
create or replace function staff.account_only(p_person uuid) returns boolean
language sql stable as $$
  select coalesce((select t.citizenship <> 'ru' and not t.permit from staff.person_taxes t where t.person_id = p_person),
                  false)
$$;

-- why: where a payout starts from: the account when the person has one or may be paid only
-- there, else cash from the safe; the payout itself decides.
create or replace function staff.pay_way(p_person uuid) returns text
language sql stable as $$
  select case when staff.account_only(p_person)
                or exists (select 1 from staff.pay_accounts a where a.person_id = p_person) then 'account'
              else 'cash' end
$$;
