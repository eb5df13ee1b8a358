-- why: a gift certificate sold is a debt to the guest until it is spent or burnt.
insert into ledger.accounts (code, title, kind) values ('certificates', 'Сертификаты гостей', 'liability');
