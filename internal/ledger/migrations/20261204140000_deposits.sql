-- why: money put on deposit at the bank is still the firm's.
insert into ledger.accounts (code, title, kind) values ('deposits', 'Депозиты в банке', 'asset');
