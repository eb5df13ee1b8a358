-- why: the till asks for the digits again after this many quiet minutes; 0 means never on its
-- own. Four hours is the ceiling: a till silent for longer is the same as 0, only disguised.
-- why: the key that can only be true keeps the table at exactly one row.
create table staff.till_entry (
  one boolean primary key default true check (one),
  idle_minutes integer not null default 5 check (idle_minutes between 0 and 240)
);
insert into staff.till_entry (one) values (true);
