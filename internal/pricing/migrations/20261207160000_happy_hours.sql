-- why: a happy hour is a whole-number percent off on chosen weekdays between two clock times, from
-- a start day on, for chosen menu groups and positions. The area knows nothing of the menu: a
-- rule keeps only the keys of its targets, and a key the menu no longer has matches nothing.
-- why: a rule is never deleted; it is switched off and stays in the list.
create table pricing.happy_hours (
  id uuid primary key,
  days smallint[] not null constraint happy_hours_days_check
    check (cardinality(days) between 1 and 7 and days <@ array[1, 2, 3, 4, 5, 6, 7]::smallint[]),
  starts time not null,
  -- why: an end earlier than the start runs over midnight and belongs to the start day.
  ends time not null constraint happy_hours_window_check check (ends <> starts),
  percent smallint not null constraint happy_hours_percent_check check (percent between 1 and 99),
  since date not null,
  enabled boolean not null default true,
  changed_by text,
  changed_at timestamptz not null default now()
);

create table pricing.happy_targets (
  happy_hour_id uuid not null references pricing.happy_hours (id) on delete cascade,
  target_id uuid not null,
  primary key (happy_hour_id, target_id)
);
create index happy_targets_target_idx on pricing.happy_targets (target_id);
