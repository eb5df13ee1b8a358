-- why: one selection decides which items a list, its count and an item picker show, so that they
-- never disagree; the shelf of a document's picker window and the hints under its item fields
-- read through it.
-- why: a percent sign or an underscore typed in the search acts as a wildcard; a scanned code
-- (8, 12, 13 or 14 digits, or the GTIN inside a can's mark) finds the items it stands on; the old
-- name of an item joined into another finds the kept item, and joined items are left out unless
-- asked.
-- why: a supply the bar keeps no balance of is listed only where it is bought (a receipt note)
-- or its card is shown; write-offs, stocktakes and tech cards never see it.
-- why: beer that stands on no sort is "unsorted" only when the bar made it: the network office
-- puts the network's own beer on sorts.
-- why: the assortment is what the bar works with: items its priced dishes hold, items it took
-- into the assortment, moved or counted within six months, and items with stock on them, above
-- or below zero.
create or replace function stock.picked(
  p_kind text default '', p_query text default '', p_kinds text[] default '{}', p_unit text default '',
  p_except uuid[] default '{}', p_keeper text default '', p_sorts uuid[] default null,
  p_items uuid[] default null, p_spent boolean default false, p_held uuid[] default null,
  p_joined boolean default false)
returns setof stock.items
language sql stable as $$
  -- The assortment rule is stock.kept written out, since a function with subqueries is not
  -- folded into a long list; the two change together.
  select i.*
    from stock.items i
   where (coalesce(p_kind, '') = ''
          or i.kind = p_kind
          or (p_kind = 'unsorted' and i.kind in ('draught', 'packaged') and i.sort_id is null
              and not platform.network_owns('stock.items'::regclass, array[i.id::text])))
     and (coalesce(btrim(p_query), '') = ''
          or i.name ilike '%' || btrim(p_query) || '%'
          or i.id in (select b.item_id from stock.barcodes b where b.code = stock.gtin(p_query) and b.removed_at is null)
          or exists (select 1 from stock.joins j join stock.items o on o.id = j.item_id
                      where j.into_id = i.id and o.name ilike '%' || btrim(p_query) || '%'))
     and (p_joined or not exists (select 1 from stock.joins j where j.item_id = i.id))
     and (coalesce(cardinality(p_kinds), 0) = 0 or i.kind = any (p_kinds))
     and (coalesce(p_unit, '') = '' or i.unit = p_unit)
     and not (i.id = any (coalesce(p_except, '{}')))
     and (coalesce(p_keeper, '') = '' or i.keeper = p_keeper)
     and (p_sorts is null or i.sort_id = any (p_sorts))
     and (p_items is null or i.id = any (p_items))
     and (p_spent or not exists (select 1 from stock.bar_items b where b.item_id = i.id and not b.stocked))
     and (p_held is null
          or i.id = any (p_held)
          or (not exists (select 1 from stock.joins j where j.item_id = i.id)
              and (exists (select 1 from stock.assortment a
                            where a.item_id = i.id and a.taken_at > now() - interval '6 months')
                   or exists (select 1 from stock.movements m
                            where m.item_id = i.id and m.occurred_at > now() - interval '6 months')
                   or exists (select 1 from stock.counts c
                               where c.item_id = i.id and c.counted_at > now() - interval '6 months')
                   or exists (select 1 from stock.balances b where b.item_id = i.id and b.quantity <> 0))))
$$;
