-- why: an article taken out of the lists is not offered for new expenses, but its postings stay
-- and are read under its title.
alter table ledger.articles add column removed_at timestamptz;
