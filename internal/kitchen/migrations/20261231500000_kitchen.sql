-- why: every kitchen and bar screen of the bar waits by the same two thresholds; one row only.
create schema if not exists kitchen;

create table kitchen.settings (
  id boolean primary key default true constraint settings_one_check check (id),
  yellow_minutes integer not null default 10 constraint settings_yellow_check check (yellow_minutes > 0),
  red_minutes integer not null default 20
    constraint settings_red_check check (red_minutes > yellow_minutes and red_minutes <= 1440)
);

insert into kitchen.settings default values;
