-- why: an item joined into another leads straight to its kept item; any other item is its own
-- live item. The family (the live item and every item joined into it) is one shelf.
create or replace function stock.live(p_item_id uuid) returns uuid
language sql stable as $$
  select coalesce((select j.into_id from stock.joins j where j.item_id = p_item_id), p_item_id)
$$;

create or replace function stock.family(p_item_id uuid) returns setof uuid
language sql stable as $$
  select stock.live(p_item_id)
  union
  select j.item_id from stock.joins j where j.into_id = stock.live(p_item_id)
$$;

-- why: a document of these items touches more rows than its lines: the families (settling
-- guesses and carrying joins reach the kept item and the extras), and the preps, with their
-- families, of the batches into which a product of theirs went from below zero: the cost a
-- document names to that product re-values those batches and carries them.
create or replace function stock.reach(p_items uuid[]) returns uuid[]
language sql stable as $$
  with f as (
    select distinct m.member from unnest(p_items) as x, stock.family(x) as m(member) where x is not null)
  select array(
    select f.member from f
    union
    select p.member
      from stock.movements u
      join stock.movements b on b.id = u.batch_id
     cross join lateral stock.family(b.item_id) as p(member)
     where u.kind = 'used' and not u.cost_is_final and u.item_id in (select f.member from f))
$$;

-- why: the queue, then every row the document may touch in ascending key order, in one
-- statement: the same order everywhere. A document of many lines calls it once with all its
-- items before its first line, and a line below a key already taken is refused otherwise.
-- why: a key-share lock, as balance writers take: sales wait for the document, while a price
-- write holding the item (no key update) does not.
create or replace function stock.lock_items(p_items uuid[]) returns void
language plpgsql as $$
begin
  perform stock.counts_lock(true);
  perform stock.take_items(stock.reach(p_items), 'key share');
end
$$;

-- why: no new fact is posted on an extra: the words name the item to put in the line instead.
create or replace function stock.not_joined(p_items uuid[]) returns void
language plpgsql as $$
declare
  v_extra text;
  v_kept text;
begin
  select e.name, k.name into v_extra, v_kept
    from stock.joins j
    join stock.items e on e.id = j.item_id
    join stock.items k on k.id = j.into_id
   where j.item_id = any (p_items)
   order by e.name collate "ru-RU-x-icu", e.id
   limit 1;
  if v_extra is not null then
    raise exception using errcode = 'ZB001',
      message = format('«%s» склеили с «%s»: поставьте в строку «%s».', v_extra, v_kept, v_kept);
  end if;
end
$$;

-- why: an extra's sheet is not edited: a barcode typed into it would stand on an item in no list.
create or replace function stock.sheet_not_joined(p_item_id uuid) returns void
language plpgsql as $$
declare
  v_kept text;
begin
  select k.name into v_kept
    from stock.joins j join stock.items k on k.id = j.into_id
   where j.item_id = p_item_id;
  if v_kept is not null then
    raise exception using errcode = 'ZB001', message = format('Позицию склеили с «%s»: правьте её.', v_kept);
  end if;
end
$$;

-- why: one pair of joined movements at one moment under a fresh pair key: the extra gives what
-- the kept item takes, so the bar's totals over both stay as they were.
create or replace function stock.join_pair(
  p_extra uuid, p_kept uuid, p_quantity numeric, p_cost numeric, p_at timestamptz) returns void
language plpgsql as $$
declare
  v_pair uuid := gen_random_uuid();
begin
  insert into stock.movements (id, item_id, kind, quantity, unit_cost, source_kind, source_id, occurred_at)
  values (gen_random_uuid(), p_extra, 'joined', -p_quantity, p_cost, 'join', v_pair, p_at),
         (gen_random_uuid(), p_kept, 'joined', p_quantity, p_cost, 'join', v_pair, p_at);
  perform stock.apply_balance_changes(
    array[p_extra, p_kept], array[-p_quantity, p_quantity], array[-p_quantity * p_cost, p_quantity * p_cost],
    array[false, false], array[false, false]);
end
$$;

-- why: whatever changes an extra's balance after its join is carried to the kept item at once.
-- The carry takes the document queue before any item row, and all the item rows it needs in one
-- ascending statement, so it never waits for the queue while holding an item; its callers hold
-- those rows already (stock.lock_items, stock.take_till), and one that does not is refused
-- before it waits.
-- why: the cost is the extra's own worth per unit, not the shelf average: below zero the
-- average is a guess, and a cancelled old receipt would otherwise leave its money behind.
create or replace function stock.carry(p_items uuid[], p_at timestamptz default now()) returns void
language plpgsql as $$
declare
  j record;
  v_q numeric;
  v_w numeric;
  v_t timestamptz;
  v_first timestamptz;
  v_c numeric;
  v_b numeric;
  v_row record;
  v_new numeric;
  v_done boolean;
