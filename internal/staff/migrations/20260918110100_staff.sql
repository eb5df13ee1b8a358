-- why: every shift, entry, sale line and signature names a person by key, never by name, so a
-- new name shows everywhere at once; people are never deleted, a person let go turns inactive.
create schema staff;

-- why: a name is how the person is called at the till and in the office: one name is one
-- person, whatever its letter case and outer blanks, and a name of somebody who left stays taken.
-- why: the position is one of the seven; what each may do comes from the rights table.
-- why: the bar keeps only prints of the digits and the password, never the secrets themselves.
create table staff.people (
  id uuid primary key,
  name text not null check (length(btrim(name)) > 0),
  role text not null constraint people_role_check
    check (role in ('manager', 'bar_manager', 'chef', 'accountant', 'bartender', 'waiter', 'cook')),
  active boolean not null default true,
  created_at timestamptz not null default now(),
  pin_hash text,
  password_hash text,
  phone text constraint people_phone_check check (phone ~ '^7[0-9]{10}$'),
  left_on date,
  left_by uuid,
  left_at timestamptz,
  -- why: a person let go has the last working day and the moment it was written, and works no more.
  constraint people_left check ((left_on is null) = (left_at is null) and (left_on is null or not active))
);
create unique index people_name_key on staff.people (lower(btrim(name)));

-- why: a personal shift is a person's own working time, apart from the till's cash shift; a
-- person is never on two at once.
create table staff.shifts (
  id uuid primary key,
  person_id uuid not null references staff.people (id),
  opened_at timestamptz not null default now(),
  closed_at timestamptz check (closed_at is null or closed_at >= opened_at),
  -- why: who closed somebody else's shift, and the senior whose digits allowed it.
  closed_by uuid references staff.people (id),
  close_allowed_by uuid references staff.people (id)
);
create unique index shifts_one_open_per_person on staff.shifts (person_id) where closed_at is null;
