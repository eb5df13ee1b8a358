-- why: the catering relief is obligatory for a year when, in the year before, catering made at
-- least 70 % of the sales and the bar's average wage was not below the region's catering wage;
-- it applies from 1 January until the refusal filed with the tax office takes effect at a
-- quarter's first day, or until the year's end. The relief itself is a tax row with the VAT word
-- `food`; this compares what the conditions demand with the rows recorded for the year.

create or replace function company.food_state(p_year integer)
returns table (state text, said text)
language plpgsql stable as $$
declare
  v_row company.food_vat;
  v_start date := make_date(p_year, 1, 1);
  v_end date := make_date(p_year + 1, 1, 1);
  v_span_end date;
  v_met boolean;
  v_taxed boolean;
  v_food_in boolean;
  v_food_any boolean;
  v_food_after boolean;
begin
  select * into v_row from company.food_vat f where f.year = p_year;
  if not found or v_row.share is null or v_row.bar_wage is null or v_row.region_wage is null then
    return query select 'unknown', format('Впишите условия за %s год — программа скажет, обязательна ли льгота в %s году.',
                                          p_year - 1, p_year);
    return;
  end if;
  v_span_end := coalesce(v_row.refused_from, v_end);
  v_met := v_row.share >= 70 and v_row.bar_wage >= v_row.region_wage;
  -- the rows that act in the year, each until the next of them starts
  with acting as (
    select r.vat, greatest(r.since, v_start) as acts_from,
           coalesce(lead(r.since) over (order by r.since), v_end) as acts_till
      from (select t.since, t.vat from company.tax_on(v_start) t
            union all
            select t.since, t.vat from company.taxes t where t.since > v_start and t.since < v_end) as r
  )
  select coalesce(bool_or(vat in ('22', '20', '7', '5') and acts_from < v_span_end and acts_till > v_start), false),
         coalesce(bool_or(vat = 'food' and acts_from < v_span_end and acts_till > v_start), false),
         coalesce(bool_or(vat = 'food'), false),
         coalesce(bool_or(vat = 'food' and acts_till > v_span_end), false)
    into v_taxed, v_food_in, v_food_any, v_food_after
    from acting;

  if not v_met and v_food_any then
    return query select 'wrong', format('Условия за %s год не выполнены, а льгота записана: НДС с зала за %s год пересчитать.',
                                        p_year - 1, p_year);
  elsif not v_met then
    return query select 'unmet', format('Условия за %s год не выполнены: льготы в %s году нет.', p_year - 1, p_year);
  elsif v_food_after then
    return query select 'wrong', format('Отказ подан с %s, а после него записана льгота: НДС с зала с этого числа пересчитать.',
                                        company.day_text(v_row.refused_from));
  elsif v_row.refused_from = v_start then
    return query select 'refused', format('Условия выполнены, отказ подан с 1 января %s года: НДС со всей выручки.', p_year);
  elsif v_taxed then
    if v_row.refused_from is null then
      return query select 'missing', format('Условия выполнены, отказа нет: льгота обязательна с 1 января %s года, НДС с зала пересчитать с начала года. Запишите льготу в «Изменить с даты».', p_year);
    else
      return query select 'missing', format('Условия выполнены, отказ — с %s: до него льгота обязательна, НДС с зала пересчитать с начала года. Запишите льготу в «Изменить с даты».', company.day_text(v_row.refused_from));
    end if;
  elsif v_food_in then
    if v_row.refused_from is null then
      return query select 'applied', format('Условия выполнены: льгота применяется с 1 января %s года.', p_year);
    else
      return query select 'applied', format('Условия выполнены: льгота применяется до отказа с %s.', company.day_text(v_row.refused_from));
    end if;
  else
    return query select 'free', format('Бар в %s году без НДС: льгота не нужна.', p_year);
  end if;
end
$$;

