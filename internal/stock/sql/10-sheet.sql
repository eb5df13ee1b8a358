-- why: the helpers every writer of an item's sheet shares: a typed number, a short list of
-- names for words, and the edit stamp that guards a save over a card changed in another window.

-- why: a blank field is absent, a word is not a number (NaN, judged in words by the caller), and
-- what does not fit the column is not a number either, so a refusal comes in words rather than
-- as a failure on write.
create or replace function stock.typed(p_text text) returns numeric
language plpgsql immutable as $$
begin
  if p_text is null or p_text ~ '^[[:space:]]*$' then
    return null;
  end if;
  return btrim(p_text)::numeric(8,3);
exception
  when invalid_text_representation or numeric_value_out_of_range then
    return 'NaN';
end
$$;

-- why: words name at most three things and count the rest.
create or replace function stock.named(p_names text[]) returns text
language sql immutable as $$
  select string_agg('«' || u.name || '»', ', ' order by u.o) filter (where u.o <= 3)
         || case when count(*) > 3 then format(' и ещё %s', count(*) - 3) else '' end
    from unnest(p_names) with ordinality as u(name, o)
$$;

-- why: the stamp covers everything a sheet and its food tab show, the bar's part and the
-- standing barcodes too: a delivery posted while the sheet is open adds a code, and a save
-- without it would remove it again. An unknown item has the stamp of the empty text.
create or replace function stock.item_stamp(p_item_id uuid) returns text
language sql stable as $$
  select coalesce((
    select md5(row(i.name, i.kind, i.unit, i.sort_id, i.volume, i.keeper,
                   i.protein, i.fat, i.carbs, i.kcal, i.allergens, i.allergen_free, i.piece_grams,
                   coalesce(b.stocked, true), b.article,
                   array(select c.code from stock.barcodes c
                          where c.item_id = i.id and c.removed_at is null order by c.code))::text)
      from stock.items i
      left join stock.bar_items b on b.item_id = i.id
     where i.id = p_item_id), md5(''))
$$;
