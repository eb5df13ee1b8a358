-- why: hall names are compared as staff read them: without outer blanks and letter case, Cyrillic
-- included, whatever the database's own locale.
create or replace function halls.folded(p_name text) returns text
language sql immutable as $$
  select lower(btrim(p_name) collate "ru-RU-x-icu")
$$;

-- why: the one check behind every placing, moving and widening of a table, so the refusal always
-- reads the same; the hall row's lock serialises within one hall every change of where tables
-- stand and of the sheet's size, so two windows cannot both see a cell free.
create or replace function halls.require_fit(p_hall uuid, p_table uuid, p_x integer, p_y integer,
                                             p_width integer, p_height integer)
returns void
language plpgsql as $$
declare
  v_width integer;
  v_height integer;
  v_taken integer;
begin
  select h.width, h.height into v_width, v_height from halls.halls h where h.id = p_hall for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Зал не найден.';
  end if;
  if p_x is null or p_y is null or p_width is null or p_height is null
     or p_x < 1 or p_y < 1 or p_x + p_width - 1 > v_width or p_y + p_height - 1 > v_height then
    raise exception using errcode = 'ZB001',
      message = format('Стол не помещается в зал: в нём клеток %s на %s.', v_width, v_height);
  end if;
  select min(t.number) into v_taken
    from halls.tables t
   where t.hall_id = p_hall
     and t.id is distinct from p_table
     and p_x <= t.cell_x + t.width - 1 and t.cell_x <= p_x + p_width - 1
     and p_y <= t.cell_y + t.height - 1 and t.cell_y <= p_y + p_height - 1;
  if v_taken is not null then
    raise exception using errcode = 'ZB001', message = format('Клетка занята столом № %s. Выберите свободную.', v_taken);
  end if;
end
$$;

create or replace function halls.check_hall(p_name text, p_width integer, p_height integer) returns void
language plpgsql immutable as $$
begin
  if p_name is null or btrim(p_name) = '' then
    raise exception using errcode = 'ZB001', message = 'У зала должно быть название: «1 этаж», «Веранда».';
  end if;
  if p_width is null or p_height is null or p_width not between 1 and 40 or p_height not between 1 and 40 then
    raise exception using errcode = 'ZB001', message = 'Зал бывает от одной клетки до сорока в каждую сторону.';
  end if;
end
$$;

-- why: the unique key is case-sensitive, so two windows naming halls «Веранда» and «веранда» at
-- once would both pass the check; hall names are written one after another under this lock.
create or replace function halls.name_lock() returns void
language sql as $$
  select pg_advisory_xact_lock(hashtext('halls.names'))
$$;

create or replace function halls.add_hall(p_name text, p_width integer, p_height integer) returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
begin
  perform halls.check_hall(p_name, p_width, p_height);
  perform halls.name_lock();
  if exists (select 1 from halls.halls h where halls.folded(h.name) = halls.folded(p_name)) then
    raise exception using errcode = 'ZB001', message = format('Зал «%s» уже есть.', btrim(p_name));
  end if;
  insert into halls.halls (id, name, width, height) values (v_id, btrim(p_name), p_width, p_height);
  return v_id;
end
$$;

-- why: a hall is never shrunk silently under its tables; the row is locked as the fit check locks
-- it, so a table being placed at that moment cannot end up beyond a shrinking edge.
create or replace function halls.save_hall(p_hall uuid, p_name text, p_width integer, p_height integer) returns void
language plpgsql as $$
begin
  perform halls.check_hall(p_name, p_width, p_height);
  perform 1 from halls.halls h where h.id = p_hall for update;
  perform halls.name_lock();
  if exists (select 1 from halls.halls h where h.id <> p_hall and halls.folded(h.name) = halls.folded(p_name)) then
    raise exception using errcode = 'ZB001', message = format('Зал «%s» уже есть.', btrim(p_name));
  end if;
  if exists (select 1 from halls.tables t
              where t.hall_id = p_hall
                and (t.cell_x + t.width - 1 > p_width or t.cell_y + t.height - 1 > p_height)) then
    raise exception using errcode = 'ZB001', message = 'В зале останутся столы за краем. Сначала переставьте их.';
  end if;
  update halls.halls set name = btrim(p_name), width = p_width, height = p_height, changed_at = now()
   where id = p_hall;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Зал не найден.';
  end if;
