-- why: what a person may do is read from their position at every press, so a changed tick
-- reaches the next press, not the next entry.

-- why: the manager holds every right; another position holds what it is ticked for, and a
-- "меняет" tick brings the section's "видит" with it. Every list of rights is in table order.
create or replace function staff.role_rights(p_role text) returns text[]
language sql stable as $$
  select coalesce(array_agg(r.code order by r.ord), '{}')
    from staff.rights r
   where p_role = 'manager'
      or exists (select 1 from staff.grants g join staff.rights t on t.code = g.right_code
                  where g.role = p_role and (t.code = r.code or t.sees = r.code))
$$;

-- why: a person let go, or a key of nobody, holds nothing.
create or replace function staff.rights_of(p_person_id uuid) returns text[]
language sql stable as $$
  select coalesce((select staff.role_rights(p.role) from staff.people p where p.id = p_person_id and p.active), '{}')
$$;

-- why: a misspelt right in a caller is an error, never a silent no.
create or replace function staff.may(p_person_id uuid, p_right text) returns boolean
language plpgsql stable as $$
begin
  if not exists (select 1 from staff.rights where code = p_right) then
    raise exception 'no such right: %', p_right;
  end if;
  return p_right = any (staff.rights_of(p_person_id));
end
$$;

-- why: the kitchen screen lets in only those whose position is ticked for it.
create or replace function staff.cooks_in(p_person_id uuid) returns boolean
language sql stable as $$
  select 'kitchen' = any (staff.rights_of(p_person_id))
$$;

-- why: the rights page: every right in table order with the positions ticked for it.
create or replace function staff.rights_table()
returns table (code text, place text, title text, sees text, roles text[])
language sql stable as $$
  select r.code, r.place, r.title, r.sees,
         coalesce((select array_agg(g.role order by g.role collate "C")
                     from staff.grants g where g.right_code = r.code), '{}')
    from staff.rights r
   order by r.ord
$$;

-- why: the version of the ticks that the rights page carries as its stamp.
create or replace function staff.rights_stamp() returns text
language sql stable as $$
  select md5(coalesce(string_agg(g.role || ':' || g.right_code, ','
                                 order by g.role collate "C", g.right_code collate "C"), ''))
    from staff.grants g
$$;

-- why: the ticks become exactly the pairs sent, and only over the table that was opened; two
-- managers saving at once go one after the other, and a save that changes nothing always
-- passes. A pair the table cannot hold (the manager, "Люди и права", a position or right that
-- does not exist) undoes the whole save instead of being dropped in silence.
create or replace function staff.save_rights(p_grants text[], p_stamp text default null, p_by text default null)
returns void
language plpgsql as $$
declare
  v_before text;
  v_added text[];
  v_removed text[];
begin
  perform pg_advisory_xact_lock(hashtext('staff.grants'));
  v_before := staff.rights_stamp();
  begin
    with sent as (
      select split_part(p, ':', 1) as role, split_part(p, ':', 2) as right_code
        from unnest(coalesce(p_grants, '{}')) p
    ), gone as (
      delete from staff.grants g
       where not exists (select 1 from sent s where s.role = g.role and s.right_code = g.right_code)
      returning g.role || ':' || g.right_code as pair
    )
    select coalesce(array_agg(pair order by pair collate "C"), '{}') into v_removed from gone;

    with sent as (
      select distinct split_part(p, ':', 1) as role, split_part(p, ':', 2) as right_code
        from unnest(coalesce(p_grants, '{}')) p
    ), made as (
      insert into staff.grants (role, right_code)
      select s.role, s.right_code from sent s
      on conflict (role, right_code) do nothing
      returning role || ':' || right_code as pair
    )
    select coalesce(array_agg(pair order by pair collate "C"), '{}') into v_added from made;
  exception
    when check_violation or foreign_key_violation or not_null_violation then
      raise exception using errcode = 'ZB001', message = 'Такой галочки в таблице нет: откройте «Права» заново.';
  end;
  perform platform.check_stamp(p_stamp, v_before, staff.rights_stamp());
  if cardinality(v_added) > 0 or cardinality(v_removed) > 0 then
    insert into staff.rights_changes (id, changed_by, added, removed)
    values (gen_random_uuid(), left(btrim(coalesce(p_by, '')), 200), v_added, v_removed);
  end if;
end
$$;
