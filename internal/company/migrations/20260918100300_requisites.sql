-- why: the firm behind the bar has one set of requisites; the single row is kept by a key that
-- can only be true. The checks stand behind the save function's own words, so a value that the
-- save lets through never breaks them.
create table company.requisites (
  one boolean primary key default true check (one),
  name text not null check (length(btrim(name)) between 1 and 300),
  inn text not null check (inn ~ '^([0-9]{10}|[0-9]{12})$'),
  kpp text check (kpp ~ '^[0-9]{4}[0-9A-Z]{2}[0-9]{3}$'),
  ogrn text check (ogrn ~ '^([0-9]{13}|[0-9]{15})$'),
  legal_address text check (length(legal_address) between 1 and 500),
  bar_address text check (length(bar_address) between 1 and 500),
  saved_at timestamptz not null default now(),
  cash_limit numeric(14,2) check (cash_limit >= 0 and cash_limit < 1e9),
  -- a sole trader (twelve digits) has no KPP, an organisation always has one
  check ((kpp is not null) = (length(inn) = 10)),
  check (ogrn is null or length(ogrn) = case length(inn) when 10 then 13 else 15 end)
);
