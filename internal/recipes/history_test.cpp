#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

struct History : Recipes {
  Service svc{pool};
};

// A card written line by line acts from the very beginning and tells nothing of who and when.
TEST_F(History, FromTheVeryBeginning) {
  std::string dish = Key();
  for (const char* name : {"Сыр", "Хлеб", "Масло"}) One("select recipes.set_component($1::uuid, $2::uuid, 0.01)::text", {dish, Add(name)});
  auto list = svc.History(ctx, DishDoor(dish));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Span(), "с самого начала");
  EXPECT_EQ(list[0].Summary(), "заведена, 3 строки");
  EXPECT_EQ(list[0].Saved(), "Когда и кем сохранено — не записано");
  EXPECT_TRUE(list[0].Now && list[0].First);
  Past eleven;
  eleven.First = true;
  eleven.Lines = 11;
  EXPECT_EQ(eleven.Summary(), "заведена, 11 строк");
  eleven.Lines = 0;
  EXPECT_EQ(eleven.Summary(), "заведена без строк");
}

// Spans of compositions that began at midnight and within a day, newest first, with who saved
// them, what each changed and what each costs at today's prices; the chosen one line by line.
TEST_F(History, SpansChangesAndTheChosenOne) {
  std::string cheese = Add("Сыр", "кг", "800"), ham = Add("Ветчина", "кг", "600"), bbq = Add("Барбекю", "л", "300"),
              cheddar = Add("Чеддер", "кг", "900"), bun = Add("Булка", "шт", "20");
  std::string dish = Key();
  std::string first = Lay(dish, "2026-03-01 00:00 Europe/Moscow", {{bun, "1"}, {bbq, "0.03"}, {cheese, "0.02"}, {ham, "0.03"}});
  std::string noon = Lay(dish, "2026-03-10 12:10 Europe/Moscow", {{bun, "1"}, {cheddar, "0.025"}, {cheese, "0.02"}});
  std::string evening = Lay(dish, "2026-03-10 18:30 Europe/Moscow", {{bun, "1"}, {bbq, "0.03"}, {cheese, "0.02"}, {ham, "0.03"}});
  One("update recipes.cards set saved_at = '2026-03-10 18:25 Europe/Moscow', saved_by = 'Анна' where id = $1::uuid returning id::text",
      {evening});
  std::string tomorrow = Lay(dish, Midnight(1), {{bun, "1"}, {bbq, "0.03"}, {cheese, "0.025"}, {ham, "0.03"}});

  auto list = svc.History(ctx, DishDoor(dish));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].ID, tomorrow);
  EXPECT_TRUE(list[0].Ahead);
  EXPECT_EQ(list[1].Span(), "с 10.03.2026, 18:30 по " + One("select recipes.day($1::timestamptz - interval '1 day')", {Midnight(1)}));
  EXPECT_EQ(list[2].Span(), "10.03.2026, 12:10–18:30");
  EXPECT_EQ(list[3].Span(), "с 01.03.2026 по 10.03.2026, 12:10");
  EXPECT_EQ(list[1].Saved(), "Сохранено: Анна, 10.03.2026 в 18:25");
  EXPECT_EQ(list[2].Summary(), NameOf(bbq) + " → " + NameOf(cheddar) + " 30 мл → 25 г, заменили · " + NameOf(ham) +
                                   " 30 г, убрали");
  EXPECT_EQ(list[0].Summary(), NameOf(cheese) + " 20 → 25 г");
  EXPECT_EQ(list[2].Cost + " [" + list[2].Output + "] " + list[2].OutUnit, "58.50 [] г") << "a bun without grams";
  ASSERT_EQ(list[2].Sums.size(), 1u);
  EXPECT_EQ(list[2].Sums[0].Word + " " + list[2].Sums[0].Figures(), "Себестоимость порции 63 → 58,50 ₽");
  EXPECT_EQ(list[3].Sums[0].From, "") << "the first has nothing before it";

  // the noon composition chosen: the replaced line once, beside the old name; the removed one
  // struck where it stood, under the line above it
  http::Values query;
  query.Set("was", noon);
  std::vector<Past> shown;
  std::optional<Then> then;
  ASSERT_TRUE(svc.told(ctx, query, DishDoor(dish), shown, then));
  ASSERT_TRUE(then);
  EXPECT_EQ(then->ID, noon);
  std::string rows;
  for (const auto& r : then->Rows) rows += r.Name + ":" + r.Kind + ":" + r.Instead + ":" + r.Gross + r.Small + "; ";
  EXPECT_EQ(rows, NameOf(bun) + "::" + ":1шт; " + NameOf(cheddar) + ":swap:" + NameOf(bbq) + ":25г; " + NameOf(cheese) + "::" +
                      ":20г; " + NameOf(ham) + ":off::30г; ");
  EXPECT_FALSE(then->Same);
  EXPECT_EQ(then->WasOutput, "");

  // the first one equals the one in force: returning it would change nothing
  query.Set("was", first);
  ASSERT_TRUE(svc.told(ctx, query, DishDoor(dish), shown, then));
  EXPECT_TRUE(then->Same);
  for (const auto& r : then->Rows) EXPECT_TRUE(r.Kind.empty() && r.WasGross.empty()) << r.Name;

  // an unknown "was" shows the one in force; nothing asked shows no history
  query.Set("was", Key());
  ASSERT_TRUE(svc.told(ctx, query, DishDoor(dish), shown, then));
  EXPECT_EQ(then->ID, evening);
  EXPECT_FALSE(svc.told(ctx, http::Values{}, DishDoor(dish), shown, then));
}

