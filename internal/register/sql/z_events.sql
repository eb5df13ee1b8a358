-- why: what happened at the tills that a manager wants to see afterwards: refunds (one event
-- per press), cash put in and taken out, floats and closes a senior's digits allowed, and the
-- office's corrections of a cash out's article. This file sorts after the others, so that the
-- functions it reads exist when it is made.
create or replace function register.events(p_bar_id uuid, p_from timestamptz default null, p_to timestamptz default null)
returns table (id uuid, kind text, at timestamptz, order_id uuid, shift_id uuid, who text, allowed_by text,
               amount text, way text, reason text)
language sql stable as $$
  with refunds as (
    select r.*, p.order_id, p.returned_by is not distinct from r.id as whole, t.name as terminal
      from register.refunds r
      join register.shifts s on s.id = r.shift_id
      join register.payments p on p.id = r.payment_id
      left join register.terminals t on t.id = p.terminal_id
     where s.bar_id = p_bar_id
  ), presses as (
    select f.press, bool_or(f.whole) as whole, min(f.made_at) as at, sum(f.amount) as amount,
           string_agg(case f.kind when 'cash' then 'наличными'
                                  when 'card' then 'на карту' || coalesce(' (' || f.terminal || ')', '')
                                  when 'certificate' then 'на сертификат'
                                  when 'house' then 'за счёт заведения'
                                  else f.kind end, ', '
                      order by f.kind = 'certificate', f.kind desc, f.id) as way
      from refunds f
     group by f.press
  ), events as (
    select x.press as id, case when x.whole then 'repay' else 'refund' end as kind, x.at, first.order_id,
           first.shift_id, coalesce(staff.name_of_shift(first.made_by), '') as who,
           coalesce(staff.name_of(first.allowed_by), '') as allowed_by, x.amount, x.way, first.reason
      from presses x
      cross join lateral (select f.* from refunds f where f.press = x.press order by f.id limit 1) first
    union all
    select c.id, case c.kind when 'in' then 'cash_in' when 'out' then 'cash_out' else 'float_senior' end, c.made_at,
           null, c.shift_id, coalesce(staff.name_of_shift(c.made_by), ''), coalesce(staff.name_of(c.allowed_by), ''),
           c.amount, m.name || ', смена № ' || s.number,
           coalesce(register.move_said(c.kind, register.move_account(c.id), c.reason), '')
      from register.cash_moves c
      join register.shifts s on s.id = c.shift_id
      join register.machines m on m.id = s.machine_id
     where s.bar_id = p_bar_id and (c.kind <> 'float' or c.allowed_by is not null)
    union all
    select f.id, 'cash_fix', f.fixed_at, null, c.shift_id, coalesce(staff.name_of(f.fixed_by), ''), '', c.amount,
           register.article_title(coalesce((select e.account from register.cash_move_fixes e
                                             where e.move_id = f.move_id and (e.fixed_at, e.id) < (f.fixed_at, f.id)
                                             order by e.fixed_at desc, e.id desc limit 1), c.account))
             || ' → ' || register.article_title(f.account),
           f.reason
      from register.cash_move_fixes f
      join register.cash_moves c on c.id = f.move_id
      join register.shifts s on s.id = c.shift_id
     where s.bar_id = p_bar_id
    union all
    select s.id, 'shift_close_senior', s.closed_at, null, s.id, coalesce(staff.name_of_shift(s.closed_by), ''),
           coalesce(staff.name_of(s.close_allowed_by), ''), abs(s.counted_cash - s.expected_cash),
           m.name || ', смена № ' || s.number,
           case when s.counted_cash < s.expected_cash then 'недостача'
                when s.counted_cash > s.expected_cash then 'излишек' else '' end
      from register.shifts s
      join register.machines m on m.id = s.machine_id
     where s.bar_id = p_bar_id and s.close_allowed_by is not null and s.closed_at is not null
  )
  select e.id, e.kind, e.at, e.order_id, e.shift_id, e.who, e.allowed_by,
         to_char(e.amount, 'FM999999999990.00'), e.way, e.reason
    from events e
   where (p_from is null or e.at >= p_from) and (p_to is null or e.at < p_to)
   order by e.at desc, e.id
$$;
