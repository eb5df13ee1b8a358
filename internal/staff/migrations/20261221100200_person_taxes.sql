-- why: income tax and contributions are computed on top of the net pay from what the bar knows
-- of a person: citizenship, residence permit, tax residency, a patent and children for the
-- deduction. No row is a citizen of Russia, resident, on a labour contract, without children:
-- how everybody was counted before the row existed.
create table staff.person_taxes (
  person_id uuid primary key references staff.people (id),
  citizenship text not null constraint person_taxes_citizenship_check check (citizenship in ('ru', 'eaeu', 'other')),
  permit boolean not null,
  resident boolean not null,
  patent_monthly numeric(10, 2) constraint person_taxes_patent_monthly_check
    check (patent_monthly > 0 and patent_monthly < 1000000),
  patent_from date,
  children smallint not null constraint person_taxes_children_count_check check (children between 0 and 20),
  disabled_child boolean not null,
  children_from date,
  set_by uuid references staff.people (id),
  set_at timestamptz not null default now(),
  -- why: only a foreigner has a residence permit; only a foreigner from outside the union works
  -- under a patent, which has its payment and its day together.
  constraint person_taxes_permit_check check (citizenship <> 'ru' or not permit),
  constraint person_taxes_patent_check check (citizenship = 'other' or patent_monthly is null),
  constraint person_taxes_patent_day_check check ((patent_monthly is null) = (patent_from is null)),
  -- why: the deduction runs from a day exactly when there are children, a disabled one among them.
  constraint person_taxes_children_check check ((children > 0) = (children_from is not null)),
  constraint person_taxes_disabled_check check (not disabled_child or children > 0)
);

-- why: how a person is hired changes by whole months (self-employed or on a labour contract
-- again), so pay sheets and accounting take the way of their own month and a change never
-- rewrites a month gone by. No rows: a labour contract.
create table staff.person_hired (
  person_id uuid not null references staff.people (id),
  since date not null constraint person_hired_since_check check (since = date_trunc('month', since)::date),
  npd boolean not null,
  primary key (person_id, since)
);
