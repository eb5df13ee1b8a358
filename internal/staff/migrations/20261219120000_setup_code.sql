-- why: while nobody can enter the office, the first password is taken only with a one-time
-- code that the program writes to its own log at start (or at the machine itself), so that a
-- stranger on the bar's network cannot make themselves its first manager. Only the print is kept.
create table staff.setup_code (
  one boolean primary key default true check (one),
  code_print text not null,
  made_at timestamptz not null default now()
);
