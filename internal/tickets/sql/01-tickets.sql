-- why: the tickets take no lock of their own: the bill side locks the bill (and its lines) first,
-- and every write here runs under that lock.

-- why: a card has work left while a dish of it waits, cooks or stands unhanded, or was cancelled
-- after work began and the screen has not said «Понял».
create or replace function tickets.has_work(p_card_id uuid) returns boolean
language sql stable as $$
  select exists (
    select 1
      from tickets.cooking_batches b
      join tickets.cooking_lines l on l.job_id = b.job_id and l.place = b.place
     where b.card_id = p_card_id
       and (l.cancel_pending
            or (l.handed_at is null and not exists (select 1 from tickets.cancels c where c.order_item_id = l.item_id))))
$$;

-- why: a part goes onto the bill's open card of its place, so one card gathers the bill's sends;
-- an empty part (no dish left uncancelled) gets no batch, and queueing twice is one batch.
create or replace function tickets.queue_job(p_order_id uuid, p_job_id uuid, p_place text default 'kitchen')
returns void
language plpgsql as $$
declare
  v_made timestamptz;
  v_card uuid;
begin
  if exists (select 1 from tickets.cooking_batches b where b.job_id = p_job_id and b.place = p_place) then
    return;
  end if;
  select j.made_at into v_made from tickets.jobs j where j.id = p_job_id and j.order_id = p_order_id;
  if not found or not exists (
      select 1 from tickets.job_lines l
       where l.job_id = p_job_id and l.place = p_place and l.under_item_id is null
         and not exists (select 1 from tickets.cancels c where c.order_item_id = l.order_item_id)) then
    return;
  end if;
  select c.id into v_card
    from tickets.cooking_cards c
   where c.order_id = p_order_id and c.place = p_place and tickets.has_work(c.id)
   order by c.sent_at, c.id
   limit 1;
  if v_card is null then
    v_card := gen_random_uuid();
    insert into tickets.cooking_cards (id, order_id, sent_at, place) values (v_card, p_order_id, v_made, p_place);
  end if;
  insert into tickets.cooking_batches (job_id, card_id, place) values (p_job_id, v_card, p_place);
  -- extras ride on their dish and get no cooking line
  insert into tickets.cooking_lines (item_id, job_id, place)
  select l.order_item_id, p_job_id, p_place
    from tickets.job_lines l
   where l.job_id = p_job_id and l.place = p_place and l.under_item_id is null;
end
$$;

-- why: a repeated press makes no second paper and an empty job is never made: the kitchen would
-- read it as a mistake. The number is the bill's highest plus one under the bill's lock, guarded
-- by the unique key.
create or replace function tickets.send(p_order_id uuid, p_item_ids uuid[], p_names text[], p_quantities numeric[],
                                        p_under uuid[], p_words text[], p_comments text[], p_places text[],
                                        p_staff_shift_id uuid, p_screen_only boolean[] default null)
returns uuid
language plpgsql as $$
declare
  v_job uuid;
begin
  if not exists (
      select 1 from unnest(p_item_ids) i(id)
       where i.id is not null and not exists (select 1 from tickets.job_lines l where l.order_item_id = i.id)) then
    return null;
  end if;
  v_job := gen_random_uuid();
  insert into tickets.jobs (id, order_id, number, made_at, made_by)
  values (v_job, p_order_id,
          coalesce((select max(j.number) from tickets.jobs j where j.order_id = p_order_id), 0) + 1,
          now(), p_staff_shift_id);
  insert into tickets.job_lines (id, job_id, order_item_id, name, quantity, place, under_item_id, words, comment,
                                 screen_only)
  select gen_random_uuid(), v_job, g.id, g.name, g.quantity, g.place, g.under,
         nullif(btrim(g.words), ''), nullif(btrim(g.comment), ''), coalesce(p_screen_only[g.n], false)
    from unnest(p_item_ids, p_names, p_quantities, p_under, p_words, p_comments, p_places)
           with ordinality g(id, name, quantity, under, words, comment, place, n)
   where g.id is not null
     and not exists (select 1 from tickets.job_lines l where l.order_item_id = g.id);
  perform tickets.queue_job(p_order_id, v_job);
  return v_job;
end
$$;

create or replace function tickets.sent_lines(p_order_id uuid)
returns table (order_item_id uuid, job_id uuid, job_number integer, place text)
language sql stable as $$
  select l.order_item_id, j.id, j.number, l.place
    from tickets.jobs j join tickets.job_lines l on l.job_id = j.id
   where j.order_id = p_order_id
$$;

-- why: an extra names its dish only when the dish is on this same paper; otherwise it stands by
-- itself.
create or replace function tickets.job_paper(p_order_id uuid, p_job_id uuid)
returns table (number integer, made_at text, item_id uuid, under_item_id uuid, name text, quantity numeric,
               words text, comment text, place text)
language sql stable as $$
  select j.number, to_char(j.made_at at time zone 'Europe/Moscow', 'DD.MM.YYYY, HH24:MI'), l.order_item_id,
         case when exists (select 1 from tickets.job_lines d where d.job_id = j.id and d.order_item_id = l.under_item_id)
              then l.under_item_id end,
         l.name, l.quantity, l.words, l.comment, l.place
    from tickets.jobs j join tickets.job_lines l on l.job_id = j.id
   where j.id = p_job_id and j.order_id = p_order_id
   order by l.place = 'kitchen' desc, l.place = 'bar' desc, l.name, l.order_item_id
$$;

create or replace function tickets.unqueued_jobs(p_order_id uuid, p_place text default 'kitchen')
returns setof uuid
language sql stable as $$
  select j.id
    from tickets.jobs j
   where j.order_id = p_order_id
     and not exists (select 1 from tickets.cooking_batches b where b.job_id = j.id and b.place = p_place)
   order by j.made_at, j.number
$$;
