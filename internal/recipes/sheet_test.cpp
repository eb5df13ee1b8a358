#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

// What a typed line becomes: net follows gross and output follows net until typed, tiny weights
// never turn into zero, and piece lines keep their own rules.
TEST_F(Recipes, TypedLineFollowsGross) {
  struct Case {
    const char* what;
    const char* unit;
    Put row;
    const char* want;  // gross/net/output as the sheet writes them, "—" for empty
  };
  const std::vector<Case> cases = {
      {"net and output follow a moved gross", "кг", {"", "40", "30", "24", "30", "30", "24", "кг"}, "40/40/32"},
      {"net equal to gross keeps following it", "кг", {"", "150", "100", "100", "100", "100", "100", "кг"}, "150/150/150"},
      {"a typed net is never overridden", "кг", {"", "150", "90", "90", "100", "100", "100", "кг"}, "150/90/90"},
      {"net never ends above gross by following", "кг", {"", "0.06", "100", "", "100.04", "100", "", "кг"}, "0,06/0,06/0,06"},
      {"0,04 of saffron, not zero", "кг", {"", "0.1", "0.4", "", "1", "0.4", "", "кг"}, "0,1/0,04/0,04"},
      {"a held tiny weight is at least the stock's last place", "кг", {"", "0.1", "1", "", "1000", "1", "", "кг"},
       "0,1/0,001/0,001"},
      {"a piece line without output stays without", "шт", {"", "2", "1", "", "1", "1", "", "шт"}, "2/2/—"},
      {"a piece output follows its net", "шт", {"", "2", "1", "80", "1", "1", "80", "шт"}, "2/2/160"},
      {"a lemon wedge keeps six places", "шт", {"", "0.1666666", "", "", "", "", "", ""}, "0,166667/0,166667/—"},
      {"a gross typed in another unit is wiped", "кг", {"", "20", "20", "20", "20", "20", "20", "шт"}, "—/—/—"},
      {"letters are not a number", "кг", {"", "сто", "", "", "", "", "", ""}, "NaN/NaN/NaN"},
      {"a blank gross is empty, not zero", "кг", {"", " ", "", "", "", "", "", ""}, "—/—/—"},
      {"a liquid output is in millilitres like its net", "л", {"", "50", "", "", "", "", "", ""}, "50/50/50"},
  };
  for (const auto& c : cases) {
    Put row = c.row;
    row.item = Add("Продукт", c.unit);
    std::string got = One(std::string("select coalesce(platform.number(s.gross), '—') || '/' || coalesce(platform.number(s.net), '—')"
                                      " || '/' || coalesce(platform.number(s.output), '—')"
                                      "  from recipes.sheet($1::uuid, ") + Arrays + ") s",
                          With(Key(), {row}));
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// The line's cost from today's average on the shelf, unrounded beside its two places, and the
// saved side of the same item; a line typed in another unit says in which.
TEST_F(Recipes, TypedLineCostAndSavedSide) {
  std::string cheese = Add("Сыр", "кг", "812.35");
  std::string onion = Add("Лук", "кг");
  std::string dish = Key();
  Lay(dish, "-infinity", {{cheese, "0.015"}});
  auto rows = Query(std::string("select s.cost::text, s.whole::text, s.saved::text, platform.number(s.saved_gross), coalesce(s.typed_in, '')"
                                "  from recipes.sheet($1::uuid, ") + Arrays + ") s order by s.place",
                    With(dish, {{cheese, "17", "", "", "15", "15", "15", "кг"}, {onion, "10", "", "", "", "", "", "шт"}}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.Text(0, 0), "13.81");
  EXPECT_EQ(One("select trim_scale($1::numeric)::text", {rows.Text(0, 1)}), "13.80995");
  EXPECT_EQ(rows.Text(0, 2) + " " + rows.Text(0, 3), "true 15");
  EXPECT_EQ(rows.Text(1, 0) + "|" + rows.Text(1, 2) + "|" + rows.Text(1, 4), "|false|шт");
}

// Every line that stops a save, with its first trouble only, in sheet order.
TEST_F(Recipes, FaultsOfTypedLines) {
  std::string cheese = Add("Сыр");
  std::string milk = Add("Молоко", "л");
  std::vector<Put> rows = {
      {"", "10", "", ""},                                   // 1 no item
      {cheese, "20", "", "", "", "", "", "шт"},             // 2 typed in pieces, counted in kilograms
      {milk, "", "", ""},                                   // 3 no gross
      {Add("Мука"), "-1", "", ""},                          // 4 negative gross
      {Add("Соль"), "10", "0", ""},                         // 5 net zero
      {Add("Перец"), "10", "12", ""},                       // 6 net above gross
      {Add("Крупа"), "10", "10", "-5"},                     // 7 negative output
      {cheese, "10", "", ""},                               // 8 twice
      {Add("Вода", "л"), "100", "80", "120"},               // fine: output may exceed net
  };
  auto got = Query(std::string("select f.place::text, f.field, f.message from recipes.faults($1::uuid, ") + Arrays + ") f",
                   With(Key(), rows));
  std::vector<std::string> want = {
      "1 item В строке 1 позиции склада нет: выберите её заново.",
      "2 gross «" + NameOf(cheese) + "» на складе считают в килограммах, а в строке набраны штуки — впишите брутто заново.",
      "3 gross «" + NameOf(milk) + "»: впишите брутто.",
      "4 gross «" + NameOf(rows[3].item) + "»: брутто — число больше нуля.",
      "5 net «" + NameOf(rows[4].item) + "»: нетто — число больше нуля.",
      "6 net «" + NameOf(rows[5].item) + "»: нетто больше брутто.",
      "7 output «" + NameOf(rows[6].item) + "»: выход — число, ноль или больше.",
      "8 item «" + NameOf(cheese) + "» стоит в техкарте дважды.",
  };
  std::vector<std::string> have;
  for (size_t i = 0; i < got.size(); ++i) have.push_back(got.Text(i, 0) + " " + got.Text(i, 1) + " " + got.Text(i, 2));
  EXPECT_EQ(have, want);
}

// Totals: one rounding of the unrounded line costs, an output only while every line has one,
// millilitres only for a card of liquids, and what changed against the saved composition.
TEST_F(Recipes, SheetTotals) {
  std::string a = Add("Сахар", "кг", "0.333");
  std::string b = Add("Соль", "кг", "0.333");
  std::string bun = Add("Булка", "шт", "20");
  std::string syrup = Add("Сироп", "л", "100");
  std::string dish = Key();
  auto total = [&](const std::vector<Put>& rows, const std::string& line) {
    auto r = Query(std::string("select t.cost::text, coalesce(platform.number(t.output), '—'), t.output_unit, t.changed::text,"
                               "       t.saved_cost::text, coalesce(platform.number(t.saved_output), '—')"
                               "  from recipes.sheet_total($1::uuid, ") + Arrays + ") t",
                   With(line, rows));
    std::string out;
    for (int c = 0; c < r.Columns(); ++c) out += (c ? " " : "") + r.Text(0, c);
    return out;
  };
  // 15 g of each at 0,333 ₽ a kilogram: 0,004995 twice is 0,01, where rounding each line gives 0.
  EXPECT_EQ(total({{a, "15", "", ""}, {b, "15", "", ""}}, dish), "0.01 30 г true 0.00 —");
  EXPECT_EQ(total({{a, "15", "", ""}, {bun, "1", "", ""}}, dish), "20.00 — г true 0.00 —");
  EXPECT_EQ(total({{syrup, "30", "", ""}}, dish), "3.00 30 мл true 0.00 —");
  EXPECT_EQ(total({}, dish), "0.00 — г false 0.00 —");
  Lay(dish, "-infinity", {{a, "0.015"}, {syrup, "0.03"}});
  EXPECT_EQ(total({{a, "15", "", "", "15", "15", "15", "кг"}, {syrup, "30", "", "", "30", "30", "30", "л"}}, dish),
            "3.00 45 г false 3.00 45");
  // the order of the lines is part of the composition
  EXPECT_EQ(total({{syrup, "30", "", "", "30", "30", "30", "л"}, {a, "15", "", "", "15", "15", "15", "кг"}}, dish),
            "3.00 45 г true 3.00 45");
}

// A composition is in force from its moment: a card from the very beginning and one from
// tomorrow answer by the moment asked; a line without any card answers nothing.
TEST_F(Recipes, CompositionInForceAtAMoment) {
  std::string cheese = Add("Сыр");
  std::string ham = Add("Ветчина");
  std::string dish = Key();
  std::string midnight = Midnight(1);
  Lay(dish, "-infinity", {{cheese, "0.015"}});
  Lay(dish, midnight, {{cheese, "0.025"}, {ham, "0.03"}});
  auto components = [&](const std::string& at) {
    return One("select string_agg(x.stock_item_id || '=' || trim_scale(x.quantity), ' ')"
               "  from recipes.components_of($1::uuid, $2::timestamptz) x",
               {dish, at});
  };
  EXPECT_EQ(components(One("select now()::text")), cheese + "=0.015");
  EXPECT_EQ(components(One("select ($1::timestamptz - interval '1 microsecond')::text", {midnight})), cheese + "=0.015");
  EXPECT_EQ(components(midnight), cheese + "=0.025 " + ham + "=0.03");
  std::string none = Key();
  EXPECT_EQ(One("select coalesce(recipes.card_at($1::uuid)::text, 'none')", {none}), "none");
  EXPECT_EQ(One("select count(*)::text from recipes.components_of($1::uuid)", {none}), "0");
}

// Reading typed numbers and small units; a weighed line's empty output reads as its net, a piece
// line's stays empty.
TEST_F(Recipes, UnitHelpers) {
  struct Case {
    const char* sql;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"select recipes.typed(' 1.23456 ', 3)::text", "1.235"},
      {"select coalesce(recipes.typed('  ', 3)::text, 'null')", "null"},
      {"select recipes.typed('1,5', 3)::text", "NaN"},
      {"select recipes.typed('1000000000', 3)::text", "NaN"},
      {"select recipes.typed('999999999.9999999', 6)::text", "NaN"},
      {"select recipes.places('кг')::text || recipes.places('л') || recipes.places('шт') || recipes.places(null)", "3366"},
      {"select recipes.scaled(0.04, 1, 3)::text", "0.040"},
      {"select recipes.scaled(0.26, 1, 3)::text", "0.3"},
      {"select recipes.moved(1, 2)::text || recipes.moved(2, 2)::text || recipes.moved('NaN', 2)::text"
       " || recipes.moved(null, 2)::text || recipes.moved(0, 2)::text",
       "truefalsefalsefalsefalse"},
  };
  for (const auto& c : cases) EXPECT_EQ(One(c.sql), c.want) << c.sql;

  std::string cheese = Add("Сыр");
  std::string bun = Add("Булка", "шт");
  std::string dish = Key();
  Lay(dish, "-infinity", {{cheese, "0.03", "0.025"}, {bun, "1"}});
  EXPECT_EQ(Lines(dish), NameOf(cheese) + " 30/25/25; " + NameOf(bun) + " 1/1/—");
}

// TTK numbers follow each other without gaps, one per line for good.
TEST_F(Recipes, NumberedOncePerLine) {
  std::string first = Key(), second = Key();
  int a = std::stoi(One("select recipes.numbered($1::uuid)::text", {first}));
  int b = std::stoi(One("select recipes.numbered($1::uuid)::text", {second}));
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(One("select recipes.numbered($1::uuid)::text", {first}), std::to_string(a));
  EXPECT_EQ(One("select max(number)::text from recipes.methods"), std::to_string(b));
}

}  // namespace
}  // namespace tarn::recipes
