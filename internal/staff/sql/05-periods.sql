-- why: each long office list opens on the period the person last chose on it.

create or replace function staff.list_period(p_person_id uuid, p_list text)
returns table (preset text, from_day date, to_day date)
language sql stable as $$
  select l.preset, l.from_day, l.to_day from staff.list_periods l where l.person_id = p_person_id and l.list = p_list
$$;

-- why: a list opened many times a day on the same period does not rewrite its row.
create or replace function staff.keep_list_period(p_person_id uuid, p_list text, p_preset text, p_from date, p_to date)
returns void
language sql as $$
  insert into staff.list_periods as l (person_id, list, preset, from_day, to_day)
  values (p_person_id, p_list, p_preset, p_from, p_to)
  on conflict (person_id, list) do update
     set preset = excluded.preset, from_day = excluded.from_day, to_day = excluded.to_day, picked_at = now()
   where (l.preset, l.from_day, l.to_day) is distinct from (excluded.preset, excluded.from_day, excluded.to_day)
$$;
