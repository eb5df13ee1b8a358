-- why: a refund gives money out of the shift open on the pressing till at the moment of the
-- refund, never out of the shift in which the bill was paid; a payment once written never
-- changes, and a whole refund ("Сменить способ оплаты") only marks the parts it returned.
-- Lock order: the caller's bill row, then the bill's payment rows by key, then the shift row.

-- why: a sum as the screens write it, for refusals that name a sum.
create or replace function register.rubles(p_amount numeric) returns text
language sql immutable as $$
  select case when p_amount < 0 then '−' else '' end
      || regexp_replace(trunc(abs(round(p_amount, 2)))::text, '(\d)(?=(\d{3})+$)', '\1' || chr(160), 'g')
      || case when abs(round(p_amount, 2)) % 1 <> 0
              then ',' || lpad(((abs(round(p_amount, 2)) % 1) * 100)::integer::text, 2, '0') else '' end
$$;

create or replace function register.give_back(p_bar_id uuid, p_refund_id uuid, p_order_id uuid, p_kind text,
                                              p_amount numeric, p_reason text, p_by uuid default null,
                                              p_machine_id uuid default null, p_whole boolean default false,
                                              p_payment uuid default null, p_allowed_by uuid default null,
                                              p_terminal_id uuid default null, p_advance numeric default 0,
                                              p_certificate numeric default 0)
returns void
language plpgsql as $$
declare
  v_reason text := register.spaced(p_reason);
  v_machine uuid;
  v_parts register.payments[];
  v_part register.payments;
  v_from register.payments;
  v_cert register.payments;
  v_amount numeric(12,2);
  v_advance numeric := coalesce(p_advance, 0);
  v_share numeric := coalesce(p_certificate, 0);
  v_left numeric;
  v_cash numeric := 0;
  v_shift uuid;
  v_at timestamptz;
  v_key uuid;
  v_name text;
