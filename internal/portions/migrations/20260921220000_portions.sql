-- why: one book of pour measures for the whole bar: forty spirits are described by choosing
-- "50 мл", not by typing 0,05 forty times, so one typo cannot write off ten times too much.
-- why: only what lies in litres or kilograms is poured; what is counted in "шт" is sold as it was received.
create schema portions;

create table portions.portions (
  id uuid primary key,
  name text not null constraint portions_name_check check (length(btrim(name)) > 0),
  -- why: NaN passes "> 0" in PostgreSQL, so it is refused by name.
  quantity numeric(20,6) not null constraint portions_quantity_check check (quantity > 0 and quantity <> 'NaN'),
  unit text not null constraint portions_unit_check check (unit in ('л', 'кг')),
  sort_order integer not null default 0,
  created_at timestamptz not null default now()
);
create unique index portions_name_key on portions.portions (lower(btrim(name)));
