-- why: a variant is taken off sale by a mark, never deleted: closed bills keep the word they
-- were sold under, and its bindings and surcharges come back with it.
alter table extras.variants add column archived_at timestamptz;
