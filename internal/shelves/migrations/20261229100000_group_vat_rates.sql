-- why: a menu group gives its VAT rate to everything beneath it from a day on; past rows are never
-- rewritten, a new row starts after the last one. No foreign key to the group: a removed group
-- stays in the past under its key. The rates are the bar's own taxes, never a network's.
create table shelves.vat_rates (
  group_id uuid not null,
  since date not null,
  rate text not null constraint vat_rates_rate_check check (rate in ('inherit', '22', '10', 'none')),
  written_by text not null constraint vat_rates_written_by_check check (btrim(written_by) <> ''),
  written_at timestamptz not null default now(),
  primary key (group_id, since)
);

-- why: a row cancelled before its day came is kept in a journal; the same day may be written
-- and cancelled more than once. The readers of rates never look here.
create table shelves.vat_rates_cancelled (
  group_id uuid not null,
  since date not null,
  rate text not null,
  written_by text not null,
  written_at timestamptz not null,
  cancelled_by text not null constraint vat_rates_cancelled_by_check check (btrim(cancelled_by) <> ''),
  cancelled_at timestamptz not null default now(),
  primary key (group_id, since, cancelled_at)
);
