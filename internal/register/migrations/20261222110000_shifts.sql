-- why: a till shift is the money period of one till: numbered by its till, at most one open
-- at a time, and closed once with what the drawer should hold, what was counted and what was
-- left for tomorrow. Two open shifts on one till would split one evening's money in two.
create table register.shifts (
  id uuid primary key,
  bar_id uuid not null,
  machine_id uuid not null,
  number integer not null,
  opened_at timestamptz not null default now(),
  closed_at timestamptz,
  expected_cash numeric(14,2),
  counted_cash numeric(14,2),
  left_cash numeric(14,2),
  closed_by uuid,
  close_allowed_by uuid,
  constraint shifts_machine_fkey foreign key (machine_id, bar_id) references register.machines (id, bar_id),
  constraint shifts_number_key unique (machine_id, number),
  constraint shifts_closed_after_opened check (closed_at >= opened_at),
  constraint shifts_expected_when_closed check ((expected_cash is null) = (closed_at is null)),
  constraint shifts_counted_when_closed check ((counted_cash is null) = (closed_at is null)),
  constraint shifts_left_when_closed check ((left_cash is null) = (closed_at is null)),
  constraint shifts_left_cash_check check (left_cash >= 0 and left_cash <> 'NaN' and left_cash <= counted_cash)
);
create unique index shifts_one_open_per_machine on register.shifts (machine_id) where closed_at is null;
create index shifts_bar_opened_idx on register.shifts (bar_id, opened_at);

-- why: the money of paid bills as the till took it, one row per way and terminal of a bill; a
-- part returned by "Сменить способ оплаты" stays, marked, and frees its place for the next
-- payment of the bill.
create table register.payments (
  id uuid primary key,
  order_id uuid not null,
  kind text not null constraint payments_kind_check check (kind in ('cash', 'card', 'test', 'house', 'certificate')),
  amount numeric(12,2) not null constraint payments_amount_check check (amount >= 0 and amount <> 'NaN'),
  paid_at timestamptz not null default clock_timestamp(),
  shift_id uuid not null references register.shifts,
  press uuid,
  terminal_id uuid references register.terminals,
  returned_by uuid,
  advance numeric(12,2) not null default 0,
  constraint payments_house_is_free check (kind <> 'house' or amount = 0),
  constraint payments_terminal_is_card check (terminal_id is null or kind = 'card'),
  constraint payments_advance_check check (advance >= 0 and advance <= amount and advance <> 'NaN'
                                           and (advance = 0 or kind in ('cash', 'card', 'test')))
);
create index payments_shift_id_idx on register.payments (shift_id);
create index payments_order_id_idx on register.payments (order_id);
create unique index payments_order_part_key on register.payments (order_id, kind, terminal_id, returned_by)
  nulls not distinct;

-- why: a refund is a row of its own, never a change of the payment: it gives money out of the
-- shift open at the moment of the refund, with its reason and who pressed and allowed it.
create table register.refunds (
  id uuid primary key,
  payment_id uuid not null references register.payments,
  shift_id uuid not null references register.shifts,
  kind text not null constraint refunds_kind_check check (kind in ('cash', 'card', 'house', 'certificate')),
  amount numeric(12,2) not null constraint refunds_amount_check check (amount >= 0 and amount < 1e9 and amount <> 'NaN'),
  reason text not null constraint refunds_reason_check check (length(btrim(reason)) between 1 and 100),
  made_by uuid,
  made_at timestamptz not null default clock_timestamp(),
  allowed_by uuid,
  press uuid not null,
  advance numeric(12,2) not null default 0,
  constraint refunds_id_payment_key unique (id, payment_id),
  constraint refunds_house_is_free check (kind <> 'house' or amount = 0),
  constraint refunds_advance_is_money check (advance >= 0 and advance <= amount and advance <> 'NaN'
                                              and (advance = 0 or kind in ('cash', 'card')))
);
create index refunds_payment_id_idx on register.refunds (payment_id);
create index refunds_shift_id_idx on register.refunds (shift_id);
create index refunds_press_idx on register.refunds (press);
-- why: a payment part can be marked returned only by a refund of that very part.
alter table register.payments add constraint payments_returned_by_fkey
  foreign key (returned_by, id) references register.refunds (id, payment_id);

-- why: the drawer's journal of a shift: the float put in once at opening, and cash put in and
-- taken out with a reason or an article. A move is written once per press key and never changed.
create table register.cash_moves (
  id uuid primary key,
  shift_id uuid not null references register.shifts,
  kind text not null constraint cash_moves_kind_check check (kind in ('float', 'in', 'out')),
  amount numeric(14,2) not null constraint cash_moves_amount_check check (amount > 0 and amount < 1e9 and amount <> 'NaN'),
  reason text constraint cash_moves_reason_check check (length(btrim(reason)) between 1 and 100),
  made_by uuid,
  made_at timestamptz not null default clock_timestamp(),
  allowed_by uuid,
  account text,
  supplier_id uuid,
  constraint cash_moves_reason_of_a_move check (case when kind = 'float' then reason is null
                                                     else reason is not null or account is not null end),
  constraint cash_moves_float_alone check (kind <> 'float' or account is null),
  constraint cash_moves_in_from_safe check (kind <> 'in' or account is null or account = 'safe'),
  constraint cash_moves_courier check ((account = 'suppliers') = (supplier_id is not null))
);
create index cash_moves_shift_id_idx on register.cash_moves (shift_id);
create unique index cash_moves_one_float_per_shift on register.cash_moves (shift_id) where kind = 'float';

-- why: money moved between the safe and a closed till's drawer: a closed shift never changes,
-- so the move remembers the shift after which it was made, and the next shift opens against it.
create table register.change_moves (
  id uuid primary key,
  after_shift_id uuid not null references register.shifts,
  kind text not null constraint change_moves_kind_check check (kind in ('in', 'out')),
  amount numeric(14,2) not null constraint change_moves_amount_check check (amount > 0 and amount < 1e9 and amount <> 'NaN'),
  made_by uuid,
  made_at timestamptz not null default clock_timestamp()
);
create index change_moves_after_shift_id_idx on register.change_moves (after_shift_id);

-- why: a cash out charged to the wrong article is corrected by a row of its own with a reason;
-- the cash out itself never changes, and the latest correction names the article now.
create table register.cash_move_fixes (
  id uuid primary key,
  move_id uuid not null references register.cash_moves,
  account text not null constraint cash_move_fixes_account_check check (account <> 'safe'),
  supplier_id uuid,
  reason text not null constraint cash_move_fixes_reason_check check (length(btrim(reason)) between 1 and 200),
  fixed_by uuid,
  fixed_at timestamptz not null default clock_timestamp(),
  constraint cash_move_fixes_courier check ((account = 'suppliers') = (supplier_id is not null))
);
create index cash_move_fixes_move_id_idx on register.cash_move_fixes (move_id, fixed_at);
