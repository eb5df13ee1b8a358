-- why: every barcode is kept as a GTIN of 14 digits: a can prints 13 digits, a supplier
-- document and a Chestny ZNAK mark write 14 with a leading zero, and for stock these are one code.

-- why: scanners put spaces and group separators into a mark, so every whitespace and control
-- character is dropped wherever it stands.
create or replace function stock.barcode_bare(p_typed text) returns text
language sql immutable as $$
  select regexp_replace(coalesce(p_typed, ''),
                        '[\u0001-\u0020\u007f-\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]', '', 'g')
$$;

-- why: what looks like a barcode, as 14 digits before its check digit is asked: 8, 12, 13 or 14
-- digits padded with zeros, or the GTIN after the 01 that opens a can's mark (the rest of the
-- mark is the can's serial number, typed in Russian letters by a scanner in that layout).
create or replace function stock.barcode_shape(p_bare text) returns text
language sql immutable as $$
  select case when p_bare ~ '^([0-9]{8}|[0-9]{12,14})$' then lpad(p_bare, 14, '0')
              else substring(p_bare from '^(?:01|\(01\))([0-9]{14})') end
$$;

-- why: the first 13 digits weighted 3, 1, 3, … from the left give the 14th; a scanner never
-- yields a code that fails, a hand typing from a label does.
create or replace function stock.gtin_fits(p_code text) returns boolean
language sql immutable as $$
  select case when p_code ~ '^[0-9]{14}$' then
           (select (10 - sum(substr(p_code, i, 1)::int * (case when i % 2 = 1 then 3 else 1 end)) % 10) % 10
              from generate_series(1, 13) as i) = substr(p_code, 14, 1)::int
         else false end
$$;

-- why: a search by a mark or a word is never a failure: what is no barcode is null and simply
-- finds by name.
create or replace function stock.gtin(p_typed text) returns text
language sql immutable as $$
  select case when stock.gtin_fits(s.code) then s.code end
    from (select stock.barcode_shape(stock.barcode_bare(p_typed)) as code) s
$$;

-- why: a label prints 8 or 13 digits; the leading zeros of the stored form are not on it.
create or replace function stock.barcode_shown(p_code text) returns text
language sql immutable as $$
  select case when p_code like '000000%' then right(p_code, 8)
              when p_code like '0%' then right(p_code, 13)
              else p_code end
$$;

create or replace function stock.barcode_wrong(p_typed text) returns text
language sql immutable as $$
  select case when stock.gtin(s.bare) is not null then null
              when stock.barcode_shape(s.bare) is not null then
                format('В штрихкоде %s ошибка: последняя цифра не сходится с остальными — проверьте цифры.', left(s.bare, 40))
              else format('«%s» — не штрихкод: в штрихкоде 8, 12, 13 или 14 цифр.', left(s.bare, 40)) end
    from (select stock.barcode_bare(p_typed) as bare) s
$$;

-- why: a scanner ends each code with a line break and a space separates too; a group separator
-- inside a mark is no whitespace and stays in its piece.
create or replace function stock.typed_barcodes(p_typed text) returns table (at bigint, typed text, code text)
language sql immutable as $$
  select row_number() over (order by p.o), p.piece, stock.gtin(p.piece)
    from regexp_split_to_table(coalesce(p_typed, ''),
                               '[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+')
         with ordinality as p(piece, o)
   where p.piece <> ''
   order by p.o
$$;

-- why: the sheet names the first problem of its barcodes field: a piece that is no barcode, then
-- a code typed twice (also once as 13 and once as 14 digits).
create or replace function stock.barcodes_wrong(p_typed text) returns text
language sql immutable as $$
  select coalesce(
    (select stock.barcode_wrong(t.typed) from stock.typed_barcodes(p_typed) t where t.code is null order by t.at limit 1),
    (select format('Штрихкод %s у позиции уже есть: сотрите повтор.', stock.barcode_shown(d.code))
       from (select t.code, min(t.at) as first, count(*) as times
               from stock.typed_barcodes(p_typed) t group by t.code) d
      where d.times > 1
      order by d.first
      limit 1))
$$;

-- why: two bars of a network that learn the same code of the same item make the same row.
create or replace function stock.barcode_key(p_item_id uuid, p_code text) returns uuid
language sql immutable as $$
  select md5('stock.barcodes:' || p_item_id::text || ':' || p_code)::uuid
