-- why: a person's documents with a term are watched against the bar day; they are written and
-- removed only over an open card, under the card's stamp, with the person's row held first.

-- why: the detail of a constraint's failure quotes the whole failing row ("Failing row contains
-- …"), and the rows of the card's tables carry documents, scans, bank accounts and tax data:
-- such a fault goes on with its state and words (which name the constraint), never with the row.
create or replace function staff.quiet_fault(p_state text, p_message text) returns void
language plpgsql as $$
begin
  raise exception using errcode = p_state, message = p_message;
end
$$;

-- why: every writer of the card holds the person's row before it takes the stamp, so two
-- windows saving one card go one after the other and the later is refused as stale when the
-- earlier changed the card. Documents belong to working people only; the account and the tax
-- data are also written for people the money area knows from statements. Answers the stamp.
create or replace function staff.hold_card(p_person uuid, p_working boolean) returns text
language plpgsql as $$
begin
  perform 1 from staff.people where id = p_person and (active or not p_working) for no key update;
  if not found and p_working then
    raise exception using errcode = 'ZB001', message = 'Этого человека нет в «Людях»: править некого.';
  elsif not found then
    raise exception using errcode = 'ZB001', message = 'Человек не найден.';
  end if;
  return staff.person_stamp(p_person);
end
$$;

-- why: a document is valid through its last day: yellow from thirty days before it, red from
-- the day after.
create or replace function staff.document_state(p_until date, p_day date) returns text
language sql immutable as $$
  select case when p_until < p_day then 'bad' when p_until - 30 <= p_day then 'warn' else 'good' end
$$;

-- why: a term of this year is said without its year.
create or replace function staff.until_said(p_until date, p_day date) returns text
language sql immutable as $$
  select case when extract(year from p_until) = extract(year from p_day) then to_char(p_until, 'DD.MM')
              else to_char(p_until, 'DD.MM.YYYY') end
$$;

-- why: a scan is taken for what its first bytes are, never for what the browser or the file's
-- name says; anything but a JPEG, a PNG or a PDF has no type here.
create or replace function staff.scan_type(p_body bytea) returns text
language sql immutable as $$
  select case
    when substring(p_body from 1 for 3) = '\xffd8ff'::bytea then 'image/jpeg'
    when substring(p_body from 1 for 8) = '\x89504e470d0a1a0a'::bytea then 'image/png'
    when substring(p_body from 1 for 5) = '\x255044462d'::bytea then 'application/pdf'
  end
$$;

-- why: the documents tab: the medical book first, then by the end of the term.
create or replace function staff.documents_of(p_person uuid)
returns table (id uuid, medbook boolean, title text, number text, checked_on date, valid_until date, said text,
               scanned boolean, state text, days_left integer)
language sql stable as $$
  select d.id, d.medbook, coalesce(d.title, ''), d.number, d.checked_on, d.valid_until,
         staff.until_said(d.valid_until, t.day),
         exists (select 1 from staff.document_scans s where s.document_id = d.id),
         staff.document_state(d.valid_until, t.day),
         d.valid_until - t.day
    from staff.documents d
   cross join (select staff.bar_day(now()) as day) t
   where d.person_id = p_person
   order by d.medbook desc, d.valid_until, d.title collate "ru-RU-x-icu", d.id
$$;

-- why: the rota's list of what to do: the documents of working people that run out within
-- thirty days of the day or have run out; people who left never appear.
create or replace function staff.documents_due(p_day date)
returns table (person_id uuid, name text, document_id uuid, medbook boolean, title text, valid_until date, said text,
               state text, days_left integer)
language sql stable as $$
  select p.id, p.name, d.id, d.medbook, coalesce(d.title, ''), d.valid_until,
         staff.until_said(d.valid_until, p_day), staff.document_state(d.valid_until, p_day), d.valid_until - p_day
    from staff.documents d
    join staff.people p on p.id = d.person_id
   where p.active and staff.document_state(d.valid_until, p_day) <> 'good'
   order by d.valid_until, p.name collate "ru-RU-x-icu", d.medbook desc, d.title collate "ru-RU-x-icu", d.id
$$;

-- why: the rota marks an expired medical book beside the name; it never keeps a person off a shift.
create or replace function staff.medbooks(p_people uuid[])
returns table (person_id uuid, valid_until date)
language sql stable as $$
  select d.person_id, d.valid_until from staff.documents d where d.medbook and d.person_id = any (p_people)
$$;

-- why: one save of the document window: the typed fields are checked in the order they stand,
-- the medical book is written over (one per person, whatever id the form carried), a sent scan
-- replaces the kept one and the box "Убрать скан" drops it; a save that changes nothing writes
-- nothing, so a stale card refuses only a save that would change it.
create or replace function staff.keep_document(p_person uuid, p_document uuid, p_medbook boolean, p_title text,
                                               p_number text, p_checked_on date, p_valid_until date, p_scan bytea,
                                               p_scan_type text, p_scan_off boolean, p_stamp text default null)
