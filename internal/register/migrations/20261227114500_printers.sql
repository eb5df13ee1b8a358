-- why: a receipt printer of the bar is reached over the bar's network or through Windows on the
-- main computer and has a tape of 58 or 80 mm; two printers the list could not tell apart (the
-- same way and address, letter case and blanks aside) cannot both exist.
create table register.printers (
  id uuid primary key,
  bar_id uuid not null,
  way text not null constraint printers_way_check check (way in ('network', 'system')),
  address text not null constraint printers_address_check check (length(btrim(address)) between 1 and 200),
  width integer not null constraint printers_width_check check (width in (58, 80)),
  constraint printers_id_bar_id_key unique (id, bar_id)
);
create unique index printers_one_address_per_bar on register.printers (bar_id, way, lower(btrim(address)));

-- why: one printer per slip; a slip without a row is not printed at all, and a printer that
-- prints a slip cannot be deleted from under it.
create table register.slips (
  bar_id uuid not null,
  place text not null constraint slips_place_check check (place in ('kitchen', 'bar')),
  printer_id uuid not null,
  primary key (bar_id, place),
  constraint slips_printer_fkey foreign key (printer_id, bar_id) references register.printers (id, bar_id)
);
