#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

std::string Said(const Nutrients& n) { return n.Protein + "/" + n.Fat + "/" + n.Carbs + "/" + n.Kcal; }

// The worked example: 150 g net of a product written 20 / 5 / 0 / 125 and 50 g of one written
// 7 / 1 / 78 / 350, with 180 g of output: 33,5 / 8 / 39 / 363 a portion and 18,6 / 4,4 / 21,7 /
// 201 per 100 g from the unrounded sums; allergens carried once each, in the table's order.
TEST_F(Recipes, FoodOfADish) {
  Service svc{pool};
  std::string meat = Add("Мясо"), rice = Add("Рис");
  Label(meat, {"20", "5", "0", "125"}, "{milk}");
  Label(rice, {"7", "1", "78", "350"}, "{gluten,milk}");
  std::string dish = Key();
  EXPECT_EQ(One(std::string("select trim_scale(p.protein) || '/' || trim_scale(p.fat) || '/' || trim_scale(p.carbs) || '/'"
                            " || trim_scale(p.kcal) from recipes.plate($1::uuid, ") + Arrays + ") p",
                With(dish, {{meat, "150", "", ""}})),
            "30/7.5/0/187.5");

  Food f = svc.Food(ctx, dish, HandOf({{meat, "150", "", "130"}, {rice, "50", "", ""}}));
  EXPECT_EQ(Said(f.Portion), "33,5/8/39/363");
  EXPECT_EQ(Said(f.Hundred), "18,6/4,4/21,7/201");
  EXPECT_EQ(f.Unit + " " + f.Per(), "г 100 г");
  EXPECT_EQ(Said(f.plates.at(1)), "30/7,5/0/188");
  EXPECT_EQ(f.plates.at(2).Allergens, (std::vector<std::string>{"глютен", "молоко"}));
  ASSERT_EQ(f.Allergens.size(), 2u);
  EXPECT_EQ(f.Allergens[0].Name + " " + f.Allergens[1].Name, "глютен молоко");
  EXPECT_EQ(f.Allergens[1].Lines.size(), 2u);
  EXPECT_FALSE(f.AtLeast());
  EXPECT_FALSE(f.Free());
  EXPECT_TRUE(f.Missing.empty() && f.Unmarked.empty());

  // a line without output: no per-100 g figures; a product without values: the sums are lower
  // bounds and the line is named, linked to its food tab
  std::string bun = Add("Булка", "шт"), salt = Add("Соль");
  Label(salt, {"", "", "", ""}, "{}", true);
  f = svc.Food(ctx, dish, HandOf({{meat, "150", "", ""}, {bun, "1", "", ""}, {salt, "2", "", ""}}));
  EXPECT_EQ(Said(f.Hundred), "///");
  EXPECT_TRUE(f.AtLeast());
  ASSERT_EQ(f.Missing.size(), 2u);
  EXPECT_EQ(f.Missing[0].Name + " | " + f.Missing[1].Food(), NameOf(bun) + " | /office/stock/" + salt + "?tab=food#food-head");
  ASSERT_EQ(f.Unmarked.size(), 1u);
  EXPECT_EQ(f.Unmarked[0].ID, bun);
  EXPECT_TRUE(f.plates.at(2).Lacks());

  // nothing written anywhere: all eight figures unknown, no lower bound
  f = svc.Food(ctx, dish, HandOf({{bun, "1", "", ""}}));
  EXPECT_EQ(Said(f.Portion) + " " + Said(f.Hundred), "/// ///");
  EXPECT_FALSE(f.AtLeast());

  // every line marked free of allergens: "нет"; one unmarked line without allergens is not free
  std::string water = Add("Вода", "л");
  Label(water, {"0", "0", "0", "0"}, "{}", true);
  EXPECT_TRUE(svc.Food(ctx, dish, HandOf({{salt, "2", "", ""}, {water, "100", "", ""}})).Free());
  EXPECT_FALSE(svc.Food(ctx, dish, HandOf({{salt, "2", "", ""}, {bun, "1", "", ""}})).Free());
}

// A piece written per 100 g with its weight; a prep walked down to its products by its batch,
// its own values ignored; a prep sixteen levels down counts by its own values.
TEST_F(Recipes, FoodThroughPiecesAndPreps) {
  Service svc{pool};
  std::string bun = Add("Булка", "шт");
  Label(bun, {"10", "5", "50", "300"}, "{gluten}", false, "80");
  std::string dish = Key();
  EXPECT_EQ(Said(svc.Food(ctx, dish, HandOf({{bun, "2", "", "160"}})).Portion), "16/8/80/480");

  std::string onion = Add("Лук"), oil = Add("Масло", "л");
  Label(onion, {"1", "0", "10", "40"});
  Label(oil, {"0", "90", "0", "800"});
  std::string sauce = Add("Соус", "кг", "", "prep");
  Label(sauce, {"50", "50", "50", "900"});
  Lay(sauce, "-infinity", {{onion, "1.2", "1"}, {oil, "0.115"}}, "1.115");
  // 100 g of sauce: 1 kg of onion and 0,115 l of oil times 0,1 / 1,115
  Food f = svc.Food(ctx, dish, HandOf({{sauce, "100", "", ""}}));
  EXPECT_EQ(Said(f.Portion), "0,9/9,3/9/118");
  EXPECT_TRUE(f.plates.at(1).Composed);
  EXPECT_EQ((recipes::Line{sauce, "", true, true}.Food()), "/office/stock/" + sauce + "?tab=card#food");

  // a prep's own food: per batch and per 100 g of its yield, none without a yield
  Hand own;
  EXPECT_EQ(Said(svc.Food(ctx, sauce, own).Hundred), "0,9/9,3/9/118");
  Hand typed = HandOf({{onion, "1200", "1000", "", "1200", "1000", "1000", "кг"}});
  typed.Batch = "0";
  EXPECT_EQ(Said(svc.Food(ctx, sauce, typed).Hundred), "///");

  std::vector<std::string> chain;
  for (int i = 0; i <= 17; ++i) chain.push_back(Add("Заготовка " + std::to_string(i), "кг", "", "prep"));
  for (int i = 0; i < 17; ++i) Lay(chain[i], "-infinity", {{chain[i + 1], "1"}}, "1");
  Label(chain[16], {"1", "1", "1", "100"});
  Label(chain[17], {"2", "2", "2", "200"});
  EXPECT_EQ(One("select trim_scale(kcal)::text from recipes.eaten($1::uuid, 1)", {chain[0]}), "1000");
}

}  // namespace
}  // namespace tarn::recipes