// A moved figure shows what it was; a composition that returned an earlier one names it, with
// " с правками" when it did not return it exactly; a prep's sums are its batch and one unit.
TEST_F(History, ReturnedCompositionsAndPreps) {
  std::string onion = Add("Лук", "кг", "50"), salt = Add("Соль", "кг", "20");
  std::string sauce = Add("Соус", "кг", "", "prep");
  std::string old = Lay(sauce, "2026-02-01 00:00 Europe/Moscow", {{onion, "1"}, {salt, "0.01"}}, "1");
  Lay(sauce, "2026-02-05 00:00 Europe/Moscow", {{onion, "1.2", "1.1"}, {salt, "0.01"}}, "1.1");
  std::string back = Lay(sauce, "2026-02-09 00:00 Europe/Moscow", {{onion, "1"}, {salt, "0.02"}}, "1");
  One("update recipes.cards set restored_from = $2::uuid where id = $1::uuid returning id::text", {back, old});

  Door door = svc.PrepDoor(sauce, "/office/stock/" + sauce + "?tab=card", nullptr, nullptr);
  auto list = svc.History(ctx, door);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Summary(), "вернули состав с 01.02.2026 по 04.02.2026 с правками · Выход партии 1,1 → 1 кг · " +
                                   NameOf(onion) + " 1200 → 1000 г · " + NameOf(salt) + " 10 → 20 г");
  EXPECT_EQ(list[0].Output + " " + list[0].OutUnit, "1 кг");
  std::string sums;
  for (const auto& c : list[1].Sums) sums += c.Word + " " + c.Figures() + "; ";
  EXPECT_EQ(sums, "Себестоимость партии 50,20 → 60,20 ₽; За 1 кг 50,20 → 54,73 ₽; ");

  http::Values query;
  query.Set("history", "1");
  query.Set("was", list[1].ID);
  std::vector<Past> shown;
  std::optional<Then> then;
  ASSERT_TRUE(svc.told(ctx, query, door, shown, then));
  EXPECT_EQ(then->WasOutput, "1 кг");
  ASSERT_EQ(then->Rows.size(), 2u);
  EXPECT_EQ(then->Rows[0].Gross + "/" + then->Rows[0].WasGross + " " + then->Rows[0].Net + "/" + then->Rows[0].WasNet,
            "1200/1000 1100/1000");
  EXPECT_EQ(then->Rows[1].WasGross, "");
}

}  // namespace
}  // namespace tarn::recipes
