-- why: besides the gross a sale takes, a line knows what is left after cleaning (net, never more
-- than gross) and what lies on the plate (output, which groats may make larger than net); and
-- the order in which the dish is assembled. Lines written so far were never cleaned: net = gross.
alter table recipes.components
  add column net numeric(20,6),
  add column output numeric(20,6) check (output >= 0 and output <> 'NaN'),
  add column place integer;

update recipes.components c set net = c.quantity;
update recipes.components c
   set place = n.place
  from (select k.id, row_number() over (partition by k.line_id order by k.ctid) as place
          from recipes.components k) n
 where n.id = c.id;

alter table recipes.components
  alter column net set not null,
  alter column place set not null,
  add constraint components_net_check check (net > 0 and net <= quantity and net <> 'NaN'),
  add constraint components_line_id_place_key unique (line_id, place);
