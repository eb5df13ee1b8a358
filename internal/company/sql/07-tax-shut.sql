-- why: when the accountant accepts a month, the days up to its end are shut: no new row may start
-- on them, except when the right to the previous regime was lost; such a row is then listed as
-- needing a recount of the accepted months, by hand.

create or replace function company.shut_taxes(p_till date) returns void
language sql as $$
  insert into company.taxes_shut (till) values (p_till) on conflict (till) do nothing
$$;

-- why: with nothing accepted, every day is open.
create or replace function company.taxes_shut_till() returns date
language sql stable as $$
  select coalesce(max(till), '-infinity'::date) from company.taxes_shut
$$;

create or replace function company.taxes_recount() returns table (since date, regime_name text, first date, last date)
language sql stable as $$
  select t.since, company.regime_name(t.regime), date_trunc('month', t.since::timestamp)::date,
         date_trunc('month', s.till::timestamp)::date
    from company.taxes t
    cross join lateral (select max(x.till) as till from company.taxes_shut x where x.shut_at < t.written_at) as s
   where s.till >= t.since
   order by t.since desc
$$;