begin
  if p_items is null or not exists (select 1 from stock.joins s where s.item_id = any (p_items)) then
    return;
  end if;
  perform stock.counts_lock(true);
  perform stock.take_items(array(select s.item_id from stock.joins s where s.item_id = any (p_items)
                                 union select s.into_id from stock.joins s where s.item_id = any (p_items)),
                           'update');
  for j in
    select s.item_id, s.into_id, s.joined_at from stock.joins s where s.item_id = any (p_items) order by s.item_id
  loop
    select b.quantity, b.worth into v_q, v_w from stock.balances b where b.item_id = j.item_id;
    v_q := coalesce(v_q, 0);
    v_w := coalesce(v_w, 0);
    continue when v_q = 0 and round(v_w, 2) = 0;

    -- why: not earlier than the join in this bar: what lay on the extra before the join leaves
    -- with it at the join's moment.
    select min(m.occurred_at) into v_first
      from stock.movements m
     where m.item_id = j.item_id and m.kind = 'joined'
       and exists (select 1 from stock.movements k
                    where k.source_kind = 'join' and k.source_id = m.source_id and k.item_id = j.into_id);
    v_t := greatest(coalesce(p_at, now()), coalesce(v_first, least(j.joined_at, now())));
    v_done := false;

    if v_q <> 0 then
      v_c := greatest(round(v_w / v_q, 4), 0);
      perform stock.join_pair(j.item_id, j.into_id, v_q, v_c, v_t);
      perform stock.recount(j.into_id, v_t);
      v_w := v_w - v_q * v_c;
      v_done := v_c > 0 or round(v_w, 2) = 0;
    else
      -- why: a receipt of the kept item settled what the extra sold from below zero before the
      -- join: re-pricing the largest earlier pair moves the worth as the extra's own receipt
      -- would have settled its own sale.
      select m.id, m.source_id, m.quantity, coalesce(m.unit_cost, 0) as cost, m.occurred_at into v_row
        from stock.movements m
       where m.item_id = j.item_id and m.kind = 'joined'
         and exists (select 1 from stock.movements k
                      where k.source_kind = 'join' and k.source_id = m.source_id and k.item_id = j.into_id)
       order by abs(m.quantity) desc, m.occurred_at, m.id
       limit 1;
      if v_row.id is not null and v_row.cost - v_w / v_row.quantity >= 0 then
        v_new := round(v_row.cost - v_w / v_row.quantity, 4);
        update stock.movements set unit_cost = v_new where source_kind = 'join' and source_id = v_row.source_id;
        perform stock.apply_balance_changes(
          array[j.item_id, j.into_id], array[0, 0]::numeric[],
          array[v_row.quantity * (v_new - v_row.cost), -v_row.quantity * (v_new - v_row.cost)],
          array[false, false], array[false, false]);
        perform stock.recount(j.into_id, v_row.occurred_at);
        v_done := true;
      end if;
    end if;

    if not v_done then
      -- why: one unit leaves the extra at one price and comes back at another, as in a
      -- repricing: quantities stay and the worth moves; no price goes below zero.
      select greatest(s.unit_cost, 0) into v_b from stock.shelf_at(j.into_id, v_t) s;
      v_c := round(v_b + v_w, 4);
      if v_c < 0 then
        v_b := round(-v_w, 4);
        v_c := 0;
      end if;
      perform stock.join_pair(j.item_id, j.into_id, 1, v_c, v_t);
      perform stock.join_pair(j.item_id, j.into_id, -1, v_b, v_t);
      perform stock.recount(j.into_id, v_t);
    end if;
  end loop;
end
$$;

