-- why: a write-off is made as a draft and filled line by line; every edit starts by holding the
-- document and refusing a posted one, which changes only after a return to draft.
create or replace function writeoffs.add_writeoff(p_reason text, p_happened_at timestamptz default now(),
                                                  p_signed_by text default null, p_id uuid default null)
returns uuid
language plpgsql as $$
declare
  v_id uuid := coalesce(p_id, gen_random_uuid());
begin
  if coalesce(btrim(p_reason), '') = '' then
    raise exception using errcode = 'ZB001', message = 'Напишите, что случилось: списание без причины — не списание.';
  end if;
  insert into writeoffs.writeoffs (id, reason, happened_at, signed_by)
  values (v_id, btrim(p_reason), coalesce(p_happened_at, now()), nullif(btrim(p_signed_by), ''));
  return v_id;
end
$$;

create or replace function writeoffs.draft_for_change(p_writeoff_id uuid) returns void
language plpgsql as $$
declare
  v_posted timestamptz;
begin
  select w.posted_at into v_posted from writeoffs.writeoffs w where w.id = p_writeoff_id for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Списание не найдено.';
  end if;
  if v_posted is not null then
    raise exception using errcode = 'ZB001',
      message = 'Списание проведено. Чтобы его править, верните списание в черновик.';
  end if;
end
$$;

create or replace function writeoffs.add_writeoff_line(p_writeoff_id uuid, p_item_id uuid, p_quantity numeric,
                                                       p_at timestamptz default null)
returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
begin
  perform writeoffs.draft_for_change(p_writeoff_id);
  if p_quantity is null or p_quantity <= 0 or p_quantity = 'NaN' then
    raise exception using errcode = 'ZB001', message = 'Сколько списываем — число больше нуля.';
  end if;
  if p_item_id is null or not stock.item_exists(p_item_id) then
    raise exception using errcode = 'ZB001', message = 'Складская позиция не найдена.';
  end if;
  insert into writeoffs.writeoff_lines (id, writeoff_id, item_id, quantity, created_at)
  values (v_id, p_writeoff_id, p_item_id, p_quantity, coalesce(p_at, now()));
  perform stock.take_into_assortment(array[p_item_id]);
  return v_id;
end
$$;

-- why: the lines of one write-off leave the shelf together, dated by the document's moment, in a
-- fixed order so that each line's shelf-before is assigned the same way every time; a repeated
-- press posts nothing twice. A moment ahead would lower the balance now but not the cost of what
-- is sold before it.
create or replace function writeoffs.post_writeoff(p_writeoff_id uuid, p_by text default null,
                                                   p_place text default 'office')
returns void
language plpgsql as $$
declare
  v_posted timestamptz;
  v_at timestamptz;
  v_signed text;
  v_line record;
begin
  select w.posted_at, w.happened_at, w.signed_by into v_posted, v_at, v_signed
    from writeoffs.writeoffs w where w.id = p_writeoff_id for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Списание не найдено.';
  end if;
  if v_posted is not null then
    return;
  end if;
  if v_at > now() then
    raise exception using errcode = 'ZB001', column = 'at',
      message = format('Время списания ещё не наступило: провести можно после %s.',
                       to_char(v_at at time zone 'Europe/Moscow', 'DD.MM.YYYY, HH24:MI'));
  end if;
  if not exists (select 1 from writeoffs.writeoff_lines l where l.writeoff_id = p_writeoff_id) then
    raise exception using errcode = 'ZB001', message = 'В списании нет ни одной строки: списывать нечего.';
  end if;
  perform writeoffs.refuse_written(p_writeoff_id);
  -- every item of the document at once, in the stock's one key order, before the first line
  perform stock.lock_items(array(select distinct x.item_id from writeoffs.writeoff_lines x
                                  where x.writeoff_id = p_writeoff_id));
  for v_line in select x.id, x.item_id, x.quantity from writeoffs.writeoff_lines x
                 where x.writeoff_id = p_writeoff_id order by x.created_at, x.id loop
    update writeoffs.writeoff_lines
       set shelf_before = stock.write_off_line(v_line.item_id, v_line.quantity, p_writeoff_id, v_at)
     where id = v_line.id;
  end loop;
  update writeoffs.writeoffs set posted_at = now() where id = p_writeoff_id;
  insert into writeoffs.actions (id, writeoff_id, kind, place, by)
  values (gen_random_uuid(), p_writeoff_id, 'posted', coalesce(nullif(p_place, ''), 'office'),
          left(coalesce(nullif(btrim(p_by), ''), v_signed, ''), 200));
  perform writeoffs.book(p_writeoff_id);
end
$$;
