-- why: a printer's stamp covers what its line's «Сохранить» writes: address, width and name.
create or replace function register.printer_stamp(p_address text, p_width integer, p_name text) returns text
language sql immutable as $$
  select 'printer:' || coalesce(p_address, '') || '|' || coalesce(p_width::text, '') || '|' || coalesce(p_name, '')
$$;

-- why: network printers come before Windows ones, each by address; the slips a printer prints
-- are listed kitchen, bar, sorts.
create or replace function register.printers_of(p_bar uuid)
returns table (id uuid, way text, address text, width integer, name text, places text[], stamp text)
language sql stable as $$
  select p.id, p.way, p.address, p.width, coalesce(p.name, ''),
         coalesce(array(select s.place from register.slips s
                         where s.bar_id = p.bar_id and s.printer_id = p.id
                         order by array_position(array['kitchen', 'bar', 'sorts'], s.place)), '{}'),
         register.printer_stamp(p.address, p.width, p.name)
    from register.printers p
   where p.bar_id = p_bar
   order by p.way, lower(p.address), p.id
$$;

-- why: the office types a printer's values by hand; each refusal names the field to mend.
create or replace function register.check_printer(p_bar uuid, p_printer uuid, p_way text, p_address text,
                                                  p_width integer, p_name text) returns void
language plpgsql stable as $$
declare
  v_address text := btrim(coalesce(p_address, ''));
begin
  if p_way is null or p_way not in ('network', 'system') then
    raise exception using errcode = 'ZB001', message = 'Выберите, как подключён принтер: по сети или через Windows.';
  end if;
  if v_address = '' then
    if p_way = 'network' then
      raise exception using errcode = 'ZB001', column = 'address',
        message = 'Наберите адрес принтера в сети бара, например 192.168.1.50.';
    end if;
    raise exception using errcode = 'ZB001', column = 'address',
      message = 'Выберите принтер из списка того, что видит главная касса.';
  end if;
  if length(v_address) > 200 then
    raise exception using errcode = 'ZB001', column = 'address', message = 'Адрес принтера длиннее 200 знаков.';
  end if;
  if p_way = 'network' and v_address !~ '^[A-Za-z0-9.-]+(:[0-9]{1,5})?$' then
    raise exception using errcode = 'ZB001', column = 'address',
      message = 'Адрес принтера пишут цифрами через точку, например 192.168.1.50, а порт — после двоеточия: 192.168.1.50:9100.';
  end if;
  if p_width is null or p_width not in (58, 80) then
    raise exception using errcode = 'ZB001', column = 'width', message = 'Выберите ленту принтера: 58 или 80 мм.';
  end if;
  if length(btrim(coalesce(p_name, ''))) > 60 then
    raise exception using errcode = 'ZB001', column = 'name', message = 'Имя принтера длиннее 60 знаков.';
  end if;
  if exists (select 1 from register.printers p
              where p.bar_id = p_bar and p.way = p_way and lower(btrim(p.address)) = lower(v_address)
                and p.id is distinct from p_printer) then
    raise exception using errcode = 'ZB001', column = 'address', message = format('Принтер «%s» уже в списке.', v_address);
  end if;
end
$$;

-- why: a twin that slips past the check at the same moment is stopped by the unique index.
create or replace function register.add_printer(p_bar uuid, p_way text, p_address text, p_width integer, p_name text)
returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
begin
  perform register.check_printer(p_bar, null, p_way, p_address, p_width, p_name);
  insert into register.printers (id, bar_id, way, address, width, name)
  values (v_id, p_bar, p_way, btrim(p_address), p_width, nullif(btrim(coalesce(p_name, '')), ''));
  return v_id;
end
$$;

-- why: a Windows printer keeps its name whatever was posted: it is chosen from Windows' list,
-- not typed; the stamp refuses only a save that would change what another window saved.
create or replace function register.save_printer(p_printer uuid, p_address text, p_width integer, p_name text,
                                                 p_stamp text) returns void
language plpgsql as $$
declare
  v register.printers%rowtype;
  v_address text;
  v_name text := nullif(btrim(coalesce(p_name, '')), '');
