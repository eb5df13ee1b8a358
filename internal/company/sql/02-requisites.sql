-- why: one company per program; until its requisites are typed there is no row, and the tab
-- shows empty fields. Every field is checked in one press and all reasons come back at once.

create or replace function company.money_text(p_value numeric) returns text
language sql immutable as $$
  select case when p_value is null then ''
              when p_value = trunc(p_value) then to_char(p_value, 'FM999999990')
              else to_char(p_value, 'FM999999990.00') end
$$;

create or replace function company.requisites()
returns table (name text, inn text, kpp text, ogrn text, legal_address text, bar_address text, cash_limit text)
language sql stable as $$
  select r.name, r.inn, coalesce(r.kpp, ''), coalesce(r.ogrn, ''), coalesce(r.legal_address, ''),
         coalesce(r.bar_address, ''), company.money_text(r.cash_limit)
    from company.requisites r
$$;

-- why: the money area proposes handing cash to the bank only over a limit the company set; a
-- sole trader may have none.
create or replace function company.cash_limit() returns numeric
language sql stable as $$
  select cash_limit from company.requisites
$$;

-- why: the stamp changes only when a save changes what the tab writes, so saving the same
-- values from an old tab passes.
create or replace function company.stamp() returns text
language sql stable as $$
  select coalesce((select md5(row(r.name, r.inn, r.kpp, r.ogrn, r.legal_address, r.bar_address, r.cash_limit)::text)
                     from company.requisites r), md5(''))
$$;

create or replace function company.save_requisites(p_name text, p_inn text, p_kpp text, p_ogrn text,
                                                   p_legal_address text, p_bar_address text,
                                                   p_stamp text default null, p_cash_limit text default '')
returns void
language plpgsql as $$
declare
  v_name text := company.trimmed(p_name);
  v_inn text := company.squeezed(p_inn);
  v_kpp text := upper(company.squeezed(p_kpp));
  v_ogrn text := company.squeezed(p_ogrn);
  v_legal text := company.trimmed(p_legal_address);
  v_bar text := company.trimmed(p_bar_address);
  v_limit text := replace(company.squeezed(p_cash_limit), ',', '.');
  v_captions text[] := '{}';
  v_lines text[] := '{}';
  v_why text;
  v_before text;
begin
  -- every field in the order it stands on the tab
  v_why := case when v_name = '' then 'Впишите название.' when length(v_name) > 300 then 'Не длиннее 300 знаков.' end;
  if v_why is not null then v_captions := v_captions || 'Название'::text; v_lines := v_lines || ('name: ' || v_why); end if;
  v_why := company.inn_wrong(v_inn);
  if v_why is not null then v_captions := v_captions || 'ИНН'::text; v_lines := v_lines || ('inn: ' || v_why); end if;
  v_why := company.kpp_wrong(v_inn, v_kpp);
  if v_why is not null then v_captions := v_captions || 'КПП'::text; v_lines := v_lines || ('kpp: ' || v_why); end if;
  v_why := company.ogrn_wrong(v_inn, v_ogrn);
  if v_why is not null then v_captions := v_captions || 'ОГРН'::text; v_lines := v_lines || ('ogrn: ' || v_why); end if;
  if length(v_legal) > 500 then
    v_captions := v_captions || 'Юридический адрес'::text; v_lines := v_lines || 'legal_address: Не длиннее 500 знаков.'::text;
  end if;
  if length(v_bar) > 500 then
    v_captions := v_captions || 'Адрес бара'::text; v_lines := v_lines || 'bar_address: Не длиннее 500 знаков.'::text;
  end if;
  if v_limit <> '' and v_limit !~ '^[0-9]{1,9}(\.[0-9]{1,2})?$' then
    v_captions := v_captions || 'Лимит остатка кассы'::text;
    v_lines := v_lines || 'cash_limit: Сумма цифрами, например 120 000, или пусто, если лимита нет.'::text;
  end if;
  if cardinality(v_captions) > 0 then
    raise exception using errcode = 'ZB001', message = 'Поправьте: ' || array_to_string(v_captions, ', '),
                          detail = array_to_string(v_lines, E'\n');
  end if;

  -- two saves at once wait for each other, so the second compares with the first
  lock table company.requisites in share row exclusive mode;
  v_before := company.stamp();
  insert into company.requisites as r (one, name, inn, kpp, ogrn, legal_address, bar_address, cash_limit, saved_at)
  values (true, v_name, v_inn, nullif(v_kpp, ''), nullif(v_ogrn, ''), nullif(v_legal, ''), nullif(v_bar, ''),
          nullif(v_limit, '')::numeric, now())
  on conflict (one) do update
    set name = excluded.name, inn = excluded.inn, kpp = excluded.kpp, ogrn = excluded.ogrn,
        legal_address = excluded.legal_address, bar_address = excluded.bar_address,
        cash_limit = excluded.cash_limit, saved_at = excluded.saved_at;
  perform platform.check_stamp(p_stamp, v_before, company.stamp());
end
$$;
