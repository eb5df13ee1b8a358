-- why: the tills call only what stands at the pass; what is cooked but still in the kitchen is the
-- cook's business, and only an open bill says "готовится" of a dish the cook started or readied.
create or replace function tickets.dish_progress(p_order_id uuid default null)
returns table (order_id uuid, item_id uuid, place text, name text, quantity text, words text,
               handed_at timestamptz, served_at timestamptz, round integer)
language sql stable as $$
  select c.order_id, l.item_id, l.place, jl.name, platform.number(jl.quantity), coalesce(jl.words, ''),
         l.handed_at, l.served_at, l.round
    from tickets.cooking_lines l
    join tickets.cooking_batches b on b.job_id = l.job_id and b.place = l.place
    join tickets.cooking_cards c on c.id = b.card_id
    join tickets.job_lines jl on jl.order_item_id = l.item_id and jl.place = l.place
   where not exists (select 1 from tickets.cancels x where x.order_item_id = l.item_id)
     and case when p_order_id is null then l.handed_at is not null and l.served_at is null
              else c.order_id = p_order_id
                   and (l.handed_at is not null or l.ready_at is not null or b.started_at is not null) end
$$;

-- why: only what is on the pass, of the round the till saw, is carried; a dish recalled since is
-- left alone without a word, a dish of another bill is refused whole. The caller holds the bill.
create or replace function tickets.serve_dishes(p_order_id uuid, p_items uuid[], p_rounds integer[]) returns void
language plpgsql as $$
begin
  if coalesce(cardinality(p_items), 0) <> coalesce(cardinality(p_rounds), 0)
     or exists (select 1 from unnest(p_items) i(id)
                 where not exists (select 1 from tickets.cooking_lines l
                                     join tickets.cooking_batches b on b.job_id = l.job_id and b.place = l.place
                                     join tickets.cooking_cards c on c.id = b.card_id
                                    where l.item_id = i.id and c.order_id = p_order_id)) then
    raise exception using errcode = 'ZB001', message = 'Блюдо из другого счёта: обновите экран.';
  end if;
  update tickets.cooking_lines l
     set served_at = clock_timestamp()
    from unnest(p_items, p_rounds) p(item_id, round)
   where l.item_id = p.item_id and l.round = p.round and l.handed_at is not null and l.served_at is null
     and not exists (select 1 from tickets.cancels x where x.order_item_id = l.item_id);
end $$;

-- why: a payment carries what already stands at the pass; a dish still in the kitchen reaches the
-- tills when it is handed over. The caller holds the bill.
create or replace function tickets.serve_ready(p_order_id uuid) returns void
language sql as $$
  update tickets.cooking_lines l
     set served_at = clock_timestamp()
    from tickets.cooking_batches b, tickets.cooking_cards c
   where b.job_id = l.job_id and b.place = l.place and c.id = b.card_id and c.order_id = p_order_id
     and l.handed_at is not null and l.served_at is null
     and not exists (select 1 from tickets.cancels x where x.order_item_id = l.item_id)
$$;
