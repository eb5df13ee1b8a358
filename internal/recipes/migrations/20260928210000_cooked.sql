-- why: whether a prep with a composition is cooked in batches or taken apart at each sale.
alter table recipes.cards add column cooked boolean not null default false;