end
$$;

-- why: the name and the size are edited in different places of one page; each press sends only
-- what it changes, so a page drawn earlier cannot put back a size another window changed.
create or replace function halls.rename_hall(p_hall uuid, p_name text) returns void
language plpgsql as $$
declare
  v_width integer;
  v_height integer;
begin
  select h.width, h.height into v_width, v_height from halls.halls h where h.id = p_hall;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Зал не найден.';
  end if;
  perform halls.save_hall(p_hall, p_name, v_width, v_height);
end
$$;

create or replace function halls.resize_hall(p_hall uuid, p_width integer, p_height integer) returns void
language plpgsql as $$
declare
  v_name text;
  v_width integer;
  v_height integer;
begin
  select h.name, h.width, h.height into v_name, v_width, v_height from halls.halls h where h.id = p_hall;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Зал не найден.';
  end if;
  perform halls.save_hall(p_hall, v_name, coalesce(p_width, v_width), coalesce(p_height, v_height));
end
$$;

-- why: tables are removed one by one, never with their hall: each may carry a bill or a booking.
create or replace function halls.remove_hall(p_hall uuid) returns void
language plpgsql as $$
begin
  perform 1 from halls.halls h where h.id = p_hall for update;
  if exists (select 1 from halls.tables t where t.hall_id = p_hall) then
    raise exception using errcode = 'ZB001', message = 'В зале ещё стоят столы. Сначала уберите их.';
  end if;
  delete from halls.halls where id = p_hall;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Зал не найден.';
  end if;
end
$$;

-- why: gaps below the highest number are never filled: after 101–110 comes 111, as staff expect.
create or replace function halls.next_number(p_hall uuid) returns integer
language sql stable as $$
  select coalesce(max(t.number), 0) + 1 from halls.tables t where t.hall_id = p_hall
$$;

-- why: the lock is taken before the number is computed, so two places at once in one hall get
-- consecutive numbers; the number is corrected afterwards in the table's window.
create or replace function halls.place_table(p_hall uuid, p_x integer, p_y integer) returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
  v_number integer;
begin
  perform halls.require_fit(p_hall, null, p_x, p_y, 1, 1);
  v_number := halls.next_number(p_hall);
  if v_number > 9999 then
    raise exception using errcode = 'ZB001', message = 'Номера столов кончились: в зале уже есть № 9999.';
  end if;
  insert into halls.tables (id, hall_id, number, cell_x, cell_y, width, height)
  values (v_id, p_hall, v_number, p_x, p_y, 1, 1);
  return v_id;
end
$$;

-- why: the hall comes from the screen's address and is checked, so a forged address cannot edit
-- another hall's table. The hall is locked before the table is read: a move or a widening
-- committed meanwhile would otherwise be checked at the cell or size it left.
create or replace function halls.held_table(p_hall uuid, p_table uuid) returns halls.tables
language plpgsql as $$
declare
  v halls.tables;
begin
  perform 1 from halls.halls h where h.id = p_hall for update;
  select t.* into v from halls.tables t where t.id = p_table and t.hall_id = p_hall;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Стол не найден в этом зале.';
  end if;
  return v;
end
$$;

create or replace function halls.save_table(p_hall uuid, p_table uuid, p_number integer, p_width integer,
                                            p_height integer)
returns void
language plpgsql as $$
declare
  v halls.tables := halls.held_table(p_hall, p_table);
