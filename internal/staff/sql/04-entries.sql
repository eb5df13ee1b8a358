-- why: an entry says who stands at a screen until they leave, the screen falls asleep, or
-- something ends it; the browser holds the key and the base only its print. Passwords and
-- digits are kept only as prints made by the program.

-- why: the till's quiet minutes; five when the settings row is missing, so the till starts
-- from five minutes instead of failing.
create or replace function staff.idle_minutes() returns integer
language sql stable as $$
  select coalesce((select idle_minutes from staff.till_entry), 5)
$$;

create or replace function staff.set_idle_minutes(p_typed text) returns integer
language plpgsql as $$
declare
  v_typed text := btrim(coalesce(p_typed, ''), E' \t\r\n');
  v_minutes integer;
begin
  if v_typed !~ '^[0-9]{1,9}$' then
    raise exception using errcode = 'ZB001', message = 'Минуты пишут целым числом: 5. Ноль — касса не спрашивает сама.';
  end if;
  v_minutes := v_typed::integer;
  if v_minutes > 240 then
    raise exception using errcode = 'ZB001', message = 'Минут тишины не больше 240: дольше — это и есть ноль, только незаметный.';
  end if;
  update staff.till_entry set idle_minutes = v_minutes;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Минуты тишины негде сохранить: позовите администратора.';
  end if;
  return v_minutes;
end
$$;

