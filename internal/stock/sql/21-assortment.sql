-- why: the assortment is computed when a list is read, never by a night job: the bar works with
-- an item it took into the assortment, moved or counted within six months, or that has stock on
-- it, above or below zero. stock.picked writes the same rule out inline; the two change together.
create or replace function stock.worked(p_item uuid) returns boolean
language sql stable as $$
  select exists (select 1 from stock.assortment a
                  where a.item_id = p_item and a.taken_at > now() - interval '6 months')
      or exists (select 1 from stock.movements m
                  where m.item_id = p_item and m.occurred_at > now() - interval '6 months')
      or exists (select 1 from stock.counts c
                  where c.item_id = p_item and c.counted_at > now() - interval '6 months')
      or exists (select 1 from stock.balances b where b.item_id = p_item and b.quantity <> 0)
$$;

-- why: a joined extra has given its balance and facts to its kept item, so it is never kept.
create or replace function stock.kept(p_item uuid) returns boolean
language sql stable as $$
  select stock.worked(p_item) and not exists (select 1 from stock.joins j where j.item_id = p_item)
$$;

-- why: an item taken again on the same day is neither rewritten nor locked, so two documents
-- with one item saved at once do not wait for each other when there is nothing to write.
create or replace function stock.take_into_assortment(p_items uuid[]) returns void
language sql as $$
  insert into stock.assortment (item_id, taken_at)
  select i.id, now() from stock.items i where i.id = any (p_items) order by i.id
  on conflict (item_id) do nothing;
  update stock.assortment a set taken_at = now()
   where a.item_id = any (p_items) and a.taken_at < now() - interval '1 day';
$$;

-- why: the trial bar shows one item outside the assortment: its taking is moved past six months,
-- and only its facts or a priced dish keep it in.
create or replace function stock.forget(p_items uuid[]) returns void
language sql as $$
  update stock.assortment a set taken_at = now() - interval '6 months 1 day' where a.item_id = any (p_items);
$$;

create or replace function stock.taken(p_since timestamptz) returns setof uuid
language sql stable as $$
  select a.item_id from stock.assortment a where a.taken_at >= p_since order by a.item_id
$$;
