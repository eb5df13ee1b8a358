-- why: money given against a report stays the person's until the report comes back.
insert into ledger.accounts (code, title, kind) values ('advances', 'Под отчёт', 'asset');
