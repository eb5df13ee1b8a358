-- why: money between the firm and its owner is neither income nor expense.
insert into ledger.accounts (code, title, kind) values ('owner_money', 'Расчёты с владельцем', 'liability');
