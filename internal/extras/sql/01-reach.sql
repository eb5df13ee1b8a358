-- why: one rule of reach serves additions and variants: a direct binding is stronger than a
-- branch, a refusal on the position is stronger than both, and of several branches the one bound
-- first is named. The menu is asked through its functions, never its tables.

-- why: what reaches one position; an addition has neither additions nor variants of its own.
create or replace function extras.reach_to(p_product uuid)
returns table (extra_id uuid, variant_id uuid, from_group_id uuid)
language sql stable as $$
  with p as materialized (
    select l.id, l.group_id from menu.listing_of(array[p_product]) l where not l.with_parent_only
  ),
  candidates as (
    select b.extra_id, b.variant_id, null::uuid as from_group_id, 0 as priority, b.created_at, b.id
      from p join extras.bindings b on b.product_id = p.id and not b.detached
    union all
    select b.extra_id, b.variant_id, b.group_id, 1, b.created_at, b.id
      from p join extras.bindings b on b.group_id is not null
     where p.group_id in (select menu.group_and_below(b.group_id))
  )
  select distinct on (c.extra_id, c.variant_id) c.extra_id, c.variant_id, c.from_group_id
    from candidates c
   where not exists (select 1 from p join extras.bindings r on r.product_id = p.id and r.detached
                      where r.extra_id is not distinct from c.extra_id
                        and r.variant_id is not distinct from c.variant_id)
   order by c.extra_id, c.variant_id, c.priority, c.created_at, c.id
$$;

-- why: the same rule from the side of one bound thing, without names: the kitchen's stop list
-- asks it on every read. A branch reaches only positions on sale; a direct row stands as it is.
create or replace function extras.reached(p_extra uuid, p_variant uuid)
returns table (product_id uuid, group_id uuid, detached boolean)
language sql stable as $$
  with b as materialized (
    select * from extras.bindings x
     where x.extra_id is not distinct from p_extra and x.variant_id is not distinct from p_variant
  ),
  candidates as (
    select b.product_id, null::uuid as group_id, b.detached, 0 as priority, b.created_at, b.id
      from b where b.product_id is not null
    union all
    select l.id, b.group_id, false, 1, b.created_at, b.id
      from b
      cross join lateral menu.group_and_below(b.group_id) g
      join menu.listing() l on l.group_id = g
     where b.group_id is not null and not l.archived and not l.with_parent_only
  )
  select distinct on (c.product_id) c.product_id, c.group_id, c.detached
    from candidates c
   order by c.product_id, c.priority, c.created_at, c.id
$$;

-- why: one write for both things: a place is a branch or one position, never both; binding again
-- where a refusal stood turns it back into an offer; the row's id is the answer.
create or replace function extras.bind(p_extra uuid, p_variant uuid, p_group uuid, p_product uuid) returns uuid
language plpgsql as $$
declare
  v_id uuid;
begin
  update extras.bindings b
     set detached = false
   where b.extra_id is not distinct from p_extra and b.variant_id is not distinct from p_variant
     and b.group_id is not distinct from p_group and b.product_id is not distinct from p_product
  returning b.id into v_id;
  if v_id is null then
    insert into extras.bindings (extra_id, variant_id, group_id, product_id)
    values (p_extra, p_variant, p_group, p_product)
    returning id into v_id;
  end if;
  return v_id;
end
$$;

-- why: taking a branch back deletes its row; taking one position back leaves a refusal there,
-- which stays until the thing is bound to that position again.
create or replace function extras.unbind(p_extra uuid, p_variant uuid, p_group uuid, p_product uuid) returns void
language plpgsql as $$
begin
  if p_group is not null then
    delete from extras.bindings b
     where b.extra_id is not distinct from p_extra and b.variant_id is not distinct from p_variant
       and b.group_id = p_group;
    return;
  end if;
  update extras.bindings b
     set detached = true
   where b.extra_id is not distinct from p_extra and b.variant_id is not distinct from p_variant
     and b.product_id = p_product;
  if not found then
    insert into extras.bindings (extra_id, variant_id, product_id, detached) values (p_extra, p_variant, p_product, true);
  end if;
end
$$;

-- why: the place of a binding is checked alike for additions and variants: a position of the
-- menu, or a group that exists; the answer is the position's row (empty for a group).
create or replace function extras.place_of(p_group uuid, p_product uuid)
returns table (name text, kind text, with_parent_only boolean)
language plpgsql stable as $$
begin
  if p_product is not null then
    return query select l.name, l.kind, l.with_parent_only from menu.listing_of(array[p_product]) l;
    if not found then
      raise exception using errcode = 'ZB001', message = 'Позиция не найдена в меню.';
    end if;
  elsif not exists (select 1 from menu.group_and_below(p_group)) then
    raise exception using errcode = 'ZB001', message = 'Группа меню не найдена.';
  end if;
