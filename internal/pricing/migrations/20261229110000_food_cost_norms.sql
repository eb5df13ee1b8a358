-- why: food cost is the share of a price that goes on what leaves the shelf with the portion.
-- Each price category of the menu (its kinds draught, packaged and own) has one norm and one
-- rounding step: the norm paints a price above it red and, divided into a cost and rounded up to
-- the step, suggests the price. A markup beside it once suggested prices above the norm.
create table pricing.norms (
  category text constraint norms_pkey primary key constraint norms_category_check check (btrim(category) <> ''),
  title text not null constraint norms_title_check check (btrim(title) <> ''),
  round_to numeric(10,2) not null constraint norms_round_to_check check (round_to > 0 and round_to <> 'NaN'),
  sort_order integer not null default 0,
  food_cost_limit numeric(5,2) not null default 35
    constraint norms_food_cost_limit_check check (food_cost_limit > 0 and food_cost_limit <> 'NaN' and food_cost_limit <= 100)
);

insert into pricing.norms (category, title, round_to, sort_order) values
  ('draught', 'Разливное', 10, 1),
  ('packaged', 'Фасованное', 10, 2),
  ('own', 'Коктейли и кухня', 10, 3);