begin
  -- the repeated press was already done
  if exists (select 1 from register.refunds r join register.payments x on x.id = r.payment_id
              where r.press = p_refund_id and x.order_id = p_order_id) then
    return;
  end if;
  if exists (select 1 from register.refunds r where r.id = p_refund_id or r.press = p_refund_id) then
    raise exception using errcode = 'ZB001', message = 'С этой страницы уже записан другой возврат: откройте счёт заново.';
  end if;
  if v_reason = '' then
    raise exception using errcode = 'ZB001', message = 'Напишите причину возврата, например «пробили лишнее».',
                          column = 'reason';
  end if;
  if length(v_reason) > 100 then
    raise exception using errcode = 'ZB001', message = 'Причина длиннее 100 знаков: сократите её.', column = 'reason';
  end if;
  v_machine := register.machine_for(p_bar_id, p_machine_id);
  if v_machine is null then
    raise exception using errcode = 'ZB001', message = 'Этот компьютер не привязан к кассе.';
  end if;
  perform 1 from register.payments x where x.order_id = p_order_id and x.returned_by is null order by x.id for update;
  select array_agg(x order by x.id) into v_parts
    from register.payments x where x.order_id = p_order_id and x.returned_by is null;
  if v_parts is null then
    raise exception using errcode = 'ZB001', message = 'Счёт не оплачен: возвращать нечего.';
  end if;
  if p_payment is not null and not exists (select 1 from unnest(v_parts) u where u.id = p_payment) then
    raise exception using errcode = 'ZB001',
      message = 'Оплата по счёту уже другая: откройте «Сменить способ оплаты» заново.';
  end if;
  if exists (select 1 from unnest(v_parts) u where u.kind not in ('cash', 'card', 'house', 'certificate')) then
    raise exception using errcode = '22023', message = format('order %s was paid neither in cash nor by card', p_order_id);
  end if;

  if p_whole then
    if exists (select 1 from register.refunds r join unnest(v_parts) u on u.id = r.payment_id) then
      raise exception using errcode = 'ZB001', message = 'По счёту уже возвращали: сменить способ оплаты нельзя.';
    end if;
    if exists (select 1 from unnest(v_parts) u join register.shifts s on s.id = u.shift_id where s.closed_at is not null) then
      raise exception using errcode = 'ZB001',
        message = 'Счёт оплачен в закрытой смене: оплату не вернуть, только возврат по строкам.';
    end if;
    select coalesce(sum(u.amount), 0) into v_cash from unnest(v_parts) u where u.kind = 'cash';
  else
    if exists (select 1 from unnest(v_parts) u where u.kind = 'house') then
      raise exception using errcode = 'ZB001',
        message = 'Счёт закрыт за счёт заведения: денег не брали, возвращать нечего.';
    end if;
    if p_kind is null or p_kind not in ('cash', 'card') then
      raise exception using errcode = '22023', message = format('refund kind %s is neither cash nor card', p_kind);
    end if;
    if p_amount is null or p_amount = 'NaN' or round(p_amount, 2) < 0 or v_advance = 'NaN' or v_advance < 0
       or v_advance > round(p_amount, 2) or v_share = 'NaN' or v_share < 0 then
      raise exception using errcode = '22023', message = format('refund amount %s is not a sum of money', p_amount);
    end if;
    v_amount := round(p_amount, 2);
    v_share := round(v_share, 2);
    if v_amount > (select coalesce(sum(u.amount), 0) - coalesce(sum((select sum(r.amount) from register.refunds r
                                                                       where r.payment_id = u.id)), 0)
                     from unnest(v_parts) u where u.kind <> 'certificate') then
      raise exception using errcode = 'ZB001', message = 'Вернуть можно не больше, чем оплатили по счёту.';
    end if;
    if v_share > 0 then
      select * into v_cert from unnest(v_parts) u where u.kind = 'certificate' limit 1;
      if v_cert.id is null
         or v_share > v_cert.amount - coalesce((select sum(r.amount) from register.refunds r where r.payment_id = v_cert.id), 0)
      then
        raise exception using errcode = 'ZB001', message = 'Вернуть на сертификат можно не больше, чем им заплатили.';
      end if;
    end if;
    if not (v_amount = 0 and v_share > 0) then
      if p_kind = 'card' then
        if p_terminal_id is not null then
          select * into v_from from unnest(v_parts) u where u.kind = 'card' and u.terminal_id = p_terminal_id;
        else
          select * into v_from from unnest(v_parts) u where u.kind = 'card' and u.terminal_id is null;
          if v_from.id is null and (select count(*) from unnest(v_parts) u where u.kind = 'card') = 1 then
            select * into v_from from unnest(v_parts) u where u.kind = 'card';
          end if;
        end if;
        if v_from.id is null then
          raise exception using errcode = 'ZB001',
            message = 'Через этот терминал счёт не оплачивали: верните тем способом, каким платили.';
        end if;
        v_left := v_from.amount - coalesce((select sum(r.amount) from register.refunds r
                                             where r.payment_id = v_from.id and r.kind = 'card'), 0);
        if v_amount > v_left then
          select t.name into v_name from register.terminals t where t.id = v_from.terminal_id;
          raise exception using errcode = 'ZB001',
            message = 'На карту' || coalesce(' (' || v_name || ') ', ' ') || 'можно вернуть не больше '
                      || register.rubles(v_left) || ' ₽: столько прошло через этот терминал.';
        end if;
      else
        -- cash can be given back for a bill paid by card: it leaves the drawer
        select * into v_from from unnest(v_parts) u where u.kind = 'cash';
        if v_from.id is null then
          select * into v_from from unnest(v_parts) u where u.kind <> 'certificate' order by u.id limit 1;
        end if;
        v_cash := v_amount;
      end if;
    end if;
  end if;

  if v_cash > 0 then
    select s.id into v_shift from register.shifts s where s.machine_id = v_machine and s.closed_at is null for update;
  else
    select s.id into v_shift from register.shifts s where s.machine_id = v_machine and s.closed_at is null for share;
  end if;
  if v_shift is null then
    raise exception using errcode = 'ZB001', message = 'Кассовая смена закрыта: возвращают в открытой.';
  end if;
  if v_cash > 0 and register.cash_in_shift(v_shift) < v_cash then
    raise exception using errcode = 'ZB001', message = 'В ящике по записям смены меньше: столько наличными не вернуть.';
  end if;
  v_at := clock_timestamp();

  if not p_whole then
    if v_from.id is not null then
      insert into register.refunds (id, payment_id, shift_id, kind, amount, reason, made_by, made_at, allowed_by, press, advance)
      values (p_refund_id, v_from.id, v_shift, p_kind, v_amount, v_reason, p_by, v_at, p_allowed_by, p_refund_id, v_advance);
    end if;
    if v_share > 0 then
      insert into register.refunds (id, payment_id, shift_id, kind, amount, reason, made_by, made_at, allowed_by, press)
      values (case when v_from.id is null then p_refund_id else gen_random_uuid() end, v_cert.id, v_shift,
              'certificate', v_share, v_reason, p_by, v_at, p_allowed_by, p_refund_id);
    end if;
    return;
  end if;
  foreach v_part in array v_parts loop
    v_key := case when v_key is null then p_refund_id else gen_random_uuid() end;
    insert into register.refunds (id, payment_id, shift_id, kind, amount, reason, made_by, made_at, allowed_by, press, advance)
    values (v_key, v_part.id, v_shift, v_part.kind, v_part.amount, v_reason, p_by, v_at, p_allowed_by, p_refund_id,
            v_part.advance);
    update register.payments x set returned_by = v_key where x.id = v_part.id;
  end loop;
