-- why: before a new item is created its sheet asks whether the stock already knows it: an item
-- carrying one of the typed codes, or whose name's words hold or are held by a given name's.

-- why: "ПИВО (светлое)" and "пиво светлое" are one name: case and punctuation do not count.
create or replace function stock.name_words(p_name text) returns text[]
language sql immutable as $$
  select coalesce(array_agg(w.word order by w.first), '{}')
    from (select t.word, min(t.o) as first
            from regexp_split_to_table(lower(coalesce(p_name, '')),
                   '[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000,.;:!?()«»"''/\\—–-]+')
                 with ordinality as t(word, o)
           where t.word <> ''
           group by t.word) w
$$;

-- why: the search runs over all items, not only the assortment: a keg forgotten half a year ago
-- would otherwise be created again. A joined extra answers with its kept item. It is a question,
-- not a list: five at most, coded ones first.
create or replace function stock.twins(p_names text[], p_codes text[]) returns table (item_id uuid, coded boolean)
language sql stable as $$
  with given as (
    select g.words from unnest(coalesce(p_names, '{}')) as n, stock.name_words(n) as g(words)
     where cardinality(g.words) > 0),
  candidates as (
    select x.id, true as coded from stock.carrying(coalesce(p_codes, '{}')) c, unnest(c.items) as x(id)
    union all
    select i.id, false
      from stock.items i, stock.name_words(i.name) as w(words)
     where cardinality(w.words) > 0
       and exists (select 1 from given g where w.words <@ g.words or g.words <@ w.words)),
  lived as (
    select stock.live(c.id) as id, bool_or(c.coded) as coded from candidates c group by 1)
  select l.id, l.coded
    from lived l join stock.items i on i.id = l.id
   order by l.coded desc, i.name collate "ru-RU-x-icu", i.id
   limit 5
$$;
