#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

// What a composition changes against the one before it: one row per changed line, a replaced
// line paired with the one written in its place only where nothing else went or came at that spot,
// the batch yield first, removed lines last.
TEST_F(Recipes, ChangesOfAComposition) {
  std::string bun = Add("Булка", "шт"), bbq = Add("Соус барбекю", "л"), cheddar = Add("Соус чеддер"),
              meat = Add("Котлета"), a = Add("Огурец"), b = Add("Томат"), c = Add("Лук"), d = Add("Салат"),
              e = Add("Перец");
  std::string burger = Key();
  Lay(burger, "-infinity", {{bun, "1"}, {bbq, "0.03"}, {meat, "0.15", "0.15", "0.15"}, {a, "0.01"}, {b, "0.02"}});
  std::string next = Lay(burger, Midnight(1),
                         {{bun, "1"}, {cheddar, "0.025"}, {meat, "0.15"}, {c, "0.01"}, {d, "0.02"}, {e, "0.001"}},
                         "2");
  auto rows = Query("select coalesce(x.name, ''), x.unit, x.field, coalesce(platform.number(x.was), ''),"
                    "       coalesce(platform.number(x.becomes), ''), coalesce(x.swap, ''), coalesce(x.was_unit, '')"
                    "  from recipes.changes($1::uuid) x",
                    {next});
  std::vector<std::string> got;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string r;
    for (int k = 0; k < rows.Columns(); ++k) r += (k ? "|" : "") + rows.Text(i, k);
    got.push_back(r);
  }
  // the meat's explicit output equals its net: no change; the prep unit of a dish is empty
  EXPECT_EQ(got, (std::vector<std::string>{
                     "||batch||2||",
                     NameOf(cheddar) + "|кг|gross|30|25|" + NameOf(bbq) + "|л",
                     NameOf(c) + "|кг|gross||10||",
                     NameOf(d) + "|кг|gross||20||",
                     NameOf(e) + "|кг|gross||1||",
                     NameOf(bbq) + "|л|gross|30||" + NameOf(cheddar) + "|л",
                     NameOf(a) + "|кг|gross|10|||кг",
                     NameOf(b) + "|кг|gross|20|||кг",
                 }));
  EXPECT_EQ(One("select count(*)::text from recipes.swaps($1::uuid)", {next}), "1");
  std::string first = One("select id::text from recipes.cards where line_id = $1::uuid and starts_at = '-infinity'", {burger});
  EXPECT_EQ(One("select count(*)::text from recipes.changes($1::uuid) where field = 'gross' and was is null", {first}), "5");
}

// A change and an edit in words.
TEST(RecipesWords, ChangesAndEdits) {
  struct Case {
    const char* what;
    std::vector<std::string> row;  // name, unit, field, was, becomes, swap, was unit
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a gross", {"Сыр", "кг", "gross", "15", "25", "", "кг"}, "Сыр 15 → 25 г"},
      {"a net", {"Сыр", "кг", "net", "15", "12", "", "кг"}, "Сыр, нетто 15 → 12 г"},
      {"a first output of a bun", {"Булка", "шт", "output", "", "80", "", "шт"}, "Булка, выход — → 80 г"},
      {"a liquid output", {"Сироп", "л", "output", "30", "25", "", "л"}, "Сироп, выход 30 → 25 мл"},
      {"a batch yield", {"", "кг", "batch", "1,1", "1,2", "", "кг"}, "Выход партии 1,1 → 1,2 кг"},
      {"an added line", {"Укроп", "кг", "gross", "", "2", "", ""}, "Укроп 2 г, добавили"},
      {"a removed line", {"Лук", "кг", "gross", "10", "", "", "кг"}, "Лук 10 г, убрали"},
      {"a line replaced by the same weight", {"Чеддер", "кг", "gross", "30", "30", "Моцарелла", "кг"},
       "Моцарелла → Чеддер 30 г, заменили"},
      {"a line replaced across units", {"Чеддер", "кг", "gross", "30", "25", "Барбекю", "л"},
       "Барбекю → Чеддер 30 мл → 25 г, заменили"},
      {"pieces", {"Лимон", "шт", "gross", "0,166667", "0,25", "", "шт"}, "Лимон 0,166667 → 0,25 шт"},
  };
  for (const auto& c : cases) {
    auto& r = c.row;
    auto e = edited(r[0], r[1], r[2], r[3], r[4], r[5], r[6]);
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->Said(), c.said) << c.what;
  }
  EXPECT_FALSE(edited("Барбекю", "л", "gross", "30", "", "Чеддер", "л")) << "the removed half of a pair";
  Change removed = change("Лук", "кг", "gross", "10", "");
  EXPECT_EQ(removed.Figures(), "10 г → —");
}

// The dates of a sheet: since when the composition in force acts, the compositions waiting
// ahead with what each changes, and a "tomorrow" from a page drawn before midnight.
TEST_F(Recipes, DatesOfASheet) {
  Service svc{pool};
  Days none;
  svc.Dated(ctx, Key(), none);
  EXPECT_FALSE(none.Kept);
  EXPECT_TRUE(none.Waits.empty());
  EXPECT_EQ(none.Since, "");
  EXPECT_EQ(none.Tomorrow, One("select day from recipes.tomorrow()"));
  EXPECT_TRUE(none.Checked("now"));

  std::string cheese = Add("Сыр");
  std::string dish = Key();
  Lay(dish, "-infinity", {{cheese, "0.015"}});
  Lay(dish, "2026-03-08 12:00 Europe/Moscow", {{cheese, "0.02"}});
  std::string same = Lay(dish, Midnight(1), {{cheese, "0.02"}});
  std::string more = Lay(dish, Midnight(2), {{cheese, "0.025"}});
  Days days;
  days.When = "tomorrow";
  days.Tomorrow = One("select to_char((now() at time zone 'Europe/Moscow')::date, 'YYYY-MM-DD')");
  std::string carried = days.Tomorrow;
  svc.Dated(ctx, dish, days);
  EXPECT_TRUE(days.Kept);
  EXPECT_EQ(days.Since, "08.03.2026");
  EXPECT_EQ(days.When + " " + days.Day, "exact " + carried);
  EXPECT_TRUE(days.Checked("exact"));
  ASSERT_EQ(days.Waits.size(), 2u);
  EXPECT_EQ(days.Waits[0].ID, same);
  EXPECT_TRUE(days.Waits[0].Edits.empty());
  EXPECT_EQ(days.Waits[1].Print, One("select recipes.print($1::uuid)", {more}));
  ASSERT_EQ(days.Waits[1].Edits.size(), 1u);
  EXPECT_EQ(days.Waits[1].Edits[0].Said(), NameOf(cheese) + " 20 → 25 г");
}

}  // namespace
}  // namespace tarn::recipes
