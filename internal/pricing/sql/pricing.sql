-- why: the price in force is one step back along (line, starts_at) from the moment; lists join
-- it to their lines laterally, one read per line.
create or replace function pricing.price_in_force(p_line uuid, p_moment timestamptz default now())
returns table (price numeric, starts_at timestamptz)
language sql stable as $$
  select p.price, p.starts_at
    from pricing.prices p
   where p.line_id = p_line and p.starts_at <= p_moment
   order by p.starts_at desc
   limit 1
$$;

create or replace function pricing.price_at(p_line uuid, p_moment timestamptz default now()) returns numeric
language sql stable as $$
  select f.price from pricing.price_in_force(p_line, p_moment) f
$$;

create or replace function pricing.priced(p_line uuid) returns boolean
language sql stable as $$
  select exists (select 1 from pricing.prices where line_id = p_line)
$$;

-- why: a price as a person typed it, read once by every writer of typed prices: not a number is
-- the cast's own state (22P02), below zero is refused in words, and above 1 000 000 is refused
-- at the typing as the table's check would refuse it at the put (23514), not only then.
create or replace function pricing.typed_price(p_text text) returns numeric
language plpgsql immutable as $$
declare
  v numeric;
begin
  begin
    v := btrim(coalesce(p_text, ''))::numeric;
  exception when invalid_text_representation then
    raise exception using errcode = '22P02', message = 'Цена набрана не числом.';
  end;
  if v < 0 or v = 'NaN' then
    raise exception using errcode = 'ZB001', message = 'Цена — это число не меньше нуля.';
  end if;
  if round(v, 2) > 1000000 then
    raise exception using errcode = '23514', message = 'price above 1000000', constraint = 'prices_price_check';
  end if;
  return v;
end
$$;

-- why: a repeat of the price in force leaves no entry (a person reads the journal, and an entry
-- that turns 180 into 180 hides what really moved); the same moment saved again rewrites its
-- one entry, keeping its key and refreshing who wrote it and when.
create or replace function pricing.set_price(p_line uuid, p_price numeric, p_moment timestamptz default now(),
                                             p_author text default null)
returns void
language plpgsql as $$
begin
  if p_price is null or p_price < 0 or p_price = 'NaN' then
    raise exception using errcode = 'ZB001', message = 'Цена — это число не меньше нуля.';
  end if;
  if p_moment is null then
    raise exception using errcode = 'ZB001', message = 'У цены есть момент, с которого она действует.';
  end if;
  if pricing.price_at(p_line, p_moment) is not distinct from round(p_price, 2)
     and not exists (select 1 from pricing.prices where line_id = p_line and starts_at = p_moment) then
    return;
  end if;
  insert into pricing.prices (id, line_id, price, starts_at, set_by)
  values (gen_random_uuid(), p_line, p_price, p_moment, nullif(btrim(p_author), ''))
  on conflict (line_id, starts_at) do update
    set price = excluded.price, at = now(), set_by = excluded.set_by;
end
$$;

-- why: one decision for a whole column: a refusal on the fifth line leaves none of the first four,
-- and it names its line in the detail so that the screen outlines that one field.
create or replace function pricing.set_prices(p_lines uuid[], p_typed text[], p_moment timestamptz default now(),
                                              p_author text default null)
returns void
language plpgsql as $$
declare
  v_state text;
  v_message text;
begin
  for i in 1 .. coalesce(cardinality(p_lines), 0) loop
    begin
      perform pricing.set_price(p_lines[i], pricing.typed_price(p_typed[i]), p_moment, p_author);
    exception when others then
      get stacked diagnostics v_state = returned_sqlstate, v_message = message_text;
      raise exception using errcode = v_state, message = v_message, detail = 'price_' || p_lines[i];
    end;
  end loop;
end
$$;

-- why: the past is read to decide tomorrow's price, so twelve entries a line, waiting ones
-- included; until and running are taken over the line's whole journal first.
create or replace function pricing.history(p_lines uuid[])
returns table (id uuid, line_id uuid, price numeric, starts_at timestamptz, until timestamptz, running boolean,
               set_by text, set_at timestamptz)
language sql stable as $$
  select h.id, h.line_id, h.price, h.starts_at, h.until, h.running, h.set_by, h.set_at
    from (select p.id, p.line_id, p.price, p.starts_at,
                 lead(p.starts_at) over w as until,
                 p.starts_at <= now() and coalesce(lead(p.starts_at) over w > now(), true) as running,
                 p.set_by, p.at as set_at,
                 row_number() over (partition by p.line_id order by p.starts_at desc) as n
            from pricing.prices p
           where p.line_id = any (p_lines)
          window w as (partition by p.line_id order by p.starts_at)) h
   where h.n <= 12
   order by h.line_id, h.starts_at desc
$$;

-- why: the version of what a card shows: entries and switches with their moments, waiting ones
-- included, never the times of writing, so the same price written again does not change it.
create or replace function pricing.stamp(p_lines uuid[]) returns text
language sql stable as $$
  select md5(
    coalesce((select string_agg(row(p.line_id, extract(epoch from p.starts_at), p.price)::text, ','
                                order by p.line_id, p.starts_at)
                from pricing.prices p where p.line_id = any (p_lines)), '')
    || '|' ||
    coalesce((select string_agg(row(s.line_id, extract(epoch from s.starts_at), s.selling)::text, ','
                                order by s.line_id, s.starts_at)
                from pricing.sale_switches s where s.line_id = any (p_lines)), ''))
$$;

-- why: a caller that cancels an entry checks its own rules on the line the journal names,
-- never on a line a form sends.
create or replace function pricing.line_of(p_entry uuid) returns uuid
language sql stable as $$
  select coalesce((select line_id from pricing.prices where id = p_entry),
                  (select line_id from pricing.sale_switches where id = p_entry))
$$;

-- why: only an entry still ahead and carrying exactly the amount on the button is cancelled, in
-- one statement, so of two cancels one succeeds; a button that cancels 580 ₽ must not remove the
-- 600 ₽ another window set for the same moment.
create or replace function pricing.cancel(p_entry uuid, p_shown numeric, p_author text default null) returns void
language plpgsql as $$
declare
  v_starts timestamptz;
begin
  with gone as (
    delete from pricing.prices where id = p_entry and starts_at > now() and price = p_shown returning *
  )
  insert into pricing.cancelled_prices (id, line_id, price, starts_at, set_by, set_at, by)
  select g.id, g.line_id, g.price, g.starts_at, coalesce(g.set_by, ''), g.at, left(btrim(coalesce(p_author, '')), 200)
    from gone g;
  if found then
    return;
  end if;
  select starts_at into v_starts from pricing.prices where id = p_entry;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Этой цены больше нет: её уже отменили.';
  end if;
  if v_starts <= now() then
    raise exception using errcode = 'ZB001', message = 'Эта цена уже действует, отменить её нельзя — поставьте нужную.';
  end if;
  raise exception using errcode = 'ZB001', message = 'Цену на это время уже поменяли — проверьте, какая стоит теперь.';
end
$$;
