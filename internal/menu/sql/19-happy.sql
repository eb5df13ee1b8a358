-- why: a rule on a group reaches everything in it and below it, including what is moved there
-- later; what counts is where the position lay at the moment asked about, as the tree stood
-- then. A position sold only with another lies in no group: only a rule naming it applies.
create or replace function menu.happy_percent(p_line uuid, p_at timestamptz) returns smallint
language sql stable as $$
  select pricing.happy_percent(array[p_line] || array(select menu.groups_at(p_line, p_at)), p_at)
$$;
