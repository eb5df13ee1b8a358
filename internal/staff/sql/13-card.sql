-- why: the person card tells by itself when the person last came and how their recent months
-- went, from personal shifts alone. Days are bar days; times are Moscow time.

-- why: a length is counted from whole seconds, so 7:59:59.6 is eight hours.
create or replace function staff.shift_minutes(p_opened timestamptz, p_closed timestamptz) returns integer
language sql immutable as $$
  select floor(round(extract(epoch from p_closed - p_opened)) / 60)::integer
$$;

-- why: the card's "Последняя смена": the newest opening, how long it lasted and how many bar days
-- ago it began.
create or replace function staff.last_shift(p_person_id uuid)
returns table (opened_day text, opened_time text, running boolean, minutes integer, days integer, half text)
language sql stable as $$
  select to_char(s.opened_at at time zone 'Europe/Moscow', 'DD.MM'),
         to_char(s.opened_at at time zone 'Europe/Moscow', 'HH24:MI'),
         s.closed_at is null,
         coalesce(staff.shift_minutes(s.opened_at, s.closed_at), 0),
         staff.bar_day(now()) - staff.bar_day(s.opened_at),
         to_char(staff.bar_day(s.opened_at), 'YYYY-MM-DD')
    from staff.shifts s
   where s.person_id = p_person_id
   order by s.opened_at desc, s.id desc
   limit 1
$$;

-- why: the card's shifts tab shows the three latest calendar months that have any shift; the
-- rest is the time sheet's. Who closed somebody else's shift is named with the senior who allowed it.
create or replace function staff.shifts_of(p_person_id uuid)
returns table (year integer, month integer, opened text, closed text, minutes integer, closed_by text)
language sql stable as $$
  with mine as (
    select s.*, s.opened_at at time zone 'Europe/Moscow' as local_at
      from staff.shifts s
     where s.person_id = p_person_id
  ), months as (
    select distinct date_trunc('month', local_at) as m from mine order by 1 desc limit 3
  )
  select extract(year from s.local_at)::integer,
         extract(month from s.local_at)::integer,
         to_char(s.local_at, 'DD.MM, HH24:MI'),
         coalesce(to_char(s.closed_at at time zone 'Europe/Moscow', 'DD.MM, HH24:MI'), ''),
         coalesce(staff.shift_minutes(s.opened_at, s.closed_at), -1),
         coalesce(case when s.closed_by is not null and s.closed_by <> s.person_id
                       then staff.signed(staff.name_of(s.closed_by), s.close_allowed_by) end, '')
    from mine s
   where date_trunc('month', s.local_at) in (select m from months)
   order by s.opened_at desc, s.id desc
$$;

-- why: a press on the card of a person fired in another window names who it was.
create or replace function staff.fired_name(p_person_id uuid) returns text
language sql stable as $$
  select name from staff.people where id = p_person_id and not active and left_on is not null
$$;
