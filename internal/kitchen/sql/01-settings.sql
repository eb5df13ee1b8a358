-- why: the stamp is the thresholds themselves, so a form saved over a changed row is seen as stale.
create or replace function kitchen.thresholds() returns table (yellow integer, red integer, stamp text)
language sql stable as $$
  select s.yellow_minutes, s.red_minutes, s.yellow_minutes || ':' || s.red_minutes from kitchen.settings s
$$;

-- why: the kitchen screen counts what stands on the stop list from the lists themselves.
create or replace function kitchen.stopped() returns integer
language sql stable as $$
  select menu.kitchen_stopped() + extras.kitchen_stopped()
$$;
