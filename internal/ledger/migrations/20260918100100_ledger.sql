-- why: the venue's double-entry management book: every economic fact is one entry whose
-- postings sum to zero; a posting to an account that does not exist is refused.
-- why: the source key (kind and key of the fact in its own area) is unique, so a repeated
-- command is harmless instead of doubling the books.
-- why: entries and postings are never updated or deleted; an undone fact is a counter entry.
create schema ledger;

create table ledger.accounts (
  code text primary key,
  title text not null,
  kind text not null check (kind in ('asset', 'liability', 'income', 'expense'))
);

insert into ledger.accounts (code, title, kind) values
  ('inventory', 'Запасы', 'asset'),
  ('cash', 'Наличные в кассе', 'asset'),
  ('card_settlements', 'Расчёты по эквайрингу', 'asset'),
  ('revenue', 'Выручка', 'income'),
  ('cogs', 'Себестоимость продаж', 'expense'),
  ('losses', 'Потери бара', 'expense');

create table ledger.entries (
  id uuid primary key,
  occurred_at timestamptz not null default now(),
  source_kind text not null,
  source_id uuid not null,
  description text not null,
  constraint entries_source_key unique (source_kind, source_id)
);

-- why: debit is positive, credit negative; a zero or NaN amount is no posting.
create table ledger.postings (
  id uuid primary key,
  entry_id uuid not null references ledger.entries (id),
  account text not null references ledger.accounts (code),
  amount numeric(14,2) not null check (amount <> 0 and amount <> 'NaN')
);
create index postings_entry_idx on ledger.postings (entry_id);
create index postings_account_idx on ledger.postings (account);