begin
  select * into v from register.printers p where p.id = p_printer for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Принтер уже убрали: откройте «Принтеры» заново.';
  end if;
  v_address := case when v.way = 'system' then v.address else btrim(coalesce(p_address, '')) end;
  perform platform.check_stamp(p_stamp, register.printer_stamp(v.address, v.width, v.name),
                               register.printer_stamp(v_address, p_width, v_name));
  perform register.check_printer(v.bar_id, v.id, v.way, v_address, p_width, v_name);
  update register.printers p set address = v_address, width = p_width, name = v_name where p.id = v.id;
end
$$;

-- why: what a printer prints, in the words the office reads.
create or replace function register.printer_prints(p_printer uuid) returns text
language sql stable as $$
  with places as (
    select array_agg(s.place) as a from register.slips s where s.printer_id = p_printer
  ), parts as (
    select nullif(concat_ws(' и ',
                            case when 'kitchen' = any(a) then 'на кухню' end,
                            case when 'bar' = any(a) then 'на бар' end), '') as service,
           case when 'sorts' = any(a) then 'чеки на сорта' end as sorts
      from places
  )
  select coalesce(concat_ws(', ', 'сервис-чек ' || service, sorts), '') from parts
$$;

-- why: a printer is taken away only when no slip comes out of it: otherwise a slip would stop
-- coming out without anyone having chosen that; a second press finds it gone and is no failure.
create or replace function register.remove_printer(p_printer uuid) returns void
language plpgsql as $$
declare
  v register.printers%rowtype;
  v_prints text;
begin
  select * into v from register.printers p where p.id = p_printer for update;
  if not found then
    return;
  end if;
  v_prints := register.printer_prints(v.id);
  if v_prints <> '' then
    raise exception using errcode = 'ZB001',
      message = format('Принтер «%s» печатает %s: сначала снимите галочку или выберите другой принтер в «Продажа» → «Кухня и бар».',
                       coalesce(v.name, v.address), v_prints);
  end if;
  delete from register.printers p where p.id = v.id;
end
$$;

create or replace function register.slip_printer(p_bar uuid, p_place text)
returns table (way text, address text, width integer)
language sql stable as $$
  select p.way, p.address, p.width
    from register.slips s join register.printers p on p.id = s.printer_id and p.bar_id = s.bar_id
   where s.bar_id = p_bar and s.place = p_place
$$;

-- why: the bills queue a service slip only for the places whose slip has a printer.
create or replace function register.slip_places(p_bar uuid) returns text[]
language sql stable as $$
  select coalesce(array(select s.place from register.slips s
                         where s.bar_id = p_bar and s.place in ('kitchen', 'bar')
                         order by s.place = 'kitchen' desc), '{}')
$$;

create or replace function register.prints_sorts(p_bar uuid) returns boolean
language sql stable as $$
  select exists (select 1 from register.slips s where s.bar_id = p_bar and s.place = 'sorts')
$$;

-- why: never empty, even with no routing: an empty stamp would mean "no card" to the check.
create or replace function register.slips_stamp(p_bar uuid) returns text
language sql stable as $$
  select 'slips:' || coalesce(string_agg(s.place || '=' || s.printer_id::text, ',' order by s.place), '')
    from register.slips s where s.bar_id = p_bar
$$;

-- why: every printer of the bar is locked first, so a printer taken away at the same moment is
-- either gone before (and this save says so) or finds its slip here and refuses.
create or replace function register.save_slips(p_bar uuid, p_kitchen uuid, p_bar_printer uuid, p_sorts uuid,
                                               p_stamp text) returns void
language plpgsql as $$
declare
  v_given uuid[] := array_remove(array[p_kitchen, p_bar_printer, p_sorts], null);
begin
  perform 1 from register.printers p where p.bar_id = p_bar order by p.id for update;
  if exists (select 1 from unnest(v_given) g
              where not exists (select 1 from register.printers p where p.id = g and p.bar_id = p_bar)) then
    raise exception using errcode = 'ZB001', message = 'Этот принтер уже убрали: откройте страницу заново и выберите другой.';
  end if;
  perform platform.check_stamp(p_stamp, register.slips_stamp(p_bar),
                               'slips:' || concat_ws(',', 'bar=' || p_bar_printer::text, 'kitchen=' || p_kitchen::text,
                                                     'sorts=' || p_sorts::text));
  delete from register.slips s where s.bar_id = p_bar;
  insert into register.slips (bar_id, place, printer_id)
  select p_bar, v.place, v.printer
    from (values ('kitchen', p_kitchen), ('bar', p_bar_printer), ('sorts', p_sorts)) v (place, printer)
   where v.printer is not null;
end
$$;
