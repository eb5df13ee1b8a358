-- why: the stop list says what has run out for today: nobody rings such a line up until somebody
-- takes it off again. It changes neither the menu, nor prices, nor stock, and never clears itself.

create or replace function menu.on_stop(p_line_id uuid) returns boolean
language sql stable as $$
  select exists (select 1 from menu.stop_list s where s.line_id = p_line_id)
$$;

-- why: what is off sale is not rung up anyway, and a keg that runs out is taken off its tap,
-- which takes its measures off sale; a second put keeps the first author and moment.
create or replace function menu.stop(p_line_id uuid, p_who text) returns text
language plpgsql as $$
declare
  v record;
begin
  select l.name, l.kind, l.archived, l.price into v from menu.listing_of(array[p_line_id]) l;
  if not found then
    raise exception using errcode = 'P0002', message = format('product %s not found', p_line_id);
  end if;
  if v.archived or v.price is null then
    raise exception using errcode = 'ZB001', message = 'Эту позицию убрали с продажи: в стоп-лист её ставить не нужно.';
  end if;
  if v.kind = 'draught' then
    raise exception using errcode = 'ZB001', message = 'Краны в стоп-лист не ставят: кончилась кега — её снимают с крана.';
  end if;
  insert into menu.stop_list (line_id, put_by) values (p_line_id, btrim(coalesce(p_who, '')))
  on conflict (line_id) do nothing;
  return v.name;
end
$$;

create or replace function menu.unstop(p_line_id uuid) returns text
language plpgsql as $$
begin
  delete from menu.stop_list where line_id = p_line_id;
  return coalesce(menu.name_of(p_line_id), '');
end
$$;

-- why: days are Moscow days wherever the copy is read (the cloud runs in another clock).
create or replace function menu.put_today(p_at timestamptz) returns boolean
language sql stable as $$
  select (p_at at time zone 'Europe/Moscow')::date = (now() at time zone 'Europe/Moscow')::date
$$;

create or replace function menu.stop_moment(p_at timestamptz) returns text
language sql stable as $$
  select case
           when p_at is null then ''
           when menu.put_today(p_at) then to_char(p_at at time zone 'Europe/Moscow', 'HH24:MI')
           else to_char(p_at at time zone 'Europe/Moscow', 'DD.MM "в" HH24:MI')
         end
$$;

-- why: last night's mark carries no count in the morning; only after a whole day does the list
-- say how many days a line has stood there.
create or replace function menu.stop_days(p_at timestamptz) returns integer
language sql stable as $$
  select case
           when p_at is not null and now() - p_at > interval '1 day'
             then (now() at time zone 'Europe/Moscow')::date - (p_at at time zone 'Europe/Moscow')::date
           else 0
         end
$$;

-- why: the till's door asks this while the shift is closed, so it starts from the stop list (a
-- handful of rows) and reads the menu only for those lines; a line off sale keeps its row and is
-- shown again when it is back.
create or replace function menu.stop_list()
returns table (line_id uuid, name text, put_by text, put_at text, extra boolean, today boolean, days integer)
language sql stable as $$
  with s as materialized (select * from menu.stop_list)
  select s.line_id, l.name, s.put_by, menu.stop_moment(s.put_at), l.with_parent_only, menu.put_today(s.put_at),
         menu.stop_days(s.put_at)
    from s
    join menu.listing_of(array(select s.line_id from s)) l on l.id = s.line_id
   where not l.archived and l.price is not null
   order by s.put_at, l.name collate "ru-RU-x-icu", s.line_id
$$;

-- why: a stock item speaks for its own lines; should there be several, the one put first.
create or replace function menu.stop_of(p_line_id uuid, p_stock_item_id uuid default null)
returns table (put_by text, put_at text, today boolean)
language sql stable as $$
  with s as materialized (
    select x.* from menu.stop_list x
     where x.line_id = p_line_id
        or (p_stock_item_id is not null
            and x.line_id in (select p.id from menu.products p where p.stock_item_id = p_stock_item_id))
  )
  select s.put_by, menu.stop_moment(s.put_at), menu.put_today(s.put_at)
    from s
    join menu.listing_of(array(select s.line_id from s)) l on l.id = s.line_id
   where not l.archived and l.price is not null
   order by s.put_at, s.line_id
   limit 1
$$;

