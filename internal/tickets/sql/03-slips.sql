-- why: a place gets a slip only when the bar prints slips there (p_places), and lines the
-- bartender rang up himself are never printed on the bar's slip; a second queueing of the same
-- paper keeps the first slip.
create or replace function tickets.queue_slips(p_order_id uuid, p_job_id uuid, p_cancel_id uuid, p_places text[])
returns void
language plpgsql as $$
begin
  if p_job_id is not null then
    insert into tickets.slips (id, order_id, place, job_id)
    select gen_random_uuid(), p_order_id, x.place, p_job_id
      from (select distinct l.place
              from tickets.job_lines l join tickets.jobs j on j.id = l.job_id
             where l.job_id = p_job_id and j.order_id = p_order_id and not l.screen_only
               and l.place = any (p_places)) x
    on conflict do nothing;
  end if;
  if p_cancel_id is not null then
    insert into tickets.slips (id, order_id, place, cancel_id)
    select gen_random_uuid(), p_order_id, l.place, c.id
      from tickets.cancels c join tickets.job_lines l on l.order_item_id = c.order_item_id
     where c.id = p_cancel_id and c.order_id = p_order_id and not l.screen_only and l.place = any (p_places)
    on conflict do nothing;
  end if;
end
$$;

-- why: one update takes the slips, so two runs over the same slips exclude each other: a slip
-- another run took less than 30 seconds ago is not taken, and nothing prints twice. Sort slips
-- queued together come out in their glasses' order.
create or replace function tickets.take_slips(p_order_ids uuid[], p_places text[])
returns table (id uuid, order_id uuid, place text, queued_at timestamptz, glass integer)
language sql as $$
  update tickets.slips s
     set taking_at = clock_timestamp()
   where s.order_id = any (p_order_ids) and s.place = any (p_places) and s.printed_at is null
     and (s.taking_at is null or s.taking_at < clock_timestamp() - interval '30 seconds')
  returning s.id, s.order_id, s.place, s.queued_at, (select g.number from tickets.glasses g where g.id = s.glass_id)
$$;

-- why: a run that prints longer than its lease renews it for the slips it has still to print,
-- so no second run takes and prints them again.
create or replace function tickets.renew_slips(p_slip_ids uuid[]) returns void
language sql as $$
  update tickets.slips s set taking_at = clock_timestamp()
   where s.id = any (p_slip_ids) and s.printed_at is null and s.taking_at is not null
$$;

create or replace function tickets.release_slips(p_slip_ids uuid[]) returns void
language sql as $$
  update tickets.slips s set taking_at = null where s.id = any (p_slip_ids) and s.printed_at is null
$$;

create or replace function tickets.slip_printed(p_slip_id uuid) returns void
language sql as $$
  update tickets.slips s set printed_at = now(), taking_at = null, failed = null
   where s.id = p_slip_id and s.printed_at is null
$$;

-- why: a blank why still says that the slip did not come out.
create or replace function tickets.slip_failed(p_slip_id uuid, p_why text) returns void
language sql as $$
  update tickets.slips s set taking_at = null, failed = coalesce(nullif(btrim(p_why), ''), 'не напечатал')
   where s.id = p_slip_id and s.printed_at is null
$$;

-- why: a place whose printer setting was taken off while its slip waited never prints it, and
-- the till does not call it unprinted.
create or replace function tickets.slip_dropped(p_slip_id uuid) returns void
language sql as $$
  delete from tickets.slips s where s.id = p_slip_id and s.printed_at is null
$$;

create or replace function tickets.unprinted(p_order_id uuid) returns table (place text, failed text)
language sql stable as $$
  select s.place,
         coalesce((select f.failed from tickets.slips f
                    where f.order_id = p_order_id and f.place = s.place and f.printed_at is null and f.failed is not null
                    order by f.queued_at desc, f.id desc limit 1), '')
    from tickets.slips s
   where s.order_id = p_order_id and s.printed_at is null
   group by s.place
$$;

-- why: a printer switched on in the morning does not print last night: slips older than 12 hours
-- are no longer waited for by the screens.
create or replace function tickets.waiting_slips(p_place text)
returns table (order_id uuid, failed text, since timestamptz)
language sql stable as $$
  select s.order_id,
         coalesce((select f.failed from tickets.slips f
                    where f.order_id = s.order_id and f.place = p_place and f.printed_at is null and f.failed is not null
                      and f.queued_at >= now() - interval '12 hours'
                    order by f.queued_at desc, f.id desc limit 1), ''),
         min(s.queued_at)
    from tickets.slips s
   where s.place = p_place and s.printed_at is null and s.queued_at >= now() - interval '12 hours'
   group by s.order_id
