-- why: a kitchen or bar screen is a browser tied once to one place and known afterwards by the
-- print of its key; several screens may serve one place.
create table register.screens (
  id uuid primary key,
  bar_id uuid not null,
  key_print text not null constraint screens_key_print_key unique
    constraint screens_key_print_check check (length(key_print) > 0),
  tied_at timestamptz not null default now(),
  place text not null constraint screens_place_check check (place in ('kitchen', 'bar')),
  seen_at timestamptz not null default now(),
  device text not null default '' constraint screens_device_check check (length(device) <= 40)
);

-- why: whether the bar screen also shows what bartenders and managers rang up themselves; a bar
-- without a row has it off.
create table register.screen_settings (
  bar_id uuid primary key,
  bartender_orders boolean not null
);
