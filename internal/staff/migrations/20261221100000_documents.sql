-- why: a person's documents with a term (the medical book, one per person, and any other typed
-- by its kind) are watched against the bar day: yellow thirty days ahead, red after the term.
-- why: a document is valid through its last day; only the medical book has a check day, and
-- that day never comes after the term.
create table staff.documents (
  id uuid primary key,
  person_id uuid not null references staff.people (id),
  medbook boolean not null,
  title text constraint documents_title_check check (title is null or length(btrim(title)) between 1 and 60),
  number text not null default '' constraint documents_number_check check (length(number) <= 40),
  checked_on date,
  valid_until date not null,
  constraint documents_kind_check check (medbook = (title is null)),
  constraint documents_checked_check check (medbook or checked_on is null),
  constraint documents_days_check check (checked_on is null or checked_on <= valid_until)
);
create unique index documents_one_medbook on staff.documents (person_id) where medbook;
create index documents_person_idx on staff.documents (person_id);

-- why: a scan is personal data kept beside its document and gone with it; only a photo (JPEG,
-- PNG) or a PDF of at most 10 MiB, and its first bytes must be what its type says, so that no
-- page or script is ever kept and handed out under the bar's address.
create table staff.document_scans (
  document_id uuid primary key references staff.documents (id) on delete cascade,
  body bytea not null constraint document_scans_body_check check (octet_length(body) between 1 and 10485760),
  type text not null constraint document_scans_type_check check (
    (type = 'image/jpeg' and substring(body from 1 for 3) = '\xffd8ff'::bytea)
    or (type = 'image/png' and substring(body from 1 for 8) = '\x89504e470d0a1a0a'::bytea)
    or (type = 'application/pdf' and substring(body from 1 for 5) = '\x255044462d'::bytea)),
  kept_at timestamptz not null default now()
);
