-- why: a cancel is shown only over its own bill, so an address typed by hand shows nothing.
create or replace function tickets.cancel_paper(p_order_id uuid, p_cancel_id uuid)
returns table (name text, quantity numeric, reason text, cancelled_at text, cooked boolean, poured boolean)
language sql stable as $$
  select c.name, c.quantity, c.reason,
         to_char(c.cancelled_at at time zone 'Europe/Moscow', 'DD.MM.YYYY, HH24:MI'), c.cooked_at is not null,
         exists (select 1 from tickets.job_lines l where l.order_item_id = c.order_item_id and l.place = 'bar')
    from tickets.cancels c
   where c.id = p_cancel_id and c.order_id = p_order_id
$$;

-- why: the till's journal reads what was taken back from the guest's bill: every cancel of a sent
-- line (an extra whose dish went too is told by the dish), and the pre-check cancels a senior
-- allowed, once per press however many papers stood. A cancel by one's own right is no event.
create or replace function tickets.events(p_from timestamptz default null, p_to timestamptz default null)
returns table (id uuid, kind text, at timestamptz, order_id uuid, by_shift uuid, allowed_by uuid, name text,
               quantity text, reason text, bill_number integer, cooked boolean)
language sql stable as $$
  select * from (
    select c.id, 'cancel'::text, c.cancelled_at, c.order_id, c.cancelled_by, c.allowed_by, c.name,
           platform.number(c.quantity), c.reason, 0, c.cooked_at is not null
      from tickets.cancels c
     where (p_from is null or c.cancelled_at >= p_from) and (p_to is null or c.cancelled_at < p_to)
       and not exists (select 1 from tickets.job_lines l join tickets.cancels d on d.order_item_id = l.under_item_id
                        where l.order_item_id = c.order_item_id)
    union all
    select b.id, 'bill_cancel', b.cancelled_at, b.order_id, b.cancelled_by, b.cancel_allowed_by, '', '', '', b.number,
           false
      from (select distinct on (b.order_id, b.cancelled_at) b.*
              from tickets.bills b
             where b.cancel_allowed_by is not null
               and (p_from is null or b.cancelled_at >= p_from) and (p_to is null or b.cancelled_at < p_to)
             order by b.order_id, b.cancelled_at, b.number desc) b
  ) e (id, kind, at, order_id, by_shift, allowed_by, name, quantity, reason, bill_number, cooked)
  order by e.at desc, e.id
$$;

-- why: the personal shifts behind a paper, for the names the staff area gives; a paper of another
-- bill has none. A pre-check's canceller is its second signer.
create or replace function tickets.signed_by(p_order_id uuid, p_paper_id uuid)
returns table (signed uuid, taken_back uuid)
language sql stable as $$
  select j.made_by, null::uuid from tickets.jobs j where j.id = p_paper_id and j.order_id = p_order_id
  union all
  select b.printed_by, b.cancelled_by from tickets.bills b where b.id = p_paper_id and b.order_id = p_order_id
  union all
  select c.cancelled_by, null from tickets.cancels c where c.id = p_paper_id and c.order_id = p_order_id
$$;