$$;

-- why: the sheet's field is the item's list of codes: a code left out is marked removed by hand
-- (a delivery will not bring it back), a removed code typed again stands as typed by hand, a new
-- one is added. A prep has no barcodes and keeps what it has.
create or replace function stock.put_barcodes(p_item_id uuid, p_typed text) returns void
language plpgsql as $$
declare
  v_codes text[];
begin
  if exists (select 1 from stock.items where id = p_item_id and kind = 'prep') then
    return;
  end if;
  v_codes := array(select distinct t.code from stock.typed_barcodes(p_typed) t where t.code is not null);
  update stock.barcodes
     set removed_at = now()
   where item_id = p_item_id and removed_at is null and not (code = any (v_codes));
  delete from stock.bar_barcodes t
   using stock.barcodes b
   where t.barcode_id = b.id and b.item_id = p_item_id and b.removed_at is not null and b.code = any (v_codes);
  update stock.barcodes
     set removed_at = null
   where item_id = p_item_id and removed_at is not null and code = any (v_codes);
  insert into stock.barcodes (id, item_id, code)
  select stock.barcode_key(p_item_id, c), p_item_id, c from unnest(v_codes) as c order by c
  on conflict do nothing;
end
$$;

-- why: a posted delivery teaches the codes of its lines, but never one that stands on another
-- item, never a prep, and never brings back a code removed by hand; what it taught is
-- remembered under the note.
create or replace function stock.learn_barcodes(p_item_id uuid, p_codes text[], p_from uuid default null)
returns integer
language plpgsql as $$
declare
  v_added integer;
begin
  if exists (select 1 from stock.items where id = p_item_id and kind = 'prep') then
    return 0;
  end if;
  with codes as (
    select distinct g.code from unnest(p_codes) as c, stock.gtin(c) as g(code) where g.code is not null),
  added as (
    insert into stock.barcodes (id, item_id, code)
    select stock.barcode_key(p_item_id, k.code), p_item_id, k.code
      from codes k
     where not exists (select 1 from stock.barcodes o
                        where o.code = k.code and o.item_id <> p_item_id and o.removed_at is null)
     order by k.code
    on conflict do nothing
    returning id),
  taught as (
    insert into stock.bar_barcodes (barcode_id, receipt_id)
    select a.id, p_from from added a where p_from is not null
    returning 1)
  select count(*) into v_added from added;
  return v_added;
end
$$;

-- why: a note returned to draft takes back the codes it taught that still stand; a code of the
-- network's directory stays (the other bars know it, and a wrong one is mended in the network
-- office), as do codes removed or typed by hand.
create or replace function stock.forget_barcodes(p_from uuid) returns uuid[]
language sql as $$
  with gone as (
    delete from stock.barcodes b
     using stock.bar_barcodes t
     where t.barcode_id = b.id and t.receipt_id = p_from and b.removed_at is null
       and not platform.network_owns('stock.barcodes'::regclass, array[b.id::text])
    returning b.item_id)
  select coalesce(array_agg(distinct g.item_id order by g.item_id), '{}') from gone g
$$;

-- why: the sheet prints under its field which other items carry the same code, which also
-- reveals a typo.
create or replace function stock.shared_barcodes(p_item_id uuid) returns table (code text, items text[])
language sql stable as $$
  select stock.barcode_shown(b.code),
         array(select i.name
                 from stock.barcodes o join stock.items i on i.id = o.item_id
                where o.code = b.code and o.item_id <> b.item_id and o.removed_at is null
                order by i.name collate "ru-RU-x-icu", i.id)
    from stock.barcodes b
   where b.item_id = p_item_id and b.removed_at is null
     and exists (select 1 from stock.barcodes o where o.code = b.code and o.item_id <> b.item_id and o.removed_at is null)
   order by b.added_at, b.code
$$;

-- why: a supplier document's line is recognised by the items its codes or marks stand on; a code
-- removed by hand names no item.
create or replace function stock.carrying(p_codes text[]) returns table (code text, items uuid[])
language sql stable as $$
  select b.code, array_agg(b.item_id order by b.item_id)
    from stock.barcodes b
   where b.removed_at is null
     and b.code in (select stock.gtin(c) from unnest(p_codes) as c)
   group by b.code
   order by count(*) desc, b.code
$$;
