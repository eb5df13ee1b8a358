-- why: the area knows nothing of the menu or the stock: callers name a category and a cost and
-- get a number back; an unknown category answers null rather than fails.
create or replace function pricing.rules()
returns table (category text, title text, round_to numeric, food_cost_limit numeric)
language sql stable as $$
  select n.category, n.title, n.round_to, n.food_cost_limit from pricing.norms n order by n.sort_order, n.title
$$;

create or replace function pricing.round_up(p_category text, p_amount numeric) returns numeric
language sql stable as $$
  select ceil(p_amount / n.round_to) * n.round_to from pricing.norms n where n.category = p_category
$$;

-- why: there is no share where there is nothing to divide: a line without a price is not sold,
-- and a cost of 0 means unknown (no tech card), where 0 % would read as free of charge.
create or replace function pricing.food_cost(p_cost numeric, p_price numeric) returns numeric
language sql immutable as $$
  select case when p_cost > 0 and p_price > 0 then round(p_cost / p_price * 100, 1) end
$$;

-- why: a food cost exactly at the norm is within it; only one strictly above is over.
create or replace function pricing.limit_of(p_category text) returns numeric
language sql stable as $$
  select n.food_cost_limit from pricing.norms n where n.category = p_category
$$;

-- why: the lowest price whose food cost keeps within the norm, written as the bar writes prices.
create or replace function pricing.keeps_limit(p_category text, p_cost numeric) returns numeric
language sql stable as $$
  select case when p_cost > 0 and n.food_cost_limit > 0
              then pricing.round_up(p_category, p_cost / (n.food_cost_limit / 100)) end
    from pricing.norms n
   where n.category = p_category
$$;

-- why: the table is saved whole or not at all: a half-saved column under a failure stripe would
-- be a money mismatch nobody sees at once. Numbers come as typed text so that a bad cell is this
-- function's refusal and names its cell in the detail ("draught:round_to"); a cell that is not a
-- number fails as a number cast would (22P02), so the screen says it in its one phrase.
create or replace function pricing.save_rules(p_categories text[], p_steps text[], p_norms text[]) returns void
language plpgsql as $$
declare
  v_title text;
  v_step numeric;
  v_norm numeric;
begin
  for i in 1 .. coalesce(cardinality(p_categories), 0) loop
    select n.title into v_title from pricing.norms n where n.category = p_categories[i];
    if not found then
      raise exception using errcode = 'ZB001', detail = p_categories[i],
        message = format('Категория «%s» не заведена в настройках.', p_categories[i]);
    end if;
    begin
      v_step := p_steps[i]::numeric;
    exception when invalid_text_representation then
      raise exception using errcode = '22P02', detail = p_categories[i] || ':round_to',
        message = format('Шаг округления «%s» набран не числом.', v_title);
    end;
    begin
      v_norm := p_norms[i]::numeric;
    exception when invalid_text_representation then
      raise exception using errcode = '22P02', detail = p_categories[i] || ':food_cost',
        message = format('Норма фудкоста «%s» набрана не числом.', v_title);
    end;
    if v_step is null or v_step = 'NaN' or v_step <= 0 then
      raise exception using errcode = 'ZB001', detail = p_categories[i] || ':round_to',
        message = format('Округлять «%s» можно до шага больше нуля.', v_title);
    end if;
    -- why: one hundred percent is a price at the purchase; a norm above it would let the bar sell
    -- below cost while the screen painted the price green.
    if v_norm is null or v_norm = 'NaN' or v_norm <= 0 or v_norm > 100 then
      raise exception using errcode = 'ZB001', detail = p_categories[i] || ':food_cost',
        message = format('Норма фудкоста «%s» — это доля от нуля до ста процентов.', v_title);
    end if;
    update pricing.norms set round_to = v_step, food_cost_limit = v_norm where category = p_categories[i];
  end loop;
end
$$;
