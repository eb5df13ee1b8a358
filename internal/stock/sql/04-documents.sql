-- why: other areas move stock only through these functions, inside their own transaction; a
-- document is named by its key only, and the same key later takes the whole document back.
-- why: every document function stands in the queue first, then locks item rows in ascending key
-- order, then balance rows: the same order everywhere, so nothing waits in a circle. A document
-- of many lines calls stock.lock_items once with all its items before its first line.

-- why: price writes of one item run one after another; the no-key-update strength does not
-- wait for receipts in flight, which hold key-share locks through their movements. A caller
-- inside a stock document calls it after the queue, as every document lock comes first: the
-- queue asked after it is refused.
create or replace function stock.hold_item(p_item uuid) returns void
language plpgsql as $$
begin
  if stock.take_items(array[p_item], 'no key update') = 0 then
    raise exception using errcode = 'ZB001', message = 'Складская позиция не найдена.';
  end if;
end
$$;

-- why: a receipt exists only with its note and stands at the note's moment, not the press's:
-- yesterday's paper typed today grows the stock with yesterday's date and recounts the
-- stocktakes after it; the cost it names settles the family's guesses.
create or replace function stock.receive_line(
  p_item uuid, p_quantity numeric, p_unit_cost numeric, p_receipt uuid, p_at timestamptz default now())
returns uuid
language plpgsql as $$
declare
  v_q numeric := round(p_quantity, 6);
  v_cost numeric := round(p_unit_cost, 4);
  v_at timestamptz := coalesce(p_at, now());
  v_id uuid := gen_random_uuid();
begin
  perform stock.counts_lock(true);
  if v_q is null or v_q <= 0 or v_q = 'NaN' then
    raise exception using errcode = 'P0001', message = 'received quantity must be positive';
  end if;
  if p_receipt is null then
    raise exception using errcode = 'P0001', message = 'a receipt without a note is not a receipt';
  end if;
  perform stock.not_joined(array[p_item]);
  perform stock.lock_items(array[p_item]);
  insert into stock.movements (id, item_id, kind, quantity, unit_cost, receipt_id, occurred_at)
  values (v_id, p_item, 'receipt', v_q, v_cost, p_receipt, v_at);
  perform stock.add_balance(p_item, v_q, v_q * coalesce(v_cost, 0), true, true);
  perform stock.fix_guesses(p_item, v_cost);
  perform stock.recount(p_item, v_at);
  return v_id;
end
$$;

-- why: what an accepted note did not bring leaves at that note's cost, not the shelf's: it is
-- the note's correction, and the supplier takes no money for it. The note's receipt stands.
create or replace function stock.undeliver_line(
  p_item uuid, p_quantity numeric, p_unit_cost numeric, p_receipt uuid, p_at timestamptz default now())
returns uuid
language plpgsql as $$
declare
  v_q numeric := round(p_quantity, 6);
  v_cost numeric := round(p_unit_cost, 4);
  v_at timestamptz := coalesce(p_at, now());
  v_id uuid := gen_random_uuid();
begin
  perform stock.counts_lock(true);
  if v_q is null or v_q <= 0 or v_q = 'NaN' then
    raise exception using errcode = 'P0001', message = 'undelivered quantity must be positive';
  end if;
  if p_receipt is null then
    raise exception using errcode = 'P0001', message = 'an undelivered line without a note is not one';
  end if;
  perform stock.lock_items(array[p_item]);
  insert into stock.movements (id, item_id, kind, quantity, unit_cost, receipt_id, occurred_at)
  values (v_id, p_item, 'undelivered', -v_q, v_cost, p_receipt, v_at);
  perform stock.add_balance(p_item, -v_q, -v_q * coalesce(v_cost, 0));
  perform stock.recount(p_item, v_at);
  perform stock.carry(array[p_item], v_at);
  return v_id;
end
$$;

