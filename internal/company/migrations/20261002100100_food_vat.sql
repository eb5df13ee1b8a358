-- why: the catering relief is decided per year by three conditions of the year before, which
-- the accountant types (the program has no figures from before it started), and by the refusal
-- statement, which acts from a quarter's first day of the same year.
create table company.food_vat (
  year integer primary key check (year between 2025 and 2099),
  share numeric(5,2) check (share between 0 and 100),
  bar_wage numeric(12,2) check (bar_wage >= 0 and bar_wage < 1e9),
  region_wage numeric(12,2) check (region_wage > 0 and region_wage < 1e9),
  refused_from date check (extract(day from refused_from) = 1 and extract(month from refused_from) in (1, 4, 7, 10)
                           and extract(year from refused_from) = year),
  written_by text not null check (length(btrim(written_by)) between 1 and 200),
  written_at timestamptz not null default now()
);
