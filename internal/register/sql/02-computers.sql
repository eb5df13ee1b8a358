-- why: a computer is the till of its row while that till is in use: the main computer by its
-- flag, any other by the print of its browser key.
create or replace function register.till_of(p_bar uuid, p_print text, p_main boolean) returns uuid
language sql stable as $$
  select c.machine_id
    from register.computers c
    join register.machines m on m.id = c.machine_id
   where c.bar_id = p_bar and m.removed_at is null
     and case when p_main then c.main else c.key_print = p_print end
   limit 1
$$;

-- why: a till polls every second and every press passes here, so its row is written at most once
-- in half a minute; a browser that names another device is written at once. An empty device
-- word keeps the stored one.
create or replace function register.seen_computer(p_bar uuid, p_print text, p_main boolean, p_device text)
returns uuid
language sql as $$
  update register.computers c
     set seen_at = now(),
         device = case when coalesce(p_device, '') = '' then c.device else left(p_device, 40) end
   where c.bar_id = p_bar
     and case when p_main then c.main else c.key_print = p_print end
     and (c.seen_at < now() - interval '30 seconds'
          or (coalesce(p_device, '') <> '' and left(p_device, 40) <> c.device));
  select register.till_of(p_bar, p_print, p_main)
$$;

-- why: a computer is tied to one till of the bar that has none; the main computer, a till
-- already, stays the till it is. On a server with no main computer the first computer tied
-- brings the bar's first till.
create or replace function register.tie_computer(p_bar uuid, p_machine uuid, p_print text) returns text
language plpgsql as $$
declare
  v_machine uuid := p_machine;
  v_name text;
  v_main text;
begin
  perform register.lock_bar(p_bar);
  if v_machine is null then
    if exists (select 1 from register.machines m where m.bar_id = p_bar and m.removed_at is null) then
      raise exception using errcode = 'ZB001', message = 'Выберите кассу из списка.';
    end if;
    select a.id into v_machine from register.add_machine(p_bar, 'Касса 1', '') a;
  end if;
  select m.name into v_name
    from register.machines m
   where m.id = v_machine and m.bar_id = p_bar and m.removed_at is null;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Такой кассы в баре уже нет: выберите из списка.';
  end if;
  if p_print is null then
    select m.name into v_main
      from register.computers c join register.machines m on m.id = c.machine_id
     where c.bar_id = p_bar and c.main;
    if found then
      raise exception using errcode = 'ZB001', message = format('Этот компьютер уже «%s».', v_main);
    end if;
  end if;
  if exists (select 1 from register.computers c where c.machine_id = v_machine) then
    raise exception using errcode = 'ZB001',
      message = format('У «%s» уже есть компьютер: отвяжите его в офисе, в «Кассах».', v_name);
  end if;
  insert into register.computers (id, bar_id, machine_id, main, key_print)
  values (gen_random_uuid(), p_bar, v_machine, p_print is null, p_print);
  return v_name;
end
$$;

-- why: a shift belongs to the till, not to its computer, so untying leaves the shift running;
-- the main computer is never untied, since the program stands on it.
create or replace function register.untie_computer(p_machine uuid) returns void
language sql as $$
  delete from register.computers c where c.machine_id = p_machine and not c.main
$$;

-- why: on a server there is no main computer; its till is freed to be tied by the office
-- password like any other.
create or replace function register.forget_main_computer(p_bar uuid) returns text
language sql as $$
  with gone as (
    delete from register.computers c where c.bar_id = p_bar and c.main returning c.machine_id
  )
  select m.name from gone join register.machines m on m.id = gone.machine_id
$$;