-- why: taking a document back (a receipt note, a write-off, a cooking) deletes its movements by
-- its key (no reversing movement is written) and applies all reversals at once; the last cost
-- and last receipt fall back to what is left. Each touched item is recounted and carried from
-- its earliest deleted moment.
create or replace function stock.take_back(p_kind text, p_document uuid) returns void
language plpgsql as $$
declare
  v_items uuid[];
  v_q numeric[];
  v_w numeric[];
  v_c boolean[];
  v_r boolean[];
  v_at timestamptz[];
  r record;
begin
  perform stock.counts_lock(true);
  select array_agg(distinct m.item_id) into v_items
    from stock.movements m
   where (p_kind = 'receipt' and m.receipt_id = p_document)
      or (p_kind = 'writeoff' and m.writeoff_id = p_document)
      or (p_kind = 'cooking' and m.cooking_id = p_document);
  if v_items is null then
    return;
  end if;
  perform stock.lock_items(v_items);
  with d as (
    delete from stock.movements m
     where (p_kind = 'receipt' and m.receipt_id = p_document)
        or (p_kind = 'writeoff' and m.writeoff_id = p_document)
        or (p_kind = 'cooking' and m.cooking_id = p_document)
    returning m.item_id, m.quantity, m.unit_cost, m.kind, m.occurred_at)
  select array_agg(d.item_id), array_agg(-d.quantity), array_agg(-d.quantity * coalesce(d.unit_cost, 0)),
         array_agg(d.kind in ('receipt', 'cooked')), array_agg(d.kind = 'receipt'), array_agg(d.occurred_at)
    into v_items, v_q, v_w, v_c, v_r, v_at
    from d;
  perform stock.apply_balance_changes(v_items, v_q, v_w, v_c, v_r);
  for r in
    select u.item, min(u.at) as at from unnest(v_items, v_at) as u(item, at) group by u.item order by u.item
  loop
    perform stock.recount(r.item, r.at);
    perform stock.carry(array[r.item], r.at);
  end loop;
end
$$;

-- why: a note returned to draft takes everything it brought off the shelf (its receipts,
-- undelivered lines and repricing pairs); a cost it named to earlier guesses stays with them.
create or replace function stock.cancel_receipt(p_receipt uuid) returns void
language plpgsql as $$
begin
  perform stock.take_back('receipt', p_receipt);
end
$$;

-- why: a write-off returned to draft was not a fact and leaves no line in the item's movements.
create or replace function stock.cancel_writeoff(p_writeoff uuid) returns void
language plpgsql as $$
begin
  perform stock.take_back('writeoff', p_writeoff);
end
$$;

-- why: breakage and spoilage leave the shelf by a document; the stock tells the document what
-- lay before its line, since nothing may come between the question and the movement. Writing
-- off below zero is allowed: the part over the shelf is a guess, as a sale below zero.
create or replace function stock.write_off_line(
  p_item uuid, p_quantity numeric, p_writeoff uuid, p_at timestamptz default now())
returns numeric
language plpgsql as $$
declare
  v_q numeric := round(p_quantity, 6);
  v_at timestamptz := coalesce(p_at, now());
  v_lay numeric;
  v_cost numeric;
begin
  perform stock.counts_lock(true);
  if v_q is null or v_q <= 0 or v_q = 'NaN' then
    raise exception using errcode = 'P0001', message = 'written off quantity must be positive';
  end if;
  if p_writeoff is null then
    raise exception using errcode = 'P0001', message = 'a write-off without a document is not a write-off';
  end if;
  perform stock.not_joined(array[p_item]);
  if stock.take_items(array[p_item], 'update') = 0 then
    raise exception using errcode = 'P0002', message = format('stock item %s not found', p_item);
  end if;
  select s.quantity, s.unit_cost into v_lay, v_cost from stock.shelf_at(p_item, v_at) s;
  insert into stock.movements (id, item_id, kind, quantity, unit_cost, cost_is_final, guessed, writeoff_id, occurred_at)
  values (gen_random_uuid(), p_item, 'write_off', -v_q, v_cost, v_lay >= v_q,
          case when v_lay < v_q then v_q - greatest(v_lay, 0) end, p_writeoff, v_at);
  perform stock.add_balance(p_item, -v_q, -v_q * v_cost);
  perform stock.recount(p_item, v_at);
  return v_lay;
end
$$;
