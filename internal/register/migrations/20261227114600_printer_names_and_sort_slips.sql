-- why: the bar calls a printer by a name of its own ("Кухня", "Бар"); without one it is called
-- by its address.
alter table register.printers add column name text
  constraint printers_name_check check (name is null or length(btrim(name)) between 1 and 60);

-- why: sort slips get a printer of their own choice; they were printed by the bar's slip
-- printer, so a bar that had one keeps it for them and nothing changes there.
alter table register.slips drop constraint slips_place_check;
alter table register.slips add constraint slips_place_check check (place in ('kitchen', 'bar', 'sorts'));
insert into register.slips (bar_id, place, printer_id)
select s.bar_id, 'sorts', s.printer_id from register.slips s where s.place = 'bar'
on conflict do nothing;
