-- why: goods carry who made them and what they are; an empty text means not written, never an
-- invented name. Beer says this through its sort, so its texts stay empty; older beer rows may
-- still carry texts (not validated), which the next save with a sort erases.
alter table stock.items
  add column producer text not null default '',
  add column description text not null default '';
alter table stock.items add constraint items_beer_says_nothing
  check (kind not in ('draught', 'packaged') or (producer = '' and description = '')) not valid;
create index items_sort_idx on stock.items (sort_id) where sort_id is not null;
