-- why: a position change holds from a bar day, so the rota, the time sheet and pay read the
-- position of a past day; the new position of a move is the next move's `was_role`, or the
-- person's current role for the last one.
-- why: two changes saved in one transaction share the moment, so only the first (the position
-- left first) is kept.
create table staff.role_moves (
  person_id uuid not null references staff.people (id),
  was_role text not null constraint role_moves_role_check
    check (was_role in ('manager', 'bar_manager', 'chef', 'accountant', 'bartender', 'waiter', 'cook')),
  moved_at timestamptz not null default now(),
  moved_on date not null,
  moved_by uuid references staff.people (id),
  primary key (person_id, moved_at)
);
