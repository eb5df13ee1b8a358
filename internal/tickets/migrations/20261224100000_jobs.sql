-- why: a job is a fixed paper of one send: its lines keep name, quantity, words and place as
-- sent, so the paper still reads by itself when the bill line is later changed or gone. Bill
-- lines, bills and personal shifts are other areas' rows, kept as keys without foreign keys.
create schema tickets;

create table tickets.jobs (
  id uuid primary key,
  order_id uuid not null,
  number integer not null constraint jobs_number_check check (number > 0),
  made_at timestamptz not null default now(),
  made_by uuid,
  constraint jobs_order_number_key unique (order_id, number)
);

-- why: a bill line goes to be made exactly once.
create table tickets.job_lines (
  id uuid primary key,
  job_id uuid not null references tickets.jobs (id) on delete cascade,
  order_item_id uuid not null unique,
  name text not null constraint job_lines_name_check check (btrim(name) <> ''),
  quantity numeric(12,3) not null constraint job_lines_quantity_check check (quantity > 0 and quantity <> 'NaN'),
  place text not null constraint job_lines_place_check check (place in ('kitchen', 'bar')),
  under_item_id uuid,
  words text constraint job_lines_words_check check (words is null or btrim(words) <> ''),
  comment text constraint job_lines_comment_check check (comment is null or btrim(comment) <> ''),
  screen_only boolean not null default false
    constraint job_lines_screen_only_at_bar check (not screen_only or place = 'bar'),
  constraint job_lines_item_place_key unique (order_item_id, place)
);
create index job_lines_job_idx on tickets.job_lines (job_id);

-- why: a sent line is never erased: it is cancelled with a reason, one cancel a line.
create table tickets.cancels (
  id uuid primary key,
  order_id uuid not null,
  order_item_id uuid not null unique,
  name text not null constraint cancels_name_check check (btrim(name) <> ''),
  quantity numeric(12,3) not null constraint cancels_quantity_check check (quantity > 0 and quantity <> 'NaN'),
  reason text not null constraint cancels_reason_check check (btrim(reason) <> ''),
  cancelled_at timestamptz not null default now(),
  cancelled_by uuid,
  allowed_by uuid,
  cooked_at timestamptz,
  writeoff_id uuid constraint cancels_writeoff_needs_cooking check (writeoff_id is null or cooked_at is not null)
);
create index cancels_order_idx on tickets.cancels (order_id);

-- why: one open card a bill and place gathers that bill's sends for the place (each a batch)
-- until its last dish is handed over.
create table tickets.cooking_cards (
  id uuid primary key,
  order_id uuid not null,
  sent_at timestamptz not null,
  place text not null constraint cooking_cards_place_check check (place in ('kitchen', 'bar')),
  constraint cooking_cards_id_place_key unique (id, place)
);
create index cooking_cards_order_idx on tickets.cooking_cards (order_id);

create table tickets.cooking_batches (
  job_id uuid not null references tickets.jobs (id),
  card_id uuid not null,
  place text not null,
  started_at timestamptz,
  primary key (job_id, place),
  constraint cooking_batches_card_place_fkey foreign key (card_id, place) references tickets.cooking_cards (id, place)
);
create index cooking_batches_card_idx on tickets.cooking_batches (card_id);

-- why: every press on a dish carries the round it saw, so a dish recalled since is left alone.
create table tickets.cooking_lines (
  item_id uuid primary key,
  job_id uuid not null,
  place text not null,
  ready_at timestamptz,
  first_ready_at timestamptz,
  handed_at timestamptz
    constraint cooking_lines_handed_check check (handed_at is null or (ready_at is not null and handed_at >= ready_at)),
  served_at timestamptz
    constraint cooking_lines_served_check check (served_at is null or (ready_at is not null and served_at >= ready_at)),
  cancel_pending boolean not null default false,
  round integer not null default 0 constraint cooking_lines_round_check check (round >= 0),
  constraint cooking_lines_item_place_fkey foreign key (item_id, place) references tickets.job_lines (order_item_id, place),
  constraint cooking_lines_batch_fkey foreign key (job_id, place) references tickets.cooking_batches (job_id, place)
);
create index cooking_lines_job_idx on tickets.cooking_lines (job_id);
