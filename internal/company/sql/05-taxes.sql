-- why: the firm's taxes are kept by date and rows are only appended, each after the last one:
-- taxes of past months were reckoned by the rows of their days, so a row is never rewritten.
-- Every reader picks the row in force on a day by one rule: the greatest day not later than it.
-- Tax days are Moscow calendar days.

create or replace function company.regime_name(p_regime text) returns text
language sql immutable as $$
  select case p_regime
    when 'osno' then 'Общий режим'
    when 'usn_income' then 'УСН «доходы»'
    when 'usn_profit' then 'УСН «доходы минус расходы»'
    when 'ausn_income' then 'АУСН «доходы»'
    when 'ausn_profit' then 'АУСН «доходы минус расходы»'
    when 'patent' then 'Патент и УСН'
  end
$$;

create or replace function company.vat_name(p_vat text) returns text
language sql immutable as $$
  select case p_vat
    when '22' then 'НДС 22 %'
    when '20' then 'НДС 20 %'
    when '7' then 'НДС 7 %, без вычетов'
    when '5' then 'НДС 5 %, без вычетов'
    when 'none' then 'без НДС'
    when 'food' then 'общепит без НДС'
  end
$$;

create or replace function company.is_ausn(p_regime text) returns boolean
language sql immutable as $$
  select coalesce(p_regime in ('ausn_income', 'ausn_profit'), false)
$$;

create or replace function company.tax_today() returns date
language sql stable as $$
  select (now() at time zone 'Europe/Moscow')::date
$$;

create or replace function company.day_text(p_day date) returns text
language sql immutable as $$
  select to_char(p_day, 'DD.MM.YYYY')
$$;

create or replace function company.figure(p_value numeric) returns text
language sql immutable as $$
  select trim_scale(p_value)::text
$$;

-- why: a whole sum goes without kopecks, any other with both kopeck digits, never 40639.5.
create or replace function company.rubles(p_value numeric) returns text
language sql immutable as $$
  select case when p_value = trunc(p_value) then trunc(p_value)::text else round(p_value, 2)::text end
$$;

-- why: 40 639,50 typed is 40639.50; a sign, a third decimal or a tenth digit before the point
-- is no number here.
create or replace function company.typed_number(p_text text) returns numeric
language sql immutable as $$
  select case when v ~ '^[0-9]{1,9}(\.[0-9]{1,2})?$' then v::numeric end
    from (select replace(company.squeezed(p_text), ',', '.') as v) as t
$$;

create or replace function company.account_text(p_id uuid) returns text
language sql stable as $$
  select coalesce((select a.bank || ', № …' || right(a.number, 4) from company.bank_accounts a where a.id = p_id), '')
$$;

create or replace function company.last_tax() returns company.taxes
language sql stable as $$
  select t from company.taxes t order by t.since desc limit 1
$$;

-- why: the list and the journal show their numbers alike: rates without trailing zeros, sums
-- whole or with both kopeck digits, each empty when absent, and the AUSN account by its name.
create or replace function company.tax_texts(p_ins_rate numeric, p_ins_bound numeric, p_ins_over numeric,
                                             p_ins_year_bound numeric, p_ins_year_over numeric, p_injury_rate numeric,
                                             p_injury_year numeric, p_account uuid)
returns table (ins_rate text, ins_bound text, ins_over text, ins_year_bound text, ins_year_over text,
               injury_rate text, injury_year text, account text, account_removed boolean)
language sql stable as $$
  select coalesce(company.figure(p_ins_rate), ''), coalesce(company.rubles(p_ins_bound), ''),
         coalesce(company.figure(p_ins_over), ''), coalesce(company.rubles(p_ins_year_bound), ''),
         coalesce(company.figure(p_ins_year_over), ''), coalesce(company.figure(p_injury_rate), ''),
         coalesce(company.rubles(p_injury_year), ''), company.account_text(p_account),
         coalesce((select a.removed_at is not null from company.bank_accounts a where a.id = p_account), false)
