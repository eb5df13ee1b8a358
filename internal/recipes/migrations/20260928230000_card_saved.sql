-- why: the history tells who saved a composition and when; the name is kept as words, not as a
-- person key, so that someone who left stays in the history by name. Empty: not recorded.
alter table recipes.cards
  add column saved_at timestamptz,
  add column saved_by text;
