-- why: an item's own VAT rate is dated; past rows are never rewritten, a new row starts after the
-- last one, and a row whose day has not come can be cancelled into a journal. Whether the item's
-- rate overrides the bar's own on a day of sale is the menu's rule, not the stock's.
-- why: a row is signed by the person who writes or cancels it; both writers lock the item row
-- for update, so a write and a cancellation of one item run one after the other.
create or replace function stock.vat_item(p_item_id uuid, p_by text, p_nobody text) returns void
language plpgsql as $$
begin
  if coalesce(btrim(p_by), '') = '' then
    raise exception using errcode = 'ZB001', message = p_nobody;
  end if;
  if stock.take_items(array[p_item_id], 'update') = 0 then
    raise exception using errcode = 'ZB001', message = 'Позиция склада не найдена.';
  end if;
end
$$;

create or replace function stock.set_vat_rate(p_item_id uuid, p_since date, p_rate text, p_by text) returns void
language plpgsql as $$
declare
  v_last record;
begin
  perform stock.vat_item(p_item_id, p_by, 'Кто записывает — не известно: войдите в офис заново.');
  select r.since, r.rate into v_last from stock.vat_rates r where r.item_id = p_item_id order by r.since desc limit 1;
  perform platform.refuse_rate(p_since, p_rate, v_last.since, v_last.rate);
  insert into stock.vat_rates (item_id, since, rate, written_by) values (p_item_id, p_since, p_rate, btrim(p_by));
end
$$;

create or replace function stock.vat_rate_on(p_item_id uuid, p_day date) returns text
language sql stable as $$
  select r.rate from stock.vat_rates r
   where r.item_id = p_item_id and r.since <= p_day
   order by r.since desc
   limit 1
$$;

create or replace function stock.vat_rates()
returns table (item_id uuid, since date, rate text, written_by text, written_at timestamptz)
language sql stable as $$
  select r.item_id, r.since, r.rate, r.written_by, r.written_at from stock.vat_rates r order by r.item_id, r.since
$$;

-- why: only the last row goes, and only while its day has not come by the Moscow calendar; the
-- press carries the day and rate its window showed, so a stale window is refused in words and
-- cancelling "22" never takes away a "10" written for the same day in another window.
create or replace function stock.cancel_vat_rate(p_item_id uuid, p_since date, p_rate text, p_by text) returns void
language plpgsql as $$
declare
  v_last stock.vat_rates%rowtype;
begin
  perform stock.vat_item(p_item_id, p_by, 'Кто отменяет — не известно: войдите в офис заново.');
  select * into v_last from stock.vat_rates r where r.item_id = p_item_id order by r.since desc limit 1;
  perform platform.refuse_rate_cancel(found, v_last.since, v_last.rate, p_since, p_rate,
    exists (select 1 from stock.vat_rates r where r.item_id = p_item_id and r.since = p_since and r.rate = p_rate));
  insert into stock.vat_rates_cancelled (item_id, since, rate, written_by, written_at, cancelled_by)
  values (v_last.item_id, v_last.since, v_last.rate, v_last.written_by, v_last.written_at, btrim(p_by));
  delete from stock.vat_rates r where r.item_id = p_item_id and r.since = v_last.since;
end
$$;

create or replace function stock.cancelled_vat_rates(p_item_id uuid)
returns table (since date, rate text, written_by text, written_at timestamptz, cancelled_by text, cancelled_at timestamptz)
language sql stable as $$
  select c.since, c.rate, c.written_by, c.written_at, c.cancelled_by, c.cancelled_at
    from stock.vat_rates_cancelled c
   where c.item_id = p_item_id
   order by c.cancelled_at desc, c.since desc
$$;
