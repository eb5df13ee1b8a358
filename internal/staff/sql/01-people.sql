-- why: people are named by key everywhere; these functions are how other areas' SQL reads
-- names, positions and the positions of past days.

-- why: a bar day runs from 03:00 to 03:00 Moscow time, as the rota counts it.
create or replace function staff.bar_day(p_at timestamptz) returns date
language sql stable as $$
  select ((p_at at time zone 'Europe/Moscow') - interval '3 hours')::date
$$;

-- why: a moment of today shows as its time alone, an older one with its day and month.
create or replace function staff.since(p_at timestamptz) returns text
language sql stable as $$
  select case
    when p_at is null then null
    when (p_at at time zone 'Europe/Moscow')::date = (now() at time zone 'Europe/Moscow')::date
      then to_char(p_at at time zone 'Europe/Moscow', 'HH24:MI')
    else to_char(p_at at time zone 'Europe/Moscow', 'DD.MM HH24:MI')
  end
$$;

-- why: one name is one person whatever its letter case and outer blanks, and the name of
-- somebody who left stays taken; the refusal quotes the other name as it is stored.
create or replace function staff.refuse_name(p_name text, p_except uuid) returns void
language plpgsql stable as $$
declare
  v_other text;
begin
  if length(btrim(coalesce(p_name, ''))) = 0 then
    raise exception using errcode = 'ZB001', message = 'Напишите имя: так человека зовут на кассе и в офисе.';
  end if;
  select p.name into v_other
    from staff.people p
   where lower(btrim(p.name)) = lower(btrim(p_name)) and (p_except is null or p.id <> p_except)
   limit 1;
  if found then
    raise exception using errcode = 'ZB001',
      message = format('В «Людях» уже есть «%s»: допишите к имени фамилию или букву.', v_other);
  end if;
end
$$;

-- why: a position is one of the seven, and a missing one is refused before any row is written:
-- the database's own refusal of a row would carry the whole row, prints included, into its words.
create or replace function staff.refuse_role(p_role text) returns void
language plpgsql immutable as $$
begin
  if p_role is null or p_role not in ('manager', 'bar_manager', 'chef', 'accountant', 'bartender', 'waiter', 'cook') then
    raise exception using errcode = 'ZB001', message = 'Выберите, кем человек работает.';
  end if;
end
$$;

-- why: a person is added active with a position and nothing else; two people added under one
-- name at the same moment meet at the name index, and the second is told whose name it is.
create or replace function staff.add_person(p_name text, p_role text) returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
begin
  perform staff.refuse_name(p_name, null);
  perform staff.refuse_role(p_role);
  begin
    insert into staff.people (id, name, role) values (v_id, btrim(p_name), p_role);
  exception
    when unique_violation then
      perform staff.refuse_name(p_name, null);
      raise;
    when check_violation or not_null_violation then
      raise exception using errcode = 'ZB001', message = 'Выберите, кем человек работает.';
  end;
  return v_id;
end
$$;

-- why: entering and opening or closing a personal shift hold the person's row, so that an
-- entry and a shift change of one person go one after the other; nobody else may come in.
create or replace function staff.hold_working(p_person_id uuid) returns void
language plpgsql as $$
begin
  perform 1 from staff.people where id = p_person_id and active for no key update;
  if not found then
    raise exception 'person % not found or not working here', p_person_id using errcode = 'P0002';
  end if;
end
$$;

-- why: papers name people who left too.
create or replace function staff.name_of(p_person_id uuid) returns text
language sql stable as $$
  select name from staff.people where id = p_person_id
$$;

-- why: a press is signed by its person and, when a senior's digits allowed it, by the senior.
create or replace function staff.signed(p_name text, p_allowed_by uuid) returns text
language sql stable as $$
  select nullif(concat_ws(', ', nullif(p_name, ''),
                          'разрешение: ' || nullif(staff.name_of(p_allowed_by), '')), '')
$$;

-- why: the card's stamp covers exactly what the card writes, so a save over a card opened
-- before another save is refused only when it would change something: the person's name, role
-- and phone, the payout account, the tax data and hiring spells, and every document with its
-- scan's keeping time. Each part counts only when it exists, so a person with none of them has
-- the stamp of the name, role and phone alone.
create or replace function staff.person_stamp(p_person_id uuid) returns text
language sql stable as $$
  select md5(
    coalesce((select row(p.name, p.role, p.phone)::text from staff.people p where p.id = p_person_id), '')
    || coalesce('a' || (select row(a.holder, a.bik, a.account)::text
                          from staff.pay_accounts a where a.person_id = p_person_id), '')
    || coalesce('t' || (select row(t.citizenship, t.permit, t.resident, t.patent_monthly, t.patent_from, t.children,
                                   t.disabled_child, t.children_from)::text
                          from staff.person_taxes t where t.person_id = p_person_id), '')
    || coalesce('h' || (select string_agg(row(h.since, h.npd)::text, ',' order by h.since)
                          from staff.person_hired h where h.person_id = p_person_id), '')
    || coalesce('d' || (select string_agg(row(d.id, d.title, d.number, d.checked_on, d.valid_until,
                                              extract(epoch from s.kept_at))::text,
                                          ',' order by d.id)
                          from staff.documents d left join staff.document_scans s on s.document_id = d.id
                         where d.person_id = p_person_id), ''))
$$;

-- why: a change of position holds from a bar day: never a day ahead, never on days already
-- paid out, never before the last change. The caller holds the person's row.
create or replace function staff.note_move(p_person_id uuid, p_role text, p_since date default null,
                                           p_from date default null, p_by uuid default null) returns void
language plpgsql as $$
declare
  v_role text;
  v_today date := staff.bar_day(now());
  v_since date;
  v_last date;
