#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

// The totals of a dish's sheet and the sentence after its save: what moved, the day ahead, the
// output that a line without grams leaves unknown, and the returned composition.
TEST_F(Recipes, DishTotalsAndTheirWords) {
  Service svc{pool};
  std::string cheese = Add("Сыр", "кг", "800"), bun = Add("Булка", "шт", "25.5");
  std::string dish = Key();
  Save(dish, {{cheese, "15", "", ""}});
  std::vector<Put> same = {{cheese, "15", "", "", "15", "15", "15", "кг"}};

  recipes::Total t = svc.Total(ctx, dish, HandOf(same));
  EXPECT_FALSE(t.Changed);
  EXPECT_EQ(t.Said(), "Техкарта не изменилась.");
  EXPECT_EQ(t.Against, One("select recipes.card_at($1::uuid)::text", {dish}));

  t = svc.Total(ctx, dish, HandOf({{cheese, "17", "15", "15", "15", "15", "15", "кг"}}));
  EXPECT_EQ(t.Cost + " " + t.SavedCost + " " + t.Output + t.OutUnit, "13.60 12.00 17г");
  EXPECT_EQ(t.Said(), "Техкарта сохранена: выход 15 → 17 г, себестоимость 12 → 13,60 ₽.");

  std::string ahead = One("select to_char((now() at time zone 'Europe/Moscow')::date + 2, 'YYYY-MM-DD')");
  t = svc.Total(ctx, dish, HandOf({{cheese, "15", "", "", "15", "15", "15", "кг"}, {bun, "1", "", ""}}, ahead));
  EXPECT_EQ(t.Day, One("select recipes.day($1::timestamptz)", {Midnight(2)}));
  EXPECT_EQ(t.Output, "");
  EXPECT_EQ(t.Said(), "Техкарта с " + t.Day + " сохранена: выход 15 г → —, себестоимость 12 → 37,50 ₽.");
  t.Restored = "с 01.03.2026 по 07.03.2026";
  EXPECT_EQ(t.Said(), "Техкарта с " + t.Day + " сохранена: выход 15 г → —, себестоимость 12 → 37,50 ₽."
                      " Вернули состав с 01.03.2026 по 07.03.2026.");
  EXPECT_EQ(t.Saved() + "." + t.Returned(), "Техкарта с " + t.Day + " сохранена. Вернули состав с 01.03.2026 по 07.03.2026.");

  // a dish whose output stays unknown on both sides never lists it; no price, no food cost
  std::string burger = Key();
  Save(burger, {{bun, "1", "", ""}});
  t = svc.Total(ctx, burger, HandOf({{bun, "2", "", "", "1", "1", "", "шт"}}));
  EXPECT_EQ(t.Said(), "Техкарта сохранена: себестоимость 25,50 → 51 ₽.");

  // the saved composition itself when the hand is not typed; a past day counts as now here
  Hand saved;
  EXPECT_EQ(svc.Total(ctx, dish, saved).Cost, "12.00");
  EXPECT_FALSE(svc.Total(ctx, dish, HandOf(same, std::string("2001-01-01"))).Changed);
}

// A prep's totals: the batch yield, the cost of the batch and of one unit, exact beside rounded,
// and a typed yield that is no number shown as typed.
TEST_F(Recipes, PrepTotals) {
  Service svc{pool};
  std::string onion = Add("Лук", "кг", "60"), sugar = Add("Сахар", "кг", "90");
  std::string sauce = Add("Соус", "кг", "", "prep");
  One("select recipes.save_card($1::uuid, recipes.stamp($1::uuid), '{" + onion + "}', '{1200}', '{\"\"}', '{\"\"}',"
      " '{\"\"}', '{\"\"}', '{\"\"}', null, null, null, '1.2')::text",
      {sauce});
  Hand h = HandOf({{onion, "1200", "", "", "1200", "1200", "1200", "кг"}, {sugar, "100", "", ""}});
  h.Batch = "1.115";
  recipes::Total t = svc.Total(ctx, sauce, h);
  EXPECT_EQ(t.Unit, "кг");
  EXPECT_EQ(t.Batch + " " + t.SavedBatch + " " + t.WasBatch(), "1,115 1,2 1,2");
  EXPECT_EQ(t.Cost + " " + t.PerUnit + " " + t.SavedPerUnit, "81.00 72.65 60.00");
  EXPECT_EQ(One("select round($1::numeric, 10)::text", {t.Exact}), "72.6457399103");
  EXPECT_EQ(t.Said(), "Техкарта сохранена: выход партии 1,2 → 1,115 кг, себестоимость партии 72 → 81 ₽, за 1 кг 60 → 72,65 ₽.");
  h.Batch = "кило";
  EXPECT_EQ(svc.Total(ctx, sauce, h).Batch, "кило");
}

}  // namespace
}  // namespace tarn::recipes
