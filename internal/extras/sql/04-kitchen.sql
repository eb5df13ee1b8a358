-- why: an addition goes wherever the dish it stands under goes, so the cook sees the additions of
-- kitchen dishes; a syrup of a latte is put on the stop list at the till. The kitchen counts its
-- stop list every second, so the reach is asked without names or paths.

create or replace function extras.in_kitchen(p_extra_id uuid) returns boolean
language sql stable as $$
  select exists (
           select 1 from menu.listing_of(array[p_extra_id]) a
            where a.with_parent_only and not a.archived and a.price is not null)
     and exists (
           select 1
             from extras.reached(p_extra_id, null) r
             join menu.listing_of(array(select x.product_id from extras.reached(p_extra_id, null) x)) l
               on l.id = r.product_id
            where not r.detached and l.price is not null and menu.made_in(l.id) = 'kitchen')
$$;

create or replace function extras.kitchen_stop_list()
returns table (line_id uuid, name text, stopped boolean, put_by text, put_at text)
language sql stable as $$
  with s as materialized (select * from menu.stop_list())
  select a.extra_id, a.name, s.line_id is not null, coalesce(s.put_by, ''), coalesce(s.put_at, '')
    from extras.additions() a
    left join s on s.line_id = a.extra_id
   where extras.in_kitchen(a.extra_id)
$$;

-- why: the stopped additions that have a binding are taken first as a step of their own, so
-- that the kitchen is asked about those few and not about every addition.
create or replace function extras.kitchen_stopped() returns integer
language sql stable as $$
  with stopped as materialized (
    select distinct b.extra_id
      from extras.bindings b
     where b.extra_id is not null and not b.detached and menu.on_stop(b.extra_id)
  )
  select count(*)::integer from stopped s where extras.in_kitchen(s.extra_id)
$$;

create or replace function extras.kitchen_extra(p_extra_id uuid) returns void
language plpgsql as $$
begin
  if not extras.in_kitchen(p_extra_id) then
    raise exception using errcode = 'ZB001',
      message = 'Эту добавку не предлагают под блюдами кухни: в стоп-лист её ставят на кассе.';
  end if;
end
$$;

create or replace function extras.stop_in_kitchen(p_extra_id uuid, p_who text) returns text
language plpgsql as $$
begin
  perform extras.kitchen_extra(p_extra_id);
  return menu.stop(p_extra_id, p_who);
end
$$;

create or replace function extras.unstop_in_kitchen(p_extra_id uuid) returns text
language plpgsql as $$
begin
  perform extras.kitchen_extra(p_extra_id);
  return menu.unstop(p_extra_id);
end
$$;
