-- why: every computer that sells is one till; the main computer (the one the program runs on)
-- is known by its address and has no key, every other by the print of its browser key. A till
-- has one computer, since two would sell into one drawer, and a bar one main computer.
create table register.computers (
  id uuid primary key,
  bar_id uuid not null,
  machine_id uuid not null,
  main boolean not null,
  key_print text constraint computers_key_print_key unique,
  tied_at timestamptz not null default now(),
  device text not null default '' constraint computers_device_check check (length(device) <= 40),
  seen_at timestamptz not null default now(),
  constraint computers_machine_fkey foreign key (machine_id, bar_id) references register.machines (id, bar_id),
  constraint computers_main_check check (main = (key_print is null))
);
create unique index computers_one_per_machine on register.computers (machine_id);
create unique index computers_one_main_per_bar on register.computers (bar_id) where main;
