-- why: compositions change by Moscow days whatever the zone of the connection, and nothing is
-- back-dated: the sales of past days were written off by what stood then.

create or replace function recipes.day(p_at timestamptz) returns text
language sql stable as $$
  select case when isfinite(p_at) then to_char(p_at at time zone 'Europe/Moscow', 'DD.MM.YYYY') end
$$;

-- why: only a date as a date field sends it is a day; words the database would also read as
-- dates ("today", "epoch") are not.
create or replace function recipes.is_day(p_day text) returns boolean
language plpgsql stable as $$
begin
  if p_day is null or btrim(p_day) !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' then
    return false;
  end if;
  return to_char(to_date(btrim(p_day), 'YYYY-MM-DD'), 'YYYY-MM-DD') = btrim(p_day);
exception
  when others then
    return false;
end
$$;

-- why: the moment a sheet lands at: now for nothing chosen and for today, the Moscow midnight of
-- a day ahead, and nothing for a past day or what is not a day (the caller refuses in its words).
create or replace function recipes.start_of(p_day text) returns timestamptz
language plpgsql stable as $$
declare
  v_day date;
  v_today date := (now() at time zone 'Europe/Moscow')::date;
begin
  if p_day is null then
    return now();
  end if;
  if not recipes.is_day(p_day) then
    return null;
  end if;
  v_day := btrim(p_day)::date;
  if v_day < v_today then
    return null;
  end if;
  if v_day = v_today then
    return now();
  end if;
  return v_day::timestamp at time zone 'Europe/Moscow';
end
$$;

create or replace function recipes.tomorrow() returns table (day text, said text)
language sql stable as $$
  select to_char(d, 'YYYY-MM-DD'), to_char(d, 'DD.MM')
    from (select (now() at time zone 'Europe/Moscow')::date + 1 as d) t
$$;

-- why: a composition saved for a day ahead starts at midnight and has a whole day, so it says no
-- hour; two saves on one day are told apart by their clocks.
create or replace function recipes.clock(p_at timestamptz) returns text
language sql stable as $$
  select case when isfinite(p_at) and (p_at at time zone 'Europe/Moscow')::time <> time '00:00'
              then to_char(p_at at time zone 'Europe/Moscow', 'HH24:MI') end
$$;

-- why: the print of one composition, carried by the cancel forms: a composition rewritten in
-- another window meanwhile is not cancelled unseen.
create or replace function recipes.print(p_card_id uuid) returns text
language sql stable as $$
  select md5(coalesce((select string_agg(concat_ws(':', k.stock_item_id, k.quantity, k.net, k.output), ';' order by k.place)
                         from recipes.components k where k.card_id = p_card_id), '')
             || coalesce((select ':' || c.batch from recipes.cards c where c.id = p_card_id), ''))
$$;

-- why: the stamp of a whole tech card, carried by its sheet: the first half says whether any
-- composition changed, the part after the colon which one is in force, so the save can tell a
-- save in another window from a composition set ahead that began while the sheet was open.
create or replace function recipes.stamp(p_line_id uuid) returns text
language sql stable as $$
  select md5(coalesce((
           select string_agg(concat_ws(':', c.id, c.batch, k.stock_item_id, k.quantity, k.net, k.output), ';'
                             order by c.starts_at, k.place)
             from recipes.cards c
             left join recipes.components k on k.card_id = c.id
            where c.line_id = p_line_id), ''))
         || ':' || coalesce(recipes.card_at(p_line_id, now())::text, '')
$$;

-- why: the sheet shows the composition in force and those set ahead, like prices waiting for
-- their hour; all of them while none has started yet.
create or replace function recipes.cards_of(p_line_id uuid)
returns table (id uuid, starts_at timestamptz, day text, ahead boolean, print text)
language sql stable as $$
  select c.id, c.starts_at, recipes.day(c.starts_at), c.starts_at > now(), recipes.print(c.id)
    from recipes.cards c
   where c.line_id = p_line_id
     and c.starts_at >= coalesce((select n.starts_at from recipes.cards n
                                   where n.id = recipes.card_at(p_line_id, now())), '-infinity')
   order by c.starts_at
$$;
