-- why: the map of the bar shows every till in use in the order of the till lists, with what its
-- computer is and when it was last heard of, and the names of its card terminals in use.
create or replace function register.till_devices(p_bar uuid)
returns table (id uuid, name text, main boolean, device text, tied_at timestamptz, seen_at timestamptz,
               terminals text[])
language sql stable as $$
  select m.id, m.name, coalesce(c.main, false), coalesce(c.device, ''), c.tied_at, c.seen_at,
         coalesce((select array_agg(t.name order by lower(t.name), t.id)
                     from register.terminals t
                    where t.machine_id = m.id and t.removed_on is null), '{}')
    from register.machines m
    left join register.computers c on c.machine_id = m.id
   where m.bar_id = p_bar and m.removed_at is null
   order by coalesce(c.main, false) desc, lower(m.name), m.id
$$;

create or replace function register.screen_devices(p_bar uuid)
returns table (id uuid, place text, device text, tied_at timestamptz, seen_at timestamptz)
language sql stable as $$
  select s.id, s.place, s.device, s.tied_at, s.seen_at
    from register.screens s
   where s.bar_id = p_bar
   order by s.place = 'kitchen' desc, s.tied_at, s.id
$$;

-- why: the one row of this database's ids; there is always one after the migrations.
create or replace function register.installation() returns table (venue_id uuid, main_id uuid)
language sql stable as $$
  select i.venue_id, i.main_id from register.installation i
$$;

