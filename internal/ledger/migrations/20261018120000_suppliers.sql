-- why: a posting names its side (a supplier, a person, a bank account of the firm) and the
-- document that moved it; a debt to a supplier is always a debt for some document.
insert into ledger.accounts (code, title, kind) values ('suppliers', 'Расчёты с поставщиками', 'liability');
alter table ledger.postings add column party_id uuid, add column document_id uuid;
alter table ledger.postings add constraint postings_supplier_party
  check (account <> 'suppliers' or (party_id is not null and document_id is not null));
create index postings_document_idx on ledger.postings (document_id) where document_id is not null;
create index postings_party_idx on ledger.postings (party_id) where party_id is not null;
