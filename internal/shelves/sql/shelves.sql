-- why: the tree is read and changed only through these functions; other areas point at a branch
-- by key and hold it while they write a position into it.
-- why: every walk of the tree carries the keys it has passed, so a broken parent link ends the
-- walk instead of hanging the till.

create or replace function shelves.common_key(p_group uuid) returns uuid
language sql stable as $$
  select case
           when g.fixed is not null then md5('shelves.groups:' || g.fixed)::uuid
           when p.fixed = 'other' and lower(btrim(g.name)) in ('крепкие', 'кухня')
             then md5('shelves.groups:other:' || lower(btrim(g.name)))::uuid
         end
    from shelves.groups g
    left join shelves.groups p on p.id = g.parent_id
   where g.id = p_group
$$;

create or replace function shelves.and_below(p_group uuid) returns setof uuid
language sql stable as $$
  with recursive down (id, seen) as (
    select g.id, array[g.id] from shelves.groups g where g.id = p_group
    union all
    select c.id, d.seen || c.id
      from down d
      join shelves.groups c on c.parent_id = d.id
     where not c.id = any (d.seen)
  )
  select id from down
$$;

-- why: the till shows groups in the bar's order, not the alphabet: each level is ordered by its
-- sort order and then its name, padded so that the arrays compare as the bar means them.
create or replace function shelves.tree()
returns table (id uuid, parent_id uuid, name text, depth integer, path text, ord text[], fixed text, root text,
               kitchen boolean)
language sql stable as $$
  with recursive t (id, parent_id, name, depth, path, ord, fixed, root, kitchen, seen) as (
    select g.id, g.parent_id, g.name, 0, g.name, array[lpad(g.sort_order::text, 6, '0') || ' ' || g.name],
           g.fixed, g.fixed, g.kitchen, array[g.id]
      from shelves.groups g
     where g.parent_id is null
    union all
    select c.id, c.parent_id, c.name, t.depth + 1, t.path || ' → ' || c.name,
           t.ord || (lpad(c.sort_order::text, 6, '0') || ' ' || c.name), c.fixed, t.root, c.kitchen, t.seen || c.id
      from t
      join shelves.groups c on c.parent_id = t.id
     where not c.id = any (t.seen)
  )
  select t.id, t.parent_id, t.name, t.depth, t.path, t.ord, t.fixed, t.root, t.kitchen from t order by t.ord
$$;

-- why: until the bar flags any group, the kitchen gets everything, as before the flag existed.
create or replace function shelves.cooked_in_kitchen(p_group uuid) returns boolean
language sql stable as $$
  select case
           when not exists (select 1 from shelves.groups where kitchen) then true
           when p_group is null then false
           else exists (
             with recursive up (id, seen) as (
               select g.id, array[g.id] from shelves.groups g where g.id = p_group
               union all
               select g.parent_id, up.seen || g.parent_id
                 from up
                 join shelves.groups g on g.id = up.id
                where g.parent_id is not null and not g.parent_id = any (up.seen)
             )
             select 1 from up join shelves.groups g on g.id = up.id where g.kitchen)
         end
$$;

create or replace function shelves.shelf_of(p_kind text) returns text
language sql immutable as $$
  select case when p_kind = 'goods' then 'other' else p_kind end
$$;

-- why: positions entering one group do not wait for each other, but the removal of the group
-- waits for them, and a position that waited for a removal finds the group gone.
create or replace function shelves.hold_group(p_group uuid) returns void
language plpgsql as $$
begin
  perform 1 from shelves.groups where id = p_group for key share;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Группа не найдена. Выберите другую группу.';
  end if;
end
$$;

-- why: draught and packaged lines come from stock by pricing an item; a position made by hand
-- lies on "Кухня и прочее".
create or replace function shelves.branch_for_own(p_group uuid) returns uuid
language plpgsql stable as $$
begin
  if p_group is null then
    return (select id from shelves.groups where fixed = 'other');
  end if;
  if exists (select 1 from shelves.tree() t where t.id = p_group and t.root is distinct from 'other') then
    raise exception using errcode = 'ZB001',
      message = 'В «Розлив» и «Фасовку» позиции руками не заводят: они приходят со склада. Выберите группу в «Кухне и прочем».';
  end if;
  return p_group;
end
$$;

create or replace function shelves.add_group(p_name text, p_parent uuid default null) returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
begin
  if p_parent is null then
    raise exception using errcode = 'ZB001',
      message = 'Полки меню заданы кодом: «Розлив», «Фасовка», «Кухня и прочее». Новая группа заводится внутри одной из них.';
  end if;
  if not exists (select 1 from shelves.groups where id = p_parent) then
    raise exception using errcode = 'ZB001', message = 'Группа, внутрь которой добавляют, не найдена.';
  end if;
  insert into shelves.groups (id, parent_id, name, sort_order)
  values (v_id, p_parent, btrim(p_name),
          coalesce((select max(sort_order) from shelves.groups where parent_id = p_parent), 0) + 1);
  return v_id;