begin
  if p_number is null or p_number not between 1 and 9999 then
    raise exception using errcode = 'ZB001', message = 'Номер стола — от 1 до 9999.';
  end if;
  if p_width is null or p_height is null or p_width not between 1 and 8 or p_height not between 1 and 8 then
    raise exception using errcode = 'ZB001', message = 'Стол бывает от одной клетки до восьми в каждую сторону.';
  end if;
  if exists (select 1 from halls.tables t where t.hall_id = p_hall and t.number = p_number and t.id <> p_table) then
    raise exception using errcode = 'ZB001', message = format('Стол № %s в этом зале уже есть.', p_number);
  end if;
  perform halls.require_fit(p_hall, p_table, v.cell_x, v.cell_y, p_width, p_height);
  update halls.tables set number = p_number, width = p_width, height = p_height where id = p_table;
end
$$;

create or replace function halls.move_table(p_hall uuid, p_table uuid, p_x integer, p_y integer) returns void
language plpgsql as $$
declare
  v halls.tables := halls.held_table(p_hall, p_table);
begin
  perform halls.require_fit(p_hall, p_table, p_x, p_y, v.width, v.height);
  update halls.tables set cell_x = p_x, cell_y = p_y where id = p_table;
end
$$;

-- why: this area knows neither bills nor bookings: the caller asks the bills area whether a bill
-- is open on the table and the bookings area for the words of the booking ahead on it.
create or replace function halls.remove_table(p_hall uuid, p_table uuid, p_busy boolean, p_booked text default '')
returns void
language plpgsql as $$
begin
  if p_busy then
    raise exception using errcode = 'ZB001', message = 'За этим столом открыт счёт. Сначала его закрывают.';
  end if;
  if coalesce(p_booked, '') <> '' then
    raise exception using errcode = 'ZB001',
      message = format('На столе бронь: %s. Сначала перенесите её на другой стол или отмените.', p_booked);
  end if;
  delete from halls.tables where id = p_table and hall_id = p_hall;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Стол не найден в этом зале.';
  end if;
end
$$;

-- why: top to bottom, left to right: the order in which a screen draws cells.
create or replace function halls.plan(p_hall uuid)
returns table (id uuid, number integer, cell_x integer, cell_y integer, width integer, height integer)
language sql stable as $$
  select t.id, t.number, t.cell_x, t.cell_y, t.width, t.height
    from halls.tables t
   where t.hall_id = p_hall
   order by t.cell_y, t.cell_x
$$;

create or replace function halls.list_halls()
returns table (id uuid, name text, width integer, height integer, tables integer)
language sql stable as $$
  select h.id, h.name, h.width, h.height,
         (select count(*) from halls.tables t where t.hall_id = h.id)::integer
    from halls.halls h
   order by h.name collate "ru-RU-x-icu", h.id
$$;

-- why: the single name of a table throughout the bar; callers fall back to words of their own
-- when it is null (a removed table).
create or replace function halls.name_of_table(p_table uuid) returns text
language sql stable as $$
  select h.name || ', стол ' || t.number
    from halls.tables t join halls.halls h on h.id = t.hall_id
   where t.id = p_table
$$;

create or replace function halls.number_of_table(p_table uuid) returns text
language sql stable as $$
  select t.number::text from halls.tables t where t.id = p_table
$$;

create or replace function halls.has_table(p_table uuid) returns boolean
language sql stable as $$
  select exists (select 1 from halls.tables t where t.id = p_table)
$$;

create or replace function halls.all_tables()
returns table (id uuid, hall_id uuid, hall text, hall_rank integer, number integer, cell_x integer, cell_y integer,
               width integer, height integer)
language sql stable as $$
  select t.id, t.hall_id, h.name,
         (dense_rank() over (order by h.name collate "ru-RU-x-icu", h.id))::integer,
         t.number, t.cell_x, t.cell_y, t.width, t.height
    from halls.tables t join halls.halls h on h.id = t.hall_id
   order by h.name collate "ru-RU-x-icu", h.id, t.cell_y, t.cell_x
$$;
