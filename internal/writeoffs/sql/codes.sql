-- why: the same can is never written off twice: a posting first looks for its scanned marks in
-- the other posted write-offs, each mark under its own lock so two postings of one can serialise.
create or replace function writeoffs.written_codes(p_codes text[])
returns table (code text, writeoff_id uuid, happened_at timestamptz, posted_at timestamptz)
language sql stable as $$
  select c.code, w.id, w.happened_at, w.posted_at
    from writeoffs.line_codes c
    join writeoffs.writeoff_lines l on l.id = c.line_id
    join writeoffs.writeoffs w on w.id = l.writeoff_id
   where c.code = any (p_codes) and w.posted_at is not null
$$;

create or replace function writeoffs.refuse_written(p_writeoff_id uuid) returns void
language plpgsql as $$
declare
  v_codes text[];
  v_code text;
  v_first timestamptz;
begin
  select coalesce(array_agg(distinct c.code order by c.code), '{}') into v_codes
    from writeoffs.line_codes c join writeoffs.writeoff_lines l on l.id = c.line_id
   where l.writeoff_id = p_writeoff_id;
  foreach v_code in array v_codes loop
    perform pg_advisory_xact_lock(hashtextextended('writeoffs.line_codes ' || v_code, 0));
  end loop;
  select min(w.happened_at) into v_first from writeoffs.written_codes(v_codes) w where w.writeoff_id <> p_writeoff_id;
  if v_first is not null then
    raise exception using errcode = 'ZB001',
      message = format('Одну из отсканированных банок уже списали: списание от %s. Уберите её скан.',
                       to_char(v_first at time zone 'Europe/Moscow', 'DD.MM.YYYY'));
  end if;
end
$$;