end
$$;

-- why: a move is journalled with the parent the group left; a second move in the same
-- transaction keeps the first origin, since moved_at is the transaction's moment.
create or replace function shelves.save_group(p_group uuid, p_name text, p_parent uuid, p_kitchen boolean)
returns void
language plpgsql as $$
declare
  v_fixed text;
  v_parent uuid;
begin
  select fixed into v_fixed from shelves.groups where id = p_group;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Группа не найдена.';
  end if;
  if v_fixed is not null then
    raise exception using errcode = 'ZB001',
      message = 'Эта полка задана кодом: её не переименовывают и не переносят. Заводите группы внутри неё.';
  end if;
  if p_parent is null then
    raise exception using errcode = 'ZB001',
      message = 'Группа живёт внутри одной из полок: «Розлив», «Фасовка», «Кухня и прочее».';
  end if;
  if p_parent in (select shelves.and_below(p_group)) then
    raise exception using errcode = 'ZB001', message = 'Группа не может лежать внутри самой себя или своей подгруппы.';
  end if;
  select parent_id into v_parent from shelves.groups where id = p_group for no key update;
  if v_parent is distinct from p_parent then
    insert into shelves.parent_moves (group_id, was_parent_id) values (p_group, v_parent) on conflict do nothing;
  end if;
  update shelves.groups
     set name = btrim(p_name), parent_id = p_parent, kitchen = coalesce(p_kitchen, false)
   where id = p_group;
end
$$;

-- why: equal or sparse numbers become a clean sequence first, so one step always moves the group
-- by one place; the first up or the last down changes nothing but the numbering.
create or replace function shelves.reorder_group(p_group uuid, p_step integer) returns void
language plpgsql as $$
declare
  v_fixed text;
  v_parent uuid;
  v_place integer;
  v_next integer;
  v_other uuid;
begin
  select fixed, parent_id into v_fixed, v_parent from shelves.groups where id = p_group;
  if not found then
    raise exception using errcode = 'ZB001', message = 'Группа не найдена.';
  end if;
  if v_fixed is not null then
    raise exception using errcode = 'ZB001', message = 'Порядок полок задан кодом.';
  end if;
  update shelves.groups g
     set sort_order = r.n
    from (select id, row_number() over (order by sort_order, name collate "ru-RU-x-icu", id)::integer as n
            from shelves.groups where parent_id = v_parent) r
   where g.id = r.id;
  select sort_order into v_place from shelves.groups where id = p_group;
  v_next := v_place + case when p_step < 0 then -1 else 1 end;
  select id into v_other from shelves.groups where parent_id = v_parent and sort_order = v_next;
  if v_other is null then
    return;
  end if;
  update shelves.groups set sort_order = case when id = p_group then v_next else v_place end
   where id in (p_group, v_other);
end
$$;

-- why: the row is taken for update first, so the removal waits for the positions that hold the
-- group; the menu checks for positions after that wait.
create or replace function shelves.remove_group(p_group uuid) returns void
language plpgsql as $$
declare
  v_fixed text;
  v_parent uuid;
begin
  select fixed, parent_id into v_fixed, v_parent from shelves.groups where id = p_group for update;
  if not found then
    return;
  end if;
  if v_fixed is not null then
    raise exception using errcode = 'ZB001', message = 'Эта полка задана кодом и не удаляется.';
  end if;
  if exists (select 1 from shelves.groups where parent_id = p_group) then
    raise exception using errcode = 'ZB001', message = 'В группе есть подгруппы. Сначала перенесите или удалите их.';
  end if;
  insert into shelves.parent_moves (group_id, was_parent_id) values (p_group, v_parent) on conflict do nothing;
  delete from shelves.groups where id = p_group;
end
$$;

-- why: the first move after the moment says where the group lay then; without one it lies
-- where it lies now (nowhere, once removed).
create or replace function shelves.parent_at(p_group uuid, p_moment timestamptz) returns uuid
language sql stable as $$
  select case when m.group_id is not null then m.was_parent_id
              else (select parent_id from shelves.groups where id = p_group) end
    from (select 1) one
    left join lateral (select * from shelves.parent_moves pm
                        where pm.group_id = p_group and pm.moved_at > p_moment
                        order by pm.moved_at limit 1) m on true
$$;

create or replace function shelves.above_at(p_group uuid, p_moment timestamptz) returns setof uuid
language sql stable as $$
  with recursive up (id, seen) as (
    select p_group, array[p_group] where p_group is not null
    union all
    select x.parent, up.seen || x.parent
      from up
      cross join lateral (select shelves.parent_at(up.id, p_moment) as parent) x
     where x.parent is not null and not x.parent = any (up.seen)
  )
  select id from up
$$;
