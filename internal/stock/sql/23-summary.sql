-- why: the total under a list is of the same selection as the list, with fewer of its
-- conditions: joined items never count. The money is the sum of each row as the list shows it
-- (four places, then kopecks), so it never differs from the column by a kopeck; litres are not
-- added to pieces, so the balance is summed only while all items share one unit.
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
