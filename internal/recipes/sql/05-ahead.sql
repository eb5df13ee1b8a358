-- why: every writer of a composition follows one order: snapshot what stands (ahead), write,
-- remember the own edits of a composition set ahead (remember), carry the later compositions
-- over what now stands before them (carry). A composition set ahead thus keeps only what it
-- changed itself: cheese 25 g from tomorrow stays 25 g when today's meat goes from 150 to 160 g,
-- and tomorrow gets the 160 g.

-- why: what stands before a write at a moment: the composition in force then and every one set
-- after it, their lines whole and their batch yields, in the order of their starts.
create or replace function recipes.ahead(p_line_id uuid, p_after timestamptz)
returns table (chain uuid[], lines recipes.components[], batches numeric[])
language sql stable as $$
  with c as (
    select c.id, c.starts_at, c.batch
      from recipes.cards c
     where c.line_id = p_line_id
       and (c.starts_at > p_after or c.id = recipes.card_at(p_line_id, p_after))
  )
  select coalesce((select array_agg(c.id order by c.starts_at) from c), '{}'),
         coalesce((select array_agg(k order by k.card_id, k.place) from recipes.components k
                    where k.card_id in (select c.id from c)), '{}'),
         coalesce((select array_agg(c.batch order by c.starts_at) from c), '{}')
$$;

-- why: a composition just written for a moment ahead marks what it holds as its own against the
-- one before it. A number not touched in a re-save of the same day keeps its mark even when it
-- now coincides with the base: the 25 g of cheese set ahead is not forgotten because today's
-- cheese happens to be 25 g for a while. An explicit output that nobody touched stays explicit
-- although the sheet writes an output equal to net as empty.
create or replace function recipes.remember(p_card_id uuid, p_old recipes.components[]) returns void
language plpgsql as $$
declare
  v_line uuid;
  v_starts timestamptz;
  v_base uuid;
  v_items uuid[];
  v_added boolean[];
  v_removed boolean[];
  v_quantity boolean[];
  v_net boolean[];
  v_output boolean[];
begin
  select c.line_id, c.starts_at into v_line, v_starts from recipes.cards c where c.id = p_card_id;
  select c.id into v_base from recipes.cards c
   where c.line_id = v_line and c.starts_at < v_starts
   order by c.starts_at desc limit 1;

  update recipes.components k
     set output = o.output
    from unnest(p_old) o, recipes.component_edits e
   where k.card_id = p_card_id and k.output is null
     and o.card_id = p_card_id and o.stock_item_id = k.stock_item_id and o.output = k.net
     and e.card_id = p_card_id and e.stock_item_id = k.stock_item_id and e.output;

  select array_agg(m.item), array_agg(m.added), array_agg(m.removed), array_agg(m.quantity), array_agg(m.net),
         array_agg(m.output)
    into v_items, v_added, v_removed, v_quantity, v_net, v_output
    from (
      select i.item,
             h.id is not null and (b.id is null or coalesce(e.added, false)) as added,
             h.id is null and (b.id is not null or coalesce(e.removed, false)) as removed,
             h.id is not null and (h.quantity is distinct from b.quantity
                                   or (coalesce(e.quantity, false) and h.quantity is not distinct from o.quantity)) as quantity,
             h.id is not null and (h.net is distinct from b.net
                                   or (coalesce(e.net, false) and h.net is not distinct from o.net)) as net,
             h.id is not null and (h.output is distinct from b.output
                                   or (coalesce(e.output, false) and h.output is not distinct from o.output)) as output
        from (select k.stock_item_id as item from recipes.components k where k.card_id = p_card_id
              union
              select k.stock_item_id from recipes.components k where k.card_id = v_base
              union
              select e.stock_item_id from recipes.component_edits e where e.card_id = p_card_id) i
        left join recipes.components h on h.card_id = p_card_id and h.stock_item_id = i.item
        left join recipes.components b on b.card_id = v_base and b.stock_item_id = i.item
        left join recipes.component_edits e on e.card_id = p_card_id and e.stock_item_id = i.item
        left join lateral (select o.* from unnest(p_old) o
                            where o.card_id = p_card_id and o.stock_item_id = i.item limit 1) o on true) m
   where m.added or m.removed or m.quantity or m.net or m.output;

  delete from recipes.component_edits e where e.card_id = p_card_id;
  insert into recipes.component_edits (id, card_id, stock_item_id, added, removed, quantity, net, output)
  select gen_random_uuid(), p_card_id, u.item, u.added, u.removed, u.quantity, u.net, u.output
    from unnest(v_items, v_added, v_removed, v_quantity, v_net, v_output)
           as u(item, added, removed, quantity, net, output);
end
$$;

-- why: each composition set after the moment is rebuilt over what now stands before it, keeping
-- its own edits: what it removed stays out, what it added stays in, its own numbers stay its own,
-- and the rest follows the base. An edit of a number whose line the base no longer has has
-- nowhere to go (re-adding the line would write off both it and whatever replaced it), so the
-- first such one is answered and the caller refuses, taking the whole write back.
-- why: a prep's composition set ahead keeps its own batch yield only if it changed it against
-- the one before it; otherwise it follows, since the yield and the products are one proportion.
create or replace function recipes.carry(
  p_line_id uuid, p_after timestamptz, p_chain uuid[], p_old recipes.components[], p_batches numeric[])
