-- why: what the bonus programme gives a guest for free costs the bar its stock.
insert into ledger.accounts (code, title, kind) values ('guest_gifts', 'Подарки гостям', 'expense');
