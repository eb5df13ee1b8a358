-- why: till shifts and the money in them. Every sum the till takes or gives lands in the shift
-- open on the till where it was pressed, at the moment of the press; an unpaid bill never holds
-- a close. The open shift row is taken shared by payments and cash put in, for update by cash
-- taken out, cash refunds and the close, so a close counts whatever is on its way.

-- why: a typed text with every run of blanks made one space and the ends trimmed.
create or replace function register.spaced(p_text text) returns text
language sql immutable as $$
  select btrim(regexp_replace(coalesce(p_text, ''), '[\s\u00a0\u2007\u202f]+', ' ', 'g'))
$$;

-- why: a press is never moved silently onto another till: its cash would land in another
-- drawer's expected sum. A named till of the bar is that till while in use; with none named,
-- the bar's only till in use.
create or replace function register.machine_for(p_bar_id uuid, p_machine_id uuid default null) returns uuid
language sql stable as $$
  select case
    when exists (select 1 from register.machines m where m.id = p_machine_id and m.bar_id = p_bar_id)
      then (select m.id from register.machines m
             where m.id = p_machine_id and m.bar_id = p_bar_id and m.removed_at is null)
    else (select (array_agg(m.id))[1] from register.machines m
           where m.bar_id = p_bar_id and m.removed_at is null
          having count(*) = 1)
  end
$$;

create or replace function register.current_shift(p_bar_id uuid, p_machine_id uuid default null) returns uuid
language sql stable as $$
  select s.id from register.shifts s
   where s.machine_id = register.machine_for(p_bar_id, p_machine_id) and s.closed_at is null
$$;

create or replace function register.shift_runs(p_machine uuid) returns boolean
language sql stable as $$
  select exists (select 1 from register.shifts s where s.machine_id = p_machine and s.closed_at is null)
$$;

-- why: what the drawer should hold by the shift's records: cash parts (returned ones too: the
-- money came in), the float and cash put in, less cash taken out and cash refunds. What the
-- close takes out is counted after this sum, not in it.
create or replace function register.cash_in_shift(p_shift_id uuid) returns numeric(14,2)
language sql stable as $$
  select (coalesce((select sum(p.amount) from register.payments p where p.shift_id = p_shift_id and p.kind = 'cash'), 0)
        + coalesce((select sum(case when c.kind = 'out' then -c.amount else c.amount end)
                      from register.cash_moves c where c.shift_id = p_shift_id), 0)
        - coalesce((select sum(r.amount) from register.refunds r where r.shift_id = p_shift_id and r.kind = 'cash'), 0)
         )::numeric(14,2)
$$;

create or replace function register.bar_is_open(p_bar_id uuid) returns boolean
language sql stable as $$
  select exists (select 1 from register.shifts s where s.bar_id = p_bar_id and s.closed_at is null)
$$;

create or replace function register.shift_is_open(p_shift_id uuid) returns boolean
language sql stable as $$
  select exists (select 1 from register.shifts s where s.id = p_shift_id and s.closed_at is null)
$$;

-- why: the shift in words, for the book's descriptions and the money pages.
create or replace function register.shift_said(p_shift_id uuid) returns text
language sql stable as $$
  select coalesce((select m.name || ', смена № ' || s.number
                     from register.shifts s join register.machines m on m.id = s.machine_id
                    where s.id = p_shift_id), '')
$$;

-- why: the same till's shift just before; the float is compared with what it left.
create or replace function register.shift_before(p_shift_id uuid) returns uuid
language sql stable as $$
  select b.id
    from register.shifts s
    join register.shifts b on b.machine_id = s.machine_id and b.number < s.number
   where s.id = p_shift_id
   order by b.number desc
   limit 1
$$;

-- why: openings of one bar run one at a time under the bar lock: two computers pressing at once
-- neither make two "Касса 1" nor open two shifts on one till. Only the main computer of a bar
-- without tills gets to make the first till, since the till door admits no other computer.
create or replace function register.open_shift(p_bar_id uuid, p_machine_id uuid default null, p_float numeric default 0,
                                               p_by uuid default null, p_allowed_by uuid default null,
                                               p_at timestamptz default now())
