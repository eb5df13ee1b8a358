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
