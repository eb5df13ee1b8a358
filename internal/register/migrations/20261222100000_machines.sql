-- why: a till is one cash machine of the bar with its own run of shifts; it is named, given
-- its machine's serial once that is known, and taken away by a mark, never erased, so its
-- shifts stay in the history. Shifts, computers and terminals name a till of their own bar.
create schema register;

create table register.machines (
  id uuid primary key,
  bar_id uuid not null,
  name text not null constraint machines_name_check check (length(btrim(name)) between 1 and 60),
  serial text constraint machines_serial_check check (serial ~ '^[0-9]{1,20}$'),
  last_shift integer not null default 0 constraint machines_last_shift_check check (last_shift >= 0),
  removed_at timestamptz,
  constraint machines_id_bar_key unique (id, bar_id)
);
-- why: a computer choosing its till tells the tills apart by name; a taken-away till binds
-- neither its name nor its serial any more.
create unique index machines_one_name_per_bar on register.machines (bar_id, lower(btrim(name)))
  where removed_at is null;
create unique index machines_one_serial_per_bar on register.machines (bar_id, serial)
  where removed_at is null and serial is not null;
