-- why: the bar's office is also opened from the cloud over a copy of this database, signing
-- people in with the passwords they have here; presses made there come back to this program.
-- These read who may come that way and with what.

-- why: whoever has an office password may sign in at the cloud; their rights say whether the
-- office opens for them there, as it does here.
create or replace function staff.officers()
returns table (id uuid, name text, print text, rights text[])
language sql stable as $$
  select p.id, p.name, p.password_hash, staff.rights_of(p.id)
    from staff.people p
   where p.active and p.password_hash is not null
   order by p.name collate "ru-RU-x-icu", p.id
$$;

-- why: a press relayed from the cloud is let in only while its person still works here with
-- the password the cloud signed them in with, and holds an office right; people let go are
-- read too, so that the cloud's own pages can tell them apart from nobody.
create or replace function staff.access_of(p_person_id uuid)
returns table (name text, active boolean, print text, rights text[])
language sql stable as $$
  select p.name, p.active, p.password_hash, staff.rights_of(p.id)
    from staff.people p
   where p.id = p_person_id
$$;
