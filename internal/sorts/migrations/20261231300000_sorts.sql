-- why: a sort is never deleted: bills, slips and stock items keep its key, and a merged own sort
-- leads to the catalogue sort it was merged into. Names are compared folded (lower case, «ё» as
-- «е», no quotation marks, one blank between words); the folding is written out on the column,
-- since an index cannot stand on a function that every start drops and creates again.
create schema sorts;

create table sorts.producers (
  id uuid primary key,
  name text not null constraint producers_name_check check (length(btrim(name)) > 0),
  created_at timestamptz not null default now(),
  zymra_id bigint constraint producers_zymra_id_key unique
);
-- why: own producers are one per folded name; catalogue producers may share a name (namesakes).
create unique index producers_name_key on sorts.producers
  ((btrim(regexp_replace(translate(lower(name), 'ё«»"''„“”‘’', 'е'), '\s+', ' ', 'g'))))
  where zymra_id is null;

create table sorts.sorts (
  id uuid primary key,
  name text not null constraint sorts_name_check check (length(btrim(name)) > 0),
  producer_id uuid not null references sorts.producers (id),
  style text not null default '',
  abv numeric(4,2) constraint sorts_abv_check check (abv >= 0 and abv < 100),
  description text not null default '' constraint sorts_description_check check (char_length(description) <= 2000),
  created_at timestamptz not null default now(),
  untappd_id bigint constraint sorts_untappd_id_key unique,
  merged_into uuid references sorts.sorts (id),
  refreshed_at timestamptz,
  label_tried_at timestamptz,
  former text[] not null default '{}',
  -- why: only an own sort is merged, and never into itself.
  constraint sorts_merged_check check (merged_into is null or (untappd_id is null and merged_into <> id))
);
-- why: no twin among own live sorts; the same index answers which sorts a producer has.
create unique index sorts_twin_key on sorts.sorts
  (producer_id, (btrim(regexp_replace(translate(lower(name), 'ё«»"''„“”‘’', 'е'), '\s+', ' ', 'g'))))
  where untappd_id is null and merged_into is null;

-- why: the card shows a catalogue sort's label without internet.
create table sorts.labels (
  sort_id uuid primary key references sorts.sorts (id),
  body bytea not null constraint labels_body_check check (octet_length(body) between 1 and 1048576),
  type text not null constraint labels_type_check check (type in ('image/webp', 'image/png', 'image/jpeg')),
  fetched_at timestamptz not null default now()
);

create table sorts.checks (
  id uuid primary key,
  started_at timestamptz not null,
  finished_at timestamptz not null default now(),
  outcome text not null constraint checks_outcome_check check (outcome in ('done', 'failed')),
  refreshed integer not null default 0,
  missing integer not null default 0,
  found integer not null default 0,
  why text not null default '',
  constraint checks_counts_check check (refreshed >= 0 and missing >= 0 and found >= 0)
);

-- why: a finding waits for an answer; one answered «Не тот» is not offered again.
create table sorts.matches (
  sort_id uuid not null references sorts.sorts (id),
  untappd_id bigint not null,
  found jsonb not null,
  found_at timestamptz not null default now(),
  refused_at timestamptz,
  primary key (sort_id, untappd_id)
);

create table sorts.inn_producers (
  inn text not null constraint inn_producers_inn_check check (inn ~ '^[0-9]{10}([0-9]{2})?$'),
  producer_id uuid not null references sorts.producers (id),
  chosen_at timestamptz not null default now(),
  primary key (inn, producer_id)
);
