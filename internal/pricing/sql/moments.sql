-- why: a moment text is the Moscow date and time a browser's field sends (2026-12-21T00:00);
-- it is read in the zone "Europe/Moscow" set for this function alone, so the connection's own
-- zone is untouched; an explicit offset in the text is kept; the empty text means now (null).
create or replace function pricing.moment_at(p_text text) returns timestamptz
language sql stable
set timezone = 'Europe/Moscow'
as $$
  select case when btrim(coalesce(p_text, '')) = '' then null else btrim(p_text)::timestamptz end
$$;
