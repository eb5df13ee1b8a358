// Food values and allergens of an item.
#include "stock/stocktest.h"

namespace tarn::stock {
namespace {

using FoodTab = Stock;

// Follows a field name and a colon in the detail, once for each number left empty when others are
// filled.
const std::string allFour = "Впишите все четыре числа: чего нет на этикетке — 0.";
// One text serves a missing weight and a weight that leaves the range only after rounding.
const std::string weightWhy = "Вес 1 шт: впишите число граммов больше 0 и меньше 100 000.";

// Each case saves to an item of its own, so no stored value carries over. A refused case is judged
// by its detail, state and message, a saved one by the row read back from the table.
TEST_F(FoodTab, SavedWholeOrRefusedWithEveryReason) {
  struct Case {
    std::string what, kind, unit;
    Food food;
    std::string detail;  // the refusal's detail lines; "" when it is saved
    std::string stored;  // protein fat carbs kcal allergens free grams, when saved
  };
  // The limits depend on what the numbers are counted for. 115 g of carbs pass per 100 ml, where
  // the bound is 150, while 101 g of fat fail per 100 g, where it is 100. A piece takes 500 g of
  // carbs as written, but with Hundred set the bounds per 100 g return and 2000 kcal is over 900.
  // "1 000,0" is read as a thousand, so that case fails on its size and not on its spelling.
  const Case cases[] = {
      {"two of four empty",
       "ingredient",
       "кг",
       {.Protein = "1", .Carbs = "3"},
       "fat: " + allFour + "\nkcal: " + allFour,
       ""},
      {"115 g of sugar in 100 ml of syrup",
       "ingredient",
       "л",
       {.Protein = "0", .Fat = "0", .Carbs = "115", .Kcal = "460"},
       "",
       "0.000 0.000 115.000 460.000 {} false -"},
      {"151 g in 100 ml",
       "ingredient",
       "л",
       {.Protein = "0", .Fat = "0", .Carbs = "151", .Kcal = "460"},
       "carbs: Углеводы: на 100 мл — не больше 150 г.",
       ""},
      {"101 g of fat in 100 g",
       "ingredient",
       "кг",
       {.Protein = "0", .Fat = "101", .Carbs = "0", .Kcal = "900"},
       "fat: Жиры: на 100 г — не больше 100 г.",
       ""},
      {"a piece holds any amount",
       "goods",
       "шт",
       {.Protein = "0", .Fat = "0", .Carbs = "500", .Kcal = "2000"},
       "",
       "0.000 0.000 500.000 2000.000 {} false -"},
      {"per 100 g of a piece without its weight",
       "goods",
       "шт",
       {.Protein = "0", .Fat = "0", .Carbs = "50", .Kcal = "2000", .Hundred = true},
       "kcal: Калорийность: на 100 г — не больше 900 ккал.\nweight: " + weightWhy,
       ""},
      {"a decimal comma and a bar of 80 g",
       "goods",
       "шт",
       {.Protein = "8,5", .Fat = "1 000,0", .Carbs = "60", .Kcal = "350", .Hundred = true, .Weight = "80"},
       "fat: Жиры: на 100 г — не больше 100 г.",
       ""},
      {"a bar of 80 g",
       "goods",
       "шт",
       {.Protein = "8,5",
        .Fat = "12",
        .Carbs = "60",
        .Kcal = "350",
        .Allergens = {"milk", "bogus", "gluten", "milk"},
        .Hundred = true,
        .Weight = "80,0"},
       "",
       "8.500 12.000 60.000 350.000 {gluten,milk} false 80.000"},
      {"a weight that rounds to nothing",
       "goods",
       "шт",
       {.Protein = "1", .Fat = "1", .Carbs = "1", .Kcal = "1", .Hundred = true, .Weight = "0,0004"},
       "weight: " + weightWhy,
       ""},
      {"a weight that rounds to 100 000",
       "goods",
       "шт",
       {.Protein = "1", .Fat = "1", .Carbs = "1", .Kcal = "1", .Hundred = true, .Weight = "99 999,9999"},
       "weight: " + weightWhy,
       ""},
      {"words and minus",
       "ingredient",
       "кг",
       {.Protein = "−1", .Fat = "0", .Carbs = "0", .Kcal = "много"},
       "protein: Белки: впишите число граммов, 0 или больше.\nkcal: Калорийность: впишите число килокалорий, 0 или "
       "больше.",
       ""},
      {"nothing on the label but checked", "ingredient", "кг", {.Free = true}, "", "- - - - {} true -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string item = Add("Продукт", c.kind, c.unit);
    Refusal r = Of([&] { svc.SaveFood(ctx, "", item, c.food); });
    EXPECT_EQ(r.detail, c.detail);
    // The state is compared for saved cases too, where it must be empty; the message is printed to
    // show what went wrong.
    EXPECT_EQ(r.state, c.detail.empty() ? "" : "ZB001") << r.message;
    if (!c.detail.empty()) {
      // the message holds every reason, in the rows' order
      std::string message;
      // Takes the detail line by line and cuts the field name off, so "fat: A" and "kcal: B" give
      // "A B". Only the first ": " is cut at, because the reasons hold colons of their own.
      for (std::size_t at = 0; at < c.detail.size();) {
        std::size_t end = c.detail.find('\n', at);
        std::string line = c.detail.substr(at, end == std::string::npos ? std::string::npos : end - at);
        message += (message.empty() ? "" : " ") + line.substr(line.find(": ") + 2);
        // The last line has no newline after it, so the position jumps to the end and stops the
        // loop.
        at = end == std::string::npos ? c.detail.size() : end + 1;
      }
      EXPECT_EQ(r.message, message);
      continue;
    }
    // Nulls are turned into dashes because concat_ws skips them, and a missing number would then
    // shift the rest unnoticed.
    EXPECT_EQ(
        One("select concat_ws(' ', coalesce(protein::text, '-'), coalesce(fat::text, '-'), coalesce(carbs::text, '-'),"
            "                 coalesce(kcal::text, '-'), allergens::text, allergen_free::text,"
            "                 coalesce(piece_grams::text, '-'))"
            "  from stock.items where id = $1::uuid",
            {item}),
        c.stored);
  }
}

TEST_F(FoodTab, RefusalsOfTheItemAndTheLabel) {
  std::string beer = Add("Пиво", "draught", "л");
  std::string kept = Add("Сливки", "ingredient", "л");
  std::string extra = Add("Сливки 33%", "ingredient", "л");
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, kept});
  // Holds milk and Free at once, which is itself refused. The first three cases therefore also
  // show that a fault of the item is reported ahead of a fault of the label.
  const Food milk{.Protein = "3", .Fat = "33", .Carbs = "4", .Kcal = "320", .Allergens = {"milk"}, .Free = true};
  struct Case {
    std::string item, message;
  };
  const Case cases[] = {
      {beer, "У пива КБЖУ и аллергенов нет."},
      {Key(), "Складская позиция не найдена."},
      {extra, "Позицию склеили с «" + NameOf(kept) + "»: правьте её."},
      {kept, "Отмечены и аллергены, и «Аллергенов нет»: оставьте что-то одно."},
  };
  for (const auto& c : cases) {
    Refusal r = Of([&] { svc.SaveFood(ctx, "", c.item, milk); });
    EXPECT_EQ(r.state, "ZB001");
    EXPECT_EQ(r.message, c.message);
  }
  // The refused save to the kept item must leave no trace, neither the numbers nor the tick.
  EXPECT_EQ(One("select (protein is null and not allergen_free)::text from stock.items where id = $1::uuid", {kept}),
            "true");
  // an id outside the fifteen never reaches the table, also when sent straight to SQL
  EXPECT_EQ(Refused("select stock.save_food($1::uuid, '', '', '', '', '{milk,bogus}')::text", {kept}).state, "23514");
  // SaveFood passes on whatever ids this list holds, and the table checks them against its own
  // set, so a new allergen has to be added in both places.
  EXPECT_EQ(Allergens().size(), 15u);
}

TEST_F(FoodTab, APieceWrittenPer100GramsGivesItsValuesPerPiece) {
  std::string bar = Add("Батончик", "ingredient", "шт");
  svc.SaveFood(ctx, "", bar,
               {.Protein = "8,5", .Fat = "10", .Carbs = "50", .Kcal = "400", .Hundred = true, .Weight = "80"});
  // Empty numbers vanish from this string instead of leaving a gap, so a cleared item reads as its
  // two flags alone.
  auto plate = [&] {
    return One(
        "select concat_ws(' ', protein, fat, carbs, kcal, marked::text, labelled::text) from stock.food() where id = "
        "$1::uuid",
        {bar});
  };
  // A piece weighs 80 g, so each value per 100 g is multiplied by 0.8: 8.5 gives 6.8 and 400 gives
  // 320.
  EXPECT_EQ(plate(), "6.8 8 40 320 false true");
  // counted in kilograms, the weight stays stored and counts no more
  One("update stock.items set unit = 'кг' where id = $1::uuid returning 1", {bar});
  // The same stored numbers now come back unscaled, which shows that the conversion is made on
  // reading and not on saving.
  EXPECT_EQ(plate(), "8.5 10 50 400 false true");
  EXPECT_EQ(One("select piece_grams::text from stock.items where id = $1::uuid", {bar}), "80.000");
  // four empty numbers clear the values
  svc.SaveFood(ctx, "", bar, {.Allergens = {"nuts"}});
  // Allergens alone are enough to keep the item labelled after its numbers are gone.
  EXPECT_EQ(plate(), "true true");
  // An item never saved from the food tab gives the other end: no numbers and both flags false.
  EXPECT_EQ(One("select concat_ws(' ', protein, fat, carbs, kcal, marked::text, labelled::text) from stock.food() "
                "where id = $1::uuid",
                {Add("Пиво", "packaged", "шт")}),
            "false false");
}

TEST_F(FoodTab, ACardSavedMeanwhileRefusesAChange) {
  std::string item = Add("Мука", "ingredient", "кг");
  // Taken before the first save, so this stamp is out of date for every save after it.
  std::string opened = One("select stock.item_stamp($1::uuid)", {item});
  const Food flour{.Protein = "10", .Fat = "1", .Carbs = "70", .Kcal = "340", .Allergens = {"gluten"}};
  svc.SaveFood(ctx, opened, item, flour);
  // the same values over the older stamp pass; other values do not
  EXPECT_EQ(Of([&] { svc.SaveFood(ctx, opened, item, flour); }).message, "");
  // One changed number is enough to tell a real change from a repeated save of the same form.
  Food other = flour;
  other.Kcal = "345";
  Refusal r = Of([&] { svc.SaveFood(ctx, opened, item, other); });
  EXPECT_EQ(r.message, "Карточку изменили — откройте заново.");
  // A single word stands here in place of the "field: reason" lines, since no one field is to
  // blame.
  EXPECT_EQ(r.detail, "stale");
  // The refused 345 was not written, and the first save still stands.
  EXPECT_EQ(One("select kcal::text from stock.items where id = $1::uuid", {item}), "340.000");
  // a code a delivery added is in the stamp too
  std::string now = One("select stock.item_stamp($1::uuid)", {item});
  // The result counts the codes added; the 1 proves that the item did change before the stamps are
  // compared.
  EXPECT_EQ(One("select stock.learn_barcodes($1::uuid, '{4609990000036}')::text", {item}), "1");
  EXPECT_NE(One("select stock.item_stamp($1::uuid)", {item}), now);
}

}  // namespace
}  // namespace tarn::stock