end
$$;

create or replace function register.refunds_of(p_order_id uuid)
returns table (id uuid, kind text, amount numeric, reason text, made_by uuid, made_at timestamptz, whole boolean,
               shift_id uuid, allowed_by uuid, press uuid, terminal text, advance numeric)
language sql stable as $$
  select r.id, r.kind, r.amount, r.reason, r.made_by, r.made_at, p.returned_by is not distinct from r.id, r.shift_id,
         r.allowed_by, r.press, case when r.kind = 'card' then coalesce(t.name, '') else '' end, r.advance
    from register.refunds r
    join register.payments p on p.id = r.payment_id
    left join register.terminals t on t.id = p.terminal_id
   where p.order_id = p_order_id
   order by r.made_at, r.press, r.kind desc, r.id
$$;

-- why: a refund by lines of a bill also paid by certificate gives back as money no more than
-- the money parts still hold; the rest goes onto the certificate.
create or replace function register.cash_left(p_order_id uuid) returns table (cash numeric(12,2), advance numeric(12,2))
language sql stable as $$
  select (coalesce(sum(p.amount), 0) - coalesce(sum(b.amount), 0))::numeric(12,2),
         (coalesce(sum(p.advance), 0) - coalesce(sum(b.advance), 0))::numeric(12,2)
    from register.payments p
    left join lateral (select sum(r.amount) as amount, sum(r.advance) as advance
                         from register.refunds r where r.payment_id = p.id) b on true
   where p.order_id = p_order_id and p.returned_by is null and p.kind in ('cash', 'card', 'test')
$$;

create or replace function register.refunds_in_shift(p_shift_id uuid)
returns table (id uuid, order_id uuid, kind text, amount numeric, reason text, made_by uuid, made_at timestamptz,
               whole boolean, allowed_by uuid, terminal text)
language sql stable as $$
  select r.id, p.order_id, r.kind, r.amount, r.reason, r.made_by, r.made_at, p.returned_by is not distinct from r.id,
         r.allowed_by, case when r.kind = 'card' then coalesce(t.name, '') else '' end
    from register.refunds r
    join register.payments p on p.id = r.payment_id
    left join register.terminals t on t.id = p.terminal_id
   where r.shift_id = p_shift_id
   order by r.made_at, r.id
$$;

-- why: paying a bill again after "Сменить способ оплаты" is not a second sale.
create or replace function register.paid_back(p_order_id uuid) returns boolean
language sql stable as $$
  select exists (select 1 from register.payments p where p.order_id = p_order_id and p.returned_by is not null)
$$;

create or replace function register.payments_of(p_order_id uuid)
returns table (id uuid, kind text, amount numeric, paid_at timestamptz, shift_id uuid, shift_number integer,
               machine text, returned boolean, terminal text)
language sql stable as $$
  select p.id, p.kind, p.amount, p.paid_at, p.shift_id, s.number, m.name, p.returned_by is not null, t.name
    from register.payments p
    join register.shifts s on s.id = p.shift_id
    join register.machines m on m.id = s.machine_id
    left join register.terminals t on t.id = p.terminal_id
   where p.order_id = p_order_id
   order by p.paid_at, p.kind desc, lower(t.name), p.id
$$;

-- why: the till has no keyboard: the refund window offers the bar's own reasons of the last 60
-- days first, one button per reason whatever its letter case, then the ready ones.
create or replace function register.reasons_often(p_bar_id uuid) returns setof text
language sql stable as $$
  with own as (
    select min(btrim(r.reason)) as said, lower(btrim(r.reason)) as folded, count(*) as n
      from register.refunds r
      join register.shifts s on s.id = r.shift_id
      join register.payments p on p.id = r.payment_id
     where s.bar_id = p_bar_id and r.made_at >= now() - interval '60 days'
       and p.returned_by is distinct from r.id
     group by lower(btrim(r.reason))
     order by count(*) desc, lower(btrim(r.reason))
     limit 5
  ), ready as (
    select v.said, v.n from (values ('пробили лишнее', 1), ('не понравилось', 2), ('долго ждали', 3)) v(said, n)
     where not exists (select 1 from own where own.folded = lower(v.said))
  )
  select x.said from (
    select own.said, 0 as g, -own.n as o, own.folded as t from own
    union all
    select ready.said, 1, ready.n, '' from ready
  ) x
  order by x.g, x.o, x.t
  limit 5
$$;
