-- why: food values and allergens are copied once from a label; the tech card adds them up into
-- a dish. The four numbers are written whole or not at all: an absent value is never zero, so
-- that a dish's sum is not passed off as complete.
-- why: NaN passes ">= 0" in PostgreSQL, so it is refused by name.
-- why: a piece item may carry its values per 100 g with the weight of one piece.
alter table stock.items
  add column protein numeric(8,3),
  add column fat numeric(8,3),
  add column carbs numeric(8,3),
  add column kcal numeric(8,3),
  add column allergens text[] not null default '{}',
  add column allergen_free boolean not null default false,
  add column piece_grams numeric(8,3),
  add constraint items_food_whole check (
    (protein is null) = (fat is null) and (fat is null) = (carbs is null) and (carbs is null) = (kcal is null)),
  add constraint items_food_check check (
    (protein is null or (protein >= 0 and protein <> 'NaN'))
    and (fat is null or (fat >= 0 and fat <> 'NaN'))
    and (carbs is null or (carbs >= 0 and carbs <> 'NaN'))
    and (kcal is null or (kcal >= 0 and kcal <> 'NaN'))),
  add constraint items_allergens_check check (allergens <@ array[
    'peanuts', 'aspartame', 'gluten', 'mustard', 'sesame', 'lupin', 'molluscs', 'milk', 'nuts',
    'crustaceans', 'fish', 'celery', 'soy', 'sulphites', 'eggs']::text[]),
  add constraint items_allergen_free check (not (allergen_free and cardinality(allergens) > 0)),
  add constraint items_piece_grams check (piece_grams > 0 and piece_grams <> 'NaN');