-- why: an entry written while the shift opens at another till either carries the shift or is
-- given it (the person's row is held). The kitchen lets in only those ticked for it; the door
-- checks first, this guards the base.
create or replace function staff.enter(p_person_id uuid, p_door text, p_key_print text, p_at_till boolean default false)
returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
  v_shift uuid;
begin
  perform staff.hold_working(p_person_id);
  if p_door = 'kitchen' and not staff.cooks_in(p_person_id) then
    raise exception using errcode = 'ZB001', message = 'На экран кухни входят те, кому в «Правах» отмечен «Экран кухни».';
  end if;
  if p_door = 'till' then
    select id into v_shift from staff.shifts where person_id = p_person_id and closed_at is null;
  end if;
  insert into staff.entries (id, key_print, person_id, door, shift_id, at_till)
  values (v_id, p_key_print, p_person_id, p_door, v_shift, coalesce(p_at_till, false));
  return v_id;
end
$$;

-- why: every request of a gate reads its entry here. A dead entry is closed the moment it is
-- read, so a dead key never opens a screen again even if the reason goes away. Silence: the
-- till's minutes (0 = never), the kitchen one minute, an office entry made on a till the
-- till's minutes but at most 30, an office entry elsewhere 30. A look does not keep a screen
-- awake; a press does. Rights are read afresh, so a changed tick reaches the next press.
create or replace function staff.entered(p_key_print text, p_door text, p_press boolean)
returns table (person_id uuid, name text, shift_id uuid, quiet integer, since text, at_till boolean, rights text[])
language plpgsql as $$
declare
  v_entry staff.entries;
  v_minutes integer;
  v_idle integer;
  v_active boolean;
  v_name text;
  v_shift uuid;
  v_quiet integer;
begin
  select * into v_entry from staff.entries e
   where e.key_print = p_key_print and e.door = p_door and e.closed_at is null
   for update;
  if not found then
    return;
  end if;
  v_idle := staff.idle_minutes();
  v_minutes := case
    when p_door = 'till' then v_idle
    when p_door = 'kitchen' then 1
    when v_entry.at_till then case when v_idle = 0 then 30 else least(v_idle, 30) end
    else 30
  end;
  select p.active, p.name into v_active, v_name from staff.people p where p.id = v_entry.person_id;
  if (v_minutes > 0 and now() - v_entry.touched_at >= make_interval(mins => v_minutes))
     or not coalesce(v_active, false)
     or (p_door = 'kitchen' and not staff.cooks_in(v_entry.person_id))
     or (v_entry.shift_id is not null and not staff.shift_is_open(v_entry.shift_id)) then
    update staff.entries e set closed_at = now() where e.id = v_entry.id;
    return;
  end if;
  if p_press then
    update staff.entries e set touched_at = now() where e.id = v_entry.id;
    v_entry.touched_at := now();
  end if;
  if v_minutes = 0 or (p_door = 'office' and not v_entry.at_till) then
    v_quiet := 0;
  else
    v_quiet := greatest(1, v_minutes * 60 - floor(extract(epoch from now() - v_entry.touched_at))::integer);
  end if;
  if p_door = 'kitchen' then
    select s.id into v_shift from staff.shifts s where s.person_id = v_entry.person_id and s.closed_at is null;
  else
    v_shift := v_entry.shift_id;
  end if;
  return query
    select v_entry.person_id, v_name, v_shift, v_quiet,
           staff.since((select s.opened_at from staff.shifts s where s.id = v_shift)),
           v_entry.at_till, staff.rights_of(v_entry.person_id);
end
$$;

-- why: whose key this was at this door, live or closed, when it was pressed within twelve
-- hours and the person still works here.
create or replace function staff.key_owner(p_key_print text, p_door text)
returns table (person_id uuid, name text)
language sql stable as $$
  select p.id, p.name
    from staff.entries e
    join staff.people p on p.id = e.person_id
   where e.key_print = p_key_print and e.door = p_door and p.active
     and e.touched_at > now() - interval '12 hours'
   limit 1
$$;

-- why: "Выйти" ends the entry; the personal shift goes on.
create or replace function staff.exit(p_key_print text) returns void
language sql as $$
  update staff.entries set closed_at = now() where key_print = p_key_print and closed_at is null
$$;

-- why: whoever gives digits or a password can enter as that person, so nobody is given them by
-- someone who holds fewer rights: a holder of "Люди — меняет" cannot take over a manager. The
-- giver's rights are those the door read for this press; none given means no giver in the office
-- (the command line on the bar's own computer).
create or replace function staff.refuse_giver(p_person_id uuid, p_giver_rights text[]) returns void
language plpgsql stable as $$
begin
  if p_giver_rights is null then
    return;
  end if;
  if not staff.rights_of(p_person_id) <@ p_giver_rights then
    raise exception using errcode = 'ZB001',
      message = format('У «%s» есть права, которых нет у вас: цифры и пароль ему выдаёт управляющий.',
                       staff.name_of(p_person_id));
  end if;
end
$$;

-- why: a new password ends every office entry made with the old one, but a manager who
-- replaces their own password keeps their own entry.
create or replace function staff.set_password(p_person_id uuid, p_print text, p_keep_key_print text,
                                              p_giver_rights text[] default null) returns void
language plpgsql as $$
begin
  perform 1 from staff.people where id = p_person_id for no key update;
  perform staff.refuse_giver(p_person_id, p_giver_rights);
  update staff.people set password_hash = p_print where id = p_person_id and active;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Этого человека нет в списке: пароль выдавать некому.';
  end if;
  update staff.entries set closed_at = now()
   where person_id = p_person_id and door = 'office' and closed_at is null
     and key_print is distinct from p_keep_key_print;
end
$$;

create or replace function staff.password_of(p_name text)
returns table (person_id uuid, print text)
language sql stable as $$
  select p.id, p.password_hash
    from staff.people p
   where p.active and p.password_hash is not null and lower(btrim(p.name)) = lower(btrim(p_name))
$$;

-- why: nobody can enter the office yet.
create or replace function staff.office_is_new() returns boolean
language sql stable as $$
  select not exists (select 1 from staff.people where active and password_hash is not null)
$$;

-- why: a new office gets one one-time code, at the first start that finds none; later starts,
-- and a start beside it, mint nothing, so the code in the log is the one that works. An office
-- somebody can enter keeps none.
create or replace function staff.mint_setup_code(p_code_print text) returns boolean
language plpgsql as $$
begin
  perform pg_advisory_xact_lock(hashtext('staff.first_password'));
  if not staff.office_is_new() then
    delete from staff.setup_code;
    return false;
  end if;
  insert into staff.setup_code (one, code_print) values (true, p_code_print) on conflict (one) do nothing;
  return found;
end
$$;

-- why: only a new office takes a first password, and away from the machine itself only with its
-- one-time code (p_local says the caller is the machine itself). The caller asks this before it
-- makes the password's print, so that a late form or a wrong code costs no print.
create or replace function staff.first_password_open(p_code_print text, p_local boolean) returns void
language plpgsql stable as $$
begin
  if not staff.office_is_new() then
    raise exception using errcode = 'ZB001', message = 'В офис уже входят: пароль выдаёт тот, кто вошёл, на «Людях».';
  end if;
  if not coalesce(p_local, false)
     and not exists (select 1 from staff.setup_code where code_print = p_code_print) then
    raise exception using errcode = 'ZB001', detail = 'setup_code',
      message = 'Код первого входа не подходит: программа пишет его в свой журнал, когда запускается с новым офисом.';
  end if;
end
$$;

-- why: the first person in the office becomes its manager, since passwords are handed out on
-- «Люди», which only a manager opens. Two first passwords at once go one after the other and
-- the second is refused; the code is spent on use.
create or replace function staff.first_password(p_name text, p_print text, p_code_print text default null,
                                                p_local boolean default false) returns uuid
language plpgsql as $$
declare
  v_id uuid;
begin
  perform pg_advisory_xact_lock(hashtext('staff.first_password'));
  perform staff.first_password_open(p_code_print, p_local);
  select p.id into v_id from staff.people p where p.active and lower(btrim(p.name)) = lower(btrim(p_name));
  if not found then
    v_id := staff.add_person(p_name, 'manager');
  end if;
  perform 1 from staff.people where id = v_id for no key update;
  perform staff.note_move(v_id, 'manager');
  update staff.people set password_hash = p_print, role = 'manager' where id = v_id;
  delete from staff.setup_code;
  return v_id;
end
$$;

-- why: new digits are given because somebody else may know the old ones: whoever entered with
-- them is out of every till and the kitchen. The personal shift goes on; office entries stay.
create or replace function staff.set_pin(p_person_id uuid, p_print text, p_giver_rights text[] default null)
returns void
language plpgsql as $$
begin
  perform 1 from staff.people where id = p_person_id for no key update;
  perform staff.refuse_giver(p_person_id, p_giver_rights);
  update staff.people set pin_hash = p_print where id = p_person_id and active;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Этого человека нет в списке: цифры выдавать некому.';
  end if;
  update staff.entries set closed_at = now()
   where person_id = p_person_id and door in ('till', 'kitchen') and closed_at is null;
end
$$;

-- why: salted prints admit no index over digits, so the owner of four digits is found by
-- testing each print in turn.
create or replace function staff.pins() returns table (person_id uuid, print text)
language sql stable as $$
  select id, pin_hash from staff.people where active and pin_hash is not null order by created_at, id
$$;