returns uuid
language plpgsql as $$
declare
  v_float numeric := coalesce(p_float, 0);
  v_machine uuid;
  v_number integer;
  v_id uuid := gen_random_uuid();
begin
  if v_float = 'NaN' or v_float < 0 or v_float >= 1e9 then
    raise exception using errcode = 'ZB001', message = 'Впишите размен цифрами, например 3 000 или 0.',
                          column = 'float';
  end if;
  perform register.lock_bar(p_bar_id);
  v_machine := register.machine_for(p_bar_id, p_machine_id);
  if v_machine is null then
    if exists (select 1 from register.machines m
                where m.id = p_machine_id and m.bar_id = p_bar_id and m.removed_at is not null) then
      raise exception using errcode = 'ZB001', message = 'Эту кассу убрали в офисе.';
    end if;
    if exists (select 1 from register.machines m where m.bar_id = p_bar_id and m.removed_at is null) then
      raise exception using errcode = 'ZB001', message = 'Этот компьютер не привязан к кассе.';
    end if;
    select a.id into v_machine from register.add_machine(p_bar_id, 'Касса 1', '') a;
    insert into register.computers (id, bar_id, machine_id, main, key_print)
    values (gen_random_uuid(), p_bar_id, v_machine, true, null)
    on conflict do nothing;
  end if;
  if register.shift_runs(v_machine) then
    raise exception using errcode = 'ZB001', message = 'Кассовая смена уже открыта.';
  end if;
  update register.machines m set last_shift = m.last_shift + 1 where m.id = v_machine returning m.last_shift into v_number;
  insert into register.shifts (id, bar_id, machine_id, number, opened_at)
  values (v_id, p_bar_id, v_machine, v_number, coalesce(p_at, now()));
  if round(v_float, 2) > 0 then
    insert into register.cash_moves (id, shift_id, kind, amount, made_by, made_at, allowed_by)
    values (gen_random_uuid(), v_id, 'float', round(v_float, 2), p_by, clock_timestamp(), p_allowed_by);
  end if;
  return v_id;
end
$$;

-- why: the close and whether this very call closed: a racing second close waits for the row,
-- finds it closed and answers the stored difference, but it closed nothing, so whatever follows
-- a real close (the cloud, the cash book) must not run for it again.
create or replace function register.close_shift_now(p_shift_id uuid, p_counted_cash numeric, p_seen_cash numeric,
                                                    p_left_cash numeric, p_by uuid, p_allowed_by uuid,
                                                    p_at timestamptz)
returns table (diff numeric, closed boolean)
language plpgsql as $$
declare
  s register.shifts;
  v_expected numeric(14,2);
  v_counted numeric(14,2);
  v_at timestamptz;
  v_closer text;
begin
  select * into s from register.shifts x where x.id = p_shift_id for update;
  if not found then
    raise exception using errcode = 'P0002', message = format('register shift %s not found', p_shift_id);
  end if;
  if s.closed_at is not null then
    return query select (s.counted_cash - s.expected_cash)::numeric(14,2), false;
    return;
  end if;
  if p_counted_cash is null or p_counted_cash = 'NaN' or p_counted_cash < 0 then
    raise exception using errcode = 'ZB001', message = 'Впишите, сколько рублей в ящике, например 5 000 или 5 000,50.',
                          column = 'counted_cash';
  end if;
  if p_left_cash is null or p_left_cash = 'NaN' or p_left_cash < 0 then
    raise exception using errcode = 'ZB001', message = 'Впишите, сколько оставить на размен, например 3 000 или 0.',
                          column = 'left';
  end if;
  v_counted := round(p_counted_cash, 2);
  if round(p_left_cash, 2) > v_counted then
    raise exception using errcode = 'ZB001', message = 'На размен можно оставить не больше, чем насчитали в ящике.',
                          column = 'left';
  end if;
  -- taken only now, under the row lock: whatever was on its way is in it
  v_expected := register.cash_in_shift(p_shift_id);
  if round(coalesce(p_seen_cash, p_counted_cash), 2) <> v_expected then
    return query select null::numeric, false;
    return;
  end if;
  v_at := coalesce(p_at, clock_timestamp());
  update register.shifts x
     set closed_at = v_at, counted_cash = v_counted, expected_cash = v_expected, left_cash = round(p_left_cash, 2),
         closed_by = p_by, close_allowed_by = p_allowed_by
   where x.id = p_shift_id;
  v_closer := nullif(staff.name_of_shift(p_by), '');
  perform ledger.record_shift_gap(p_shift_id, staff.person_of_shift(p_by), v_expected - v_counted, v_at,
    case when v_counted < v_expected then 'Недостача' else 'Излишек' end || ' при закрытии: '
      || register.shift_said(p_shift_id) || coalesce(' · ' || v_closer, ''));
  return query select (v_counted - v_expected)::numeric(14,2), true;
