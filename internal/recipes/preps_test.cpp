#include <thread>

#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

struct Preps : Recipes {
  Service svc{pool};
  // Lays a prep's sheet through the service as the stock item card does, over the stamp now.
  Refusal Prep(const std::string& prep, const std::vector<Put>& rows, const std::string& batch,
               const db::Arg& day = std::nullopt) {
    Hand h = HandOf(rows, day);
    h.Stamp = svc.Stamp(ctx, prep);
    h.Against = One("select coalesce(recipes.card_at($1::uuid, coalesce(recipes.start_of($2), now()))::text, '')", {prep, day});
    h.Batch = batch;
    h.By = "Анна";
    return Of([&] { svc.SavePrep(ctx, prep, h); });
  }
  std::string DayAhead(int days) {
    return One("select to_char((now() at time zone 'Europe/Moscow')::date + $1::integer, 'YYYY-MM-DD')", {std::to_string(days)});
  }
};

// A prep never goes into itself, also through a composition of another prep set for next week.
TEST_F(Preps, NeverIntoItself) {
  std::string onion = Add("Лук");
  std::string sauce = Add("Соус", "кг", "", "prep"), mince = Add("Фарш", "кг", "", "prep");
  auto r = Prep(sauce, {{onion, "1000", "", ""}, {sauce, "100", "", ""}}, "1");
  EXPECT_EQ(r.message + " " + r.detail, "Заготовка не входит сама в себя. line_2_item");

  ASSERT_EQ(Prep(mince, {{onion, "500", "", ""}}, "0.5").state, "");
  ASSERT_EQ(Prep(sauce, {{onion, "1000", "", ""}}, "1").state, "");
  ASSERT_EQ(Prep(sauce, {{onion, "1000", "", "", "1000", "1000", "1000", "кг"}, {mince, "200", "", ""}}, "1.2", DayAhead(7)).state,
            "");
  r = Prep(mince, {{onion, "500", "", "", "500", "500", "500", "кг"}, {sauce, "50", "", ""}}, "0.55");
  EXPECT_EQ(r.message, "В «" + NameOf(sauce) + "» входит «" + NameOf(mince) + "»: заготовка не входит сама в себя.");
  EXPECT_EQ(r.detail, "line_2_item");
  EXPECT_EQ(One("select count(*)::text from recipes.containing($1::uuid) c where c in ($1::uuid, $2::uuid)", {mince, sauce}), "2");

  EXPECT_EQ(Prep(onion, {{mince, "1", "", ""}}, "1").message, "Техкарта на складе бывает только у заготовки.");
}

// Two windows, one putting the sauce into the mince and the other the mince into the sauce: the
// second waits for the first and is refused by the loop check.
TEST_F(Preps, TwoWindowsAtOnce) {
  std::string onion = Add("Лук");
  std::string sauce = Add("Соус", "кг", "", "prep"), mince = Add("Фарш", "кг", "", "prep");
  auto call = [&](const std::string& prep, const std::string& other) {
    return "select recipes.save_prep('" + prep + "', recipes.stamp('" + prep + "'), '{" + onion + "," + other +
           "}', '{1000,100}', '{\"\",\"\"}', '{\"\",\"\"}', '{\"\",\"\"}', '{\"\",\"\"}', '{\"\",\"\"}', null, null, null,"
           " '1.1')";
  };
  Refusal second;
  {
    db::Tx first(pool, ctx);
    first.Query("first", call(sauce, mince));
    std::thread window([&] { second = Refused(call(mince, sauce)); });
    first.Commit();
    window.join();
  }
  EXPECT_EQ(second.message, "В «" + NameOf(sauce) + "» входит «" + NameOf(mince) + "»: заготовка не входит сама в себя.");
}

