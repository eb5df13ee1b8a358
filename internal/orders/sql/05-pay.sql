-- why: a bill is paid by one press: its payments into the till shift open on the pressing till,
-- its stock off the shelf at average cost, its sale into the book and its closing commit
-- together or not at all. Locks follow the bar's one order: the bill row, the till shift (in
-- the register, shared), the stock items by ascending key (in the stock's one till entry), the
-- book last.

-- why: what a whole line takes off the shelf is its frozen write-off for one piece times the
-- line's quantity; the payment adds these up per item over the bill.
create or replace function orders.line_components(p_item_id uuid)
returns table (stock_item_id uuid, quantity numeric)
language plpgsql stable as $$
begin
  return query
  select stock.live(c.item), sum(c.quantity)
    from (select l.stock_item_id as item, l.quantity * i.quantity as quantity
            from orders.order_item_lines l join orders.order_items i on i.id = l.order_item_id
           where l.order_item_id = p_item_id and i.line_key is not null
          union all
          -- a line typed before snapshots asks the card as it is now
          select x.stock_item_id, x.quantity * i.quantity
            from orders.order_items i, extras.line_stock(i.product_id, '{}'::uuid[]) x
           where i.id = p_item_id and i.line_key is null) c
   group by stock.live(c.item);
end
$$;

-- why: bonuses typed for one guest must never be spent from another who took the bill meanwhile.
create or replace function orders.refuse_other_guest(p_order_id uuid, p_kinds text[], p_guests uuid[]) returns void
language plpgsql stable as $$
begin
  if exists (select 1 from unnest(p_kinds, p_guests) as u(k, g)
              where u.k = 'bonus'
                and u.g is distinct from (select o.guest_id from orders.orders o where o.id = p_order_id)) then
    raise exception using errcode = 'ZB001',
      message = 'Гостя в счёте сменили, пока было открыто окно оплаты: бонусы набирали для другого. Откройте оплату заново.';
  end if;
end
$$;

-- why: one way named alone, several listed with their sums, in the register's order of ways.
create or replace function orders.paid_words(p_order_id uuid) returns text
language plpgsql stable as $$
declare
  v_n integer;
  v_words text;
begin
  select count(*),
         case when count(*) = 1 then
           min(case p.kind when 'cash' then 'наличными' when 'house' then 'за счёт заведения'
                           when 'card' then 'картой' || coalesce(' (' || p.terminal || ')', '')
                           when 'certificate' then 'сертификатом' else p.kind end)
         else string_agg(register.rubles(p.amount) ||
                         case p.kind when 'cash' then ' ₽ наличными'
                                     when 'card' then ' ₽ картой' || coalesce(' (' || p.terminal || ')', '')
                                     when 'certificate' then ' ₽ сертификатом'
                                     else ' ₽ ' || p.kind end, ' и ' order by p.n) end
    into v_n, v_words
    from (select x.*, row_number() over () as n from register.payment_of(p_order_id) x) p;
  return coalesce(v_words, '');
end
$$;

-- why: what a press answers, recorded or new: each live payment with its till words; a bill
-- on the house answers what it would have cost by the menu.
create or replace function orders.paid_rows(p_order_id uuid, p_repeated boolean)
returns table (kind text, terminal text, amount numeric, repeated boolean)
language sql stable as $$
  select p.kind, p.terminal,
         case when p.kind = 'house' then coalesce((select t.menu from orders.treats t where t.payment_id = p.id), 0)
              else p.amount end,
         p_repeated
    from register.payment_of(p_order_id) p
$$;

-- why: "Счёт уже оплачен …" names how, where and when, so the bartender can find the other press.
create or replace function orders.paid_already(p_order_id uuid) returns text
language plpgsql stable as $$
declare
  v_words text := orders.paid_words(p_order_id);
  v_till text;
  v_at timestamptz;
begin
  select min(p.machine), min(p.paid_at) into v_till, v_at from register.payment_of(p_order_id) p;
  return 'Счёт уже ' || case when v_words = 'за счёт заведения' then 'закрыт ' else 'оплачен ' end || v_words
      || coalesce(' на «' || v_till || '»', '')
      || coalesce(' в ' || to_char(v_at at time zone 'Europe/Moscow',
                                   case when (v_at at time zone 'Europe/Moscow')::date = (now() at time zone 'Europe/Moscow')::date
                                        then 'HH24:MI' else 'DD.MM HH24:MI' end), '')
      || '.';
end
$$;

create or replace function orders.pay(p_order_id uuid, p_press uuid, p_machine_id uuid, p_kinds text[],
                                      p_amounts numeric[], p_terminals uuid[], p_comment text default null,
                                      p_by uuid default null)
returns table (kind text, terminal text, amount numeric, repeated boolean)
language plpgsql as $$
declare
  v_order orders.orders%rowtype;
  v_said text;
  v_comment text := register.spaced(p_comment);
  v_n integer := coalesce(cardinality(p_kinds), 0);
  v_house boolean;
  v_total numeric;
  v_again boolean;
  v_machine uuid;
  v_g record;
  v_payment uuid;
  v_written integer := 0;
  v_items uuid[];
  v_quantities numeric[];
  v_cost numeric := 0;
  v_card numeric;
  v_certificate numeric;
begin
  -- why: the bill's row is the lock every money press and every line change takes first
  select * into v_order from orders.orders o where o.id = p_order_id for update;
  if not found then
    raise exception using errcode = 'P0002', message = format('order %s not found', p_order_id);
  end if;
  v_said := 'Заказ № ' || v_order.number || coalesce(' · ' || halls.name_of_table(v_order.table_id), '');
  if v_n = 0 or coalesce(cardinality(p_amounts), 0) <> v_n or coalesce(cardinality(p_terminals), 0) <> v_n then
    raise exception using errcode = '22023', message = 'payment parts differ in number or are none';
  end if;

  -- why: a press repeated after a lost answer answers what it wrote; any other press on a paid
  -- bill is told who paid it, so money is never taken twice
  if v_order.status = 'closed' then
    v_machine := register.machine_for(v_order.bar_id, p_machine_id);
    if p_press is not null
       and exists (select 1 from register.payment_of(p_order_id))
       and not exists (select 1 from register.payment_of(p_order_id) p
                        where p.press is distinct from p_press or p.machine_id is distinct from v_machine)
       and (select array_agg(distinct p.kind order by p.kind) from register.payment_of(p_order_id) p)
           = coalesce((select array_agg(distinct k order by k) from unnest(p_kinds) k where k <> 'bonus'), array['cash'])
    then
      return query select * from orders.paid_rows(p_order_id, true);
      return;
    end if;
    raise exception using errcode = 'ZB001', message = orders.paid_already(p_order_id);
  end if;

  if not exists (select 1 from orders.order_items i where i.order_id = p_order_id) then
    raise exception using errcode = 'ZB001', message = 'В заказе нет ни одной позиции: платить не за что.';
  end if;
  -- why: bonuses and certificates pay only once their areas are in the program; until then such a
  -- part is as unknown as any other way
  if exists (select 1 from unnest(p_kinds, p_amounts, p_terminals) as u(k, a, t)
              where u.k is null or u.k not in ('cash', 'card', 'house', 'test')
                 or u.a is null or u.a = 'NaN' or u.a < 0 or u.a <> round(u.a, 2)
                 or (u.t is not null and u.k <> 'card')) then
    raise exception using errcode = '22023', message = 'payment parts are not ways and sums of money';
  end if;

  v_house := 'house' = any (p_kinds);
  if v_house then
    if v_n > 1 then
      raise exception using errcode = 'ZB001', message = 'За счёт заведения закрывают весь счёт: уберите другие части.';
    end if;
    if v_comment = '' then
      raise exception using errcode = 'ZB001', column = 'comment',
        message = 'Напишите, за что угощаете, — управляющему иначе не понять.';
    end if;
    if length(v_comment) > 100 then
      raise exception using errcode = 'ZB001', column = 'comment', message = 'Комментарий длиннее 100 знаков: сократите его.';
    end if;
  end if;

  v_total := orders.order_total(p_order_id);
  -- why: the bill may have changed at another till while the window was open
  if not v_house and (select sum(a) from unnest(p_amounts) a) <> v_total then
    raise exception using errcode = 'ZB001', message = 'Сумма счёта изменилась: откройте оплату заново.';
  end if;
  perform orders.refuse_other_guest(p_order_id, p_kinds, p_terminals);

  v_again := register.paid_back(p_order_id);

  -- why: parts of one way and terminal are one payment; a zero part is kept only when it is
  -- the whole press (a bill of 0) or the treat
  for v_g in
    select u.k, u.t, sum(u.a) as a
      from unnest(p_kinds, p_amounts, p_terminals) with ordinality as u(k, a, t, n)
     group by u.k, u.t
    having sum(u.a) > 0 or v_n = 1 or u.k = 'house'
     order by min(u.n)
  loop
    v_payment := register.take_payment(v_order.bar_id, p_order_id, v_g.k,
                                       case when v_g.k = 'house' then 0 else v_g.a end,
                                       p_machine_id, p_press, v_g.t, 0);
    v_written := v_written + 1;
    if v_g.k = 'house' then
      insert into orders.treats (payment_id, order_id, comment, menu, cost, made_by)
      values (v_payment, p_order_id, v_comment, v_total,
              case when v_again then ledger.sale_cost(p_order_id) else 0 end, p_by);
      if v_again then
        perform ledger.record_on_house(v_payment, p_order_id, ledger.sale_cost(p_order_id), true, v_said);
      end if;
    elsif v_again then
      perform ledger.record_repayment(v_payment, v_g.a, v_g.k, 0);
    end if;
  end loop;
  if v_written = 0 then
    raise exception using errcode = '22023', message = 'payment parts sum to nothing';
  end if;

  -- why: the stock left the shelf with the first payment; a bill paid again sells nothing twice
  if not v_again then
    select array_agg(c.stock_item_id), array_agg(c.quantity) into v_items, v_quantities
      from orders.order_items i, orders.line_components(i.id) c
     where i.order_id = p_order_id
       and i.id not in (select x.order_item_id from tickets.cancelled_lines(p_order_id) x);
    if v_items is not null then
      select coalesce(sum(s.cost), 0) into v_cost from stock.issue_for_bill(p_order_id, v_items, v_quantities) s;
    end if;
    if v_house then
      perform ledger.record_sale(p_order_id, 0, v_cost, 'house', 0, v_said);
      update orders.treats t set cost = round(v_cost, 2) where t.order_id = p_order_id and t.payment_id = v_payment;
    else
      select coalesce(sum(a) filter (where k = 'card'), 0), coalesce(sum(a) filter (where k = 'certificate'), 0)
        into v_card, v_certificate
        from unnest(p_kinds, p_amounts) as u(k, a);
      perform ledger.record_sale(p_order_id, v_total, v_cost, 'cash', v_card, null, v_certificate, 0);
    end if;
  end if;

  -- why: what stands at the pass goes out with the paid bill
  perform tickets.serve_ready(p_order_id);
  update orders.orders o set status = 'closed', closed_at = now() where o.id = p_order_id;
  return query select * from orders.paid_rows(p_order_id, false);
end
$$;

-- why: the whole bill in one way, for callers that do not collect parts.
create or replace function orders.close_order(p_order_id uuid, p_kind text, p_machine_id uuid default null,
                                              p_press uuid default null) returns numeric
language plpgsql as $$
begin
  return (select coalesce(sum(p.amount), 0)::numeric(12,2)
            from orders.pay(p_order_id, p_press, p_machine_id, array[p_kind], array[orders.order_total(p_order_id)],
                            array[null::uuid]) p);
end
$$;

-- why: the window writes nothing; it asks what is left, the change and the ready banknotes.
create or replace function orders.payment_left(p_order_id uuid, p_amounts numeric[], p_typed numeric default null)
returns table (total numeric, remains numeric, change numeric, short numeric, nothing boolean, notes numeric[])
language plpgsql stable as $$
declare
  v_left numeric;
begin
  total := orders.order_total(p_order_id);
  v_left := total - coalesce((select sum(a) from unnest(p_amounts) a), 0);
  remains := v_left;
  change := greatest(coalesce(p_typed, 0) - v_left, 0);
  short := case when coalesce(p_typed, 0) > 0 then greatest(v_left - p_typed, 0) else 0 end;
  nothing := p_typed is not null and p_typed = 0;
  notes := array(select distinct n from unnest(array[
             ceil(v_left / 500) * 500, ceil(v_left / 1000) * 1000, ceil(v_left / 1000) * 1000 + 1000, 5000,
             ceil(v_left / 5000) * 5000, 10000, ceil(v_left / 5000) * 5000 + 5000, ceil(v_left / 10000) * 10000 + 10000]) n
                  where n > v_left order by n limit 3);
  return next;
end
$$;

-- why: a part is added on the screen only: the window carries its parts in the address, and
-- nothing is written until the last one.
create or replace function orders.pay_part(p_order_id uuid, p_kinds text[], p_amounts numeric[], p_terminals uuid[],
                                           p_kind text, p_terminal uuid, p_typed numeric)
returns table (kinds text[], amounts numeric[], terminals uuid[], remains numeric, change numeric)
language plpgsql stable as $$
declare
  v_left numeric;
  v_part numeric;
begin
  if coalesce(cardinality(p_kinds), 0) <> coalesce(cardinality(p_amounts), 0)
     or coalesce(cardinality(p_kinds), 0) <> coalesce(cardinality(p_terminals), 0) then
    raise exception using errcode = '22023', message = 'payment parts differ in number';
  end if;
  if p_kind is null or p_kind not in ('cash', 'card') or (p_terminal is not null and p_kind <> 'card')
     or exists (select 1 from unnest(p_kinds, p_terminals) as u(k, t)
                 where u.k is null or u.k not in ('cash', 'card') or (u.t is not null and u.k <> 'card')) then
    raise exception using errcode = '22023',
      message = format('payment part %s is neither cash nor card nor bonuses nor a certificate', p_kind);
  end if;
  if p_typed is not null and (p_typed = 'NaN' or p_typed < 0 or p_typed <> round(p_typed, 2)) then
    raise exception using errcode = 'ZB001', message = 'Наберите сумму в рублях, например 1 000.';
  end if;
  select l.remains into v_left from orders.payment_left(p_order_id, p_amounts) l;
  if v_left < 0 or (v_left = 0 and coalesce(cardinality(p_kinds), 0) > 0) then
    raise exception using errcode = 'ZB001', message = 'Сумма счёта изменилась: откройте оплату заново.';
  end if;
  perform orders.refuse_other_guest(p_order_id, p_kinds, p_terminals);
  v_part := coalesce(p_typed, v_left);
  if v_part = 0 and v_left > 0 then
    raise exception using errcode = 'ZB001',
      message = 'Наберите сумму больше нуля или нажмите способ без суммы — уйдёт весь остаток.';
  end if;
  change := 0;
  if v_part > v_left then
    if p_kind = 'card' then
      raise exception using errcode = 'ZB001',
        message = format('Картой больше остатка нельзя: осталось %s ₽.', register.rubles(v_left));
    end if;
    change := v_part - v_left;
    v_part := v_left;
  end if;
  select array_agg(g.k order by g.n), array_agg(g.a order by g.n), array_agg(g.t order by g.n)
    into kinds, amounts, terminals
    from (select u.k, u.t, sum(u.a) as a, min(u.n) as n
            from unnest(coalesce(p_kinds, '{}') || p_kind, coalesce(p_amounts, '{}') || v_part,
                        coalesce(p_terminals, '{}') || p_terminal) with ordinality as u(k, a, t, n)
           group by u.k, u.t) g;
  remains := v_left - v_part;
  return next;
end
$$;
