-- why: drawer moves without a known other side go to the main cash desk.
insert into ledger.accounts (code, title, kind) values ('main_cash', 'Главная касса', 'asset');
