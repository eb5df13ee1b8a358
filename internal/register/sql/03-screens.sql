-- why: a screen is known by the print of its key; it shows one place's orders.
create or replace function register.screen_of(p_bar uuid, p_print text) returns text
language sql stable as $$
  select s.place from register.screens s where s.bar_id = p_bar and s.key_print = p_print
$$;

-- why: a screen asks for its queue every 1.2 seconds and the office tells «сейчас» from a date,
-- not seconds: its row is written at most once in half a minute, or at once for another device.
create or replace function register.seen_screen(p_bar uuid, p_print text, p_device text) returns text
language sql as $$
  update register.screens s
     set seen_at = now(),
         device = case when coalesce(p_device, '') = '' then s.device else left(p_device, 40) end
   where s.bar_id = p_bar and s.key_print = p_print
     and (s.seen_at < now() - interval '30 seconds'
          or (coalesce(p_device, '') <> '' and left(p_device, 40) <> s.device));
  select register.screen_of(p_bar, p_print)
$$;

-- why: the office lists kitchen screens first, each place in the order of tying; a screen
-- alone at its place is the one whose loss the office warns about.
create or replace function register.screens_of(p_bar uuid)
returns table (id uuid, place text, tied_at timestamptz, seen_at timestamptz, alone boolean)
language sql stable as $$
  select s.id, s.place, s.tied_at, s.seen_at, count(*) over (partition by s.place) = 1
    from register.screens s
   where s.bar_id = p_bar
   order by s.place = 'kitchen' desc, s.tied_at, s.id
$$;

-- why: a screen disconnected twice is no failure: null says another window did it first.
create or replace function register.disconnect_screen(p_bar uuid, p_screen uuid) returns text
language sql as $$
  delete from register.screens s where s.bar_id = p_bar and s.id = p_screen returning s.place
$$;

create or replace function register.untie_screen(p_bar uuid, p_print text) returns void
language sql as $$
  delete from register.screens s where s.bar_id = p_bar and s.key_print = p_print
$$;

-- why: a tablet moved from the bar to the kitchen leaves no bar screen behind: the screen of the
-- key it carried until now goes first.
create or replace function register.tie_screen(p_bar uuid, p_print text, p_place text, p_before text) returns void
language plpgsql as $$
begin
  perform register.untie_screen(p_bar, p_before);
  insert into register.screens (id, bar_id, key_print, place) values (gen_random_uuid(), p_bar, p_print, p_place);
end
$$;

-- why: with a screen a sent job counts once it is on the screen; without one the printed paper
-- is the job.
create or replace function register.has_screen(p_bar uuid, p_place text) returns boolean
language sql stable as $$
  select exists (select 1 from register.screens s where s.bar_id = p_bar and s.place = p_place)
$$;

create or replace function register.has_bar_screen(p_bar uuid) returns boolean
language sql stable as $$
  select register.has_screen(p_bar, 'bar')
$$;

-- why: a bar that never answered does not show the bartenders' own orders on the bar screen.
create or replace function register.bartender_orders(p_bar uuid) returns boolean
language sql stable as $$
  select coalesce((select s.bartender_orders from register.screen_settings s where s.bar_id = p_bar), false)
$$;

create or replace function register.bartender_orders_stamp(p_bar uuid) returns text
language sql stable as $$
  select 'bartender:' || register.bartender_orders(p_bar)::text
$$;

-- why: a box saved meanwhile in another window refuses only a save that would change it.
create or replace function register.save_bartender_orders(p_bar uuid, p_on boolean, p_stamp text) returns void
language plpgsql as $$
begin
  perform 1 from register.screen_settings s where s.bar_id = p_bar for update;
  perform platform.check_stamp(p_stamp, register.bartender_orders_stamp(p_bar), 'bartender:' || p_on::text);
  insert into register.screen_settings (bar_id, bartender_orders) values (p_bar, p_on)
  on conflict (bar_id) do update set bartender_orders = excluded.bartender_orders;
end
$$;
