-- why: what accounting and the pay sheets must know of a person for income tax, contributions
-- and whether cash may be given; a person never written counts as a citizen of Russia,
-- resident, on a labour contract, without children.

-- why: a typed day counts only as exactly YYYY-MM-DD of a real day; anything else is no day.
create or replace function staff.typed_day(p_text text) returns date
language plpgsql immutable as $$
begin
  if btrim(coalesce(p_text, '')) !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' then
    return null;
  end if;
  return btrim(p_text)::date;
exception
  when invalid_datetime_format or datetime_field_overflow then
    return null;
end
$$;

-- why: the way of hiring shown is the latest spell, even one that starts later.
create or replace function staff.person_taxes_of(p_person uuid)
returns table (citizenship text, permit boolean, resident boolean, hired text, hired_from date,
               patent_monthly numeric, patent_from date, children integer, disabled_child boolean,
               children_from date, set_at timestamptz, set_by text)
language sql stable as $$
  select coalesce(t.citizenship, 'ru'), coalesce(t.permit, false), coalesce(t.resident, true),
         case when h.npd then 'npd' else 'labor' end, h.since,
         t.patent_monthly, t.patent_from, coalesce(t.children, 0)::integer, coalesce(t.disabled_child, false),
         t.children_from, t.set_at, coalesce(b.name, '')
    from (select p_person as id) x
    left join staff.person_taxes t on t.person_id = x.id
    left join lateral (select s.since, s.npd from staff.person_hired s
                        where s.person_id = x.id order by s.since desc limit 1) h on true
    left join staff.people b on b.id = t.set_by
$$;

-- why: pay sheets and accounting take the way of hiring in force on their own day.
create or replace function staff.npd_on(p_person uuid, p_day date) returns boolean
language sql stable as $$
  select coalesce((select s.npd from staff.person_hired s where s.person_id = p_person and s.since <= p_day
                    order by s.since desc limit 1), false)
$$;

create or replace function staff.hired_periods()
returns table (person_id uuid, since date, npd boolean)
language sql stable as $$
  select s.person_id, s.since, s.npd from staff.person_hired s order by s.person_id, s.since
$$;

-- why: the months from `p_from` to the paid month, each with whether the person was
-- self-employed in it: a save may not change any of them.
create or replace function staff.paid_ways(p_person uuid, p_from date, p_paid date) returns boolean[]
language sql stable as $$
  select coalesce(array_agg(staff.npd_on(p_person, m::date) order by m), '{}')
    from generate_series(date_trunc('month', p_from), p_paid, interval '1 month') m
   where p_from is not null and p_paid is not null
$$;

-- why: one save of the taxes form. The first failing check wins and names its field; the way
-- of hiring moves from a first of a month onward and never changes a month a pay sheet was
-- posted for (money already went out as wages or as payment for services and was booked so);
-- the same taxes saved again change neither the writer nor the time written.
create or replace function staff.keep_person_taxes(p_person uuid, p_citizenship text, p_permit boolean,
                                                   p_resident boolean, p_hired text, p_hired_from text,
                                                   p_patent boolean, p_patent_monthly text, p_patent_from text,
                                                   p_children text, p_disabled boolean, p_children_from text,
                                                   p_by uuid, p_stamp text default null, p_paid date default null)
returns void
language plpgsql as $$
declare
  v_before text;
  v_npd boolean := p_hired = 'npd';
  v_now_npd boolean;
  v_now_since date;
  v_day date := staff.typed_day(p_hired_from);
  v_moves boolean;
  v_ways boolean[];
  v_monthly numeric(10, 2);
  v_patent_from date;
  v_children_text text := btrim(coalesce(p_children, ''));
  v_children integer;
  v_children_from date;
  v_disabled boolean;
  v_permit boolean := p_citizenship <> 'ru' and coalesce(p_permit, false);
  v_resident boolean := coalesce(p_resident, false);
  v_months text[] := array['январь', 'февраль', 'март', 'апрель', 'май', 'июнь', 'июль', 'август', 'сентябрь',
                           'октябрь', 'ноябрь', 'декабрь'];