$$;

create or replace function company.taxes()
returns table (id uuid, since date, regime text, regime_name text, vat text, vat_name text,
               ins_rate text, ins_bound text, ins_over text, ins_year_bound text, ins_year_over text,
               injury_rate text, injury_year text, account text, account_removed boolean,
               written_by text, written_on date, state text)
language sql stable as $$
  with today as (select company.tax_today() as day),
       acting as (select max(t.since) as since from company.taxes t, today where t.since <= today.day)
  select t.id, t.since, t.regime, company.regime_name(t.regime), t.vat, company.vat_name(t.vat),
         x.ins_rate, x.ins_bound, x.ins_over, x.ins_year_bound, x.ins_year_over, x.injury_rate, x.injury_year,
         x.account, x.account_removed, t.written_by, (t.written_at at time zone 'Europe/Moscow')::date,
         case when t.since > today.day then 'later' when t.since = acting.since then 'now' else 'before' end
    from company.taxes t
    cross join today
    cross join acting
    cross join lateral company.tax_texts(t.ins_rate, t.ins_bound, t.ins_over, t.ins_year_bound, t.ins_year_over,
                                         t.injury_rate, t.injury_year, t.ausn_account_id) as x
   order by t.since desc
$$;

create or replace function company.tax_on(p_day date)
returns table (since date, regime text, vat text, ins_rate numeric, ins_bound numeric, ins_over numeric,
               injury_rate numeric, injury_year numeric, ausn_account_id uuid, ins_year_bound numeric,
               ins_year_over numeric)
language sql stable as $$
  select t.since, t.regime, t.vat, t.ins_rate, t.ins_bound, t.ins_over, t.injury_rate, t.injury_year,
         t.ausn_account_id, t.ins_year_bound, t.ins_year_over
    from company.taxes t
   where t.since <= p_day
   order by t.since desc
   limit 1
$$;

create or replace function company.vat_on(p_day date) returns text
language sql stable as $$
  select vat from company.tax_on(p_day)
$$;

-- why: when a new row may start, against the last row: the first matching line decides; taking
-- or dropping the catering relief moves VAT by quarters, so a day or month rule becomes one of
-- quarters (a year rule stays).
create or replace function company.tax_when(p_regime text, p_vat text, p_lost boolean default false) returns text
language plpgsql stable as $$
declare
  v_last company.taxes := company.last_tax();
  v_lost boolean := coalesce(p_lost, false);
  v_rule text;
begin
  if v_last.id is null then
    return 'any';
  end if;
  v_rule := case
    when p_regime = v_last.regime then 'month'
    when v_lost and v_last.regime = 'patent' then 'any'
    when v_lost then 'month'
    when company.is_ausn(v_last.regime) then 'year'
    when company.is_ausn(p_regime) then 'month'
    when p_regime = 'patent' then 'any'
    when v_last.regime = 'patent' and p_regime in ('usn_income', 'usn_profit') then 'any'
    else 'year'
  end;
  if v_rule in ('any', 'month') and ((p_vat = 'food') <> (v_last.vat = 'food')) then
    v_rule := 'quarter';
  end if;
  return v_rule;
end
$$;

create or replace function company.tax_date_wrong(p_since date, p_regime text, p_vat text, p_lost boolean default false)
returns text
language plpgsql stable as $$
declare
  v_last company.taxes := company.last_tax();
  v_rule text := company.tax_when(p_regime, p_vat, p_lost);
