-- why: a prep with a composition of its own is always cooked in batches, so the switch goes.
alter table recipes.cards drop column cooked;