returns table (lost_on text, lost_item text)
language plpgsql as $$
declare
  r record;
  v_pos integer;
  v_base uuid;
  v_base_batch numeric;
  v_lost uuid;
  v_items uuid[];
  v_gross numeric[];
  v_net numeric[];
  v_output numeric[];
begin
  for r in
    select c.id, c.starts_at from recipes.cards c
     where c.line_id = p_line_id and c.starts_at > p_after
     order by c.starts_at
  loop
    v_pos := array_position(p_chain, r.id);
    v_base := null;
    v_base_batch := null;
    select c.id, c.batch into v_base, v_base_batch from recipes.cards c
     where c.line_id = p_line_id and c.starts_at < r.starts_at
     order by c.starts_at desc limit 1;

    select o.stock_item_id into v_lost
      from unnest(p_old) o
      join recipes.component_edits e on e.card_id = r.id and e.stock_item_id = o.stock_item_id
     where o.card_id = r.id and not e.added and not e.removed and (e.quantity or e.net or e.output)
       and not exists (select 1 from recipes.components b where b.card_id = v_base and b.stock_item_id = o.stock_item_id)
     order by o.place
     limit 1;
    if v_lost is not null then
      return query select recipes.day(r.starts_at), (select s.name from stock.list_items() s where s.id = v_lost);
      return;
    end if;

    select array_agg(x.item order by x.bp nulls last, x.op),
           array_agg(case when x.gross < x.net then x.og else x.gross end order by x.bp nulls last, x.op),
           array_agg(case when x.gross < x.net then x.onet else x.net end order by x.bp nulls last, x.op),
           array_agg(case when x.gross < x.net then x.oo else x.output end order by x.bp nulls last, x.op)
      into v_items, v_gross, v_net, v_output
      from (
        select coalesce(b.stock_item_id, o.stock_item_id) as item, b.place as bp, o.place as op,
               o.quantity as og, o.net as onet, o.output as oo,
               case when o.id is null then b.quantity
                    when coalesce(e.added, false) or coalesce(e.quantity, false) then o.quantity
                    else b.quantity end as gross,
               case when o.id is null then b.net
                    when coalesce(e.added, false) or coalesce(e.net, false) then o.net
                    else b.net end as net,
               case when o.id is null then b.output
                    when coalesce(e.added, false) or coalesce(e.output, false) then o.output
                    else b.output end as output
          from (select k.* from recipes.components k where k.card_id = v_base) b
          full join (select o.* from unnest(p_old) o where o.card_id = r.id) o on o.stock_item_id = b.stock_item_id
          left join recipes.component_edits e
                 on e.card_id = r.id and e.stock_item_id = coalesce(b.stock_item_id, o.stock_item_id)
         where not coalesce(e.removed, false)
           and (b.id is not null or (coalesce(e.added, false) and o.id is not null))) x;

    delete from recipes.components k where k.card_id = r.id;
    insert into recipes.components (id, stock_item_id, quantity, net, output, place, card_id)
    select gen_random_uuid(), u.item, u.gross, u.net, u.output, u.n::integer, r.id
      from unnest(v_items, v_gross, v_net, v_output) with ordinality as u(item, gross, net, output, n);

    if v_pos is not null
       and p_batches[v_pos] is not distinct from (case when v_pos > 1 then p_batches[v_pos - 1] end) then
      update recipes.cards c set batch = v_base_batch where c.id = r.id and c.batch is distinct from v_base_batch;
    end if;
  end loop;
end
$$;

-- why: a lost edit takes the whole write back, refused in the writer's own words (the day and
-- the item's name fill them).
create or replace function recipes.carried(
  p_line_id uuid, p_after timestamptz, p_chain uuid[], p_old recipes.components[], p_batches numeric[], p_words text)
returns void
language plpgsql as $$
declare
  v_lost record;
begin
  select * into v_lost from recipes.carry(p_line_id, p_after, p_chain, p_old, p_batches);
  if v_lost.lost_on is not null then
    raise exception using errcode = 'ZB001', message = format(p_words, v_lost.lost_on, v_lost.lost_item);
  end if;
end
$$;

-- why: only a composition still ahead is cancelled: sales already write off by one that has
-- begun, and the remedy there is to save the wanted one. The print carried by the form keeps a
-- composition rewritten in another window from being cancelled unseen. The compositions after it
-- lose its edits and keep their own; one that edits a line only the cancelled one added must be
-- cancelled first.
create or replace function recipes.cancel(p_line_id uuid, p_card_id uuid, p_print text) returns text
language plpgsql as $$
declare
  v_starts timestamptz;
  v_ahead record;
begin
  select c.starts_at into v_starts from recipes.cards c
   where c.id = p_card_id and c.line_id = p_line_id
     for update;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Этого состава больше нет: его уже отменили.';
  end if;
  if v_starts <= now() then
    raise exception using errcode = 'ZB001', message = 'Этот состав уже действует, отменить его нельзя — сохраните нужный.';
  end if;
  if recipes.print(p_card_id) is distinct from p_print then
    raise exception using errcode = 'ZB001', message = 'Состав на этот день уже поменяли — проверьте, какой стоит теперь.';
  end if;
  select * into v_ahead from recipes.ahead(p_line_id, v_starts);
  delete from recipes.cards c where c.id = p_card_id;
  perform recipes.carried(p_line_id, v_starts, v_ahead.chain, v_ahead.lines, v_ahead.batches,
                          'С %s назначен состав, где меняется «%s», а без этого состава этой строки нет. Сначала отмените тот.');
  return recipes.day(v_starts);
end
$$;