create or replace function company.food_vat(p_year integer)
returns table (share text, bar_wage text, region_wage text, refused_from date, written_by text, written_on date,
               state text, said text)
language sql stable as $$
  select coalesce(company.figure(f.share), ''), coalesce(company.rubles(f.bar_wage), ''),
         coalesce(company.rubles(f.region_wage), ''), f.refused_from, f.written_by,
         (f.written_at at time zone 'Europe/Moscow')::date, s.state, s.said
    from company.food_state(p_year) s
    left join company.food_vat f on f.year = p_year
$$;

create or replace function company.food_vat_stamp(p_year integer) returns text
language sql stable as $$
  select coalesce((select md5(row(f.share, f.bar_wage, f.region_wage, f.refused_from)::text)
                     from company.food_vat f where f.year = p_year), md5(''))
$$;

-- why: a condition not yet known is typed empty and kept as null.
create or replace function company.save_food_vat(p_year integer, p_share text, p_bar_wage text, p_region_wage text,
                                                 p_refused_from date, p_by text, p_stamp text default null)
returns void
language plpgsql as $$
declare
  v_by text := company.trimmed(p_by);
  v_share text := company.squeezed(p_share);
  v_bar text := company.squeezed(p_bar_wage);
  v_region text := company.squeezed(p_region_wage);
  v_captions text[] := '{}';
  v_lines text[] := '{}';
  v_before text;
begin
  if v_by = '' then
    raise exception using errcode = 'ZB001', message = 'Кто записывает — не известно: войдите в офис заново.';
  end if;
  if p_year is null or p_year < 2025 or p_year > 2099 then
    raise exception using errcode = 'ZB001', message = 'Год льготы — с 2025-го.', column = 'year';
  end if;
  if v_share <> '' and coalesce(company.typed_number(v_share) > 100, true) then
    v_captions := v_captions || 'Общепит в выручке'::text; v_lines := v_lines || 'share: Процент цифрами, например 88.'::text;
  end if;
  if v_bar <> '' and company.typed_number(v_bar) is null then
    v_captions := v_captions || 'Средняя зарплата бара'::text; v_lines := v_lines || 'bar_wage: Сумма цифрами, например 71 300.'::text;
  end if;
  if v_region <> '' and coalesce(company.typed_number(v_region) = 0, true) then
    v_captions := v_captions || 'Средняя по региону'::text; v_lines := v_lines || 'region_wage: Сумма цифрами, например 64 800.'::text;
  end if;
  if p_refused_from is not null and (extract(year from p_refused_from) <> p_year
                                      or to_char(p_refused_from, 'MM-DD') not in ('01-01', '04-01', '07-01', '10-01')) then
    v_captions := v_captions || 'Отказ от льготы'::text; v_lines := v_lines || 'refused_from: Отказ — с начала квартала того же года.'::text;
  end if;
  if cardinality(v_captions) > 0 then
    raise exception using errcode = 'ZB001', message = 'Поправьте: ' || array_to_string(v_captions, ', '),
                          detail = array_to_string(v_lines, E'\n');
  end if;
  -- two saves of the conditions run one after the other; the second is compared with the first
  lock table company.food_vat in share row exclusive mode;
  v_before := company.food_vat_stamp(p_year);
  insert into company.food_vat as f (year, share, bar_wage, region_wage, refused_from, written_by, written_at)
  values (p_year, company.typed_number(v_share), company.typed_number(v_bar), company.typed_number(v_region),
          p_refused_from, v_by, now())
  on conflict (year) do update
    set share = excluded.share, bar_wage = excluded.bar_wage, region_wage = excluded.region_wage,
        refused_from = excluded.refused_from, written_by = excluded.written_by, written_at = excluded.written_at;
  perform platform.check_stamp(p_stamp, v_before, company.food_vat_stamp(p_year));
end
$$;

create or replace function company.ausn_limits() returns table (income numeric, people integer)
language sql immutable as $$
  select 60000000::numeric, 5
$$;
