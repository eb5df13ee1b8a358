-- why: the sheet shows and takes weights in small units (grams for kilograms, millilitres for
-- litres, pieces as they are) while the stock counts in its own; these helpers turn one into the
-- other and read what a person typed.

create or replace function recipes.per(p_unit text) returns numeric
language sql immutable as $$
  select case when p_unit in ('кг', 'л') then 1000::numeric else 1::numeric end
$$;

-- why: grams and millilitres to the thousandth; pieces to the millionth, because a lemon wedge
-- is 0,166667 of a piece and cut to the thousandth a sale would take more than the wedge.
create or replace function recipes.places(p_unit text) returns integer
language sql immutable as $$
  select case when recipes.per(p_unit) = 1000 then 3 else 6 end
$$;

-- why: a blank field is empty, not zero; words and numbers too large for the sheet become NaN,
-- so that the checks refuse them in words rather than a cast failing.
create or replace function recipes.typed(p_typed text, p_places integer) returns numeric
language plpgsql immutable as $$
declare
  v numeric;
begin
  if p_typed is null or btrim(p_typed) = '' then
    return null;
  end if;
  v := btrim(p_typed)::numeric(15,6);
  return round(v, p_places);
exception
  when invalid_text_representation or numeric_value_out_of_range then
    return 'NaN';
end
$$;

-- why: a weight recounted in proportion keeps the sheet's step, but a positive weight never
-- turns into zero: it is then held as exactly as the stock writes it (saffron 0,04 g, not 0).
create or replace function recipes.scaled(p_weight numeric, p_step integer, p_places integer) returns numeric
language sql immutable as $$
  select case
    when p_weight is null or p_weight = 'NaN' then p_weight
    when p_weight > 0 and round(p_weight, p_step) = 0
      then greatest(round(p_weight, p_places), power(10::numeric, -p_places))
    else round(p_weight, p_step)
  end
$$;

-- why: the database orders NaN above every number, so a moved weight names it.
create or replace function recipes.moved(p_was numeric, p_now numeric) returns boolean
language sql immutable as $$
  select coalesce(p_was <> 'NaN' and p_now <> 'NaN' and p_was > 0 and p_now > 0 and p_was <> p_now, false)
$$;
