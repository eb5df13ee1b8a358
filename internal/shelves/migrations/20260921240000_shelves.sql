-- why: the menu is a tree of three shelves fixed by code and the bar's own groups below them;
-- the shelf a branch lies on decides how what lies there is sold, so every branch has one.
-- why: the shelves and the two named groups under "Кухня и прочее" carry keys made from their
-- names, the same in every bar of a network, so that network directories land in one branch.
create schema shelves;

create table shelves.groups (
  id uuid primary key,
  parent_id uuid references shelves.groups (id),
  name text not null constraint groups_name_check check (length(btrim(name)) > 0),
  sort_order integer not null default 0,
  created_at timestamptz not null default now(),
  fixed text constraint groups_fixed_check check (fixed in ('draught', 'packaged', 'other')),
  kitchen boolean not null default false,
  -- why: only a shelf lies at the top, and a shelf lies nowhere else.
  constraint groups_shelf_top check ((parent_id is null) = (fixed is not null))
);
create unique index groups_fixed_key on shelves.groups (fixed);
-- why: neither two siblings nor two shelves share a name, compared without case and blanks.
create unique index groups_name_key on shelves.groups (parent_id, lower(btrim(name))) nulls not distinct;
create index groups_parent_idx on shelves.groups (parent_id, sort_order);

insert into shelves.groups (id, parent_id, name, sort_order, fixed) values
  (md5('shelves.groups:draught')::uuid, null, 'Розлив', 1, 'draught'),
  (md5('shelves.groups:packaged')::uuid, null, 'Фасовка', 2, 'packaged'),
  (md5('shelves.groups:other')::uuid, null, 'Кухня и прочее', 3, 'other');
insert into shelves.groups (id, parent_id, name, sort_order) values
  (md5('shelves.groups:other:крепкие')::uuid, md5('shelves.groups:other')::uuid, 'Крепкие', 2),
  (md5('shelves.groups:other:кухня')::uuid, md5('shelves.groups:other')::uuid, 'Кухня', 3);

-- why: sold lines are counted by the tree of their day, so a group's moves are kept and a
-- removed group stays in the past under its key; no foreign keys for that reason.
create table shelves.parent_moves (
  group_id uuid not null,
  was_parent_id uuid,
  moved_at timestamptz not null default now(),
  primary key (group_id, moved_at)
);
