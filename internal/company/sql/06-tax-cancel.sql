-- why: a mistake in a row whose day has not yet come is undone by cancelling it while it is
-- still the last row: the next row was written against the one before it, and the date rule
-- would break in the middle. The cancelled row moves to the journal for good.

create or replace function company.cancel_tax(p_id uuid, p_by text) returns table (day date, said text)
language plpgsql as $$
declare
  v_by text := company.trimmed(p_by);
  v_last company.taxes;
begin
  if v_by = '' then
    raise exception using errcode = 'ZB001', message = 'Кто отменяет — не известно: войдите в офис заново.';
  end if;
  -- the same lock as adding: a cancel cannot overtake a write
  lock table company.taxes in share row exclusive mode;
  v_last := company.last_tax();
  if v_last.id is distinct from p_id then
    if exists (select 1 from company.taxes t where t.id = p_id) then
      raise exception using errcode = 'ZB001', message = 'После этой строки записана ещё одна: отменяют начиная с последней.';
    end if;
    raise exception using errcode = 'ZB001', message = 'Этой строки уже нет: её отменили.';
  end if;
  if v_last.since <= company.tax_today() then
    raise exception using errcode = 'ZB001', message = 'Эта строка уже действует, отменить её нельзя: запишите новую с числа позже.';
  end if;
  insert into company.taxes_cancelled (id, since, regime, vat, ins_rate, ins_bound, ins_over, injury_rate, injury_year,
                                       ausn_account_id, written_by, written_at, ins_year_bound, ins_year_over, cancelled_by)
  values (v_last.id, v_last.since, v_last.regime, v_last.vat, v_last.ins_rate, v_last.ins_bound, v_last.ins_over,
          v_last.injury_rate, v_last.injury_year, v_last.ausn_account_id, v_last.written_by, v_last.written_at,
          v_last.ins_year_bound, v_last.ins_year_over, v_by);
  delete from company.taxes t where t.id = v_last.id;
  return query select v_last.since, company.regime_name(v_last.regime) || ', ' || company.vat_name(v_last.vat);
end
$$;

create or replace function company.cancelled_taxes()
returns table (id uuid, since date, regime text, regime_name text, vat text, vat_name text,
               ins_rate text, ins_bound text, ins_over text, ins_year_bound text, ins_year_over text,
               injury_rate text, injury_year text, account text, account_removed boolean,
               written_by text, written_on date, state text, cancelled_by text, cancelled_on date)
language sql stable as $$
  select t.id, t.since, t.regime, company.regime_name(t.regime), t.vat, company.vat_name(t.vat),
         x.ins_rate, x.ins_bound, x.ins_over, x.ins_year_bound, x.ins_year_over, x.injury_rate, x.injury_year,
         x.account, x.account_removed, t.written_by, (t.written_at at time zone 'Europe/Moscow')::date, 'cancelled',
         t.cancelled_by, (t.cancelled_at at time zone 'Europe/Moscow')::date
    from company.taxes_cancelled t
    cross join lateral company.tax_texts(t.ins_rate, t.ins_bound, t.ins_over, t.ins_year_bound, t.ins_year_over,
                                         t.injury_rate, t.injury_year, t.ausn_account_id) as x
   order by t.cancelled_at desc, t.id
$$;
