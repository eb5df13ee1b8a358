-- why: only beer (draught and packaged) stands on a beer sort; the sort lives in another area
-- and is referred to by key.
alter table stock.items add column sort_id uuid;
alter table stock.items add constraint items_sort_is_beer
  check (sort_id is null or kind in ('draught', 'packaged'));
