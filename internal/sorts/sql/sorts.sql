-- why: one folding rule compares the names of sorts, producers and styles everywhere: «Тёмный
-- эль» and «ТЕМНЫЙ  ЭЛЬ» are one name.
create or replace function sorts.folded(p_text text) returns text
language sql immutable as $$
  select btrim(regexp_replace(translate(lower(p_text), 'ё«»"''„“”‘’', 'е'), '\s+', ' ', 'g'))
$$;

-- why: how a name is written into the directory: blanks tidied, case and letters as typed.
create or replace function sorts.tidy(p_text text) returns text
language sql immutable as $$
  select btrim(regexp_replace(coalesce(p_text, ''), '\s+', ' ', 'g'))
$$;

-- why: another area checks its reference to a sort with this: a merged sort answers the sort it
-- leads to, a key not in the directory NULL.
create or replace function sorts.known(p_sort uuid) returns uuid
language sql stable as $$
  select coalesce(s.merged_into, s.id) from sorts.sorts s where s.id = p_sort
$$;

-- why: a finding waits only on a live own sort; its words are the catalogue's beer and brewery.
create or replace function sorts.found_said(p_sort uuid) returns text
language sql stable as $$
  select nullif(concat_ws(' · ', nullif(sorts.tidy(m.found ->> 'name'), ''),
                          nullif(sorts.tidy(m.found -> 'brewery' ->> 'name'), '')), '')
    from sorts.sorts s
    join sorts.matches m on m.sort_id = s.id and m.refused_at is null
   where s.id = p_sort and s.untappd_id is null and s.merged_into is null
   order by m.found_at desc, m.untappd_id
   limit 1
$$;

-- why: one sort whatever it is, merged and catalogue sorts too, with its producer's name: the
-- sort slips, the guests' badges and the stock item of a receipt line read it.
create or replace function sorts.card(p_sort uuid)
returns table (id uuid, name text, producer text, style text, abv numeric, description text, untappd_id bigint,
               labelled boolean, found text)
language sql stable as $$
  select s.id, s.name, p.name, s.style, s.abv, s.description, s.untappd_id,
         exists (select 1 from sorts.labels l where l.sort_id = s.id), sorts.found_said(s.id)
    from sorts.sorts s join sorts.producers p on p.id = s.producer_id
   where s.id = p_sort
$$;
