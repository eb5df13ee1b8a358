-- why: a person has at most one account in their own bank to which the bar pays them
-- (advances, overspending on a report, wages); a new one replaces the old. The holder is named
-- as the bank has it, which may differ from how the bar calls the person. The way of paying is
-- chosen at each payout, so no way is kept here.
create table staff.pay_accounts (
  person_id uuid primary key references staff.people (id),
  holder text not null constraint pay_accounts_holder_check check (length(holder) between 1 and 160),
  bik text not null constraint pay_accounts_bik_check check (bik ~ '^[0-9]{9}$'),
  account text not null constraint pay_accounts_account_check check (account ~ '^[0-9]{20}$'),
  -- why: null when written without an office entry (seeding, a check of the screen).
  set_by uuid references staff.people (id),
  set_at timestamptz not null default now()
);
-- why: a bank statement's line is traced back to the person by the account it paid.
create index pay_accounts_account_idx on staff.pay_accounts (bik, account);
