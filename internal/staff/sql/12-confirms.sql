-- why: cash handed to a person is confirmed by their own four digits, and the tax regime asks
-- how many people the bar has had; both read the people here.

-- why: a person let go still confirms cash handed to them with the digits they had; the doors
-- read only working people's prints, so these digits confirm and never enter.
create or replace function staff.left_print(p_person uuid) returns text
language sql stable as $$
  select p.pin_hash from staff.people p where p.id = p_person and not p.active and p.left_on is not null
$$;

-- why: a day's headcount counts everybody put into the program by that Moscow day who still
-- worked on it. People taken off the list with no last working day do not count: nobody knows
-- until when they worked.
create or replace function staff.people_on(p_day date) returns integer
language sql stable as $$
  select count(*)::integer
    from staff.people p
   where (p.created_at at time zone 'Europe/Moscow')::date <= p_day
     and (p.active or p.left_on >= p_day)
$$;

-- why: the average headcount as the law counts it: the mean of each month's days (the running
-- month only up to p_to), then the mean of those monthly means from the first month on. The
-- regime is lost from the first month whose running mean passes the limit, not on the first
-- crowded day. Before the first person was put in nobody was counted, which known_from says.
create or replace function staff.people_over(p_from date, p_to date, p_limit integer)
returns table (people numeric, over_on date, near boolean, known_from date)
language sql stable as $$
  with days as (
    select d::date as day, staff.people_on(d::date) as n
      from generate_series(p_from::timestamp, greatest(p_from, p_to)::timestamp, interval '1 day') d
  ), months as (
    select date_trunc('month', day) as month, max(day) as last_day, avg(n) as mean
      from days
     group by 1
  ), running as (
    select month, last_day,
           avg(mean) over (order by month rows between unbounded preceding and current row) as mean
      from months
  ), last as (
    select coalesce(round((select r.mean from running r order by r.month desc limit 1), 1), 0) as people
  )
  select l.people,
         (select min(r.last_day) from running r where r.mean > p_limit),
         l.people >= p_limit,
         (select k.day
            from (select min((p.created_at at time zone 'Europe/Moscow')::date) as day from staff.people p) k
           where k.day > p_from)
    from last l
$$;

-- why: under the simplified regime pay goes to a card, so the working people who would be paid
-- in cash by default need an account. PL/pgSQL binds staff.pay_way (the payout accounts' code)
-- when it runs, not when the code files load.
create or replace function staff.paid_in_cash() returns table (name text)
language plpgsql stable as $$
begin
  return query
    select p.name
      from staff.people p
     where p.active and staff.pay_way(p.id) = 'cash'
     order by p.name collate "ru-RU-x-icu", p.id;
end
$$;
