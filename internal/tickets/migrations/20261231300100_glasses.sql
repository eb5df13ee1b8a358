-- why: a glass that got its sort slip keeps the words it was printed with, so «Напечатать ещё
-- раз» prints the same slip and the slip reads by itself when the bill line or the sort card is
-- gone. Bill lines are the bills' rows, kept as keys.
create table tickets.glasses (
  id uuid primary key,
  order_id uuid not null,
  order_item_id uuid not null,
  glass integer not null constraint glasses_glass_check check (glass > 0),
  number integer not null constraint glasses_number_check check (number > 0),
  name text not null constraint glasses_name_check check (btrim(name) <> ''),
  volume numeric(20,6) not null constraint glasses_volume_check check (volume > 0 and volume <> 'NaN'),
  unit text not null constraint glasses_unit_check check (btrim(unit) <> ''),
  producer text constraint glasses_producer_check check (producer is null or btrim(producer) <> ''),
  style text constraint glasses_style_check check (style is null or btrim(style) <> ''),
  abv numeric(4,2) constraint glasses_abv_check check (abv >= 0 and abv < 100),
  made_at timestamptz not null default now(),
  constraint glasses_item_glass_key unique (order_item_id, glass),
  constraint glasses_order_number_key unique (order_id, number)
);

alter table tickets.slips add constraint slips_glass_id_fkey foreign key (glass_id) references tickets.glasses (id);
