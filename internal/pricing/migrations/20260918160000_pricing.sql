-- why: the bar's sale prices live in one journal: a price is an amount for a line from a moment,
-- and the price of a line at a moment is the latest entry that has started; an entry still
-- ahead waits, so a price decided on Thursday for Monday changes nothing before Monday.
-- why: the area knows nothing of the menu: a line is a key another area prices here.
create schema pricing;

create table pricing.prices (
  id uuid constraint prices_pkey primary key,
  line_id uuid not null,
  price numeric(12,2) not null constraint prices_price_check check (price >= 0 and price <> 'NaN' and price <= 1000000),
  at timestamptz not null default now(),
  starts_at timestamptz not null,
  set_by text constraint prices_set_by_check check (set_by is null or length(btrim(set_by)) > 0)
);
-- why: a line has one price per moment, and the same key is the one step back to the price in
-- force, however many years of prices lie in the journal.
create unique index prices_line_moment_key on pricing.prices (line_id, starts_at);
create index prices_at_idx on pricing.prices (at desc);

-- why: a waiting entry that is cancelled leaves the journal whole, with who cancelled it.
create table pricing.cancelled_prices (
  id uuid primary key,
  line_id uuid not null,
  price numeric(12,2) not null,
  starts_at timestamptz not null,
  set_by text not null default '',
  set_at timestamptz not null,
  by text not null default '' constraint cancelled_prices_by_check check (length(by) <= 200),
  at timestamptz not null default now()
);
create index cancelled_prices_at_idx on pricing.cancelled_prices (at desc);

-- why: whether a line is sold from a moment is its own decision, kept apart from prices: a price
-- never turns selling on or off (a measure taken off from tomorrow once came back on Monday with
-- a price set before the take-off).
create table pricing.sale_switches (
  id uuid primary key,
  line_id uuid not null,
  selling boolean not null,
  starts_at timestamptz not null,
  at timestamptz not null default now(),
  set_by text constraint sale_switches_set_by_check check (set_by is null or length(btrim(set_by)) > 0)
);
create unique index sale_switches_line_moment_key on pricing.sale_switches (line_id, starts_at);
create index sale_switches_at_idx on pricing.sale_switches (at desc);

create table pricing.cancelled_switches (
  id uuid primary key,
  line_id uuid not null,
  selling boolean not null,
  starts_at timestamptz not null,
  set_by text not null default '',
  set_at timestamptz not null,
  by text not null default '' constraint cancelled_switches_by_check check (length(by) <= 200),
  at timestamptz not null default now()
);
create index cancelled_switches_at_idx on pricing.cancelled_switches (at desc);
