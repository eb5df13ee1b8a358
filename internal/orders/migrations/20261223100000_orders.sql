-- why: a bill ("order") lives from its first line at the till until payment closes it; a tab at
-- the counter and a bill at a table are one thing. Other areas never read these tables: they
-- call the area's functions and name a bill or a line by key, without a foreign key.
create schema orders;

-- why: a bill's number runs on in its bar for the life of the bar; it is taken from this row
-- under its row lock, so two tills opening at one instant get two numbers.
create table orders.numbers (
  bar_id uuid primary key,
  last_number integer not null constraint numbers_last_number_check check (last_number > 0)
);

create table orders.orders (
  id uuid primary key,
  bar_id uuid not null,
  number integer not null,
  status text not null constraint orders_status_check check (status in ('open', 'closed')),
  opened_at timestamptz not null default now(),
  closed_at timestamptz,
  staff_shift_id uuid,
  table_id uuid,
  name text constraint orders_name_check check (name is null or (length(name) between 1 and 30 and name = btrim(name))),
  guest_id uuid,
  guest_scanned boolean not null default false,
  bonus_allowed_by uuid,
  constraint orders_bar_number_key unique (bar_id, number),
  -- why: an open bill has no close moment and a closed one always has one.
  constraint orders_closed_when_closed check ((status = 'open') = (closed_at is null))
);
-- why: the hall screen asks what is open on its tables at every showing.
create index orders_open_table_idx on orders.orders (table_id) where table_id is not null and status = 'open';
-- why: the unpaid bills of the bar are asked at every showing among a year of closed ones.
create index orders_open_idx on orders.orders (bar_id) where status = 'open';
-- why: payroll asks what personal shifts sold.
create index orders_by_staff_shift on orders.orders (staff_shift_id) where status = 'closed';

create table orders.order_items (
  id uuid primary key,
  order_id uuid not null references orders.orders (id),
  product_id uuid not null,
  name_at_sale text not null,
  price numeric(12,2) not null constraint order_items_price_check check (price >= 0),
  quantity numeric(12,3) not null constraint order_items_quantity_check check (quantity > 0),
  added_at timestamptz not null default now(),
  line_key text,
  parent_item_id uuid references orders.order_items (id) on delete cascade,
  added_by uuid,
  comment text constraint order_items_comment_check
    check (comment is null or (length(comment) between 1 and 100 and comment = btrim(comment) and comment !~ '[[:cntrl:]]')),
  diner_id uuid,
  -- why: NaN passes "greater than" and "at most" alike, so it is refused on its own.
  constraint order_items_price_is_a_number check (price <> 'NaN'),
  constraint order_items_quantity_is_a_number check (quantity <> 'NaN'),
  -- why: an unbounded quantity overflows the two-place sums at payment and leaves a bill that can
  -- never be paid.
  constraint order_items_quantity_sane check (quantity <= 10000),
  -- why: one line per addition under a position ("Сироп × 2", not two syrups).
  constraint order_items_one_extra_per_parent unique (parent_item_id, product_id),
  -- why: an addition follows its position's diner and has none of its own.
  constraint order_items_diner_on_position check (parent_item_id is null or diner_id is null)
);
create index order_items_order_id_idx on orders.order_items (order_id);
-- why: the timesheet asks when a person last rang something up.
create index order_items_by_staff_shift on orders.order_items (added_by, added_at) where added_by is not null;
create index order_items_diner_idx on orders.order_items (diner_id);

-- why: what one piece of a line takes off the shelf, frozen when it was typed; the payment
-- multiplies it by the line's quantity. It goes with its line, and only an open bill loses lines.
create table orders.order_item_lines (
  id uuid primary key default gen_random_uuid(),
  order_item_id uuid not null references orders.order_items (id) on delete cascade,
  stock_item_id uuid not null,
  quantity numeric(20,6) not null constraint order_item_lines_quantity_check check (quantity > 0 and quantity <> 'NaN'),
  constraint order_item_lines_one_row_per_item unique (order_item_id, stock_item_id)
);

-- why: a variant chosen on a line keeps its word and surcharge as sold, and the swap with its
-- quantity, which is what undoing the choice gives back.
create table orders.order_item_choices (
  id uuid primary key default gen_random_uuid(),
  order_item_id uuid not null references orders.order_items (id) on delete cascade,
  variant_id uuid not null,
  word text not null constraint order_item_choices_word_check check (btrim(word) <> ''),
  surcharge numeric(12,2) not null
    constraint order_item_choices_surcharge_check check (surcharge between 0 and 1000000 and surcharge <> 'NaN'),
  from_stock_item_id uuid not null,
  to_stock_item_id uuid,
  quantity numeric(20,6) not null constraint order_item_choices_quantity_check check (quantity > 0 and quantity <> 'NaN'),
  constraint order_item_choices_once unique (order_item_id, variant_id),
  constraint order_item_choices_real_swap check (to_stock_item_id is distinct from from_stock_item_id)
);

-- why: a line grows all evening; its steps tell when each piece was rung up, and always sum to
-- its quantity.
create table orders.line_steps (
  id uuid primary key default gen_random_uuid(),
  order_item_id uuid not null references orders.order_items (id) on delete cascade,
  at timestamptz not null default now(),
  quantity numeric not null constraint line_steps_quantity_check check (quantity <> 'NaN')
);
create index line_steps_at on orders.line_steps (at);
create index line_steps_item on orders.line_steps (order_item_id);

-- why: a line rung up in a happy hour keeps its percent and the menu price it was taken from;
-- switching the rule off later changes nothing already rung up.
create table orders.happy_items (
  order_item_id uuid primary key references orders.order_items (id) on delete cascade,
  percent smallint not null constraint happy_items_percent_check check (percent between 1 and 99),
  menu numeric(12,2) not null constraint happy_items_menu_check check (menu >= 0 and menu <> 'NaN')
);
