-- why: happy hours are read by the till at every press, so the rule of when a window acts is one
-- stable function of its values and the moment; the part of a window after midnight belongs to
-- its start day, and the end is exclusive (16:00–19:00 has ended at 19:00).
create or replace function pricing.happy_at(p_days smallint[], p_starts time, p_ends time, p_since date,
                                            p_at timestamptz) returns boolean
language sql stable as $$
  with m as (select (p_at at time zone 'Europe/Moscow') as t)
  select case
           when p_starts < p_ends then
             extract(isodow from m.t)::smallint = any (p_days) and m.t::date >= p_since
             and m.t::time >= p_starts and m.t::time < p_ends
           else
             (extract(isodow from m.t)::smallint = any (p_days) and m.t::date >= p_since and m.t::time >= p_starts)
             or (extract(isodow from m.t::date - 1)::smallint = any (p_days) and m.t::date - 1 >= p_since
                 and m.t::time < p_ends)
         end
    from m
$$;

-- why: percents never add up: of the rules that reach a position and act, the largest wins;
-- null means no discount.
create or replace function pricing.happy_percent(p_targets uuid[], p_at timestamptz) returns smallint
language sql stable as $$
  select max(h.percent)
    from pricing.happy_hours h
   where h.enabled
     and exists (select 1 from pricing.happy_targets t where t.happy_hour_id = h.id and t.target_id = any (p_targets))
     and pricing.happy_at(h.days, h.starts, h.ends, h.since, p_at)
$$;

create or replace function pricing.happy_stamp(p_id uuid) returns text
language sql stable as $$
  select md5(coalesce((select row(h.days, h.starts, h.ends, h.percent, h.since, h.enabled,
                                  array(select t.target_id from pricing.happy_targets t
                                         where t.happy_hour_id = h.id order by t.target_id))::text
                         from pricing.happy_hours h where h.id = p_id), ''))
$$;

create or replace function pricing.happy_list()
returns table (id uuid, days smallint[], starts text, ends text, percent smallint, since date, enabled boolean,
               going boolean, targets uuid[], stamp text)
language sql stable as $$
  select h.id, h.days, to_char(h.starts, 'HH24:MI'), to_char(h.ends, 'HH24:MI'), h.percent, h.since, h.enabled,
         h.enabled and pricing.happy_at(h.days, h.starts, h.ends, h.since, now()),
         array(select t.target_id from pricing.happy_targets t where t.happy_hour_id = h.id order by t.target_id),
         pricing.happy_stamp(h.id)
    from pricing.happy_hours h
   order by not h.enabled, h.days[1], h.starts, h.changed_at, h.id
$$;

-- why: people type 16:00, 9:30, 9.30 or just 16; seconds sent by a time field are ignored.
create or replace function pricing.typed_time(p_text text, p_field text) returns time
language plpgsql immutable as $$
declare
  v text[] := regexp_match(btrim(coalesce(p_text, '')), '^([0-9]{1,2})(?:[:.]([0-9]{2})(?::([0-9]{2}))?)?$');
begin
  if v is null or v[1]::integer > 23 or coalesce(v[2], '00')::integer > 59 or coalesce(v[3], '00')::integer > 59 then
    raise exception using errcode = 'ZB001', message = 'Время — часы и минуты, например 16:00.', column = p_field;
  end if;
  return make_time(v[1]::integer, coalesce(v[2], '00')::integer, 0);
end
$$;

-- why: a date field sends 2026-12-08, a person types 08.12.2026; a day that does not exist
-- (31.02) is refused, not carried into March.
create or replace function pricing.typed_day(p_text text) returns date
language plpgsql immutable as $$
declare
  v_text text := btrim(coalesce(p_text, ''));
  v text[];
begin
  v := regexp_match(v_text, '^([0-9]{4})-([0-9]{2})-([0-9]{2})$');
  if v is not null then
    begin
      return make_date(v[1]::integer, v[2]::integer, v[3]::integer);
    exception when others then
      null;
    end;
  end if;
  v := regexp_match(v_text, '^([0-9]{1,2})\.([0-9]{1,2})\.([0-9]{4})$');
  if v is not null then
    begin
      return make_date(v[3]::integer, v[2]::integer, v[1]::integer);
    exception when others then
      null;
    end;
  end if;
  raise exception using errcode = 'ZB001', message = 'Действует с — день, например 08.12.2026.', column = 'since';
