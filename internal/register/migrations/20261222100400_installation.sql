-- why: the two ids of this database are given once, when it is built, and never change: a copy
-- carries them, so the cloud never takes one bar's copy for another's and a restored database
-- stays the same bar.
create table register.installation (
  id boolean primary key default true constraint installation_one_row check (id),
  venue_id uuid not null,
  main_id uuid not null,
  made_at timestamptz not null default now()
);
insert into register.installation (venue_id, main_id) values (gen_random_uuid(), gen_random_uuid());
