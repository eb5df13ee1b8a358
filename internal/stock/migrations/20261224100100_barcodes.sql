-- why: an item is found by scanner and may carry several codes, and one code may stand on
-- several items; every code is kept in one form, the GTIN of 14 digits, so that a can's 13
-- digits and a supplier document's 14 with a leading zero are one code.
-- why: the key of a row is made from the item and the code, so two bars of a network that learn
-- the same code of the same item make the same row, not twins.
-- why: a code removed from the sheet by hand is kept marked removed: a later delivery must not
-- bring it back.
create table stock.barcodes (
  id uuid primary key default gen_random_uuid(),
  item_id uuid not null references stock.items (id),
  code text not null check (code ~ '^[0-9]{14}$'),
  added_at timestamptz not null default now(),
  removed_at timestamptz,
  unique (item_id, code)
);
create index barcodes_code on stock.barcodes (code) where removed_at is null;

-- why: the delivery that taught a code is the bar's own fact, never the network's: a note
-- returned to draft forgets only what it taught.
create table stock.bar_barcodes (
  barcode_id uuid primary key references stock.barcodes (id) on delete cascade,
  receipt_id uuid not null
);
create index bar_barcodes_receipt on stock.bar_barcodes (receipt_id);
