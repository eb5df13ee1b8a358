-- why: the office journal tells what happened in the bar; the staff area gives it the saves
-- of the rights table, moves to another position, firings, and personal shifts of others closed
-- with a senior's digits. Nothing here writes.

-- why: one list of the four kinds, newest first, within [p_from, p_to) where a null end is
-- open. A move's new position is the position left by the person's next move, or the one held
-- now; it is found over all moves before the window applies, so that the window's edges never
-- change it. Moves have no id of their own: theirs is made of the person and the moment, in UTC
-- so that it reads the same whatever the session's time zone.
create or replace function staff.events(p_from timestamptz default null, p_to timestamptz default null)
returns table (id uuid, kind text, at timestamptz, person_id uuid, person_name text, who text, allowed_by text,
               was_role text, new_role text, moved_on text, added text[], removed text[])
language sql stable as $$
  with moves as (
    select md5(m.person_id::text || ':' || to_char(m.moved_at at time zone 'UTC', 'YYYY-MM-DD HH24:MI:SS.US'))::uuid
             as id,
           m.person_id, m.moved_at, m.moved_by, m.was_role, m.moved_on,
           coalesce(lead(m.was_role) over (partition by m.person_id order by m.moved_on, m.moved_at), p.role)
             as new_role
      from staff.role_moves m
      join staff.people p on p.id = m.person_id
  ), every_event as (
    select c.id, 'rights'::text as kind, c.changed_at as at, null::uuid as person_id, ''::text as person_name,
           c.changed_by as who, ''::text as allowed_by, ''::text as was_role, ''::text as new_role,
           ''::text as moved_on, c.added, c.removed
      from staff.rights_changes c
    union all
    select m.id, 'role_move', m.moved_at, m.person_id, staff.name_of(m.person_id),
           coalesce(staff.name_of(m.moved_by), ''), '', m.was_role, m.new_role, to_char(m.moved_on, 'DD.MM.YYYY'),
           '{}', '{}'
      from moves m
    union all
    select p.id, 'fired', p.left_at, p.id, p.name, coalesce(staff.name_of(p.left_by), ''), '', p.role, '',
           to_char(p.left_on, 'DD.MM.YYYY'), '{}', '{}'
      from staff.people p
     where p.left_at is not null
    union all
    select s.id, 'shift_close_senior', s.closed_at, s.person_id, staff.name_of(s.person_id),
           coalesce(staff.name_of(s.closed_by), ''), coalesce(staff.name_of(s.close_allowed_by), ''), '', '', '',
           '{}', '{}'
      from staff.shifts s
     where s.closed_at is not null and s.close_allowed_by is not null
  )
  select e.*
    from every_event e
   where (p_from is null or e.at >= p_from) and (p_to is null or e.at < p_to)
   order by e.at desc, e.id
$$;
