-- why: a composition saved by mistake is followed by an earlier one returned, not erased; the
-- new one remembers which it returned. Deleting that one (a cancel) leaves the new one typed.
alter table recipes.cards
  add column restored_from uuid references recipes.cards (id) on delete set null;