end
$$;

create or replace function register.close_shift(p_shift_id uuid, p_counted_cash numeric, p_seen_cash numeric default null,
                                                p_left_cash numeric default 0, p_by uuid default null,
                                                p_allowed_by uuid default null, p_at timestamptz default null)
returns numeric
language sql as $$
  select c.diff from register.close_shift_now(p_shift_id, p_counted_cash, p_seen_cash, p_left_cash, p_by,
                                              p_allowed_by, p_at) c
$$;

-- why: a payment part lands in the shift open on the paying till at that moment; a bartender
-- of a neighbouring till who pressed "Оплатить" during a close hears it, and the bill waits for
-- the next shift. Two tills paying at once do not wait for each other; a close waits for both.
create or replace function register.take_payment(p_bar_id uuid, p_order_id uuid, p_kind text, p_amount numeric,
                                                 p_machine_id uuid default null, p_press uuid default null,
                                                 p_terminal_id uuid default null, p_advance numeric default 0)
returns uuid
language plpgsql as $$
declare
  v_machine uuid := register.machine_for(p_bar_id, p_machine_id);
  v_terminal uuid := p_terminal_id;
  v_terminals integer;
  v_shift uuid;
  v_id uuid := gen_random_uuid();
begin
  if v_machine is null then
    raise exception using errcode = 'ZB001', message = 'Этот компьютер не привязан к кассе.';
  end if;
  if p_terminal_id is not null and p_kind is distinct from 'card' then
    raise exception using errcode = '22023', message = format('payment %s has a terminal', p_kind);
  end if;
  if p_kind = 'card' then
    if v_terminal is not null then
      if not exists (select 1 from register.terminals t
                      where t.id = v_terminal and t.machine_id = v_machine and t.removed_on is null) then
        raise exception using errcode = 'ZB001', message = 'Этого терминала у кассы уже нет: откройте оплату заново.';
      end if;
    else
      select count(*), (array_agg(t.id))[1] into v_terminals, v_terminal
        from register.terminals t where t.machine_id = v_machine and t.removed_on is null;
      if v_terminals > 1 then
        raise exception using errcode = 'ZB001', message = 'Выберите терминал, через который прошла карта.';
      end if;
    end if;
  end if;
  select s.id into v_shift from register.shifts s where s.machine_id = v_machine and s.closed_at is null for share;
  if not found then
    raise exception using errcode = 'ZB001',
      message = 'Кассовая смена закрыта: оплата пройдёт в следующей, когда её откроют.';
  end if;
  insert into register.payments (id, order_id, kind, amount, paid_at, shift_id, press, terminal_id, advance)
  values (v_id, p_order_id, p_kind, p_amount, clock_timestamp(), v_shift, p_press, v_terminal, coalesce(p_advance, 0));
  return v_id;
end
$$;

-- why: the standing parts of a bill, read by position: a repeated press asks this instead of
-- paying twice, and a refund may return a part only while its shift runs.
create or replace function register.payment_of(p_order_id uuid)
returns table (kind text, amount numeric, machine_id uuid, machine text, paid_at timestamptz, press uuid,
               shift_open boolean, id uuid, terminal_id uuid, terminal text)
language sql stable as $$
  select p.kind, p.amount, s.machine_id, m.name, p.paid_at, p.press, s.closed_at is null, p.id, p.terminal_id, t.name
    from register.payments p
    join register.shifts s on s.id = p.shift_id
    join register.machines m on m.id = s.machine_id
    left join register.terminals t on t.id = p.terminal_id
   where p.order_id = p_order_id and p.returned_by is null
   order by p.kind desc, lower(t.name) nulls last, p.id
