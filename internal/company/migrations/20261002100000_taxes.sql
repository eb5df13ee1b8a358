-- why: the firm's taxes are kept by date: each row acts from its day until the next row's day,
-- rows are only appended, and the checks across columns keep every row one that the law allows
-- (no contributions and no VAT under AUSN, the account of its bank; the general regime only with
-- full VAT or the catering relief; VAT 20 % only before 2026; a yearly base limit only with the
-- main tariff, which has no monthly threshold).
create table company.taxes (
  id uuid primary key,
  since date not null unique check (since >= date '2000-01-01' and since < date '2100-01-01'),
  regime text not null check (regime in ('osno', 'usn_income', 'usn_profit', 'ausn_income', 'ausn_profit', 'patent')),
  vat text not null check (vat in ('22', '20', '7', '5', 'none', 'food')),
  ins_rate numeric(5,2) check (ins_rate between 0 and 100),
  ins_bound numeric(12,2) check (ins_bound > 0 and ins_bound < 1e9),
  ins_over numeric(5,2) check (ins_over between 0 and 100),
  injury_rate numeric(5,2) check (injury_rate between 0 and 10),
  injury_year numeric(12,2) check (injury_year >= 0 and injury_year < 1e9),
  ausn_account_id uuid references company.bank_accounts (id),
  written_by text not null check (length(btrim(written_by)) between 1 and 200),
  written_at timestamptz not null default now(),
  ins_year_bound numeric(12,2) check (ins_year_bound > 0 and ins_year_bound < 1e9),
  ins_year_over numeric(5,2) check (ins_year_over between 0 and 100),
  check ((ins_bound is null) = (ins_over is null)),
  check ((regime in ('ausn_income', 'ausn_profit')) = (ins_rate is null)),
  check ((regime in ('ausn_income', 'ausn_profit')) = (injury_year is not null)),
  check ((regime in ('ausn_income', 'ausn_profit')) = (injury_rate is null)),
  check ((regime in ('ausn_income', 'ausn_profit')) = (ausn_account_id is not null)),
  check (ins_rate is not null or ins_bound is null),
  check (regime not in ('ausn_income', 'ausn_profit') or vat = 'none'),
  check (regime <> 'osno' or vat in ('22', '20', 'food')),
  check (vat <> '20' or since < date '2026-01-01'),
  check ((ins_year_bound is null) = (ins_year_over is null)),
  check (ins_year_bound is null or (ins_bound is null and ins_rate is not null))
);

-- why: a row cancelled before its day came leaves the live table, which holds only rows that act
-- or will act, and is kept here for good; only a row that passed the live checks arrives.
create table company.taxes_cancelled (
  id uuid primary key,
  since date not null,
  regime text not null,
  vat text not null,
  ins_rate numeric(5,2),
  ins_bound numeric(12,2),
  ins_over numeric(5,2),
  injury_rate numeric(5,2),
  injury_year numeric(12,2),
  ausn_account_id uuid references company.bank_accounts (id),
  written_by text not null,
  written_at timestamptz not null,
  ins_year_bound numeric(12,2),
  ins_year_over numeric(5,2),
  cancelled_by text not null check (length(btrim(cancelled_by)) between 1 and 200),
  cancelled_at timestamptz not null default now()
);

-- why: each month the accountant accepts is its own row, so one can tell which months were
-- accepted before a given tax row was written.
create table company.taxes_shut (
  till date primary key,
  shut_at timestamptz not null default now()
);
