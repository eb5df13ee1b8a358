-- why: the bar's accounts in banks belong to the company; an account taken away is only marked,
-- so that its statements and payments keep their account. At most one account is the main one,
-- and one open account is never written twice.
create table company.bank_accounts (
  id uuid primary key,
  bank text not null check (length(btrim(bank)) between 1 and 100),
  bik text not null check (bik ~ '^04[0-9]{7}$'),
  number text not null check (number ~ '^[0-9]{20}$'),
  main boolean not null default false,
  added_at timestamptz not null default now(),
  removed_at timestamptz,
  check (removed_at is null or not main)
);
create unique index bank_accounts_one_main on company.bank_accounts (main) where main;
create unique index bank_accounts_open on company.bank_accounts (bik, number) where removed_at is null;