// The batch yield: needed with lines, refused when typed in grams (from exactly 100 times the
// lines, 1000 times for a prep in litres made of no liquid), never judged in pieces.
TEST_F(Preps, BatchYield) {
  std::string onion = Add("Лук"), spread = Add("Спред"), demi = Add("Демиглас", "л"), sugar = Add("Сахар");
  std::string sauce = Add("Соус", "кг", "", "prep");
  std::vector<Put> lines = {{onion, "1200", "", ""}, {spread, "200", "", ""}, {demi, "150", "", ""}, {sugar, "100", "", ""}};
  auto r = Prep(sauce, lines, "");
  EXPECT_EQ(r.message + " " + r.detail, "Впишите выход партии. batch");
  r = Prep(sauce, lines, "1115");
  EXPECT_EQ(r.message, "Выход партии 1115 кг, а в листе 1,65 кг. Выход партии пишут в килограммах.");
  EXPECT_EQ(r.detail, "batch");
  EXPECT_EQ(Prep(sauce, lines, "165").detail, "batch");
  EXPECT_EQ(Prep(sauce, lines, "164.9").state, "");
  EXPECT_EQ(svc.Batch(ctx, sauce).Batch, "164,9");
  EXPECT_EQ(Prep(sauce, {{onion, "1200", "", "", "1200", "1200", "1200", "кг"}, {spread, "200", "", "", "200", "200", "200", "кг"},
                         {demi, "150", "", "", "150", "150", "150", "л"}, {sugar, "100", "", "", "100", "100", "100", "кг"}},
                 "1.115")
                .state,
            "");

  std::string tea = Add("Чай", "л", "", "prep"), leaves = Add("Листья");
  EXPECT_EQ(Prep(tea, {{leaves, "10", "", ""}}, "5").state, "");
  EXPECT_EQ(Prep(tea, {{leaves, "10", "", "", "10", "10", "10", "кг"}}, "10").detail, "batch");

  std::string pie = Add("Пирог", "кг", "", "prep"), egg = Add("Яйцо", "шт");
  EXPECT_EQ(Prep(pie, {{egg, "2", "", ""}, {sugar, "1", "", ""}}, "500").state, "") << "a piece without weight";
  std::string buns = Add("Булочки", "шт", "", "prep");
  EXPECT_EQ(Prep(buns, {{sugar, "1", "", ""}}, "500").state, "") << "a prep in pieces";
}

// An empty composition stops the prep from being cooked until the next one with lines and a
// batch; the batch card is the latest started one that has a batch.
TEST_F(Preps, EmptyCompositionsAndCooking) {
  std::string vodka = Add("Водка", "л"), lemon = Add("Лимон", "шт");
  std::string infusion = Add("Настойка", "л", "", "prep");
  ASSERT_EQ(Prep(infusion, {{vodka, "2000", "", ""}, {lemon, "3", "", ""}}, "5").state, "");
  EXPECT_EQ(One("select string_agg(t.stock_item_id || '=' || trim_scale(t.quantity)::text, ' ' order by t.place)"
                "  from recipes.takes($1::uuid, 4) t",
                {infusion}),
            vodka + "=1.6 " + lemon + "=2.4");
  ASSERT_EQ(Prep(infusion, {}, "").state, "");
  EXPECT_EQ(svc.Batch(ctx, infusion).Batch, "5");
  EXPECT_FALSE(svc.Batch(ctx, infusion).Composed);
  EXPECT_EQ(One("select count(*)::text from recipes.cooked_items() where stock_item_id = $1::uuid", {infusion}), "0");
  EXPECT_EQ(One("select count(*)::text from recipes.takes($1::uuid, 4)", {infusion}), "0");
  ASSERT_EQ(Prep(infusion, {{vodka, "2500", "", ""}}, "5", DayAhead(2)).state, "");
  EXPECT_EQ(One("select (recipes.cooked_after($1::uuid, now()) = $2::timestamptz)::text", {infusion, Midnight(2)}), "true");
  EXPECT_EQ(One("select batch::text from recipes.cooked_items($2::timestamptz) where stock_item_id = $1::uuid",
                {infusion, Midnight(2)}),
            "5.000000");
}

// Changing both the yield and the products from today while a later composition holds changes of
// its own would mix two proportions; so would a line carried into a composition set ahead empty.
TEST_F(Preps, ConflictsWithCompositionsAhead) {
  std::string onion = Add("Лук"), salt = Add("Соль");
  std::string sauce = Add("Соус", "кг", "", "prep");
  ASSERT_EQ(Prep(sauce, {{onion, "1000", "", ""}, {salt, "10", "", ""}}, "1").state, "");
  std::string friday = DayAhead(4);
  ASSERT_EQ(Prep(sauce, {{onion, "1000", "", "", "1000", "1000", "1000", "кг"}, {salt, "20", "", "", "10", "10", "10", "кг"}}, "1",
                 friday)
                .state,
            "");
  std::string dd = One("select to_char($1::timestamptz at time zone 'Europe/Moscow', 'DD.MM')", {Midnight(4)});
  auto r = Prep(sauce, {{onion, "1200", "", "", "1000", "1000", "1000", "кг"}, {salt, "10", "", "", "10", "10", "10", "кг"}}, "1.2");
  EXPECT_EQ(r.message, "С " + dd + " назначен состав со своим выходом партии. Отмените тот состав или сохраните с " + dd + ".");
  EXPECT_EQ(Prep(sauce, {{onion, "1000", "", "", "1000", "1000", "1000", "кг"}, {salt, "10", "", "", "10", "10", "10", "кг"}}, "1.1")
                .state,
            "");
  EXPECT_EQ(Prep(sauce, {{onion, "1100", "", "", "1000", "1000", "1000", "кг"}, {salt, "10", "", "", "10", "10", "10", "кг"}}, "1.1")
                .state,
            "");
  EXPECT_EQ(At(sauce, Midnight(4)), NameOf(onion) + " 1100/1100/1100; " + NameOf(salt) + " 20/20/20 batch 1,1");

  std::string empty = Add("Заправка", "кг", "", "prep");
  ASSERT_EQ(Prep(empty, {{onion, "100", "", ""}}, "0.1").state, "");
  ASSERT_EQ(Prep(empty, {}, "", DayAhead(3)).state, "");
  std::string d3 = One("select to_char($1::timestamptz at time zone 'Europe/Moscow', 'DD.MM')", {Midnight(3)});
  r = Prep(empty, {{onion, "100", "", "", "100", "100", "100", "кг"}, {salt, "1", "", ""}}, "0.1");
  EXPECT_EQ(r.message, "С " + d3 + " назначен состав со своим выходом партии. Отмените тот состав или сохраните с " + d3 + ".");

  // cancelling the prep's composition ahead goes through the prep's own door
  std::string card = One("select id::text from recipes.cards where line_id = $1::uuid and starts_at > now()", {empty});
  EXPECT_EQ(svc.CancelPrep(ctx, empty, card, One("select recipes.print($1::uuid)", {card})),
            One("select recipes.day($1::timestamptz)", {Midnight(3)}));
}