begin
  if p_since is null then
    return null;
  end if;
  if v_rule = 'year' and to_char(p_since, 'MM-DD') <> '01-01' then
    if company.is_ausn(v_last.regime) and company.is_ausn(p_regime) then
      return 'Объект на АУСН меняют только с 1 января.';
    elsif company.is_ausn(v_last.regime) then
      return 'С АУСН уходят только с 1 января, если право на неё не потеряно.';
    end if;
    return 'На общий режим и УСН переходят только с 1 января.';
  end if;
  if v_rule = 'month' and extract(day from p_since) <> 1 then
    if coalesce(p_lost, false) then
      return 'Право потеряно — новый режим с 1-го числа месяца, в котором превысили предел.';
    elsif company.is_ausn(p_regime) and p_regime is distinct from v_last.regime then
      return 'На АУСН переходят с 1-го числа месяца.';
    end if;
    return 'Взносы, НДС и счёт меняют с 1-го числа месяца.';
  end if;
  if v_rule = 'quarter' and to_char(p_since, 'MM-DD') not in ('01-01', '04-01', '07-01', '10-01') then
    return 'Льготу общепита берут и снимают с начала квартала: 1 января, 1 апреля, 1 июля или 1 октября.';
  end if;
  return null;
end
$$;

-- why: past months are offered too: the accountant may record a change learned of later; the
-- first row may start on any day, so with no row the months run from 1 January of last year.
create or replace function company.tax_dates(p_kind text) returns table (day date)
language sql stable as $$
  select m::date
    from generate_series(
           coalesce((select date_trunc('month', max(t.since)::timestamp) + interval '1 month' from company.taxes t),
                    date_trunc('year', company.tax_today()::timestamp) - interval '1 year'),
           date_trunc('year', company.tax_today()::timestamp) + interval '1 year 11 months',
           interval '1 month') as m
   where p_kind is distinct from 'year' or extract(month from m) = 1
   order by 1
$$;

-- why: the patent is a sole trader's; the start rules are told with the last row's VAT word.
create or replace function company.tax_regimes() returns table (regime text, name text, starts text, lost text)
language sql stable as $$
  select r.code, company.regime_name(r.code),
         company.tax_when(r.code, (company.last_tax()).vat),
         company.tax_when(r.code, (company.last_tax()).vat, true)
    from unnest(array['osno', 'usn_income', 'usn_profit', 'ausn_income', 'ausn_profit', 'patent'])
         with ordinality as r (code, n)
   where r.code <> 'patent'
      or (select company.holder(q.inn) from company.requisites q) = 'trader'
   order by r.n
$$;

create or replace function company.add_tax(p_since date, p_regime text, p_vat text, p_ins_rate text, p_ins_bound text,
                                           p_ins_over text, p_injury_rate text, p_injury_year text, p_account uuid,
                                           p_by text, p_lost boolean default false,
                                           p_ins_year_bound text default null, p_ins_year_over text default null)
returns uuid
language plpgsql as $$
declare
  v_by text := company.trimmed(p_by);
  v_lost boolean := coalesce(p_lost, false);
  v_ausn boolean := company.is_ausn(p_regime);
  v_rate text := company.squeezed(p_ins_rate);
  v_bound text := company.squeezed(p_ins_bound);
  v_over text := company.squeezed(p_ins_over);
  v_injury text := company.squeezed(p_injury_rate);
  v_year text := company.squeezed(p_injury_year);
  v_ybound text := company.squeezed(p_ins_year_bound);
  v_yover text := company.squeezed(p_ins_year_over);
  v_captions text[] := '{}';
  v_lines text[] := '{}';
  v_why text;
  v_last company.taxes;
  v_shut date;
  v_new company.taxes;
