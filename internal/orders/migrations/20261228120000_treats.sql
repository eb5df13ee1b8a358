-- why: a bill closed on the house keeps why and by whom, what it would have cost by the menu
-- and what its stock cost the bar; the row is keyed by the till's payment of 0, which lives in
-- the register's schema and so is named without a foreign key.
create table orders.treats (
  payment_id uuid primary key,
  order_id uuid not null references orders.orders (id),
  comment text not null constraint treats_comment_check
    check (length(comment) between 1 and 100 and comment = btrim(comment) and comment !~ '[[:cntrl:]]'),
  menu numeric(12,2) not null constraint treats_menu_check check (menu >= 0 and menu <> 'NaN'),
  cost numeric(14,2) not null constraint treats_cost_check check (cost >= 0 and cost <> 'NaN'),
  made_by uuid,
  made_at timestamptz not null default now()
);
create index treats_order_idx on orders.treats (order_id);