begin
  select role into v_role from staff.people where id = p_person_id;
  if not found or v_role = p_role then
    return;
  end if;
  v_since := coalesce(p_since, v_today);
  if p_from > v_today then
    raise exception using errcode = 'ZB001', column = 'since',
      message = format('Дни по %s уже выплачены: перевод можно записать %s, с этого дня.',
                       to_char(p_from - 1, 'DD.MM.YYYY'), to_char(p_from, 'DD.MM.YYYY'));
  end if;
  if v_since > v_today then
    raise exception using errcode = 'ZB001', column = 'since',
      message = 'Перевод — с сегодняшнего дня или раньше: «Кем работает» — должность, в которой человек работает сейчас.';
  end if;
  if v_since < p_from then
    raise exception using errcode = 'ZB001', column = 'since',
      message = format('Дни по %s уже выплачены — перевод с %s или позже.',
                       to_char(p_from - 1, 'DD.MM.YYYY'), to_char(p_from, 'DD.MM.YYYY'));
  end if;
  select max(moved_on) into v_last from staff.role_moves where person_id = p_person_id;
  if v_since < v_last then
    raise exception using errcode = 'ZB001', column = 'since',
      message = format('В нынешнюю должность человека перевели с %s: следующий перевод — с этого дня или позже.',
                       to_char(v_last, 'DD.MM.YYYY'));
  end if;
  insert into staff.role_moves (person_id, was_role, moved_on, moved_by)
  values (p_person_id, v_role, v_since, p_by)
  on conflict (person_id, moved_at) do nothing;
end
$$;

-- why: the rota, the time sheet and pay read the position of a past day, of people who left
-- too: the position left by the first move after that day, else the current one.
create or replace function staff.role_on(p_person_id uuid, p_day date) returns text
language sql stable as $$
  select coalesce(
    (select m.was_role from staff.role_moves m
      where m.person_id = p_person_id and m.moved_on > p_day
      order by m.moved_on, m.moved_at limit 1),
    (select p.role from staff.people p where p.id = p_person_id))
$$;

-- why: pay terms set by position do not start before the person's last move.
create or replace function staff.moved_on(p_person_id uuid) returns date
language sql stable as $$
  select max(moved_on) from staff.role_moves where person_id = p_person_id
$$;

-- why: the card's history: newest first, with the position taken read off the next move.
create or replace function staff.moves_of(p_person_id uuid)
returns table (was_role text, role text, moved_on date, moved_at timestamptz, moved_by text)
language sql stable as $$
  select m.was_role,
         coalesce(lead(m.was_role) over w, p.role),
         m.moved_on, m.moved_at,
         coalesce(b.name, '')
    from staff.role_moves m
    join staff.people p on p.id = m.person_id
    left join staff.people b on b.id = m.moved_by
   where m.person_id = p_person_id
  window w as (order by m.moved_on, m.moved_at)
   order by m.moved_on desc, m.moved_at desc
$$;

-- why: the last manager who can enter the office cannot be moved away: only a manager opens
-- "Люди", where passwords are given. Managers are locked in key order first, so two managers
-- moving each other at once go one after the other and the second sees one manager left.
create or replace function staff.save_person(p_person_id uuid, p_name text, p_role text, p_stamp text default null,
                                             p_since date default null, p_from date default null,
                                             p_by uuid default null) returns boolean
language plpgsql as $$
declare
  v_name text;
  v_before text;
  v_after text;
begin
  perform staff.refuse_name(p_name, p_person_id);
  perform staff.refuse_role(p_role);
  if p_role in ('bar_manager', 'chef', 'accountant', 'bartender', 'waiter', 'cook') then
    perform 1 from staff.people where role = 'manager' and active order by id for no key update;
    select name into v_name from staff.people where id = p_person_id and active and role = 'manager';
    if found and not exists (select 1 from staff.people
                              where role = 'manager' and active and id <> p_person_id and password_hash is not null) then
      if exists (select 1 from staff.people where role = 'manager' and active and id <> p_person_id) then
        raise exception using errcode = 'ZB001', detail = 'last_manager',
          message = format('%s — единственный управляющий с паролем офиса: сначала выдайте пароль другому управляющему.', v_name);
      end if;
      raise exception using errcode = 'ZB001', detail = 'last_manager',
        message = format('%s — единственный управляющий: сначала назначьте управляющим другого человека.', v_name);
    end if;
  end if;
  perform 1 from staff.people where id = p_person_id and active for no key update;
  v_before := staff.person_stamp(p_person_id);
  begin
    perform staff.note_move(p_person_id, p_role, p_since, p_from, p_by);
    update staff.people set name = btrim(p_name), role = p_role where id = p_person_id and active;
    if not found then
      raise exception using errcode = 'ZB001', message = 'Этого человека нет в «Людях»: править некого.';
    end if;
  exception
    when unique_violation then
      perform staff.refuse_name(p_name, p_person_id);
      raise;
    when check_violation or not_null_violation then
      raise exception using errcode = 'ZB001', message = 'Выберите, кем человек работает.';
  end;
  v_after := staff.person_stamp(p_person_id);
  perform platform.check_stamp(p_stamp, v_before, v_after);
  return v_before is distinct from v_after;
end
$$;

-- why: the working people, as every list of them shows them; the prints themselves never leave.
create or replace function staff.list_people()
returns table (id uuid, name text, role text, on_shift boolean, has_pin boolean, has_password boolean)
language sql stable as $$
  select p.id, p.name, p.role,
         exists (select 1 from staff.shifts s where s.person_id = p.id and s.closed_at is null),
         p.pin_hash is not null,
         p.password_hash is not null
    from staff.people p
   where p.active
   order by p.name collate "ru-RU-x-icu", p.id
$$;
