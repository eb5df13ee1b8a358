-- why: a line is off at a moment when a take-off has come and no return has come after it; since
-- is the first take-off after the line's last return. The lists ask this once for all lines.
create or replace function pricing.offs_at(p_moment timestamptz default now())
returns table (line_id uuid, since timestamptz)
language sql stable as $$
  select o.line_id, min(o.starts_at)
    from pricing.sale_switches o
   where not o.selling and o.starts_at <= p_moment
     and not exists (select 1 from pricing.sale_switches r
                      where r.line_id = o.line_id and r.selling and r.starts_at > o.starts_at and r.starts_at <= p_moment)
   group by o.line_id
$$;

create or replace function pricing.off_since(p_line uuid, p_moment timestamptz default now()) returns timestamptz
language sql stable as $$
  select min(o.starts_at)
    from pricing.sale_switches o
   where o.line_id = p_line and not o.selling and o.starts_at <= p_moment
     and not exists (select 1 from pricing.sale_switches r
                      where r.line_id = p_line and r.selling and r.starts_at > o.starts_at and r.starts_at <= p_moment)
$$;

create or replace function pricing.stopped(p_line uuid, p_moment timestamptz default now()) returns boolean
language sql stable as $$
  select pricing.off_since(p_line, p_moment) is not null
$$;

-- why: a decision that repeats the line's state leaves no record; the same moment decided again
-- replaces the earlier decision. A return drops the returns waiting after it (with no take-off
-- between), so no waiting "снова продаётся" stands under the field of a line that sells.
create or replace function pricing.switch_sale(p_line uuid, p_selling boolean, p_moment timestamptz,
                                               p_author text default null)
returns void
language plpgsql as $$
declare
  v_off boolean;
begin
  if p_moment is null then
    raise exception using errcode = 'ZB001',
      message = 'У снятия с продажи и возврата есть момент, с которого они действуют.';
  end if;
  if p_selling then
    delete from pricing.sale_switches r
     where r.line_id = p_line and r.selling and r.starts_at > p_moment and r.starts_at > now()
       and not exists (select 1 from pricing.sale_switches o
                        where o.line_id = p_line and not o.selling and o.starts_at > p_moment and o.starts_at < r.starts_at);
  end if;
  v_off := pricing.stopped(p_line, p_moment);
  if v_off = not p_selling
     and not exists (select 1 from pricing.sale_switches where line_id = p_line and starts_at = p_moment) then
    return;
  end if;
  insert into pricing.sale_switches (id, line_id, selling, starts_at, set_by)
  values (gen_random_uuid(), p_line, p_selling, p_moment, nullif(btrim(p_author), ''))
  on conflict (line_id, starts_at) do update
    set selling = excluded.selling, at = now(), set_by = excluded.set_by;
end
$$;

-- why: a line without a price at that moment is not sold anyway.
create or replace function pricing.take_off(p_line uuid, p_moment timestamptz, p_author text default null)
returns void
language plpgsql as $$
begin
  if p_moment is not null and pricing.price_at(p_line, p_moment) is null then
    return;
  end if;
  perform pricing.switch_sale(p_line, false, p_moment, p_author);
end
$$;

create or replace function pricing.put_back(p_line uuid, p_moment timestamptz, p_author text default null)
returns void
language sql as $$
  select pricing.switch_sale(p_line, true, p_moment, p_author)
$$;

-- why: a line taken off now by the menu's button would otherwise show a return waiting ahead
-- that no longer returns it.
create or replace function pricing.cancel_returns(p_line uuid) returns void
language sql as $$
  delete from pricing.sale_switches where line_id = p_line and selling and starts_at > now()
$$;

-- why: a line taken off shows the price before the take-off, not one set while it was not sold.
create or replace function pricing.last_price(p_line uuid, p_moment timestamptz default now()) returns numeric
language sql stable as $$
  select p.price
    from pricing.prices p
    cross join (select pricing.off_since(p_line, p_moment) as since) o
   where p.line_id = p_line and p.starts_at <= p_moment and (o.since is null or p.starts_at < o.since)
   order by p.starts_at desc
   limit 1
$$;

create or replace function pricing.switches_ahead(p_lines uuid[])
returns table (id uuid, line_id uuid, selling boolean, starts_at timestamptz, set_by text, set_at timestamptz)
language sql stable as $$
  select s.id, s.line_id, s.selling, s.starts_at, s.set_by, s.at
    from pricing.sale_switches s
   where s.line_id = any (p_lines) and s.starts_at > now()
   order by s.line_id, s.starts_at
$$;

-- why: only a switch still ahead with the decision the button showed is cancelled, in one
-- statement; another window may have decided the opposite for the same moment.
create or replace function pricing.cancel_switch(p_switch uuid, p_shown boolean, p_author text default null)
returns void
language plpgsql as $$
declare
  v_selling boolean;
  v_starts timestamptz;
begin
  with gone as (
    delete from pricing.sale_switches where id = p_switch and starts_at > now() and selling = p_shown returning *
  )
  insert into pricing.cancelled_switches (id, line_id, selling, starts_at, set_by, set_at, by)
  select g.id, g.line_id, g.selling, g.starts_at, coalesce(g.set_by, ''), g.at, left(btrim(coalesce(p_author, '')), 200)
    from gone g;
  if found then
    return;
  end if;
  select selling, starts_at into v_selling, v_starts from pricing.sale_switches where id = p_switch;
  if not found then
    if p_shown then
      raise exception using errcode = 'ZB001', message = 'Этого возврата в продажу больше нет: его уже отменили.';
    end if;
    raise exception using errcode = 'ZB001', message = 'Этого снятия с продажи больше нет: его уже отменили.';
  end if;
  if v_selling is distinct from p_shown then
    raise exception using errcode = 'ZB001', message = 'На это время решение уже поменяли — проверьте, что стоит теперь.';
  end if;
  if v_selling then
    raise exception using errcode = 'ZB001',
      message = 'Возврат в продажу уже наступил, отменить его нельзя — уберите с продажи.';
  end if;
  raise exception using errcode = 'ZB001', message = 'Снятие с продажи уже действует, отменить его нельзя — поставьте цену.';
end
$$;
