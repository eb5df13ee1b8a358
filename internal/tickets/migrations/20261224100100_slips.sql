-- why: the printer stands outside the database and may be off, so a slip is queued in the press
-- that makes its job or cancel and printed after it; one that did not come out waits for the
-- next run. A taken slip is a lease: a run that took it more than 30 seconds ago is lost.
create table tickets.slips (
  id uuid primary key,
  order_id uuid not null,
  place text not null constraint slips_place_check check (place in ('kitchen', 'bar', 'sorts')),
  job_id uuid references tickets.jobs (id),
  cancel_id uuid unique references tickets.cancels (id),
  glass_id uuid constraint slips_glass_id_key unique,
  queued_at timestamptz not null default now(),
  taking_at timestamptz,
  printed_at timestamptz,
  failed text constraint slips_failed_check check (failed is null or btrim(failed) <> ''),
  constraint slips_job_place_key unique (job_id, place),
  constraint slips_one_paper check (num_nonnulls(job_id, cancel_id, glass_id) = 1),
  constraint slips_sorts_are_glasses check ((glass_id is not null) = (place = 'sorts'))
);
create index slips_waiting on tickets.slips (order_id) where printed_at is null;
