// Stock items priced into the menu: measure by measure, a whole card at once, taken off and back.
#include <gtest/gtest.h>

#include "menu/menutest.h"

namespace tarn::menu {
namespace {

using namespace test;

// Prices stock items through the service against a real database, then reads back with SQL what
// became of the line: its group, its price, whether it is on sale, or the refusal that came
// instead. Within a test the calls build on one another, so later expectations rest on the state
// earlier calls left, and reordering them changes what is tested. PriceNow and OnSale are the
// read-back helpers, the first giving an empty string where there is no price.
std::string PriceNow(const std::string& line) {
  return One("select coalesce(pricing.price_at($1::uuid)::text, '')", {line});
}
// The moment is spliced in as an SQL expression, not bound, so that callers can write now() +
// interval. It reaches only pricing.stopped: a line with off_since set reads as off whatever
// moment is asked.
bool OnSale(const std::string& line, const std::string& at = "now()") {
  return One("select (menu.off_since($1::uuid) is null and not pricing.stopped($1::uuid, " + at + "))::text",
             {line}) == "true";
}

TEST(StockPrices, AKegGoesOnTheMenuByItsPriceAndLeavesItWithout) {
  std::string keg = Item(Own("Пилзнер")), half = NewMeasure(Own("0,5 л"), "0.5"), third = NewMeasure(Own("0,3 л"), "0.3");
  std::string line = S().PriceStockItem(ctx, keg, half, "250", "", "");
  // The id is derived from the item and the measure, so pricing the same pair again meets the same
  // line.
  EXPECT_EQ(line, One("select menu.line_key($1::uuid, $2::uuid)::text", {keg, half}));
  EXPECT_EQ(One("select group_id::text from menu.products where id = $1::uuid", {line}), Shelf("draught"));
  std::string small = S().PriceStockItem(ctx, keg, third, "170", "", "");
  // Two measures with one distinct sort_order: the portions of a keg share a single place.
  EXPECT_EQ(One("select count(distinct sort_order)::text from menu.products where stock_item_id = $1::uuid", {keg}), "1");

  // cleared with a moment ahead: sold until then; cleared now: off at once, and again keeps its hour
  S().PriceStockItem(ctx, keg, third, " ", "", One("select to_char(now() + interval '2 days', 'YYYY-MM-DD\"T\"HH24:MI')"));
  EXPECT_TRUE(OnSale(small));
  EXPECT_FALSE(OnSale(small, "now() + interval '3 days'"));
  S().PriceStockItem(ctx, keg, half, "", "", "");
  EXPECT_FALSE(OnSale(line));
  std::string hour = One("select menu.off_since($1::uuid)::text", {line});
  S().PriceStockItem(ctx, keg, half, "", "", "");
  EXPECT_EQ(One("select menu.off_since($1::uuid)::text", {line}), hour);

  // priced again from a moment ahead: off until then, sold from then at the new price
  S().PriceStockItem(ctx, keg, half, "260", "", One("select to_char(now() + interval '1 day', 'YYYY-MM-DD\"T\"HH24:MI')"));
  EXPECT_FALSE(OnSale(line));
  // True only if off_since is already null while the line is still off today, so the wait until
  // tomorrow must be held by pricing.stopped.
  EXPECT_TRUE(OnSale(line, "now() + interval '2 days'"));
  EXPECT_EQ(One("select pricing.price_at($1::uuid, now() + interval '2 days')::text", {line}), "260.00");
}

// A bottle has no portion, hence the blank measure. A blank group on a line that already exists
// means leave it where it is; the keg above shows that a new line gets its kind's shelf instead.
TEST(StockPrices, ABottleStaysInTheGroupTheBarPutItIn) {
  std::string bottle = Item(Own("Сидр"), "packaged"), belgian = NewGroup(Shelf("packaged"), "Бельгия");
  std::string line = S().PriceStockItem(ctx, bottle, "", "300", belgian, "");
  S().PriceStockItem(ctx, bottle, "", "", "", "");
  EXPECT_EQ(S().PriceStockItem(ctx, bottle, "", "320", "", ""), line);
  EXPECT_TRUE(OnSale(line));
  EXPECT_EQ(One("select group_id::text from menu.products where id = $1::uuid", {line}), belgian);
  EXPECT_EQ(PriceNow(line), "320.00");
}

// Refusals are compared whole, state first, so a reworded database message fails here. Names are
// read back because Own adds a random tail to them.
TEST(StockPrices, WhatIsNotSoldByAPriceIsRefused) {
  std::string half = NewMeasure(Own("0,5 л"), "0.5"), cheese = NewMeasure(Own("сыр"), "0.08", "кг");
  std::string keg = Item(Own("Портер")), flour = Item(Own("Мука"), "ingredient");
  struct Case {
    std::string item, measure, said;
  } cases[] = {
      {flour, "", "ZB001 «" + One("select name from stock.items where id = $1::uuid", {flour}) +
                      "» лежит на складе ингредиентом или заготовкой: в меню это не ставят, из него собирают позицию с "
                      "техкартой."},
      {keg, "", "ZB001 Разливному задают порцию: какой порцией его наливают."},
      {keg, cheese, "ZB001 Порция «" + One("select name from portions.portions where id = $1::uuid", {cheese}) +
                        "» меряется в «кг», а «" + One("select name from stock.items where id = $1::uuid", {keg}) +
                        "» лежит в «л»."},
      {Key(), "", "ZB001 Складская позиция не найдена."},
  };
  for (const auto& c : cases) EXPECT_EQ(dbtest::Said([&] { S().PriceStockItem(ctx, c.item, c.measure, "100", "", ""); }), c.said);
  // One hundredth over the limit; 23514 is PostgreSQL's check violation, and the rest of the
  // message is not compared.
  EXPECT_EQ(dbtest::Said([&] { S().PriceStockItem(ctx, keg, half, "1000000.01", "", ""); }).substr(0, 5), "23514");
  // Two spaces still count as an author given, so they reach menu.writer and are refused there.
  EXPECT_EQ(dbtest::Said([&] { S().UnsellBy(ctx, keg, half, "", "  "); }),
            "ZB001 Кто записывает — не известно: войдите в офис заново.");
}

TEST(StockPrices, ACardSavesWhatChangedAndNothingWhenARowIsRefused) {
  std::string keg = Item(Own("Лагер")), a = NewMeasure(Own("0,3 л"), "0.3"), b = NewMeasure(Own("0,5 л"), "0.5"),
              c = NewMeasure(Own("1 л"), "1");
  S().PriceStockItem(ctx, keg, a, "150", "", "");
  S().PriceStockItem(ctx, keg, b, "220", "", "");
  // Reads the stamp afresh at each call; the tests keep an older value to play a card opened
  // earlier.
  auto stamp = [&] { return One("select menu.stock_prices_stamp($1::uuid)", {keg}); };
  auto save = [&](const std::string& st, const std::vector<std::string>& prices,
                  const std::optional<std::vector<std::string>>& shown, const std::string& at = "") {
    return S().PriceStockItemAllBy(ctx, st, keg, {a, b, c}, prices, shown, "", at, "Анна");
  };

  // typed as shown: nothing written; a cleared field with its amount shown is a take-off
  std::string opened = stamp();
  // 150 against a shown 150.00 counts as unchanged, so amounts are compared, not their spelling.
  Saved same = save(opened, {"150", "220.00", ""}, std::vector<std::string>{"150.00", "220.00", ""});
  EXPECT_EQ(same.Put + same.TakenOff, 0);
  EXPECT_EQ(stamp(), opened);
  // The stamp still holds because the save before wrote nothing. Measure a is unchanged, b goes
  // from 220.00 to blank and is taken off, c goes from blank to 400 and is put.
  Saved cleared = save(opened, {"150", "", "400"}, std::vector<std::string>{"150.00", "220.00", ""});
  EXPECT_EQ(cleared.Put, 1);
  EXPECT_EQ(cleared.TakenOff, 1);
  EXPECT_FALSE(cleared.Moved);

  // a text that is not a number on the third measure leaves the first two unwritten
  std::string before = stamp();
  // The failure's detail carries the measure's key, which tells the refused row from the other
  // two.
  auto f = dbtest::FailureOf([&] { save(before, {"160", "230", "сто"}, std::nullopt); });
  EXPECT_EQ(f.state + " " + f.detail + " " + f.message, "22P02 price_" + c + " Цена набрана не числом.");
  EXPECT_EQ(stamp(), before);

  // a moment that has come neither takes off nor returns
  std::string past = One("select to_char(now() - interval '1 hour', 'YYYY-MM-DD\"T\"HH24:MI')");
  f = dbtest::FailureOf([&] { save(before, {"", "", ""}, std::nullopt, past); });
  EXPECT_EQ(f.detail + " " + f.message, "at С продажи задним числом не снимают: выберите «Сейчас» или момент впереди.");
  // Here a and c are already on sale, so b, cleared above, is the one being returned.
  f = dbtest::FailureOf([&] { save(before, {"150", "230", "400"}, std::nullopt, past); });
  EXPECT_EQ(f.detail + " " + f.message, "at В продажу задним числом не возвращают: выберите «Сейчас» или момент впереди.");

  // a card opened before another window saved is refused, unless it saves the same
  save(before, {"155", "", "400"}, std::nullopt);
  // The save just above moved a from 150 to 155, so the stamp in before is now stale.
  f = dbtest::FailureOf([&] { save(before, {"170", "", "400"}, std::nullopt); });
  EXPECT_EQ(f.message, "Карточку изменили — откройте заново.");
  // The same stale stamp passes, since these values already stand.
  EXPECT_EQ(dbtest::Said([&] { save(before, {"155", "", "400"}, std::nullopt); }), "");

  // a new group moves every measure, the taken-off one too
  std::string craft = NewGroup(Shelf("draught"), "Крафт");
  // Only a is sent, at the price it already has, yet all three lines must move; the stamp is read
  // anew because before is stale.
  Saved moved = S().PriceStockItemAllBy(ctx, stamp(), keg, {a}, {"155"}, std::nullopt, craft, "", "Анна");
  EXPECT_TRUE(moved.Moved);
  EXPECT_EQ(One("select count(*)::text from menu.products where stock_item_id = $1::uuid and group_id = $2::uuid",
                {keg, craft}),
            "3");
}

}  // namespace
}  // namespace tarn::menu
