-- why: an addition is an own position of the menu marked "отдельно не продаётся"; where it is
-- offered is said by bindings to a branch of the menu tree (and everything below it) or to one
-- position, and a branch's offer is taken back on one position by a detached row there.
-- why: menu ids are kept as plain keys without foreign keys: the menu is another area.
create schema extras;

create table extras.bindings (
  id uuid primary key default gen_random_uuid(),
  extra_id uuid not null,
  group_id uuid,
  product_id uuid,
  detached boolean not null default false,
  created_at timestamptz not null default now(),
  constraint bindings_one_place check ((group_id is null) <> (product_id is null)),
  constraint bindings_detach_on_product check (not detached or product_id is not null)
);
-- why: one thing has at most one row per place; the product row is an offer or a refusal, never both.
create unique index bindings_group_key on extras.bindings (extra_id, group_id) where group_id is not null;
create unique index bindings_product_key on extras.bindings (extra_id, product_id) where product_id is not null;