end
$$;

-- why: the key of a rule is minted when its window opens, so a second press of "Сохранить" in
-- the same window updates the rule it made instead of making another. Saves of one rule run one
-- after the other under its lock, and the stamp read after the lock refuses a window opened
-- over a version that another window has changed since.
create or replace function pricing.save_happy_hour(p_id uuid, p_days text[], p_starts text, p_ends text,
                                                   p_percent text, p_since text, p_targets uuid[], p_by text,
                                                   p_stamp text default null) returns void
language plpgsql as $$
declare
  v_days smallint[] := array(select distinct d::smallint from unnest(p_days) d where d ~ '^[1-7]$' order by 1);
  v_starts time;
  v_ends time;
  v_percent text := btrim(coalesce(p_percent, ''));
  v_since date;
  v_targets uuid[] := array(select distinct t from unnest(p_targets) t where t is not null);
  v_before text;
begin
  if cardinality(v_days) = 0 then
    raise exception using errcode = 'ZB001', message = 'Отметьте хотя бы один день.', column = 'days';
  end if;
  v_starts := pricing.typed_time(p_starts, 'starts');
  v_ends := pricing.typed_time(p_ends, 'ends');
  if v_starts = v_ends then
    raise exception using errcode = 'ZB001', column = 'ends',
      message = 'Конец — не то же время, что начало: например, 16:00–19:00, через полночь — 22:00–02:00.';
  end if;
  if v_percent !~ '^[0-9]{1,2}$' or v_percent::integer not between 1 and 99 then
    raise exception using errcode = 'ZB001', column = 'percent',
      message = 'Скидка — целое число процентов от 1 до 99, например 20.';
  end if;
  v_since := pricing.typed_day(p_since);
  if cardinality(v_targets) = 0 then
    raise exception using errcode = 'ZB001', column = 'targets',
      message = 'Отметьте, на что скидка: группу меню или позиции.';
  end if;
  perform pg_advisory_xact_lock(hashtextextended('pricing:happy:' || p_id::text, 0));
  v_before := pricing.happy_stamp(p_id);
  insert into pricing.happy_hours as h (id, days, starts, ends, percent, since, changed_by)
  values (p_id, v_days, v_starts, v_ends, v_percent::smallint, v_since, p_by)
  on conflict (id) do update
     set days = excluded.days, starts = excluded.starts, ends = excluded.ends, percent = excluded.percent,
         since = excluded.since, changed_by = excluded.changed_by, changed_at = now()
   where (h.days, h.starts, h.ends, h.percent, h.since)
         is distinct from (excluded.days, excluded.starts, excluded.ends, excluded.percent, excluded.since);
  delete from pricing.happy_targets t where t.happy_hour_id = p_id and not t.target_id = any (v_targets);
  insert into pricing.happy_targets (happy_hour_id, target_id)
  select p_id, t from unnest(v_targets) t
  on conflict do nothing;
  perform platform.check_stamp(p_stamp, v_before, pricing.happy_stamp(p_id));
end
$$;

create or replace function pricing.switch_happy_hour(p_id uuid, p_on boolean, p_by text, p_stamp text default null)
returns void
language plpgsql as $$
declare
  v_before text;
begin
  perform pg_advisory_xact_lock(hashtextextended('pricing:happy:' || p_id::text, 0));
  if not exists (select 1 from pricing.happy_hours where id = p_id) then
    raise exception using errcode = 'P0002', message = format('happy hour %s not found', p_id);
  end if;
  v_before := pricing.happy_stamp(p_id);
  update pricing.happy_hours
     set enabled = p_on, changed_by = p_by, changed_at = now()
   where id = p_id and enabled is distinct from p_on;
  perform platform.check_stamp(p_stamp, v_before, pricing.happy_stamp(p_id));
end
$$;
