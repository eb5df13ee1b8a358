-- why: the phone for bonuses lets the guest area's regular bonuses to staff land on the guest
-- card with the same phone. It is kept as "7" and ten digits, however it was typed.

create or replace function staff.phone_of(p_person_id uuid) returns text
language sql stable as $$
  select phone from staff.people where id = p_person_id
$$;

-- why: one phone is one working person's; the words name who holds it.
create or replace function staff.refuse_phone(p_person_id uuid, p_phone text) returns void
language plpgsql stable as $$
declare
  v_other text;
begin
  select p.name into v_other from staff.people p
   where p.active and p.phone = p_phone and p.id <> p_person_id
   limit 1;
  if found then
    raise exception using errcode = 'ZB001', column = 'phone',
      message = format('Этот телефон уже у «%s» в «Людях».', v_other);
  end if;
end
$$;

-- why: the phone is written under the person's row lock and the card's stamp, as every writer of
-- the card writes; of two cards saving one phone at once, the second meets the index and is told
-- whose phone it is.
create or replace function staff.set_phone(p_person_id uuid, p_phone text, p_stamp text default null) returns void
language plpgsql as $$
declare
  v_digits text := regexp_replace(coalesce(p_phone, ''), '[^0-9]', '', 'g');
  v_phone text;
  v_before text;
begin
  if v_digits <> '' then
    if v_digits !~ '^[78][0-9]{10}$' then
      raise exception using errcode = 'ZB001', column = 'phone',
        message = 'Телефон — 11 цифр, например 8 916 123-45-67; нет телефона — оставьте пустым.';
    end if;
    v_phone := '7' || right(v_digits, 10);
    perform staff.refuse_phone(p_person_id, v_phone);
  end if;
  perform 1 from staff.people where id = p_person_id and active for no key update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Этого человека нет в «Людях»: править некого.';
  end if;
  v_before := staff.person_stamp(p_person_id);
  begin
    update staff.people set phone = v_phone where id = p_person_id;
  exception
    when unique_violation then
      perform staff.refuse_phone(p_person_id, v_phone);
      raise exception using errcode = 'ZB001', column = 'phone', message = 'Этот телефон уже у другого в «Людях».';
  end;
  perform platform.check_stamp(p_stamp, v_before, staff.person_stamp(p_person_id));
end
$$;

-- why: "Кто это" saves name, position and phone by one button and together: a refused phone
-- keeps the name unsaved and a refused name the phone. When the name or position changed, the
-- stamp was checked then; otherwise the phone checks it.
create or replace function staff.save_who(p_person_id uuid, p_name text, p_role text, p_phone text,
                                          p_stamp text default null, p_since date default null,
                                          p_from date default null, p_by uuid default null) returns void
language plpgsql as $$
begin
  if staff.save_person(p_person_id, p_name, p_role, p_stamp, p_since, p_from, p_by) then
    perform staff.set_phone(p_person_id, p_phone);
  else
    perform staff.set_phone(p_person_id, p_phone, p_stamp);
  end if;
end
$$;
