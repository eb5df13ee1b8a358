-- why: the till's money facts are written in the payment's own transaction, so a payment and its
-- entry commit or fail together; each writer is idempotent by its source key and answers the
-- entry's key, the first one on a repeat, without writing a posting the second time.
-- why: every amount is rounded to kopecks before the postings are derived from it, so the
-- postings of an entry sum to exactly zero whatever precision the caller passes.

-- why: the sale of one bill: money by way of payment, certificates spent and sold, revenue
-- net of certificates sold, and the stock's cost to the cost of sales (or to the house's own
-- expense for a bill on the house, which brings no revenue).
create or replace function ledger.record_sale(
  p_order_id uuid, p_revenue numeric, p_cost numeric, p_payment_kind text, p_card numeric default null,
  p_said text default null, p_certificate numeric default 0, p_advance numeric default 0)
returns uuid
language plpgsql as $$
declare
  v_house boolean := p_payment_kind is not distinct from 'house';
  v_revenue numeric := round(p_revenue, 2);
  v_cost numeric := round(p_cost, 2);
  v_card numeric := round(coalesce(p_card, case when p_payment_kind = 'card' then p_revenue else 0 end), 2);
  v_certificate numeric := round(coalesce(p_certificate, 0), 2);
  v_advance numeric := round(coalesce(p_advance, 0), 2);
begin
  if v_house and v_revenue <> 0 then
    raise exception using errcode = '22023', message = format('a bill on the house brings no revenue, not %s', p_revenue);
  end if;
  -- why: the sale's entry is written even without amounts: the stock following corrects the
  -- bill's cost only once its sale is in the book
  return ledger.book('order', p_order_id, null,
    coalesce(p_said, case when v_house then 'За счёт заведения по заказу' else 'Продажа по заказу' end),
    array['cash', 'card_settlements', 'certificates', 'certificates', 'revenue',
          case when v_house then 'on_house' else 'cogs' end, 'inventory'],
    array[v_revenue - v_card - v_certificate, v_card, v_certificate, -v_advance, -(v_revenue - v_advance),
          v_cost, -v_cost],
    null, array[null, null, null, null, null, case when v_house then p_order_id end, null]::uuid[], true);
end
$$;

-- why: a bill's sold cost moves between the cost of sales and the house's expense when the
-- payment was returned and the bill closed on the house, or when a treat's payment came back.
create or replace function ledger.record_on_house(
  p_key uuid, p_order_id uuid, p_cost numeric, p_on boolean, p_said text default null)
returns uuid
language plpgsql as $$
declare
  v_kind text := case when p_on then 'treat' else 'untreat' end;
  v_sign numeric := case when p_on then 1 else -1 end;
  v_cost numeric := round(p_cost, 2);
begin
  -- why: a missing direction is no direction: booked as a return it would move the cost back
  if p_on is null then
    raise exception using errcode = '22023',
      message = format('treat %s of bill %s is neither on the house nor back', p_key, p_order_id);
  end if;
  return ledger.book(v_kind, p_key, null,
    coalesce(p_said, 'За счёт заведения по заказу') || case when p_on then '' else ': оплату вернули' end,
    array['on_house', 'cogs'], array[v_sign * v_cost, -v_sign * v_cost], null, array[p_order_id, null]::uuid[]);
end
$$;

-- why: one entry per gift line, so that the gift's VAT can be counted from that line's price.
create or replace function ledger.record_guest_gift(
  p_line uuid, p_order_id uuid, p_cost numeric, p_said text default null)
returns uuid
language plpgsql as $$
declare
  v_cost numeric := round(p_cost, 2);
begin
  return ledger.book('gift', p_line, null, coalesce(p_said, 'Подарок гостю по заказу'),
    array['guest_gifts', 'inventory'], array[v_cost, -v_cost], null, array[p_order_id, p_order_id]);
end
$$;

-- why: a bill whose payment was returned is closed on the house for what its stock cost the book.
create or replace function ledger.sale_cost(p_order_id uuid) returns numeric
language sql stable as $$
  select coalesce(sum(p.amount), 0)::numeric(14,2)
    from ledger.entries e
    join ledger.postings p on p.entry_id = e.id
   where e.source_kind = 'order' and e.source_id = p_order_id and p.account in ('cogs', 'on_house')
$$;

-- why: money goes back or comes again the way it was paid: by card, to a certificate, else cash.
create or replace function ledger.money_account(p_payment_kind text) returns text
language sql immutable as $$
  select case p_payment_kind when 'card' then 'card_settlements' when 'certificate' then 'certificates' else 'cash' end
$$;

-- why: a refund is the sale's postings in reverse: what came back to the shelf whole is stock
-- again and no longer a cost of sales; a refund to a certificate raises the debt to the guest.
create or replace function ledger.record_refund(
  p_refund_id uuid, p_amount numeric, p_cost numeric, p_payment_kind text, p_advance numeric default 0)
returns uuid
language plpgsql as $$
declare
  v_amount numeric := round(p_amount, 2);
  v_cost numeric := round(p_cost, 2);
  v_advance numeric := round(coalesce(p_advance, 0), 2);
begin
  -- why: written even without amounts, as the sale: the stock following corrects a refund's
  -- cost only once the refund is in the book
  return ledger.book('refund', p_refund_id, null, 'Возврат по заказу',
    array[ledger.money_account(p_payment_kind), 'revenue', 'certificates', 'inventory', 'cogs'],
    array[-v_amount, v_amount - v_advance, v_advance, v_cost, -v_cost], null, null, true);
end
$$;

-- why: a bill paid again after its payment was returned is no second sale (the stock left with
-- the first payment): money came in again and the revenue came back.
create or replace function ledger.record_repayment(
  p_payment_id uuid, p_amount numeric, p_payment_kind text, p_advance numeric default 0)
returns uuid
language plpgsql as $$
declare
  v_amount numeric := round(p_amount, 2);
  v_advance numeric := round(coalesce(p_advance, 0), 2);
begin
  return ledger.book('repayment', p_payment_id, null, 'Оплата заново по заказу',
    array[ledger.money_account(p_payment_kind), 'revenue', 'certificates'],
    array[v_amount, -(v_amount - v_advance), -v_advance]);
end
$$;

-- why: a certificate's unused balance burnt is the guest's debt become other income; taken back
-- with its payment it is written in reverse under its own source kind.
create or replace function ledger.record_certificate_burn(
  p_burn_id uuid, p_amount numeric, p_back boolean, p_said text default null)
returns uuid
language plpgsql as $$
declare
  v_kind text := case when p_back then 'certificate_unburn' else 'certificate_burn' end;
  v_sign numeric := case when p_back then -1 else 1 end;
  v_amount numeric := round(p_amount, 2);
begin
  -- why: a missing flag is no flag: booked as a burn it would turn the guest's money into income
  if p_back is null then
    raise exception using errcode = '22023',
      message = format('certificate burn %s is neither burnt nor taken back', p_burn_id);
  end if;
  return ledger.book(v_kind, p_burn_id, null, coalesce(p_said, 'Остаток сертификата сгорел'),
    array['certificates', 'other_income'], array[v_sign * v_amount, -v_sign * v_amount]);
end
$$;
