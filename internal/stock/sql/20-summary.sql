-- why: the totals line under a list counts the rows of the same selection as the list, and its
-- money is the sum of the worth column as shown (each item rounded to four places and then to
-- the kopeck), so the two never differ by a kopeck; litres are never added to bottles counted one by one.
create or replace function stock.summary(
  p_kind text default '', p_query text default '', p_keeper text default '', p_items uuid[] default null,
  p_spent boolean default false, p_held uuid[] default null)
returns table (items integer, worth numeric(14,2), balance numeric, unit text)
language sql stable as $$
  select count(*)::integer,
         coalesce(sum(round(round(coalesce(b.worth, 0), 4), 2)), 0)::numeric(14,2),
         case when count(distinct i.unit) = 1 then sum(coalesce(b.quantity, 0)) end,
         case when count(distinct i.unit) = 1 then min(i.unit) end
    from stock.picked(p_kind => p_kind, p_query => p_query, p_keeper => p_keeper, p_items => p_items,
                      p_spent => p_spent, p_held => p_held) i
    left join stock.balances b on b.item_id = i.id
$$;