-- why: a batch's worth is what its products cost the shelf; it counts as final when none of
-- them is still a guess (for display: the cooked row itself stays final, or the next receipt
-- of the prep would overwrite the batch's price).
create or replace function stock.batch_worth(p_batch_id uuid) returns numeric
language sql stable as $$
  select coalesce(sum(-m.quantity * coalesce(m.unit_cost, 0)), 0)
    from stock.movements m where m.batch_id = p_batch_id and m.kind = 'used'
$$;

create or replace function stock.batch_final(p_batch_id uuid) returns boolean
language sql stable as $$
  select not exists (select 1 from stock.movements m
                      where m.batch_id = p_batch_id and m.kind = 'used' and not m.cost_is_final)
$$;

-- why: a batch follows its products, or a settled difference would leave the product and
-- arrive nowhere. Lock and compute are two statements: the second sees what a transaction it
-- waited for wrote.
create or replace function stock.reprice_batches(p_batches uuid[]) returns void
language plpgsql as $$
declare
  v_items uuid[];
  v_worths numeric[];
  r record;
begin
  if p_batches is null or cardinality(p_batches) = 0 then
    return;
  end if;
  perform 1 from stock.movements where id = any (p_batches) order by id for update;
  with b as (
    select m.id, m.item_id, m.quantity, coalesce(m.unit_cost, 0) as old,
           round(stock.batch_worth(m.id) / m.quantity, 4) as new
      from stock.movements m
     where m.id = any (p_batches) and m.kind = 'cooked'),
  u as (
    update stock.movements m set unit_cost = b.new
      from b
     where m.id = b.id and b.new is distinct from b.old
    returning m.item_id, m.quantity * (b.new - b.old) as dw)
  select array_agg(u.item_id), array_agg(u.dw) into v_items, v_worths from u;
  if v_items is null then
    return;
  end if;
  perform stock.apply_balance_changes(
    v_items, array_fill(0::numeric, array[cardinality(v_items)]), v_worths,
    array_fill(true, array[cardinality(v_items)]), array_fill(false, array[cardinality(v_items)]));
  for r in
    select m.item_id, min(m.occurred_at) as at
      from stock.movements m
     where m.id = any (p_batches) and m.kind = 'cooked' and m.item_id = any (v_items)
     group by m.item_id
     order by m.item_id
  loop
    perform stock.recount(r.item_id, r.at);
    perform stock.carry(array[r.item_id], r.at);
  end loop;
end
$$;

-- why: naming the cost settles every guess of the item's family (one shelf), whatever its
-- moment: the part of the movement that the shelf did not cover takes the named cost, the part
-- it covered keeps the shelf's cost, and the movement becomes final. Re-pricing the covered part
-- too would take the old goods off the shelf at the new price and leave what lies worth less
-- than nothing. A named cost stays when the receipt that named it is later cancelled.
create or replace function stock.fix_guesses(p_item_id uuid, p_unit_cost numeric) returns void
language plpgsql as $$
declare
  v_family uuid[];
  v_cost numeric := round(p_unit_cost, 4);
  v_ids uuid[];
  v_old numeric[];
  v_items uuid[];
  v_worths numeric[];
  v_c boolean[];
  v_r boolean[];
  v_batches uuid[];
begin
  if v_cost is null then
    return;
  end if;
  v_family := array(select stock.family(p_item_id));
  select array_agg(m.id order by m.id), array_agg(m.unit_cost order by m.id) into v_ids, v_old
    from (select id, unit_cost from stock.movements
           where item_id = any (v_family) and not cost_is_final
           order by id
             for update) m;
  if v_ids is null then
    return;
  end if;
  with n as (
    select m.id, coalesce(o.old, 0) as old,
           round((coalesce(o.old, 0) * (abs(m.quantity) - coalesce(m.guessed, abs(m.quantity)))
                  + v_cost * coalesce(m.guessed, abs(m.quantity))) / abs(m.quantity), 4) as new
      from unnest(v_ids, v_old) as o(id, old)
      join stock.movements m on m.id = o.id),
  u as (
    update stock.movements m
       set unit_cost = n.new, cost_is_final = true
      from n
     where m.id = n.id
    returning m.item_id, m.quantity * (n.new - n.old) as dw, m.kind, m.batch_id)
  select array_agg(u.item_id), array_agg(u.dw), array_agg(u.kind in ('receipt', 'cooked')),
         array_agg(u.kind = 'receipt'), array_agg(distinct u.batch_id) filter (where u.batch_id is not null)
    into v_items, v_worths, v_c, v_r, v_batches
    from u;
  perform stock.apply_balance_changes(v_items, array_fill(0::numeric, array[cardinality(v_items)]), v_worths, v_c, v_r);
  perform stock.reprice_batches(v_batches);
  perform stock.carry(v_family);
end
$$;

-- why: a network batch brings joins made in the network office; at this bar the extra's balance
-- moves onto the kept item, and a kept item the bar never worked with takes over how the bar
-- kept the extra (its "Вести остатки" and expense article), so a supply the bar did not stock
-- stays unstocked under its new name. An extra the bar never worked with changes nothing here.
-- A repeated batch writes nothing: the kept item is then worked with and the balance is gone.
create or replace function stock.came_joined(p_items uuid[]) returns void
language plpgsql as $$
declare
  j record;
begin
  for j in
    select s.item_id, s.into_id from stock.joins s where s.item_id = any (p_items) order by s.item_id
  loop
    if not stock.worked(j.item_id) then
      continue;
    end if;
    if not stock.worked(j.into_id) then
      delete from stock.bar_items where item_id = j.into_id;
      insert into stock.bar_items (item_id, stocked, article)
      select j.into_id, b.stocked, b.article from stock.bar_items b where b.item_id = j.item_id;
    end if;
    perform stock.take_into_assortment(array[j.into_id]);
  end loop;
  perform stock.carry(p_items);
end
$$;
