-- why: every draught glass gets one sort slip, whenever it was poured: a line of two glasses has
-- glasses 1 and 2, a third portion rung up later is glass 3 and the only one a second press
-- queues. New glasses are numbered after the bill's last, in the order the lines are given, so
-- the slips come out as the lines stand in the bill. The bill side locks the bill first.
create or replace function tickets.queue_glasses(p_order_id uuid, p_item_ids uuid[], p_quantities numeric[],
                                                 p_names text[], p_volumes numeric[], p_units text[],
                                                 p_producers text[], p_styles text[], p_abvs numeric[])
returns integer
language plpgsql as $$
declare
  v_number integer;
  v_queued integer := 0;
  v_glasses integer;
  v_id uuid;
begin
  select coalesce(max(g.number), 0) into v_number from tickets.glasses g where g.order_id = p_order_id;
  for i in 1 .. coalesce(array_length(p_item_ids, 1), 0) loop
    continue when p_item_ids[i] is null;
    v_glasses := case when p_quantities[i] > 0 and p_quantities[i] <> 'NaN' then ceil(p_quantities[i])::integer else 0 end;
    for g in 1 .. v_glasses loop
      continue when exists (select 1 from tickets.glasses x where x.order_item_id = p_item_ids[i] and x.glass = g);
      v_number := v_number + 1;
      v_id := gen_random_uuid();
      insert into tickets.glasses (id, order_id, order_item_id, glass, number, name, volume, unit, producer, style, abv)
      values (v_id, p_order_id, p_item_ids[i], g, v_number, btrim(p_names[i]), p_volumes[i], btrim(p_units[i]),
              nullif(btrim(p_producers[i]), ''), nullif(btrim(p_styles[i]), ''), p_abvs[i]);
      insert into tickets.slips (id, order_id, place, glass_id) values (gen_random_uuid(), p_order_id, 'sorts', v_id);
      v_queued := v_queued + 1;
    end loop;
  end loop;
  return v_queued;
end
$$;

create or replace function tickets.glasses_of(p_order_id uuid) returns table (order_item_id uuid, glasses integer)
language sql stable as $$
  select g.order_item_id, count(*)::integer from tickets.glasses g where g.order_id = p_order_id group by g.order_item_id
$$;

-- why: the slip prints the words the glass was queued with; no row: the slip is gone.
create or replace function tickets.glass_paper(p_slip_id uuid)
returns table (name text, volume text, producer text, style text, strength text)
language sql stable as $$
  select g.name, platform.number(g.volume) || ' ' || g.unit, coalesce(g.producer, ''), coalesce(g.style, ''),
         coalesce(platform.number(g.abv) || ' %', '')
    from tickets.slips s join tickets.glasses g on g.id = s.glass_id
   where s.id = p_slip_id
$$;
