-- why: the shift on one page: the takings add up to the revenue, the drawer to what it should
-- hold, the refunds to what was given back. Nothing of the paper is stored; an open shift's
-- paper is read by its records now, a closed one's by what the close stored.
create or replace function register.shift_report(p_shift_id uuid)
returns table (checks bigint, cash numeric, card numeric, revenue numeric, opening_cash numeric, paid_in numeric,
               paid_out numeric, expected numeric, counted numeric, diff numeric, taken numeric, left_cash numeric,
               left_before numeric, opening_gap numeric, refunded_cash numeric, refunded_card numeric, refunded numeric,
               certificate numeric, sold numeric, refunded_certificate numeric, sold_back numeric)
language sql stable as $$
  with p as (
    select count(distinct x.order_id) filter (where x.kind <> 'house') as checks,
           coalesce(sum(x.amount) filter (where x.kind = 'cash'), 0) as cash,
           coalesce(sum(x.amount) filter (where x.kind = 'card'), 0) as card,
           coalesce(sum(x.amount) filter (where x.kind = 'certificate'), 0) as certificate,
           coalesce(sum(x.advance), 0) as sold,
           coalesce(sum(x.amount), 0) as gross
      from register.payments x where x.shift_id = p_shift_id
  ), m as (
    select coalesce(sum(c.amount) filter (where c.kind = 'float'), 0) as float,
           coalesce(sum(c.amount) filter (where c.kind = 'in'), 0) as paid_in,
           coalesce(sum(c.amount) filter (where c.kind = 'out'), 0) as paid_out
      from register.cash_moves c where c.shift_id = p_shift_id
  ), r as (
    select coalesce(sum(x.amount) filter (where x.kind = 'cash'), 0) as cash,
           coalesce(sum(x.amount) filter (where x.kind = 'card'), 0) as card,
           coalesce(sum(x.amount) filter (where x.kind = 'certificate'), 0) as certificate,
           coalesce(sum(x.advance), 0) as sold_back
      from register.refunds x where x.shift_id = p_shift_id
  )
  select p.checks, p.cash::numeric(14,2), p.card::numeric(14,2),
         (p.gross - p.sold - r.cash - r.card - r.certificate + r.sold_back)::numeric(14,2),
         m.float::numeric(14,2), m.paid_in::numeric(14,2), m.paid_out::numeric(14,2),
         coalesce(s.expected_cash, register.cash_in_shift(s.id))::numeric(14,2),
         s.counted_cash, (s.counted_cash - s.expected_cash)::numeric(14,2), (s.counted_cash - s.left_cash)::numeric(14,2),
         s.left_cash, register.left_before(s.id)::numeric(14,2), register.opening_gap(s.id),
         r.cash::numeric(14,2), r.card::numeric(14,2), (r.cash + r.card + r.certificate)::numeric(14,2),
         p.certificate::numeric(14,2), p.sold::numeric(14,2), r.certificate::numeric(14,2), r.sold_back::numeric(14,2)
    from register.shifts s cross join p cross join m cross join r
   where s.id = p_shift_id
$$;

-- why: who closed a bill on the house and why is the bills' side; the register keeps in which
-- shift and when, and whether it was returned.
create or replace function register.house_in_shift(p_shift_id uuid)
returns table (payment_id uuid, order_id uuid, paid_at timestamptz)
language sql stable as $$
  select p.id, p.order_id, p.paid_at from register.payments p
   where p.shift_id = p_shift_id and p.kind = 'house' and p.returned_by is null
   order by p.paid_at, p.id
$$;

create or replace function register.house_paid(p_bar_id uuid, p_from timestamptz, p_to timestamptz)
returns table (payment_id uuid, order_id uuid, paid_at timestamptz)
language sql stable as $$
  select p.id, p.order_id, p.paid_at
    from register.payments p join register.shifts s on s.id = p.shift_id
   where s.bar_id = p_bar_id and p.kind = 'house' and p.returned_by is null
     and p.paid_at >= p_from and p.paid_at < p_to
   order by p.paid_at, p.id
$$;
