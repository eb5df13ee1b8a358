-- why: requisites are copied from statements and web pages, which bring characters nobody sees;
-- the helpers here take them away and check the numbers the tax service gave the firm by their
-- control digits, so that a typing slip is caught where it was typed. Each check answers the
-- words for the field it concerns, or null.

-- why: which of these the plain white-space class takes depends on the database's locale, so
-- each is named by its code.
create or replace function company.blanks() returns text
language sql immutable as $$
  select '[[:space:]\u0085\u00a0\u00ad\u1680\u180e\u2000-\u200f\u2028-\u202f\u205f-\u206f\u3000\ufeff]'
$$;

create or replace function company.trimmed(p_text text) returns text
language sql immutable as $$
  select regexp_replace(coalesce(p_text, ''), '^' || company.blanks() || '+|' || company.blanks() || '+$', '', 'g')
$$;

-- why: a number copied from a contract comes with blanks between its digits.
create or replace function company.squeezed(p_text text) returns text
language sql immutable as $$
  select regexp_replace(coalesce(p_text, ''), company.blanks(), '', 'g')
$$;

create or replace function company.check_digit(p_digits integer[], p_weights integer[]) returns integer
language sql immutable as $$
  select (sum(d * w) % 11 % 10)::integer
    from unnest(p_digits, p_weights) as t (d, w)
$$;

create or replace function company.digits(p_text text) returns integer[]
language sql immutable as $$
  select array(select substr(p_text, i, 1)::integer from generate_series(1, length(p_text)) as i)
$$;

-- why: an organisation's INN has one control digit, a sole trader's two; the two catch any one
-- digit typed wrong.
create or replace function company.inn_wrong(p_inn text) returns text
language sql immutable as $$
  select case
    when coalesce(p_inn, '') ~ '[^0-9]' then 'Только цифры.'
    when length(coalesce(p_inn, '')) not in (10, 12) then 'Нужно 10 цифр, у предпринимателя — 12.'
    when length(p_inn) = 10 then
      case when company.check_digit(company.digits(left(p_inn, 9)), array[2, 4, 10, 3, 5, 9, 4, 6, 8])
                = substr(p_inn, 10, 1)::integer
        then null else 'Последняя цифра не сходится — сверьте с выпиской.' end
    else
      case when company.check_digit(company.digits(left(p_inn, 10)), array[7, 2, 4, 10, 3, 5, 9, 4, 6, 8])
                  = substr(p_inn, 11, 1)::integer
            and company.check_digit(company.digits(left(p_inn, 11)), array[3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8])
                  = substr(p_inn, 12, 1)::integer
        then null else 'Две последние цифры не сходятся — сверьте с выпиской.' end
  end
$$;

-- why: while the INN is wrong its length says nothing: a digit typed twice or missed makes ten
-- eleven, two make it twelve.
create or replace function company.holder(p_inn text) returns text
language sql immutable as $$
  select case when company.inn_wrong(p_inn) is not null then null
              when length(p_inn) = 10 then 'organisation'
              else 'trader' end
$$;

-- why: a letter typed in the Russian layout looks like the Latin one and is not; nothing is said
-- while the INN is wrong, since the INN decides whether there is a KPP at all.
create or replace function company.kpp_wrong(p_inn text, p_kpp text) returns text
language sql immutable as $$
  select case
    when company.holder(p_inn) is null then null
    when company.holder(p_inn) = 'trader' then
      case when coalesce(p_kpp, '') <> '' then 'У предпринимателя его нет — оставьте пустым.' end
    when coalesce(p_kpp, '') ~ '[^0-9A-Z]' then 'Только цифры и латинские буквы.'
    when length(coalesce(p_kpp, '')) <> 9 then 'Нужно 9 знаков.'
    when p_kpp !~ '^[0-9]{4}[0-9A-Z]{2}[0-9]{3}$' then 'Буквы — только на 5-м и 6-м месте.'
  end
$$;

-- why: the arms on the number of digits stand before the one that waits for the INN, and the
-- digits are counted only once their number is right, so a long one never overflows the count.
-- Record numbers of a statement, counted the same way, begin with 2, 4 or 6 to 9.
create or replace function company.ogrn_wrong(p_inn text, p_ogrn text) returns text
language sql immutable as $$
  select case
    when coalesce(p_ogrn, '') = '' then null
    when p_ogrn ~ '[^0-9]' then 'Только цифры.'
    when company.holder(p_inn) = 'organisation' and length(p_ogrn) <> 13 then 'Нужно 13 цифр.'
    when company.holder(p_inn) = 'trader' and length(p_ogrn) <> 15 then 'У предпринимателя — 15 цифр.'
    when length(p_ogrn) not in (13, 15) then 'Нужно 13 цифр, у предпринимателя — 15.'
    when company.holder(p_inn) is null then null
    when length(p_ogrn) = 13 and left(p_ogrn, 1) not in ('1', '5') then 'Первая цифра должна быть 1 или 5 — сверьте с выпиской.'
    when length(p_ogrn) = 15 and left(p_ogrn, 1) <> '3' then 'Первая цифра должна быть 3 — сверьте с выпиской.'
    when left(p_ogrn, -1)::numeric % (case length(p_ogrn) when 13 then 11 else 13 end) % 10 <> right(p_ogrn, 1)::integer
      then 'Последняя цифра не сходится — сверьте с выпиской.'
  end
$$;
