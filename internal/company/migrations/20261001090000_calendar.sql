-- why: holidays and their moves are announced by the government each year; a written year keeps
-- only the days that are not as the week says (a weekday off, a working Saturday or Sunday).
create table company.calendars (
  year integer primary key check (year between 2000 and 2100)
);
create table company.calendar_days (
  day date primary key,
  year integer not null references company.calendars (year) on delete cascade,
  working boolean not null,
  check (extract(year from day) = year),
  check (working = (extract(isodow from day) in (6, 7)))
);

-- why: 2026 by the government's decree on moving days off: 3 January moves to 9 January and
-- 4 January to 31 December; no Saturday works.
insert into company.calendars (year) values (2026);
insert into company.calendar_days (day, year, working)
select d::date, 2026, false
  from unnest(array['2026-01-01', '2026-01-02', '2026-01-05', '2026-01-06', '2026-01-07', '2026-01-08',
                    '2026-01-09', '2026-02-23', '2026-03-09', '2026-05-01', '2026-05-11', '2026-06-12',
                    '2026-11-04', '2026-12-31']) as d;
