-- why: an item sold as it came may carry its own VAT rate from a day on; past rows are never
-- rewritten, a new row starts after the last one. The rates are the bar's own taxes and never
-- part of a network's directory.
create table stock.vat_rates (
  item_id uuid not null references stock.items (id),
  since date not null,
  rate text not null check (rate in ('inherit', '22', '10', 'none')),
  written_by text not null check (btrim(written_by) <> ''),
  written_at timestamptz not null default now(),
  primary key (item_id, since)
);

-- why: a row cancelled before its day came is kept in a journal; the same day may be written
-- and cancelled more than once.
create table stock.vat_rates_cancelled (
  item_id uuid not null references stock.items (id),
  since date not null,
  rate text not null,
  written_by text not null,
  written_at timestamptz not null,
  cancelled_by text not null check (btrim(cancelled_by) <> ''),
  cancelled_at timestamptz not null default now(),
  primary key (item_id, since, cancelled_at)
);