returns uuid
language plpgsql as $$
declare
  v_medbook boolean := coalesce(p_medbook, false);
  v_title text := nullif(btrim(regexp_replace(coalesce(p_title, ''), '[[:space:]\u00a0]+', ' ', 'g')), '');
  v_number text := btrim(regexp_replace(coalesce(p_number, ''), '[[:space:]\u00a0]+', ' ', 'g'));
  v_checked date := case when coalesce(p_medbook, false) then p_checked_on end;
  v_id uuid;
  v_before text;
begin
  v_before := staff.hold_card(p_person, true);
  if v_medbook then
    v_title := null;
  elsif v_title is null then
    raise exception using errcode = 'ZB001', column = 'title', message = 'Впишите, что это за документ: например, патент.';
  elsif length(v_title) > 60 then
    raise exception using errcode = 'ZB001', column = 'title', message = 'Вид документа — не длиннее 60 знаков.';
  end if;
  if length(v_number) > 40 then
    raise exception using errcode = 'ZB001', column = 'number', message = 'Номер — не длиннее 40 знаков.';
  end if;
  if p_valid_until is null then
    raise exception using errcode = 'ZB001', column = 'valid_until', message = 'Впишите, до какого числа документ действует.';
  end if;
  if v_checked > staff.bar_day(now()) then
    raise exception using errcode = 'ZB001', column = 'checked_on',
      message = 'Медосмотр — день, когда его прошли: не позже сегодня.';
  end if;
  if v_checked > p_valid_until then
    raise exception using errcode = 'ZB001', column = 'checked_on',
      message = 'Медкнижка кончается раньше медосмотра — проверьте даты.';
  end if;
  -- why: the limits of a scan hold here, whoever calls: its first bytes decide its type.
  if p_scan is not null then
    if octet_length(p_scan) = 0 then
      raise exception using errcode = 'ZB001', column = 'scan', message = 'Файл пустой — выберите другой.';
    end if;
    if octet_length(p_scan) > 10485760 then
      raise exception using errcode = 'ZB001', column = 'scan', message = 'Файл больше 10 МБ — выберите поменьше.';
    end if;
    if staff.scan_type(p_scan) is null or p_scan_type is distinct from staff.scan_type(p_scan) then
      raise exception using errcode = 'ZB001', column = 'scan',
        message = 'Скан — фото jpg или png или файл pdf, а этот файл другой.';
    end if;
  end if;

  if v_medbook then
    select d.id into v_id from staff.documents d where d.person_id = p_person and d.medbook;
  elsif p_document is not null then
    select d.id into v_id from staff.documents d where d.id = p_document and d.person_id = p_person and not d.medbook;
    if not found then
      perform platform.refuse_stale();
    end if;
  end if;

  begin
    if v_id is null then
      v_id := gen_random_uuid();
      insert into staff.documents (id, person_id, medbook, title, number, checked_on, valid_until)
      values (v_id, p_person, v_medbook, v_title, v_number, v_checked, p_valid_until);
    else
      update staff.documents d
         set title = v_title, number = v_number, checked_on = v_checked, valid_until = p_valid_until
       where d.id = v_id
         and (d.title, d.number, d.checked_on, d.valid_until) is distinct from (v_title, v_number, v_checked, p_valid_until);
    end if;
    if p_scan is not null then
      insert into staff.document_scans as s (document_id, body, type) values (v_id, p_scan, p_scan_type)
      on conflict (document_id) do update set body = excluded.body, type = excluded.type, kept_at = now()
       where (s.body, s.type) is distinct from (excluded.body, excluded.type);
    elsif coalesce(p_scan_off, false) then
      delete from staff.document_scans where document_id = v_id;
    end if;
  exception
    when integrity_constraint_violation then
      perform staff.quiet_fault(sqlstate, sqlerrm);
  end;

  perform platform.check_stamp(p_stamp, v_before, staff.person_stamp(p_person));
  return v_id;
end
$$;

-- why: a document goes with its scan; removing one already gone answers nothing and changes
-- nothing.
create or replace function staff.drop_document(p_person uuid, p_document uuid, p_stamp text default null) returns text
language plpgsql as $$
declare
  v_before text;
  v_words text;
begin
  v_before := staff.hold_card(p_person, true);
  delete from staff.documents d where d.id = p_document and d.person_id = p_person
  returning case when d.medbook then 'медкнижка' else d.title end into v_words;
  perform platform.check_stamp(p_stamp, v_before, staff.person_stamp(p_person));
  return coalesce(v_words, '');
end
$$;

-- why: a scan is handed out only as the document of the person whose card asks for it.
create or replace function staff.document_scan(p_person uuid, p_document uuid)
returns table (type text, body bytea)
language sql stable as $$
  select s.type, s.body
    from staff.document_scans s
    join staff.documents d on d.id = s.document_id
   where d.id = p_document and d.person_id = p_person
$$;
