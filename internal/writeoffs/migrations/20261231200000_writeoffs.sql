-- why: breakage, spillage and spoilage leave the shelf by a document with one reason in words; a
-- draft touches no stock, posting takes all its lines off together at the document's moment.
-- Stock items are the stock area's rows, kept as keys: the stock area is asked whether one exists.
create schema writeoffs;

create table writeoffs.writeoffs (
  id uuid primary key,
  reason text not null constraint writeoffs_reason_check check (length(btrim(reason)) > 0),
  happened_at timestamptz not null default now(),
  posted_at timestamptz,
  created_at timestamptz not null default now(),
  signed_by text,
  held text not null default ''
);
create index writeoffs_day_idx on writeoffs.writeoffs (happened_at desc);

create table writeoffs.writeoff_lines (
  id uuid primary key,
  writeoff_id uuid not null references writeoffs.writeoffs (id) on delete cascade,
  item_id uuid not null,
  quantity numeric(20,6) not null constraint writeoff_lines_quantity_check check (quantity > 0 and quantity <> 'NaN'),
  -- what lay on the shelf just before the line left it: the only trace of writing off more than lay there
  shelf_before numeric(20,6),
  created_at timestamptz not null default now()
);
create index writeoff_lines_writeoff_idx on writeoffs.writeoff_lines (writeoff_id, created_at);

-- why: a scanned can is written off once; its mark stays in the line for the night's withdrawal.
create table writeoffs.line_codes (
  line_id uuid not null references writeoffs.writeoff_lines (id) on delete cascade,
  code text not null constraint line_codes_code_check check (length(code) between 1 and 200),
  primary key (line_id, code)
);
create index line_codes_code on writeoffs.line_codes (code);

-- why: the journal of events reads what was done to write-offs; a record outlives a thrown draft.
create table writeoffs.actions (
  id uuid primary key,
  writeoff_id uuid references writeoffs.writeoffs (id) on delete set null,
  kind text not null constraint actions_kind_check check (kind in ('posted', 'unposted', 'removed')),
  place text not null default 'office' constraint actions_place_check check (place in ('till', 'office')),
  by text not null default '' constraint actions_by_check check (length(by) <= 200),
  at timestamptz not null default now(),
  thrown_reason text,
  constraint actions_names_writeoff check (writeoff_id is not null or thrown_reason is not null)
);
create index actions_at_idx on writeoffs.actions (at desc);
create index actions_writeoff_idx on writeoffs.actions (writeoff_id);
