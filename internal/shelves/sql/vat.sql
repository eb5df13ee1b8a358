-- why: a group's own VAT rate is dated and append-only; writing and cancelling lock the group row
-- for update, so a write and a cancellation of one group run one after the other. Which rate a
-- sold line gets on a day is the menu's rule (menu.vat_of), not the tree's.
create or replace function shelves.vat_group(p_group_id uuid, p_by text, p_nobody text) returns void
language plpgsql as $$
begin
  if coalesce(btrim(p_by), '') = '' then
    raise exception using errcode = 'ZB001', message = p_nobody;
  end if;
  perform 1 from shelves.groups where id = p_group_id for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Группа не найдена: её убрали. Откройте «НДС в меню» заново.';
  end if;
end
$$;

create or replace function shelves.set_vat_rate(p_group_id uuid, p_since date, p_rate text, p_by text) returns void
language plpgsql as $$
declare
  v_last record;
begin
  perform shelves.vat_group(p_group_id, p_by, 'Кто записывает — не известно: войдите в офис заново.');
  select r.since, r.rate into v_last from shelves.vat_rates r where r.group_id = p_group_id order by r.since desc limit 1;
  perform platform.refuse_rate(p_since, p_rate, v_last.since, v_last.rate);
  insert into shelves.vat_rates (group_id, since, rate, written_by) values (p_group_id, p_since, p_rate, btrim(p_by));
end
$$;

create or replace function shelves.vat_rate_on(p_group_id uuid, p_day date) returns text
language sql stable as $$
  select r.rate from shelves.vat_rates r
   where r.group_id = p_group_id and r.since <= p_day
   order by r.since desc
   limit 1
$$;

-- why: the nearest group with a rate of its own on the day, walking up the tree as it stood at
-- the moment (a later move of a group does not change the past); "inherit" passes the question up.
create or replace function shelves.vat_rate_up(p_group_id uuid, p_at timestamptz, p_day date)
returns table (group_id uuid, rate text)
language sql stable as $$
  with recursive up (id, depth, seen) as (
    select p_group_id, 0, array[p_group_id] where p_group_id is not null
    union all
    select x.parent, up.depth + 1, up.seen || x.parent
      from up
      cross join lateral (select shelves.parent_at(up.id, p_at) as parent) x
     where x.parent is not null and not x.parent = any (up.seen)
  )
  select up.id, r.rate
    from up
    cross join lateral (select shelves.vat_rate_on(up.id, p_day) as rate) r
   where r.rate is not null and r.rate <> 'inherit'
   order by up.depth
   limit 1
$$;

create or replace function shelves.vat_rates()
returns table (group_id uuid, since date, rate text, written_by text, written_at timestamptz)
language sql stable as $$
  select r.group_id, r.since, r.rate, r.written_by, r.written_at from shelves.vat_rates r order by r.group_id, r.since
$$;

-- why: only the last row goes, and only while its day has not come by the Moscow calendar; the
-- press carries the day and rate its window showed, so a stale window is refused in words.
create or replace function shelves.cancel_vat_rate(p_group_id uuid, p_since date, p_rate text, p_by text) returns void
language plpgsql as $$
declare
  v_last shelves.vat_rates%rowtype;
begin
  perform shelves.vat_group(p_group_id, p_by, 'Кто отменяет — не известно: войдите в офис заново.');
  select * into v_last from shelves.vat_rates r where r.group_id = p_group_id order by r.since desc limit 1;
  perform platform.refuse_rate_cancel(found, v_last.since, v_last.rate, p_since, p_rate,
    exists (select 1 from shelves.vat_rates r where r.group_id = p_group_id and r.since = p_since and r.rate = p_rate));
  insert into shelves.vat_rates_cancelled (group_id, since, rate, written_by, written_at, cancelled_by)
  values (v_last.group_id, v_last.since, v_last.rate, v_last.written_by, v_last.written_at, btrim(p_by));
  delete from shelves.vat_rates r where r.group_id = p_group_id and r.since = v_last.since;
end
$$;

create or replace function shelves.cancelled_vat_rates(p_group_id uuid)
returns table (since date, rate text, written_by text, written_at timestamptz, cancelled_by text, cancelled_at timestamptz)
language sql stable as $$
  select c.since, c.rate, c.written_by, c.written_at, c.cancelled_by, c.cancelled_at
    from shelves.vat_rates_cancelled c
   where c.group_id = p_group_id
   order by c.cancelled_at desc, c.since desc
$$;
