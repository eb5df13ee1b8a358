-- why: an entry says who stands at a screen; the browser holds the key, the base only its
-- print. Closed rows stay as the record of who stood where.
-- why: only a till entry signs its presses with a personal shift; office and kitchen entries
-- find the shift afresh or need none.
create table staff.entries (
  id uuid primary key,
  key_print text not null unique,
  person_id uuid not null references staff.people (id),
  door text not null constraint entries_door_check check (door in ('till', 'office', 'kitchen')),
  shift_id uuid references staff.shifts (id),
  opened_at timestamptz not null default now(),
  touched_at timestamptz not null default now(),
  closed_at timestamptz,
  at_till boolean not null default false,
  constraint entries_shift_check check (door = 'till' or shift_id is null),
  constraint entries_closed_check check (closed_at is null or closed_at >= opened_at)
);
-- why: closing a personal shift closes all its entries at once.
create index entries_open_by_shift on staff.entries (shift_id) where closed_at is null;
