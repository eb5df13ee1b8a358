-- why: how long a dish may wait at the pass before its table turns red is the bar's own choice;
-- a bar without a row waits 3 minutes.
create table orders.pass_settings (
  bar_id uuid primary key,
  late_minutes integer not null constraint pass_settings_late_minutes_check check (late_minutes between 1 and 120)
);
