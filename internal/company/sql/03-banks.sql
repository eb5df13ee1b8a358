-- why: a bank code and an account number are checked the way the bank checks them, so that a
-- typing slip is caught where it was typed and never reaches a payment; each check answers the
-- words for the field it concerns, or null.

-- why: a bank in Russia has a nine-digit code beginning with the country's "04".
create or replace function company.bik_wrong(p_bik text) returns text
language sql immutable as $$
  select case
    when coalesce(p_bik, '') = '' then 'Впишите БИК банка.'
    when p_bik !~ '^[0-9]{9}$' then 'В БИК 9 цифр.'
    when left(p_bik, 2) <> '04' then 'БИК банка в России начинается с 04.'
  end
$$;

-- why: the control key: the last three digits of the bank code followed by the twenty of the
-- number, weighted 7, 1, 3 over and over; the last digits of the products add up to a multiple
-- of ten, so one digit typed wrong always shows. Nothing is said while the bank code itself is
-- wrong: that refusal stands at the code.
create or replace function company.number_wrong(p_bik text, p_number text) returns text
language sql immutable as $$
  select case
    when coalesce(p_number, '') = '' then 'Впишите номер счёта.'
    when p_number !~ '^[0-9]{20}$' then 'В номере счёта 20 цифр.'
    when company.bik_wrong(p_bik) is not null then null
    when (select sum((substr(right(p_bik, 3) || p_number, i, 1)::integer * (array[7, 1, 3])[(i - 1) % 3 + 1]) % 10)
            from generate_series(1, 23) as i) % 10 <> 0
      then 'Номер счёта не сходится с БИК — сверьте оба с договором банка.'
  end
$$;

-- why: marking another account main moves the mark, not the row: the accounts stay in the order
-- they were added.
create or replace function company.bank_accounts()
returns table (id uuid, bank text, bik text, number text, main boolean)
language sql stable as $$
  select a.id, a.bank, a.bik, a.number, a.main
    from company.bank_accounts a
   where a.removed_at is null
   order by a.added_at, a.id
$$;

-- why: the table lock makes two adds at once wait for each other, so the same account is not
-- written twice and two first accounts are not both main; a bar with one account pays from it.
create or replace function company.add_bank_account(p_bank text, p_bik text, p_number text)
returns table (id uuid, bank text, bik text, number text, main boolean)
language plpgsql as $$
declare
  v_bank text := company.trimmed(p_bank);
  v_bik text := company.squeezed(p_bik);
  v_number text := company.squeezed(p_number);
  v_why text;
  v_main boolean;
  v_id uuid := gen_random_uuid();
begin
  if v_bank = '' then
    raise exception using errcode = 'ZB001', message = 'Впишите название банка.', column = 'bank';
  end if;
  if length(v_bank) > 100 then
    raise exception using errcode = 'ZB001', message = 'Название банка — не длиннее 100 знаков.', column = 'bank';
  end if;
  v_why := company.bik_wrong(v_bik);
  if v_why is not null then
    raise exception using errcode = 'ZB001', message = v_why, column = 'bik';
  end if;
  v_why := company.number_wrong(v_bik, v_number);
  if v_why is not null then
    raise exception using errcode = 'ZB001', message = v_why, column = 'number';
  end if;
  lock table company.bank_accounts in share row exclusive mode;
  if exists (select 1 from company.bank_accounts a
              where a.bik = v_bik and a.number = v_number and a.removed_at is null) then
    raise exception using errcode = 'ZB001', message = 'Этот счёт уже заведён.', column = 'number';
  end if;
  v_main := not exists (select 1 from company.bank_accounts a where a.removed_at is null);
  insert into company.bank_accounts (id, bank, bik, number, main) values (v_id, v_bank, v_bik, v_number, v_main);
  return query select v_id, v_bank, v_bik, v_number, v_main;
end
$$;

create or replace function company.make_main_account(p_id uuid) returns void
language plpgsql as $$
begin
  lock table company.bank_accounts in share row exclusive mode;
  if not exists (select 1 from company.bank_accounts where id = p_id and removed_at is null) then
    raise exception using errcode = 'ZB001', message = 'Этого счёта уже нет: его убрали.';
  end if;
  update company.bank_accounts set main = false where main and id <> p_id;
  update company.bank_accounts set main = true where id = p_id and not main;
end
$$;

-- why: an account taken away keeps its row for its statements and payments; the main one goes
-- last, so the bar never has accounts and none to pay from.
create or replace function company.remove_bank_account(p_id uuid) returns void
language plpgsql as $$
declare
  v_row company.bank_accounts;
begin
  lock table company.bank_accounts in share row exclusive mode;
  select * into v_row from company.bank_accounts where id = p_id;
  if not found then
    raise exception using errcode = 'P0002', message = format('bank account %s not found', p_id);
  end if;
  if v_row.removed_at is not null then
    return;
  end if;
  if v_row.main and exists (select 1 from company.bank_accounts
                             where removed_at is null and id <> p_id) then
    raise exception using errcode = 'ZB001', message = 'Основной счёт убирают последним: сначала сделайте основным другой.';
  end if;
  update company.bank_accounts set removed_at = now(), main = false where id = p_id;
end
$$;