begin
  if v_by = '' then
    raise exception using errcode = 'ZB001', message = 'Кто записывает — не известно: войдите в офис заново.';
  end if;
  if p_since is null then
    raise exception using errcode = 'ZB001', message = 'Выберите, с какого числа.', column = 'since';
  end if;
  if company.regime_name(p_regime) is null then
    raise exception using errcode = 'ZB001', message = 'Выберите режим.', column = 'regime';
  end if;
  if company.vat_name(p_vat) is null then
    raise exception using errcode = 'ZB001', message = 'Выберите НДС.', column = 'vat';
  end if;
  if p_regime = 'patent' and (select company.holder(q.inn) from company.requisites q) is distinct from 'trader' then
    raise exception using errcode = 'ZB001', column = 'regime',
      message = 'Патент бывает только у предпринимателя, а в реквизитах — ИНН организации.';
  end if;
  if v_ausn and p_vat <> 'none' then
    raise exception using errcode = 'ZB001', message = 'На АУСН НДС нет — выберите «без НДС».', column = 'vat';
  end if;
  if p_regime = 'osno' and p_vat not in ('22', '20', 'food') then
    raise exception using errcode = 'ZB001', message = 'На общем режиме — НДС 22 % или льгота общепита.', column = 'vat';
  end if;
  if p_vat = '20' and p_since >= date '2026-01-01' then
    raise exception using errcode = 'ZB001', message = 'НДС 20 % — до 2026 года, с 1 января 2026 — 22 %.', column = 'vat';
  end if;

  -- the numbers, all at once, in the order of the window's fields
  if not v_ausn then
    v_why := case when v_rate = '' then 'Впишите ставку взносов.'
                  when coalesce(company.typed_number(v_rate) > 100, true) then 'Процент цифрами, например 30.' end;
    if v_why is not null then v_captions := v_captions || 'Взносы до порога'::text; v_lines := v_lines || ('ins_rate: ' || v_why); end if;
    v_why := case when v_bound = '' and v_over <> '' then 'Впишите порог или сотрите ставку сверх него.'
                  when v_bound <> '' and coalesce(company.typed_number(v_bound) = 0, true) then 'Сумма цифрами, например 40 639,50.' end;
    if v_why is not null then v_captions := v_captions || 'Порог в месяц'::text; v_lines := v_lines || ('ins_bound: ' || v_why); end if;
    v_why := case when v_over = '' and v_bound <> '' then 'Впишите ставку сверх порога или сотрите порог.'
                  when v_over <> '' and coalesce(company.typed_number(v_over) > 100, true) then 'Процент цифрами, например 15.' end;
    if v_why is not null then v_captions := v_captions || 'Сверх порога'::text; v_lines := v_lines || ('ins_over: ' || v_why); end if;
    v_why := case when v_injury = '' then 'Впишите ставку на травматизм: её даёт СФР.'
                  when coalesce(company.typed_number(v_injury) > 10, true) then 'Процент цифрами, например 0,2.' end;
    if v_why is not null then v_captions := v_captions || 'Травматизм'::text; v_lines := v_lines || ('injury_rate: ' || v_why); end if;
  else
    v_why := case when v_year = '' then 'Впишите сумму на травматизм за год.'
                  when company.typed_number(v_year) is null then 'Сумма цифрами, например 2 959.' end;
    if v_why is not null then v_captions := v_captions || 'Травматизм в год'::text; v_lines := v_lines || ('injury_year: ' || v_why); end if;
  end if;
  if not v_ausn then
    v_why := case when v_ybound <> '' and v_bound <> '' then 'Предел в год — у основного тарифа, без порога в месяц: сотрите одно из двух.'
                  when v_ybound = '' and v_yover <> '' then 'Впишите предел в год или сотрите ставку сверх него.'
                  when v_ybound <> '' and coalesce(company.typed_number(v_ybound) = 0, true) then 'Сумма цифрами, например 2 979 000.' end;
    if v_why is not null then v_captions := v_captions || 'Предел в год'::text; v_lines := v_lines || ('ins_year_bound: ' || v_why); end if;
    v_why := case when v_yover = '' and v_ybound <> '' then 'Впишите ставку сверх предела или сотрите предел.'
                  when v_yover <> '' and coalesce(company.typed_number(v_yover) > 100, true) then 'Процент цифрами, например 15,1.' end;
    if v_why is not null then v_captions := v_captions || 'Сверх предела'::text; v_lines := v_lines || ('ins_year_over: ' || v_why); end if;
  end if;
  if cardinality(v_captions) > 0 then
    raise exception using errcode = 'ZB001', message = 'Поправьте: ' || array_to_string(v_captions, ', '),
                          detail = array_to_string(v_lines, E'\n');
  end if;

  if v_ausn and not exists (select 1 from company.bank_accounts a where a.id = p_account and a.removed_at is null) then
    raise exception using errcode = 'ZB001', message = 'Выберите счёт в банке, который работает с АУСН.', column = 'account';
  end if;

  -- two writers run one after the other: the second compares itself with the row the first wrote
  lock table company.taxes in share row exclusive mode;
  v_last := company.last_tax();

  if v_lost and (v_last.id is null or v_last.regime = 'osno' or v_last.regime = p_regime
                 or v_ausn or p_regime = 'patent') then
    raise exception using errcode = 'ZB001', column = 'lost',
      message = 'Право потеряно — значит, с УСН, АУСН или патента переходят на общий режим или УСН.';
  end if;
  if v_last.since = p_since then
    raise exception using errcode = 'ZB001', column = 'since',
      message = format('С %s налоги уже записаны, а прошлую строку не переписывают: запишите новую с числа позже.',
                       company.day_text(p_since));
  end if;
  if v_last.since > p_since then
    raise exception using errcode = 'ZB001', column = 'since',
      message = format('Последняя строка — с %s: новую пишут только позже неё, прошлые не переписывают.',
                       company.day_text(v_last.since));
  end if;
  v_why := company.tax_date_wrong(p_since, p_regime, p_vat, v_lost);
  if v_why is not null then
    raise exception using errcode = 'ZB001', message = v_why, column = 'since';
  end if;
  -- months the accountant accepted change only when the right to the old regime was lost
  v_shut := company.taxes_shut_till();
  if not v_lost and p_since <= v_shut then
    raise exception using errcode = 'ZB001', column = 'since',
      message = format('По %s бухгалтер уже принял месяцы: налоги их дат не меняют. Задним числом пишут, только если право на режим потеряно.',
                       company.day_text(v_shut));
  end if;

  v_new.id := gen_random_uuid();
  v_new.since := p_since;
  v_new.regime := p_regime;
  v_new.vat := p_vat;
  if v_ausn then
    v_new.injury_year := company.typed_number(v_year);
    v_new.ausn_account_id := p_account;
  else
    v_new.ins_rate := company.typed_number(v_rate);
    v_new.ins_bound := company.typed_number(v_bound);
    v_new.ins_over := company.typed_number(v_over);
    v_new.injury_rate := company.typed_number(v_injury);
    v_new.ins_year_bound := company.typed_number(v_ybound);
    v_new.ins_year_over := company.typed_number(v_yover);
  end if;
  if v_last.id is not null and v_last.regime = v_new.regime and v_last.vat = v_new.vat
     and v_last.ins_rate is not distinct from v_new.ins_rate and v_last.ins_bound is not distinct from v_new.ins_bound
     and v_last.ins_over is not distinct from v_new.ins_over and v_last.injury_rate is not distinct from v_new.injury_rate
     and v_last.injury_year is not distinct from v_new.injury_year
     and v_last.ausn_account_id is not distinct from v_new.ausn_account_id
     and v_last.ins_year_bound is not distinct from v_new.ins_year_bound
     and v_last.ins_year_over is not distinct from v_new.ins_year_over then
    raise exception using errcode = 'ZB001', column = 'regime',
      message = format('Это то же, что записано с %s: менять нечего.', company.day_text(v_last.since));
  end if;

  insert into company.taxes (id, since, regime, vat, ins_rate, ins_bound, ins_over, injury_rate, injury_year,
                             ausn_account_id, written_by, ins_year_bound, ins_year_over)
  values (v_new.id, v_new.since, v_new.regime, v_new.vat, v_new.ins_rate, v_new.ins_bound, v_new.ins_over,
          v_new.injury_rate, v_new.injury_year, v_new.ausn_account_id, v_by, v_new.ins_year_bound, v_new.ins_year_over);
  return v_new.id;
end
$$;
