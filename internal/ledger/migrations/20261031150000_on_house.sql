-- why: a bill on the house is the venue's own expense, not a cost of sales.
insert into ledger.accounts (code, title, kind) values ('on_house', 'За счёт заведения', 'expense');
