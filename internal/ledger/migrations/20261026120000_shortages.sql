-- why: a cash gap always belongs to a person and to the shift or recount that found it; gaps
-- written before that rule are not guessed, the start stops instead.
insert into ledger.accounts (code, title, kind) values ('cash_shortage', 'Недостача кассы', 'expense');
do $$
begin
  if exists (select 1 from ledger.postings where account = 'cash_gaps') then
    raise exception 'ledger.postings holds cash gaps without their shift: they are not guessed';
  end if;
end
$$;
alter table ledger.postings add constraint postings_gap_party
  check (account <> 'cash_gaps' or (party_id is not null and document_id is not null));