begin
  v_before := staff.hold_card(p_person, false);
  if p_citizenship is null or p_citizenship not in ('ru', 'eaeu', 'other') then
    raise exception using errcode = 'ZB001', column = 'citizenship',
      message = 'Выберите гражданство: Россия, страна ЕАЭС или другая страна.';
  end if;
  if p_hired is null or p_hired not in ('labor', 'npd') then
    raise exception using errcode = 'ZB001', column = 'hired',
      message = 'Выберите, как оформлен: трудовой договор или самозанятый.';
  end if;
  if v_npd and p_citizenship = 'other' then
    raise exception using errcode = 'ZB001', column = 'hired',
      message = 'Самозанятым бывает гражданин России или страны ЕАЭС — Армении, Беларуси, Казахстана, Киргизии (422-ФЗ, ст. 5).';
  end if;

  select s.npd, s.since into v_now_npd, v_now_since
    from staff.person_hired s where s.person_id = p_person order by s.since desc limit 1;
  v_moves := v_npd <> coalesce(v_now_npd, false) or (v_day is not null and v_day is distinct from v_now_since);
  if v_moves and v_day is null then
    raise exception using errcode = 'ZB001', column = 'hired_from',
      message = format('Впишите, с какого дня он %s: с 1-го числа месяца.',
                       case when v_npd then 'самозанятый' else 'на трудовом договоре' end);
  end if;
  if v_moves and v_day <> date_trunc('month', v_day)::date then
    raise exception using errcode = 'ZB001', column = 'hired_from',
      message = 'Оформление меняется с 1-го числа: ведомость и бухучёт считают НДФЛ и взносы за месяц целиком.';
  end if;

  -- why: a hidden ticked box of a citizen of Russia or the union still arrives and is ignored.
  if coalesce(p_patent, false) and p_citizenship = 'other' then
    if coalesce(p_patent_monthly, '') ~ '^[0-9]{1,6}(\.[0-9]{1,2})?$' then
      v_monthly := p_patent_monthly::numeric;
    end if;
    if v_monthly is null or v_monthly = 0 or v_monthly >= 1000000 then
      raise exception using errcode = 'ZB001', column = 'patent_monthly',
        message = 'Впишите, сколько он платит за патент в месяц, например 9 600.';
    end if;
    v_patent_from := staff.typed_day(p_patent_from);
    if v_patent_from is null then
      raise exception using errcode = 'ZB001', column = 'patent_from',
        message = 'Впишите день, когда налоговая подтвердила уменьшение НДФЛ на патент.';
    end if;
  end if;

  if v_children_text = '' then
    v_children := 0;
  elsif v_children_text ~ '^[0-9]{1,2}$' and v_children_text::integer <= 20 then
    v_children := v_children_text::integer;
  else
    raise exception using errcode = 'ZB001', column = 'children', message = 'Впишите, сколько детей, числом: 0, 1, 2…';
  end if;
  if coalesce(p_disabled, false) and v_children = 0 then
    raise exception using errcode = 'ZB001', column = 'children',
      message = 'Ребёнок-инвалид — один из детей: впишите, сколько всего детей.';
  end if;
  v_disabled := coalesce(p_disabled, false) and v_children > 0;
  if v_children > 0 then
    v_children_from := staff.typed_day(p_children_from);
    if v_children_from is null then
      raise exception using errcode = 'ZB001', column = 'children_from',
        message = 'Впишите, с какого дня давать вычет на детей: с месяца рождения или с января года, когда принесли заявление.';
    end if;
  end if;

  if v_moves then
    v_ways := staff.paid_ways(p_person, least(v_day, coalesce(v_now_since, v_day)), p_paid);
    if v_npd = coalesce(v_now_npd, false) and v_now_since is not null then
      delete from staff.person_hired where person_id = p_person and since = v_now_since;
    end if;
    delete from staff.person_hired where person_id = p_person and since >= v_day;
    if staff.npd_on(p_person, v_day - 1) <> v_npd then
      insert into staff.person_hired (person_id, since, npd) values (p_person, v_day, v_npd);
    end if;
    if staff.paid_ways(p_person, least(v_day, coalesce(v_now_since, v_day)), p_paid) is distinct from v_ways then
      raise exception using errcode = 'ZB001', column = 'hired_from',
        message = format('За %s %s ему уже провели ведомость: оформление меняется с месяца, за который ведомостей ещё не проводили, — с %s или позже.',
                         v_months[extract(month from p_paid)::integer], extract(year from p_paid)::integer,
                         to_char(date_trunc('month', p_paid) + interval '1 month', 'DD.MM.YYYY'));
    end if;
  end if;

  begin
    insert into staff.person_taxes as t (person_id, citizenship, permit, resident, patent_monthly, patent_from, children,
                                         disabled_child, children_from, set_by)
    values (p_person, p_citizenship, v_permit, v_resident, v_monthly, v_patent_from, v_children, v_disabled,
            v_children_from, p_by)
    on conflict (person_id) do update
       set citizenship = excluded.citizenship, permit = excluded.permit, resident = excluded.resident,
           patent_monthly = excluded.patent_monthly, patent_from = excluded.patent_from, children = excluded.children,
           disabled_child = excluded.disabled_child, children_from = excluded.children_from, set_by = excluded.set_by,
           set_at = now()
     where v_moves
        or (t.citizenship, t.permit, t.resident, t.patent_monthly, t.patent_from, t.children, t.disabled_child,
            t.children_from)
           is distinct from (excluded.citizenship, excluded.permit, excluded.resident, excluded.patent_monthly,
                             excluded.patent_from, excluded.children, excluded.disabled_child, excluded.children_from);
  exception
    when integrity_constraint_violation then
      perform staff.quiet_fault(sqlstate, sqlerrm);
  end;

  perform platform.check_stamp(p_stamp, v_before, staff.person_stamp(p_person));
end
$$;
