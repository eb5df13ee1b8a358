-- why: a hall is a sheet of square cells and a table a numbered rectangle of cells on one sheet;
-- the number is the one painted on the real table, so it is unique within its hall only.
-- why: what no key can say (a table inside its sheet, no shared cells, hall names unequal
-- ignoring case) is kept by the functions of halls.sql, behind the hall row's lock.
create schema halls;

create table halls.halls (
  id uuid primary key,
  name text not null unique constraint halls_name_check check (length(btrim(name)) > 0),
  width integer not null constraint halls_width_check check (width between 1 and 40),
  height integer not null constraint halls_height_check check (height between 1 and 40),
  changed_at timestamptz not null default now()
);

create table halls.tables (
  id uuid primary key,
  hall_id uuid not null references halls.halls (id),
  number integer not null constraint tables_number_check check (number between 1 and 9999),
  cell_x integer not null constraint tables_cell_x_check check (cell_x between 1 and 40),
  cell_y integer not null constraint tables_cell_y_check check (cell_y between 1 and 40),
  width integer not null constraint tables_width_check check (width between 1 and 8),
  height integer not null constraint tables_height_check check (height between 1 and 8),
  constraint tables_hall_number_key unique (hall_id, number)
);
create index tables_hall_idx on halls.tables (hall_id);