end
$$;

create or replace function extras.attach(p_extra uuid, p_group uuid, p_product uuid) returns uuid
language plpgsql as $$
declare
  v_extra record;
  v_product record;
begin
  if (p_group is null) = (p_product is null) then
    raise exception using errcode = 'ZB001',
      message = 'Добавку предлагают под группой меню или под одной позицией — под чем-то одним.';
  end if;
  select l.name, l.with_parent_only into v_extra from menu.listing_of(array[p_extra]) l;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Добавка не найдена в меню.';
  end if;
  if not v_extra.with_parent_only then
    raise exception using errcode = 'ZB001', message = format(
      '«%s» продаётся плиткой сама по себе: галочкой под другой позицией её не ставят. Сперва пометьте её «отдельно не продаётся».',
      v_extra.name);
  end if;
  select * into v_product from extras.place_of(p_group, p_product);
  if p_product is not null and v_product.with_parent_only then
    raise exception using errcode = 'ZB001', message = format(
      'У добавки своих добавок не бывает: «%s» и сама продаётся только под другой позицией.', v_product.name);
  end if;
  return extras.bind(p_extra, null, p_group, p_product);
end
$$;

-- why: running out of stock decides nothing here; only the office takes an offer back.
create or replace function extras.detach(p_extra uuid, p_group uuid, p_product uuid) returns void
language plpgsql as $$
begin
  if (p_group is null) = (p_product is null) then
    raise exception using errcode = 'ZB001',
      message = 'Добавку перестают предлагать под группой меню или под одной позицией — под чем-то одним.';
  end if;
  perform extras.unbind(p_extra, null, p_group, p_product);
end
$$;

-- why: the mark is read again at every question, not trusted from the moment of binding: an
-- addition whose mark was taken off sells on its own and is no longer ticked. Running out is a
-- warning, never a ban; an addition that takes nothing from stock never runs out.
create or replace function extras.attached_to(p_product uuid)
returns table (extra_id uuid, name text, price numeric, from_group_id uuid, out_of_stock boolean)
language sql stable as $$
  with r as materialized (select * from extras.reach_to(p_product) x where x.extra_id is not null)
  select r.extra_id, l.name, l.price, r.from_group_id, coalesce(menu.portions_left(l.id) <= 0, false)
    from r
    join menu.listing_of(array(select r.extra_id from r)) l on l.id = r.extra_id
   where not l.archived and l.price is not null and l.with_parent_only
   order by l.ord nulls last, l.sort_order, l.name collate "ru-RU-x-icu", l.id
$$;

-- why: in the network office products carry no price, and additions are listed without one.
create or replace function extras.additions(p_unpriced boolean default false)
returns table (extra_id uuid, name text, price numeric)
language sql stable as $$
  select l.id, l.name, l.price
    from menu.listing() l
   where l.with_parent_only and not l.archived and (p_unpriced or l.price is not null)
   order by l.ord nulls last, l.sort_order, l.name collate "ru-RU-x-icu", l.id
$$;

-- why: a branch is listed even while it holds nothing, so that it can be taken back.
create or replace function extras.branches(p_extra uuid, p_variant uuid)
returns table (group_id uuid, path text)
language sql stable as $$
  select b.group_id, t.path
    from extras.bindings b
    join menu.group_tree() t on t.id = b.group_id
   where b.extra_id is not distinct from p_extra and b.variant_id is not distinct from p_variant
     and b.group_id is not null
   order by t.ord
$$;

create or replace function extras.branches_of(p_extra uuid) returns table (group_id uuid, path text)
language sql stable as $$
  select * from extras.branches(p_extra, null)
$$;

-- why: a position with a refusal stays in the list, so the office can give the offer back.
create or replace function extras.places_of(p_extra uuid, p_variant uuid)
returns table (product_id uuid, name text, from_group_id uuid, from_path text, detached boolean, ord text[],
               sort_order integer)
language sql stable as $$
  with r as materialized (select * from extras.reached(p_extra, p_variant))
  select r.product_id, l.name, r.group_id, coalesce(t.path, ''), r.detached, l.ord, l.sort_order
    from r
    join menu.listing_of(array(select r.product_id from r)) l on l.id = r.product_id
    left join menu.group_tree() t on t.id = r.group_id
   order by l.ord nulls last, l.sort_order, l.name collate "ru-RU-x-icu", l.id
$$;

create or replace function extras.reach_of(p_extra uuid)
returns table (product_id uuid, name text, from_group_id uuid, from_path text, detached boolean)
language sql stable as $$
  select x.product_id, x.name, x.from_group_id, x.from_path, x.detached from extras.places_of(p_extra, null) x
$$;