-- why: the kitchen sees the dishes it makes: own lines on sale, not additions (those go with
-- their dish), made in the kitchen by their group's flag or, while no group is flagged, all.
create or replace function menu.kitchen_line(p_kind text, p_archived boolean, p_price numeric, p_extra boolean,
                                             p_line uuid) returns boolean
language sql stable as $$
  select p_kind = 'own' and not p_archived and p_price is not null and not p_extra
         and menu.made_in(p_line) = 'kitchen'
$$;

create or replace function menu.kitchen_stop_list()
returns table (line_id uuid, name text, stopped boolean, put_by text, put_at text, group_name text)
language sql stable as $$
  select l.id, l.name, s.line_id is not null, coalesce(s.put_by, ''), menu.stop_moment(s.put_at),
         regexp_replace(coalesce(l.group_path, ''), '^.* → ', '')
    from menu.listing_of(array(select p.id from menu.products p where p.kind = 'own')) l
    left join menu.stop_list s on s.line_id = l.id
   where menu.kitchen_line(l.kind, l.archived, l.price, l.with_parent_only, l.id)
   order by l.ord nulls last, l.sort_order, l.name collate "ru-RU-x-icu", l.id
$$;

-- why: the kitchen screen asks this on every read of its queue: it starts from the stop list.
create or replace function menu.kitchen_stopped() returns integer
language sql stable as $$
  select count(*)::integer
    from menu.listing_of(array(select s.line_id from menu.stop_list s)) l
   where menu.kitchen_line(l.kind, l.archived, l.price, l.with_parent_only, l.id)
$$;

-- why: a stale tab or a foreign form must not stop from the kitchen what the bar makes.
create or replace function menu.kitchen_dish(p_line_id uuid) returns void
language plpgsql as $$
begin
  if menu.kind_of(p_line_id) is null then
    raise exception using errcode = 'P0002', message = format('product %s not found', p_line_id);
  end if;
  if menu.made_in(p_line_id) is distinct from 'kitchen' then
    raise exception using errcode = 'ZB001', message = 'Это готовит не кухня: в стоп-лист его ставят на кассе.';
  end if;
end
$$;

create or replace function menu.stop_in_kitchen(p_line_id uuid, p_who text) returns text
language plpgsql as $$
begin
  perform menu.kitchen_dish(p_line_id);
  return menu.stop(p_line_id, p_who);
end
$$;

create or replace function menu.unstop_in_kitchen(p_line_id uuid) returns text
language plpgsql as $$
begin
  perform menu.kitchen_dish(p_line_id);
  return menu.unstop(p_line_id);
end
$$;

-- why: sold-out is for bottles of "Фасовка" that ran out for good: kegs leave with their tap and
-- goods of "Кухня и прочее" run out for the day (that is the stop list); a bottle on the stop
-- list, or one whose first price starts tomorrow, is not the sweep's.
create or replace function menu.sold_out(p_group_id uuid, p_query text default null) returns table (id uuid)
language sql stable as $$
  select c.id
    from menu.catalogue(p_group_id, p_query, 'empty') c
   where p_group_id is not null
     and (select t.root from shelves.tree() t where t.id = p_group_id) = 'packaged'
     and c.kind = 'packaged' and not c.archived and c.price is not null
$$;

-- why: rows another command holds (a receipt with its price, the price card) are skipped rather
-- than waited for: waiting would take off a bottle that has just been brought, and two sweeps or
-- a sweep and a receipt of two bottles must not wait on each other in a circle. Under the locks
-- the list is read again, so a bottle a receipt brought meanwhile stays.
create or replace function menu.archive_sold_out(p_group_id uuid, p_query text default null, p_by text default null)
returns integer
language plpgsql as $$
declare
  v_locked uuid[] := '{}';
  v_line uuid;
  v_count integer := 0;
begin
  for v_line in
    select p.id from menu.products p
     where p.id in (select s.id from menu.sold_out(p_group_id, p_query) s)
     order by p.id
       for update skip locked
  loop
    v_locked := v_locked || v_line;
  end loop;
  for v_line in
    select s.id from menu.sold_out(p_group_id, p_query) s where s.id = any (v_locked) order by s.id
  loop
    perform menu.archive(v_line, null, true, p_by, null, 'office');
    v_count := v_count + 1;
  end loop;
  return v_count;
end
$$;