$$;

-- why: returning money changes the balance, not the fact that the guest paid.
create or replace function register.last_paid_at(p_order_id uuid) returns timestamptz
language sql stable as $$
  select max(p.paid_at) from register.payments p where p.order_id = p_order_id
$$;

-- why: revenue is what the guests paid for, less what was given back: money for certificates
-- sold is a debt, not revenue, and a refund of such money does not lower it.
create or replace function register.revenue_in_shift(p_shift_id uuid) returns numeric(14,2)
language sql stable as $$
  select (coalesce((select sum(p.amount - p.advance) from register.payments p where p.shift_id = p_shift_id), 0)
        - coalesce((select sum(r.amount - r.advance) from register.refunds r where r.shift_id = p_shift_id), 0)
         )::numeric(14,2)
$$;

-- why: a card part that names no terminal went through the one that stood at the till that day.
create or replace function register.terminal_on(p_machine_id uuid, p_day date) returns uuid
language sql stable as $$
  select t.id from register.terminals t
   where t.machine_id = p_machine_id and t.since <= p_day and (t.removed_on is null or t.removed_on > p_day)
   order by t.since, t.made_at, t.id
   limit 1
$$;

-- why: card money by bank account, till and Moscow day of the shift's opening, for the bank's
-- side of the day; a terminal that stood there is listed with nothing sold, so that an open
-- shift holds the day back.
create or replace function register.card_sales(p_bar_id uuid, p_from date, p_to date)
returns table (account_id uuid, machine_id uuid, name text, day date, sold numeric, payments integer, open boolean)
language sql stable as $$
  with sh as (
    select s.id, s.machine_id, (s.opened_at at time zone 'Europe/Moscow')::date as day, s.closed_at is null as open
      from register.shifts s
     where s.bar_id = p_bar_id
       and s.opened_at >= (p_from::timestamp at time zone 'Europe/Moscow')
       and s.opened_at < ((p_to + 1)::timestamp at time zone 'Europe/Moscow')
  ), days as (
    select sh.machine_id, sh.day, bool_or(sh.open) as open from sh group by sh.machine_id, sh.day
  ), parts as (
    select sh.machine_id, sh.day, coalesce(p.terminal_id, register.terminal_on(sh.machine_id, sh.day)) as terminal_id,
           p.amount, 1 as n
      from register.payments p join sh on sh.id = p.shift_id
     where p.kind = 'card'
    union all
    select sh.machine_id, sh.day, coalesce(p.terminal_id, register.terminal_on(sh.machine_id, sh.day)), -r.amount, 0
      from register.refunds r join sh on sh.id = r.shift_id join register.payments p on p.id = r.payment_id
     where r.kind = 'card'
  ), stood as (
    select d.machine_id, d.day, t.id as terminal_id
      from days d
      join register.terminals t on t.machine_id = d.machine_id and t.since <= d.day
                               and (t.removed_on is null or t.removed_on > d.day)
    union
    select x.machine_id, x.day, x.terminal_id from parts x where x.terminal_id is not null
  ), per as (
    select k.machine_id, k.day, k.terminal_id,
           coalesce((select sum(x.amount) from parts x
                      where x.machine_id = k.machine_id and x.day = k.day and x.terminal_id = k.terminal_id), 0) as sold,
           coalesce((select sum(x.n) from parts x
                      where x.machine_id = k.machine_id and x.day = k.day and x.terminal_id = k.terminal_id), 0) as n
      from stood k
  )
  select t.account_id, per.machine_id, m.name, per.day, sum(per.sold)::numeric(14,2), sum(per.n)::integer, d.open
    from per
    join register.terminals t on t.id = per.terminal_id
    join register.machines m on m.id = per.machine_id
    join days d on d.machine_id = per.machine_id and d.day = per.day
   group by t.account_id, per.machine_id, m.name, per.day, d.open
   order by per.day, lower(m.name), per.machine_id, t.account_id
$$;