// What a new batch means for the dishes that take the prep: their portion from the next batch at
// the saved and at the typed unit cost, named by the menu; a dish whose card takes the prep only
// from a day ahead is not listed before that day.
TEST_F(Preps, DishesOfANewBatch) {
  std::string onion = Add("Лук", "кг", "100");
  std::string sauce = Add("Соус", "кг", "200", "prep");
  ASSERT_EQ(Prep(sauce, {{onion, "1000", "", ""}}, "1").state, "");
  std::string burger = Key(), soup = Key(), later = Key();
  Lay(burger, "-infinity", {{sauce, "0.05"}, {onion, "0.01"}});
  Lay(soup, "-infinity", {{sauce, "0.1"}});
  Lay(later, "-infinity", {{onion, "0.01"}});
  Lay(later, Midnight(2), {{sauce, "0.1"}});
  EXPECT_EQ(One("select count(*)::text from recipes.along($1::uuid, 100, null)", {sauce}), "0");

  Hand h = HandOf({{onion, "1500", "", "", "1000", "1000", "1000", "кг"}});
  h.Batch = "1";
  recipes::Total t = svc.Total(ctx, sauce, h);
  ASSERT_EQ(t.Exact.substr(0, 6), "150.00");
  Names names = [&](const db::Ctx&, const std::vector<std::string>& ids) {
    std::map<std::string, std::string> out;
    for (const auto& id : ids) {
      if (id == burger) out[id] = "Бургер";
      if (id == soup) out[id] = "Суп";
      if (id == later) out[id] = "Позже";
    }
    return out;
  };
  Door door = svc.PrepDoor(sauce, "/office/stock/" + sauce + "?tab=card", nullptr, names);
  EXPECT_TRUE(door.Prep);
  t = door.Share(ctx, t, std::nullopt);
  ASSERT_EQ(t.Dishes.size(), 2u);
  // the burger now: 50 g of sauce at 200 ₽ and 10 g of onion at 100 ₽ = 11; from a new batch the
  // sauce costs 100 by the saved composition and 150 by the typed one
  EXPECT_EQ(t.Dishes[0].Word + " " + t.Dishes[0].Figures(), "«Бургер» из новой партии 6 → 8,50 ₽");
  EXPECT_EQ(t.Dishes[1].Word + " " + t.Dishes[1].Figures(), "«Суп» из новой партии 10 → 15 ₽");
  EXPECT_EQ(t.Said(), "Техкарта сохранена: себестоимость партии 100 → 150 ₽, за 1 кг 100 → 150 ₽,"
                      " «Бургер» из новой партии 6 → 8,50 ₽, «Суп» из новой партии 10 → 15 ₽.");
  t = door.Share(ctx, t, One("select to_char((now() at time zone 'Europe/Moscow')::date + 2, 'YYYY-MM-DD')"));
  EXPECT_EQ(t.Dishes.size(), 5u) << "added to the two already there: the later dish joins on its day";
}

// The bar's initial data write a prep without a sheet, by the same rules.
TEST_F(Preps, WrittenWithoutASheet) {
  std::string onion = Add("Лук"), egg = Add("Яйцо", "шт");
  std::string sauce = Add("Соус", "кг", "", "prep");
  One("select recipes.set_prep($1::uuid, 1.115, array[$2::uuid, $3::uuid], array[1.2, 2])::text", {sauce, onion, egg});
  EXPECT_EQ(Lines(sauce), NameOf(onion) + " 1200/1200/1200; " + NameOf(egg) + " 2/2/—");
  EXPECT_EQ(svc.Batch(ctx, sauce).Batch, "1,115");
  EXPECT_EQ(Refused("select recipes.set_prep($1::uuid, 1, array[$2::uuid], array[1])", {sauce, Key()}).message,
            "В строке 1 позиции склада нет: выберите её заново.");
}

}  // namespace
}  // namespace tarn::recipes
