-- why: the acquiring bank's fee is an expense of its own.
insert into ledger.accounts (code, title, kind) values ('acquiring_fees', 'Комиссия эквайринга', 'expense');
