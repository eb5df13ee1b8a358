-- why: the payment window offers one card button per terminal working at the till now; a
-- removed terminal takes no more cards.
create or replace function register.terminals_of(p_bar_id uuid, p_machine_id uuid default null)
returns table (id uuid, name text, account_id uuid)
language sql stable as $$
  select t.id, t.name, t.account_id from register.terminals t
   where t.machine_id = register.machine_for(p_bar_id, p_machine_id) and t.removed_on is null
   order by lower(t.name), t.id
$$;
