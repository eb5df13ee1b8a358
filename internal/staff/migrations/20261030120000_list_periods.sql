-- why: a long office list opens on the period the person last chose on that very list; a ready
-- period is kept by its name, so "this month" chosen in October is November in November.
-- why: either a ready period alone or own days (at least one of them), the first not after the last.
create table staff.list_periods (
  person_id uuid not null references staff.people (id),
  list text not null constraint list_periods_list_check check (list ~ '^[a-z][a-z/_]*$'),
  preset text constraint list_periods_preset_check
    check (preset in ('today', 'yesterday', 'week', 'month', 'last_month', 'quarter', 'last_quarter', 'all')),
  from_day date,
  to_day date,
  picked_at timestamptz not null default now(),
  primary key (person_id, list),
  constraint list_periods_choice_check check (
    (preset is not null and from_day is null and to_day is null)
    or (preset is null and (from_day is not null or to_day is not null))),
  constraint list_periods_days_check check (from_day is null or to_day is null or from_day <= to_day)
);
