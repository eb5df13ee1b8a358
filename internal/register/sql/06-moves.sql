-- why: the drawer's journal: the float at opening, cash put in and taken out with a reason or
-- an article, each written once per press and posted to the book in the same transaction, so
-- the book never parts from the drawer. Papers word a move by the article it is charged to now.

-- why: an article is named by the book's title, not by the till's tile.
create or replace function register.article_title(p_account text) returns text
language sql stable as $$
  select case when p_account = 'suppliers' then 'Поставщику'
              else coalesce((select a.title from ledger.all_articles() a where a.account = p_account), '') end
$$;

create or replace function register.move_said(p_kind text, p_account text, p_reason text) returns text
language sql stable as $$
  select case
    when p_account = 'safe' then case when p_kind = 'in' then 'из сейфа' else 'в сейф' end
                                   || coalesce(', ' || nullif(p_reason, ''), '')
    when p_account = 'suppliers' then 'Курьеру поставщика' || coalesce(', ' || nullif(p_reason, ''), '')
    when a.title is not null then a.title || coalesce(', ' || nullif(p_reason, ''), '')
    else coalesce(nullif(p_reason, ''), '')
  end
  from (select (select t.title from ledger.all_articles() t where t.account = p_account) as title) a
$$;

-- why: a corrected cash out is charged to its latest correction.
create or replace function register.move_account(p_move_id uuid) returns text
language sql stable as $$
  select coalesce((select f.account from register.cash_move_fixes f where f.move_id = p_move_id
                    order by f.fixed_at desc, f.id desc limit 1),
                  (select c.account from register.cash_moves c where c.id = p_move_id))
$$;

-- why: a cash in only adds money and takes the shift shared; a cash out takes it for update, so
-- two cash outs at once never take the same money twice and never more than the drawer holds by
-- the records. The refusal does not say how much there is: the drawer is counted blind.
create or replace function register.move_cash(p_bar_id uuid, p_move_id uuid, p_kind text, p_amount numeric,
                                              p_reason text, p_by uuid default null, p_machine_id uuid default null,
                                              p_allowed_by uuid default null, p_account text default null,
                                              p_supplier_id uuid default null)
returns table (kind text, amount numeric, reason text, made_at timestamptz, repeated boolean)
language plpgsql as $$
declare
  v_machine uuid := register.machine_for(p_bar_id, p_machine_id);
  v_reason text := nullif(register.spaced(p_reason), '');
  v_account text := nullif(p_account, '');
  v_supplier uuid;
  v_amount numeric(14,2);
  v_shift uuid;
  v_at timestamptz;
  m register.cash_moves;
begin
  if p_kind is null or p_kind not in ('in', 'out') then
    raise exception using errcode = '22023', message = format('cash move kind %s is neither in nor out', p_kind);
  end if;
  if p_amount is null or p_amount = 'NaN' or round(p_amount, 2) <= 0 or p_amount >= 1e9 then
    raise exception using errcode = 'ZB001', message = 'Впишите сумму, например 1 500 или 1 500,50.',
                          column = 'amount';
  end if;
  v_amount := round(p_amount, 2);
  if p_kind = 'out' then
    if v_account is null or not ledger.spent_on(v_account) then
      raise exception using errcode = 'ZB001', message = 'Выберите, на что изымаете.', column = 'account';
    end if;
    if v_account = 'suppliers' then
      v_supplier := p_supplier_id;
      if v_supplier is null then
        raise exception using errcode = 'ZB001', message = 'Выберите поставщика, чьему курьеру отдаёте.',
                              column = 'supplier';
      end if;
    end if;
  elsif v_account is distinct from 'safe' then
    v_account := null;
  end if;
  if v_reason is null and v_account is null then
    raise exception using errcode = 'ZB001', message = 'Напишите причину, например «размен».', column = 'reason';
  end if;
  if length(v_reason) > 100 then
    raise exception using errcode = 'ZB001', message = 'Причина длиннее 100 знаков: сократите её.', column = 'reason';
  end if;
  if v_machine is null then
    raise exception using errcode = 'ZB001', message = 'Этот компьютер не привязан к кассе.';
  end if;
  if p_kind = 'in' then
    select s.id into v_shift from register.shifts s where s.machine_id = v_machine and s.closed_at is null for share;
  else
    select s.id into v_shift from register.shifts s where s.machine_id = v_machine and s.closed_at is null for update;
  end if;
  loop
    select * into m from register.cash_moves c where c.id = p_move_id;
    if found then
      -- a double touch or a reloaded page writes nothing twice, also after the close
      if m.kind = p_kind and m.amount = v_amount and m.reason is not distinct from v_reason
         and m.account is not distinct from v_account and m.supplier_id is not distinct from v_supplier then
        return query select m.kind, m.amount, register.move_said(m.kind, register.move_account(m.id), m.reason),
                            m.made_at, true;
        return;
      end if;
      raise exception using errcode = 'ZB001',
        message = 'С этой страницы уже записано другое внесение или изъятие: откройте «Смену» заново.';
    end if;
    if v_shift is null then
      raise exception using errcode = 'ZB001', message = 'Кассовая смена закрыта: вносят и изымают в открытой.';
    end if;
    if p_kind = 'out' and v_amount > register.cash_in_shift(v_shift) then
      raise exception using errcode = 'ZB001', message = 'В ящике по записям смены меньше: столько не изъять.',
                            column = 'amount';
    end if;
    v_at := clock_timestamp();
    insert into register.cash_moves (id, shift_id, kind, amount, reason, made_by, made_at, allowed_by, account, supplier_id)
    values (p_move_id, v_shift, p_kind, v_amount, v_reason, p_by, v_at, p_allowed_by, v_account, v_supplier)
    on conflict do nothing;
    if found then
      perform ledger.record_cash_move(p_move_id, p_kind, v_amount, register.move_said(p_kind, v_account, v_reason),
                                      v_at, v_account, v_supplier);
      return query select p_kind, v_amount::numeric, register.move_said(p_kind, v_account, v_reason), v_at, false;
      return;
    end if;
    -- the same key was written meanwhile by an equal press that this one waited for
  end loop;
