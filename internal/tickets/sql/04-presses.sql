-- why: a press changes only the dishes and rounds the screen drew, so a page drawn before a recall
-- or before a later send never moves what it did not show; a dish of another card is refused whole.
create or replace function tickets.card_lines(p_card_id uuid, p_items uuid[]) returns boolean
language sql stable as $$
  select not exists (
    select 1 from unnest(p_items) i(id)
     where not exists (select 1 from tickets.cooking_lines l
                         join tickets.cooking_batches b on b.job_id = l.job_id and b.place = l.place
                        where l.item_id = i.id and b.card_id = p_card_id))
$$;

-- why: the round a press gives a line is the one at the line's position among the ids; none is 0.
create or replace function tickets.pressed(p_items uuid[], p_rounds integer[])
returns table (item_id uuid, round integer)
language sql immutable as $$
  select i.id, coalesce(p_rounds[i.n], 0)
    from unnest(p_items) with ordinality i(id, n)
$$;

create or replace function tickets.start_cooking(p_card_id uuid, p_job_id uuid) returns void
language plpgsql as $$
begin
  update tickets.cooking_batches set started_at = coalesce(started_at, clock_timestamp())
   where card_id = p_card_id and job_id = p_job_id;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Этой отправки в карточке нет.';
  end if;
end $$;

create or replace function tickets.ready_dishes(p_card_id uuid, p_items uuid[], p_rounds integer[] default null)
returns void
language plpgsql as $$
declare
  v_now timestamptz := clock_timestamp();
begin
  if not tickets.card_lines(p_card_id, p_items) then
    raise exception using errcode = 'ZB001', message = 'Блюдо из другой карточки: обновите экран.';
  end if;
  update tickets.cooking_lines l
     set ready_at = v_now, first_ready_at = coalesce(l.first_ready_at, v_now)
    from tickets.pressed(p_items, p_rounds) p
   where l.item_id = p.item_id and l.round = p.round and l.ready_at is null and l.handed_at is null
     and not exists (select 1 from tickets.cancels x where x.order_item_id = l.item_id);
end $$;

create or replace function tickets.hand_dishes(p_card_id uuid, p_items uuid[], p_rounds integer[] default null)
returns void
language plpgsql as $$
begin
  if not tickets.card_lines(p_card_id, p_items) then
    raise exception using errcode = 'ZB001', message = 'Блюдо из другой карточки: обновите экран.';
  end if;
  update tickets.cooking_lines l
     set handed_at = clock_timestamp()
    from tickets.pressed(p_items, p_rounds) p
   where l.item_id = p.item_id and l.round = p.round and l.ready_at is not null and l.handed_at is null
     and not exists (select 1 from tickets.cancels x where x.order_item_id = l.item_id);
end $$;

-- why: a pour is poured and handed over at one moment; a page must name the round of every drink
-- it pours, so a drink recalled since is never poured by an older page.
create or replace function tickets.pour_dishes(p_card_id uuid, p_items uuid[], p_rounds integer[]) returns void
language plpgsql as $$
declare
  v_now timestamptz := clock_timestamp();
begin
  if coalesce(cardinality(p_items), 0) <> coalesce(cardinality(p_rounds), 0) or not tickets.card_lines(p_card_id, p_items) then
    raise exception using errcode = 'ZB001', message = 'Напиток из другой карточки: обновите экран.';
  end if;
  update tickets.cooking_lines l
     set ready_at = v_now, handed_at = v_now, first_ready_at = coalesce(l.first_ready_at, v_now)
    from unnest(p_items, p_rounds) p(item_id, round)
   where l.item_id = p.item_id and l.round = p.round and l.ready_at is null and l.handed_at is null
     and not exists (select 1 from tickets.cancels x where x.order_item_id = l.item_id);
end $$;

create or replace function tickets.acknowledge_cancel(p_card_id uuid, p_item_id uuid) returns void
language plpgsql as $$
begin
  if not tickets.card_lines(p_card_id, array[p_item_id]) then
    raise exception using errcode = 'ZB001', message = 'Блюдо из другой карточки: обновите экран.';
  end if;
  update tickets.cooking_lines set cancel_pending = false where item_id = p_item_id and cancel_pending;
end $$;

-- why: a dish comes back to work only while it may still be at the pass (ready, or handed within
-- 30 minutes); the next round makes every page drawn before the recall stale for it.
create or replace function tickets.recall_dishes(p_card_id uuid, p_items uuid[], p_rounds integer[]) returns void
language plpgsql as $$
begin
  if coalesce(cardinality(p_items), 0) <> coalesce(cardinality(p_rounds), 0) or not tickets.card_lines(p_card_id, p_items) then
    raise exception using errcode = 'ZB001', message = 'Блюдо из другой карточки: обновите экран.';
  end if;
  update tickets.cooking_lines l
     set ready_at = null, handed_at = null, served_at = null, round = l.round + 1
    from unnest(p_items, p_rounds) p(item_id, round)
   where l.item_id = p.item_id and l.round = p.round and l.ready_at is not null
     and (l.handed_at is null or l.handed_at >= now() - interval '30 minutes')
     and not exists (select 1 from tickets.cancels x where x.order_item_id = l.item_id);
end $$;
