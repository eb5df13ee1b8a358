-- why: a press of one screen never reaches a card of the other place.
create or replace function tickets.cooking_order(p_card_id uuid, p_place text default 'kitchen') returns uuid
language sql stable as $$
  select c.order_id from tickets.cooking_cards c where c.id = p_card_id and c.place = p_place
$$;

-- why: the screens read their whole queue every 1.2 seconds, so this is one statement over the
-- indexed keys, and the history is bounded to the last 30 minutes of hand-overs.
create or replace function tickets.cooking_queue(p_history boolean default false, p_place text default 'kitchen')
returns table (card_id uuid, order_id uuid, sent_at timestamptz, job_id uuid, added_at timestamptz,
               started_at timestamptz, item_id uuid, name text, quantity text, words text, comment text, extras text,
               ready_at timestamptz, handed_at timestamptz, ready_portions text, cancel_id uuid, cancel_reason text,
               round integer)
language sql stable as $$
  with rows as (
    select c.id as card_id, c.order_id, c.sent_at, j.id as job_id, j.made_at as added_at, b.started_at,
           l.item_id, jl.name, jl.quantity, jl.words, jl.comment, l.ready_at, l.handed_at, x.id as cancel_id,
           x.reason as cancel_reason, l.round
      from tickets.cooking_cards c
      join tickets.cooking_batches b on b.card_id = c.id and b.place = c.place
      join tickets.jobs j on j.id = b.job_id
      join tickets.cooking_lines l on l.job_id = b.job_id and l.place = b.place
      join tickets.job_lines jl on jl.order_item_id = l.item_id and jl.place = l.place
      left join tickets.cancels x on x.order_item_id = l.item_id
     where c.place = p_place
       and case when p_history then l.handed_at >= now() - interval '30 minutes'
                else (x.id is null or l.cancel_pending) and tickets.has_work(c.id) end
  )
  select r.card_id, r.order_id, r.sent_at, r.job_id, r.added_at, r.started_at, r.item_id, r.name,
         platform.number(r.quantity), coalesce(r.words, ''), coalesce(r.comment, ''),
         coalesce((select string_agg('+ ' || e.name || ' × ' || platform.number(e.quantity), e'\n' order by e.name)
                     from tickets.job_lines e
                    where e.job_id = r.job_id and e.under_item_id = r.item_id
                      and (r.cancel_id is not null
                           or not exists (select 1 from tickets.cancels k where k.order_item_id = e.order_item_id))), ''),
         r.ready_at, r.handed_at,
         platform.number(coalesce(sum(r.quantity) filter (where r.cancel_id is null and r.ready_at is not null
                                                           and r.handed_at is null) over (partition by r.card_id), 0)),
         r.cancel_id, coalesce(r.cancel_reason, ''), r.round
    from rows r
$$;
