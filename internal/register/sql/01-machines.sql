-- why: one lock per bar puts every change of tills, computers and shift openings in a line:
-- two computers tied to one till at the same moment do not both pass, and a till taken away in
-- that moment is not tied. It is taken first, before any row lock.
create or replace function register.lock_bar(p_bar uuid) returns void
language sql as $$
  select pg_advisory_xact_lock(hashtextextended(p_bar::text, 1))
$$;

-- why: what a person typed, without the blanks around it.
create or replace function register.trimmed(p_text text) returns text
language sql immutable as $$
  select btrim(coalesce(p_text, ''), E' \t\r\n')
$$;

-- why: a till is told apart by its name among the bar's tills in use, and its serial, when it
-- has one, is a machine's own: each refusal names the field it refuses.
create or replace function register.check_machine(p_bar uuid, p_machine uuid, p_name text, p_serial text)
returns void
language plpgsql stable as $$
declare
  v_name text := register.trimmed(p_name);
  v_serial text := register.trimmed(p_serial);
  v_other text;
begin
  if v_name = '' then
    raise exception using errcode = 'ZB001', message = 'Назовите кассу, например «Касса 3».', column = 'name';
  end if;
  if length(v_name) > 60 then
    raise exception using errcode = 'ZB001', message = 'Название кассы длиннее 60 знаков: сократите его.',
                          column = 'name';
  end if;
  if exists (select 1 from register.machines m
              where m.bar_id = p_bar and m.removed_at is null and lower(btrim(m.name)) = lower(v_name)
                and m.id is distinct from p_machine) then
    raise exception using errcode = 'ZB001', message = format('Касса «%s» в баре уже есть.', v_name), column = 'name';
  end if;
  if v_serial = '' then
    return;
  end if;
  if v_serial !~ '^[0-9]{1,20}$' then
    raise exception using errcode = 'ZB001', message = 'Заводской номер пишут цифрами, например 00109523007581.',
                          column = 'serial';
  end if;
  select m.name into v_other
    from register.machines m
   where m.bar_id = p_bar and m.removed_at is null and m.serial = v_serial and m.id is distinct from p_machine
   limit 1;
  if found then
    raise exception using errcode = 'ZB001', message = format('Заводской номер %s уже у «%s».', v_serial, v_other),
                          column = 'serial';
  end if;
end
$$;

-- why: a till added by the name of a taken-away one is that till come back, with its shift
-- counter, so the shift list never shows two «№ 1» of two tills of one name; its old serial
-- stays unless a till in use has it now.
create or replace function register.add_machine(p_bar uuid, p_name text, p_serial text)
returns table (id uuid, restored boolean)
language plpgsql as $$
declare
  v_name text := register.trimmed(p_name);
  v_serial text := nullif(register.trimmed(p_serial), '');
  v_id uuid;
begin
  perform register.lock_bar(p_bar);
  perform register.check_machine(p_bar, null, p_name, p_serial);
  select m.id into v_id
    from register.machines m
   where m.bar_id = p_bar and m.removed_at is not null and lower(btrim(m.name)) = lower(v_name)
   order by m.removed_at desc, m.id
   limit 1;
  if found then
    update register.machines m
       set removed_at = null,
           name = v_name,
           serial = case
             when v_serial is not null then v_serial
             when exists (select 1 from register.machines o
                           where o.bar_id = p_bar and o.removed_at is null and o.serial = m.serial and o.id <> m.id)
               then null
             else m.serial
           end
     where m.id = v_id;
    return query select v_id, true;
    return;
  end if;
  v_id := gen_random_uuid();
  insert into register.machines (id, bar_id, name, serial) values (v_id, p_bar, v_name, v_serial);
  return query select v_id, false;
end
$$;

-- why: a till keeps its shifts when renamed; the machine behind a running shift keeps its
-- serial until the shift closes, though a first serial may be written in while it runs.
create or replace function register.save_machine(p_machine uuid, p_name text, p_serial text) returns void
language plpgsql as $$
declare
  v_bar uuid;
  v_was text;
  v_serial text := nullif(register.trimmed(p_serial), '');
begin
  select m.bar_id into v_bar from register.machines m where m.id = p_machine and m.removed_at is null;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Этой кассы в баре уже нет.';
  end if;
  perform register.lock_bar(v_bar);
  perform register.check_machine(v_bar, p_machine, p_name, p_serial);
  select m.serial into v_was from register.machines m where m.id = p_machine;
  if v_was is not null and v_serial is distinct from v_was and register.shift_runs(p_machine) then
    raise exception using errcode = 'ZB001',
      message = 'Пока на кассе идёт смена, заводской номер не меняют: сначала закройте смену.', column = 'serial';
  end if;
  update register.machines m set name = register.trimmed(p_name), serial = v_serial where m.id = p_machine;
end
$$;

-- why: taking a till away is a mark, not an erasure: its shifts stay in the list. A till that
-- still takes money, or the bar's last till, stays. Its computer is no till any more, so its
-- cash never goes quietly into another drawer. The bar lock comes before the row lock, as at
-- a shift opening, so the two never wait for each other in a circle.
create or replace function register.remove_machine(p_machine uuid) returns void
language plpgsql as $$
declare
  v_bar uuid;
  v_removed timestamptz;
begin
  select m.bar_id into v_bar from register.machines m where m.id = p_machine;
  if not found then
    raise exception using errcode = 'P0002', message = format('machine %s not found', p_machine);
  end if;
  perform register.lock_bar(v_bar);
  select m.removed_at into v_removed from register.machines m where m.id = p_machine for update;
  if v_removed is not null then
    return;
  end if;
  if register.shift_runs(p_machine) then
    raise exception using errcode = 'ZB001', message = 'Сначала закройте смену этой кассы: она ещё берёт деньги.';
  end if;
  if not exists (select 1 from register.machines m
                  where m.bar_id = v_bar and m.removed_at is null and m.id <> p_machine) then
    raise exception using errcode = 'ZB001', message = 'Последнюю кассу не убрать: без неё не открыть смену.';
  end if;
  delete from register.computers c where c.machine_id = p_machine;
  update register.machines m set removed_at = now() where m.id = p_machine;
end
$$;
