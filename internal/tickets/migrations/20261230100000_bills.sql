-- why: a guest bill paper is a promise of a sum the guest held in his hands: it is kept as a fact,
-- and a cancelled one stays with its moment, canceller and allowing person.
create table tickets.bills (
  id uuid primary key,
  order_id uuid not null,
  number integer not null constraint bills_number_check check (number > 0),
  printed_at timestamptz not null default now(),
  printed_by uuid,
  cancelled_at timestamptz,
  cancelled_by uuid constraint bills_cancel_has_a_moment check (cancelled_by is null or cancelled_at is not null),
  cancel_allowed_by uuid,
  constraint bills_order_number_key unique (order_id, number)
);
create index bills_standing_idx on tickets.bills (order_id) where cancelled_at is null;

-- why: the paper keeps the words, quantity and price as printed, whatever the bill line becomes.
create table tickets.bill_lines (
  id uuid primary key,
  bill_id uuid not null references tickets.bills (id) on delete cascade,
  order_item_id uuid not null,
  name text not null constraint bill_lines_name_check check (btrim(name) <> ''),
  quantity numeric(12,3) not null constraint bill_lines_quantity_check check (quantity > 0 and quantity <> 'NaN'),
  price numeric(12,2) not null constraint bill_lines_price_check check (price >= 0 and price <> 'NaN'),
  constraint bill_lines_bill_item_key unique (bill_id, order_item_id)
);
create index bill_lines_item_idx on tickets.bill_lines (order_item_id);
