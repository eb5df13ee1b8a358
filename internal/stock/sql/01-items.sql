-- why: other areas refer to a stock item by key without a foreign key, so the owner of the data
-- answers whether a key exists before anyone points at it; a joined item still exists.
create or replace function stock.item_exists(p_item_id uuid) returns boolean
language sql stable as $$
  select exists (select 1 from stock.items where id = p_item_id)
$$;

-- why: the stock list that other areas join on their own screens: every item, joined and
-- unstocked ones too, by name as a Russian reader orders it; sort and volume tell a keg and a
-- bottle of one sort apart.
create or replace function stock.list_items()
returns table (id uuid, name text, unit text, kind text, sort_id uuid, volume numeric)
language sql stable as $$
  select i.id, i.name, i.unit, i.kind, i.sort_id, i.volume
    from stock.items i
   order by i.name collate "ru-RU-x-icu", i.id
$$;

-- why: a draft receipt note marks a line as new when its item was made after the note.
create or replace function stock.added_at(p_item uuid) returns timestamptz
language sql stable as $$
  select created_at from stock.items where id = p_item
$$;

-- why: two windows saving one prep's composition go one after the other; the no-key-update
-- strength does not block the key-share locks that balance writers take on the same row. The
-- row counts among the items the transaction holds, so the stock's lock order covers it too.
create or replace function stock.prep_door(p_item_id uuid) returns void
language plpgsql as $$
begin
  if not exists (select 1 from stock.items where id = p_item_id and kind = 'prep') then
    raise exception using errcode = 'ZB001', message = 'Техкарта на складе бывает только у заготовки.';
  end if;
  perform stock.take_items(array[p_item_id], 'no key update');
end
$$;
