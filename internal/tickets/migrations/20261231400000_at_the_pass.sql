-- why: the tills read what stands at the pass once a second each; this keeps that read to the
-- few dishes handed over and not yet carried.
create index cooking_lines_at_the_pass_idx on tickets.cooking_lines (item_id)
  where handed_at is not null and served_at is null;
