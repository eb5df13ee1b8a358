-- why: a personal shift opens when a person comes to work and closes when they leave; every
-- press at a till is signed with it, and the time sheet reads comings and goings from it.

create or replace function staff.shift_is_open(p_shift_id uuid) returns boolean
language sql stable as $$
  select exists (select 1 from staff.shifts where id = p_shift_id and closed_at is null)
$$;

-- why: opening twice is the same shift; an entry made at a till before the shift opened is
-- given it, so every till the person stands at signs with it and closing it sends them out of
-- all of them.
create or replace function staff.open_shift(p_person_id uuid) returns uuid
language plpgsql as $$
declare
  v_shift uuid;
begin
  perform staff.hold_working(p_person_id);
  insert into staff.shifts (id, person_id) values (gen_random_uuid(), p_person_id)
  on conflict (person_id) where closed_at is null do nothing;
  select id into v_shift from staff.shifts where person_id = p_person_id and closed_at is null;
  update staff.entries set shift_id = v_shift
   where person_id = p_person_id and door = 'till' and closed_at is null and shift_id is null;
  return v_shift;
end
$$;

-- why: gone home is gone from every till at once: closing a shift closes its entries, and a
-- person still standing at a till under it is asked for digits again. The moment is never
-- before the shift opened nor after now. Who closed somebody else's shift is kept, and so is
-- the senior whose digits allowed it; a closed shift never reopens.
create or replace function staff.end_shift(p_shift_id uuid, p_at timestamptz, p_by uuid, p_allowed_by uuid)
returns void
language plpgsql as $$
declare
  v_person uuid;
begin
  select person_id into v_person from staff.shifts where id = p_shift_id;
  if not found then
    return;
  end if;
  perform 1 from staff.people where id = v_person for no key update;
  update staff.shifts
     set closed_at = greatest(opened_at, least(p_at, now())),
         closed_by = case when p_by = person_id then null else p_by end,
         close_allowed_by = p_allowed_by
   where id = p_shift_id and closed_at is null;
  update staff.entries set closed_at = now() where shift_id = p_shift_id and closed_at is null;
end
$$;

create or replace function staff.close_shift(p_shift_id uuid, p_by uuid default null, p_allowed_by uuid default null)
returns uuid
language plpgsql as $$
begin
  perform staff.end_shift(p_shift_id, now(), p_by, p_allowed_by);
  return p_shift_id;
end
$$;

-- why: a shift forgotten open on a past day is closed at a past moment when the time sheet
-- fixes that day.
create or replace function staff.close_shift_at(p_shift_id uuid, p_at timestamptz, p_by uuid) returns void
language plpgsql as $$
begin
  perform staff.end_shift(p_shift_id, p_at, p_by, null);
end
$$;

create or replace function staff.open_shifts()
returns table (shift_id uuid, person_id uuid, name text, role text, opened_at timestamptz)
language sql stable as $$
  select s.id, p.id, p.name, p.role, s.opened_at
    from staff.shifts s
    join staff.people p on p.id = s.person_id
   where s.closed_at is null
   order by p.name collate "ru-RU-x-icu", s.id
$$;

create or replace function staff.name_of_shift(p_shift_id uuid) returns text
language sql stable as $$
  select p.name from staff.shifts s join staff.people p on p.id = s.person_id where s.id = p_shift_id
$$;

-- why: a sum kept on a person (the shortage of a cash shift) lies on the shift's person.
create or replace function staff.person_of_shift(p_shift_id uuid) returns uuid
language sql stable as $$
  select person_id from staff.shifts where id = p_shift_id
$$;

-- why: the bills area asks whether a waiter rang a line up: only a waiter's order goes to the bar.
create or replace function staff.role_of_shift(p_shift_id uuid) returns text
language sql stable as $$
  select p.role from staff.shifts s join staff.people p on p.id = s.person_id where s.id = p_shift_id
$$;

-- why: the time sheet reads the shifts opened in a span, of people who left too.
create or replace function staff.shifts_between(p_from timestamptz, p_till timestamptz)
returns table (shift_id uuid, person_id uuid, name text, opened_at timestamptz, closed_at timestamptz)
language sql stable as $$
  select s.id, p.id, p.name, s.opened_at, s.closed_at
    from staff.shifts s
    join staff.people p on p.id = s.person_id
   where s.opened_at >= p_from and s.opened_at < p_till
   order by s.opened_at, s.id
$$;