end
$$;

create or replace function register.moves_in_shift(p_shift_id uuid)
returns table (id uuid, kind text, amount numeric, reason text, made_by uuid, made_at timestamptz, allowed_by uuid,
               account text)
language sql stable as $$
  select c.id, c.kind, c.amount, register.move_said(c.kind, register.move_account(c.id), c.reason), c.made_by,
         c.made_at, c.allowed_by, register.move_account(c.id)
    from register.cash_moves c
   where c.shift_id = p_shift_id
   order by c.made_at, c.id
$$;

create or replace function register.drawn_between(p_shift_id uuid) returns numeric(14,2)
language sql stable as $$
  select coalesce(sum(case when c.kind = 'in' then c.amount else -c.amount end), 0)::numeric(14,2)
    from register.change_moves c
   where c.after_shift_id = p_shift_id
$$;

-- why: the previous shift by number, not the latest closed one, so the mark does not move when
-- later shifts close.
create or replace function register.left_before(p_shift_id uuid) returns numeric
language sql stable as $$
  select s.left_cash + register.drawn_between(s.id)
    from register.shifts s
   where s.id = register.shift_before(p_shift_id)
$$;

-- why: a float unlike what the till was left with is a note on the papers, never a hold.
create or replace function register.opening_gap(p_shift_id uuid) returns numeric(14,2)
language sql stable as $$
  select (coalesce((select c.amount from register.cash_moves c where c.shift_id = p_shift_id and c.kind = 'float'), 0)
          - register.left_before(p_shift_id))::numeric(14,2)
$$;

-- why: the order of every till list (the office, the device page, the till door): the main
-- computer's till first, then by name without regard to case; each till with its last shift,
-- and what its closed drawer holds: what that shift left with the office's moves since.
create or replace function register.machines_of(p_bar uuid)
returns table (id uuid, name text, serial text, open boolean, number integer, opened_at timestamptz,
               closed_at timestamptz, shift_id uuid, left_cash numeric, main boolean, tied_at timestamptz)
language sql stable as $$
  select m.id, m.name, m.serial, coalesce(s.closed_at is null and s.id is not null, false), s.number, s.opened_at,
         s.closed_at, s.id, s.left_cash + register.drawn_between(s.id), coalesce(c.main, false), c.tied_at
    from register.machines m
    left join register.computers c on c.machine_id = m.id
    left join lateral (select x.* from register.shifts x where x.machine_id = m.id
                        order by x.opened_at desc, x.number desc limit 1) s on true
   where m.bar_id = p_bar and m.removed_at is null
   order by coalesce(c.main, false) desc, lower(m.name), m.id
$$;

-- why: the cash in each drawer now, for the money pages: a running shift by its records, a
-- closed one by what it left and what the office moved since; what the close took out is gone.
create or replace function register.drawers(p_bar uuid)
returns table (machine_id uuid, name text, open boolean, cash numeric)
language sql stable as $$
  select m.id, m.name, m.open,
         (case when m.open then register.cash_in_shift(m.shift_id) else coalesce(m.left_cash, 0) end)::numeric(14,2)
    from register.machines_of(p_bar) m
$$;