$$;

create or replace function tickets.failed_parts(p_order_id uuid) returns table (job_id uuid, place text, failed text)
language sql stable as $$
  select s.job_id, s.place, s.failed
    from tickets.slips s
   where s.order_id = p_order_id and s.job_id is not null and s.printed_at is null and s.failed is not null
   order by s.queued_at, s.place = 'kitchen' desc, s.place
$$;

-- why: at a place without a screen the slip is the job: a part whose slip failed and that nobody
-- touched is taken back whole, so its lines wait for «Отправить» again. A part somebody already
-- got (a cancel, a start, a ready or handed dish) or a slip another run prints now is kept.
create or replace function tickets.unsend(p_order_id uuid, p_job_id uuid, p_place text) returns boolean
language plpgsql as $$
declare
  v_cards uuid[];
begin
  if exists (select 1 from tickets.job_lines l join tickets.cancels c on c.order_item_id = l.order_item_id
              where l.job_id = p_job_id and l.place = p_place)
     or exists (select 1 from tickets.cooking_batches b
                 where b.job_id = p_job_id and b.place = p_place and b.started_at is not null)
     or exists (select 1 from tickets.cooking_lines l
                 where l.job_id = p_job_id and l.place = p_place
                   and (l.first_ready_at is not null or l.ready_at is not null or l.handed_at is not null)) then
    return false;
  end if;
  delete from tickets.slips s
   where s.order_id = p_order_id and s.job_id = p_job_id and s.place = p_place and s.printed_at is null
     and s.failed is not null and (s.taking_at is null or s.taking_at < clock_timestamp() - interval '30 seconds');
  if not found then
    return false;
  end if;
  select array_agg(b.card_id) into v_cards from tickets.cooking_batches b where b.job_id = p_job_id and b.place = p_place;
  delete from tickets.cooking_lines l where l.job_id = p_job_id and l.place = p_place;
  delete from tickets.cooking_batches b where b.job_id = p_job_id and b.place = p_place;
  delete from tickets.cooking_cards c
   where c.id = any (coalesce(v_cards, '{}'))
     and not exists (select 1 from tickets.cooking_batches b where b.card_id = c.id);
  delete from tickets.job_lines l where l.job_id = p_job_id and l.place = p_place;
  delete from tickets.jobs j
   where j.id = p_job_id
     and not exists (select 1 from tickets.job_lines l where l.job_id = j.id)
     and not exists (select 1 from tickets.slips s where s.job_id = j.id);
  return true;
end
$$;

-- why: a slip reads as its paper was sent: the job's lines of its place that are printed (not the
-- bartender's own), or the cancelled line with the extras that stood under it. No rows: the paper
-- is gone.
create or replace function tickets.slip_paper(p_slip_id uuid)
returns table (place text, cancel boolean, number integer, at text, reason text, item_id uuid, under_item_id uuid,
               name text, quantity text, words text, comment text)
language sql stable as $$
  select * from (
    select s.place, false as cancel, j.number, to_char(j.made_at at time zone 'Europe/Moscow', 'DD.MM.YYYY HH24:MI') as at,
           null::text as reason, l.order_item_id as item_id, l.under_item_id, l.name,
           platform.number(l.quantity) as quantity, l.words, l.comment
      from tickets.slips s
      join tickets.jobs j on j.id = s.job_id
      join tickets.job_lines l on l.job_id = j.id and l.place = s.place and not l.screen_only
     where s.id = p_slip_id
    union all
    select s.place, true, j.number, to_char(c.cancelled_at at time zone 'Europe/Moscow', 'DD.MM.YYYY HH24:MI'), c.reason,
           x.order_item_id, x.under_item_id, x.name, platform.number(x.quantity), x.words, null::text
      from tickets.slips s
      join tickets.cancels c on c.id = s.cancel_id
      join tickets.job_lines d on d.order_item_id = c.order_item_id
      join tickets.jobs j on j.id = d.job_id
      join lateral (
        select d.order_item_id, null::uuid as under_item_id, c.name, c.quantity, d.words
        union all
        select e.order_item_id, d.order_item_id, k.name, k.quantity, e.words
          from tickets.job_lines e join tickets.cancels k on k.order_item_id = e.order_item_id
         where e.under_item_id = d.order_item_id
      ) x on true
     where s.id = p_slip_id
  ) r
  order by r.name, r.item_id
$$;