-- why: the shift's takings by way and terminal, returned parts included: the money came in.
create or replace function register.shift_totals(p_shift_id uuid)
returns table (kind text, amount numeric, orders_count bigint, terminal text)
language sql stable as $$
  select p.kind, sum(p.amount)::numeric(14,2), count(distinct p.order_id), coalesce(t.name, '')
    from register.payments p
    left join register.terminals t on t.id = p.terminal_id
   where p.shift_id = p_shift_id and p.kind <> 'house'
   group by p.kind, coalesce(t.name, '')
   order by p.kind desc, lower(coalesce(t.name, ''))
$$;

-- why: a bill stands in a shift while it has more presses that paid it there than presses that
-- returned its payment there; a refund by lines leaves it where it was paid, and a bill closed
-- on the house stands in no shift's list.
create or replace function register.paid_in_shift(p_shift_id uuid) returns setof uuid
language sql stable as $$
  with pays as (
    select p.order_id, count(distinct coalesce(p.press, p.id)) as n
      from register.payments p
     where p.shift_id = p_shift_id and p.kind <> 'house'
     group by p.order_id
  ), backs as (
    select p.order_id, count(distinct r.press) as n
      from register.refunds r
      join register.payments p on p.id = r.payment_id and p.returned_by = r.id
     where r.shift_id = p_shift_id and p.kind <> 'house'
     group by p.order_id
  )
  select pays.order_id from pays left join backs on backs.order_id = pays.order_id
   where pays.n - coalesce(backs.n, 0) > 0
$$;

create or replace function register.list_shifts(p_bar_id uuid)
returns table (id uuid, number integer, opened_at timestamptz, closed_at timestamptz, expected_cash numeric,
               counted_cash numeric, machine text, machine_id uuid)
language sql stable as $$
  select s.id, s.number, s.opened_at, s.closed_at, s.expected_cash, s.counted_cash, m.name, s.machine_id
    from register.shifts s join register.machines m on m.id = s.machine_id
   where s.bar_id = p_bar_id
   order by s.opened_at desc, s.id
$$;

-- why: the timesheet offers a person who forgot to close a personal shift the till's close.
create or replace function register.last_close(p_bar_id uuid, p_after timestamptz, p_before timestamptz)
returns timestamptz
language sql stable as $$
  select max(s.closed_at) from register.shifts s
   where s.bar_id = p_bar_id and s.closed_at > p_after and s.opened_at < p_before
$$;

-- why: the book's records about a bill's money name a bill, a payment part or a refund; each
-- is answered with its bill, the bill's first payment moment (the day's VAT rates) and the press
-- of the refund that returned the part, when one did.
create or replace function register.orders_of(p_ids uuid[])
returns table (id uuid, order_id uuid, sold_at timestamptz, back uuid)
language sql stable as $$
  select k.id, x.order_id,
         (select min(q.paid_at) from register.payments q where q.order_id = x.order_id),
         case when x.refund_press is not null then x.refund_press
              else (select r.press from register.refunds r where r.id = x.returned_by) end
    from (select distinct u.id from unnest(p_ids) u(id)) k
    cross join lateral (
      select y.order_id, y.returned_by, y.refund_press
        from (
          (select p.order_id, p.returned_by, null::uuid as refund_press, 1 as o
             from register.payments p where p.order_id = k.id order by p.paid_at, p.id limit 1)
          union all
          select p.order_id, p.returned_by, null::uuid, 2 from register.payments p where p.id = k.id
          union all
          select p.order_id, p.returned_by, r.press, 3
            from register.refunds r join register.payments p on p.id = r.payment_id where r.id = k.id
        ) y
       order by y.o
       limit 1
    ) x
$$;

-- why: pages read moments in Moscow time whatever the session's zone: the bar's day is Moscow's.
create or replace function register.said_at(p_at timestamptz, p_format text) returns text
language sql stable as $$
  select to_char(p_at at time zone 'Europe/Moscow', p_format)
$$;

-- why: a moment of today is read by its time alone.
create or replace function register.said_when(p_at timestamptz) returns text
language sql stable as $$
  select case when (p_at at time zone 'Europe/Moscow')::date = (now() at time zone 'Europe/Moscow')::date
              then register.said_at(p_at, 'HH24:MI') else register.said_at(p_at, 'DD.MM HH24:MI') end
$$;
