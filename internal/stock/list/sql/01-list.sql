-- why: the list orders beer rows by their sort faces after reading them; a row without the first
-- key comes after all others in either direction, the second key always ascends, and equal rows
-- keep the order they were read in (by name). Names sort as a Russian reader orders them.
create or replace function stocklist.ordered(
  p_ids uuid[], p_first text[], p_second text[], p_desc boolean default false)
returns uuid[]
language sql stable as $$
  select coalesce(array_agg(u.id order by
           coalesce(u.first, '') = '',
           case when not coalesce(p_desc, false) then coalesce(u.first, '') end collate "ru-RU-x-icu" asc,
           case when coalesce(p_desc, false) then coalesce(u.first, '') end collate "ru-RU-x-icu" desc,
           coalesce(u.second, '') = '',
           coalesce(u.second, '') collate "ru-RU-x-icu" asc,
           u.at), '{}')
    from unnest(p_ids, p_first, p_second) with ordinality as u(id, first, second, at)
$$;

-- why: the choices of a facet are named once each, blanks dropped, in the order of names.
create or replace function stocklist.words(p_words text[]) returns text[]
language sql stable as $$
  select coalesce(array_agg(d.w order by d.w collate "ru-RU-x-icu", d.w collate "C"), '{}')
    from (select distinct w from unnest(p_words) as w where btrim(w) <> '') d
$$;
