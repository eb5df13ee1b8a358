-- why: the office's working days: Saturdays and Sundays the count knows by itself; a written
-- year's own rows decide its moved days; for a year without one the Labour Code's holidays stand,
-- and one on a weekend moves to the next Monday, except those of January, which the government
-- moves anew each year.

create or replace function company.holidays() returns text[]
language sql immutable as $$
  select array['01-01', '01-02', '01-03', '01-04', '01-05', '01-06', '01-07', '01-08',
               '02-23', '03-08', '05-01', '05-09', '06-12', '11-04']
$$;

create or replace function company.has_calendar(p_year integer) returns boolean
language sql stable as $$
  select exists (select 1 from company.calendars where year = p_year)
$$;

create or replace function company.working(p_day date) returns boolean
language sql stable as $$
  select case
    when company.has_calendar(extract(year from p_day)::integer) then
      coalesce((select d.working from company.calendar_days d where d.day = p_day),
               extract(isodow from p_day) between 1 and 5)
    else extract(isodow from p_day) between 1 and 5
         and to_char(p_day, 'MM-DD') <> all (company.holidays())
         -- two holidays on one weekend still move only one day
         and not (extract(isodow from p_day) = 1
                  and exists (select 1 from (values (p_day - 1), (p_day - 2)) as w (day)
                               where to_char(w.day, 'MM-DD') = any (company.holidays())
                                 and extract(month from w.day) <> 1))
  end
$$;

create or replace function company.workdays_after(p_day date, p_count integer) returns date
language plpgsql stable as $$
declare
  v_day date := p_day;
  v_left integer := p_count;
begin
  while v_left > 0 loop
    v_day := v_day + 1;
    if company.working(v_day) then
      v_left := v_left - 1;
    end if;
  end loop;
  return v_day;
end
$$;
