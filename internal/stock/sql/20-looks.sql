-- why: a picture chosen on a sheet that was never saved, or replaced, or taken off, is removed a
-- day later by the next picture put; the network's pictures are removed by the network office.
-- why: a sheet saving at this moment holds its picture with a key-share lock and then refers to
-- it, so the deletion can meet a reference only after it waited; the cleanup then gives way in
-- its own subtransaction, and the new picture and the sheet are both kept.
create or replace function stock.put_picture(p_body bytea, p_type text) returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
begin
  begin
    delete from stock.pictures p
     where p.put_at < now() - interval '1 day'
       and not exists (select 1 from stock.items i where i.picture_id = p.id)
       and not platform.network_owns('stock.pictures'::regclass, array[p.id::text]);
  exception when foreign_key_violation then
    null;
  end;
  insert into stock.pictures (id, body, type) values (v_id, p_body, p_type);
  return v_id;
end
$$;

create or replace function stock.picture(p_id uuid) returns table (body bytea, type text, put_at timestamptz)
language sql stable as $$
  select p.body, p.type, p.put_at from stock.pictures p where p.id = p_id
$$;

-- why: the till asks once per screen: goods carry their own colour and picture; beer is drawn
-- with its sort's label, and a colour stored for it earlier paints nothing.
create or replace function stock.looks() returns table (item_id uuid, paint text, picture_id uuid, sort_id uuid)
language sql stable as $$
  select i.id, i.paint, i.picture_id, null::uuid
    from stock.items i
   where i.kind = 'goods' and (i.paint is not null or i.picture_id is not null)
  union all
  select i.id, null, null, i.sort_id
    from stock.items i
   where i.sort_id is not null
$$;
