/*
 * Tests the menu against a real database, partly through Service and partly by calling the SQL
 * functions behind it. A test makes its own stock items, measures, groups and lines, acts on them
 * and reads the tables back, so its checks are tied to the keys it made. Refusals are compared as
 * text, an SQLSTATE followed by the message, with an empty text meaning that the call passed. The
 * last part sends cancel presses through the office routes and reads the words carried by the
 * redirect.
 */
#include <gtest/gtest.h>

#include "menu/menutest.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"

namespace tarn::menu {
namespace {

using namespace test;

// Follows one line of each kind. A draught line is named by its stock item and measure together, a
// packaged one by the item alone, and an own dish by the name in its own row.
TEST(Lines, NamesKindsAndWhereTheyAreMade) {
  std::string keg = Item(Own("Жигулёвское"));
  std::string bottle = Item(Own("Сидр"), "packaged");
  std::string half = NewMeasure(Own("0,5 л"), "0.5");
  std::string tap = Line(keg, half, Shelf("draught"));
  std::string sold = Line(bottle, "", Shelf("packaged"));
  std::string dish = Dish(Own("Гренки"), "250");
  std::string kegName = One("select name from stock.items where id = $1::uuid", {keg});
  std::string halfName = One("select name from portions.portions where id = $1::uuid", {half});

  struct Case {
    std::string line, name, kind, made;
  } cases[] = {
      {tap, kegName + " " + halfName, "draught", "bar"},
      {sold, One("select name from stock.items where id = $1::uuid", {bottle}), "packaged", "-"},
      {dish, One("select name from menu.products where id = $1::uuid", {dish}), "own", "kitchen"},
      {Key(), "-", "-", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(One("select coalesce(menu.name_of($1::uuid), '-') || '|' || coalesce(menu.kind_of($1::uuid), '-') || '|' "
                  "|| coalesce(menu.made_in($1::uuid), '-')",
                  {c.line}),
              c.name + "|" + c.kind + "|" + c.made);
    if (c.name != "-")
      EXPECT_EQ(One("select name from menu.names_of(null) where product_id = $1::uuid", {c.line}), c.name)
          << "both readers name alike";
  }
  // For a draught line names_of also gives the two parts of the name apart, the item and the
  // measure.
  EXPECT_EQ(One("select item_name || '|' || measure from menu.names_of(array[$1::uuid])", {tap}), kegName + "|" + halfName);

  // renaming the stock item renames the line at once
  Exec("update stock.items set name = name || ' светлое' where id = $1::uuid", {keg});
  // The name is put together when read: the added word lands between the item's name and the
  // measure, with no write to the menu row.
  EXPECT_EQ(One("select menu.name_of($1::uuid)", {tap}), kegName + " светлое " + halfName);

  // Names leaves out a line taken off by its button, but keeps one a switch keeps off
  Archive(sold, std::nullopt, true);
  // The price starts yesterday and the take-off an hour ago, so the dish is already off sale by a
  // switch when Names is asked. `sold` was taken off by the button, so two of the three lines are
  // left.
  One("select pricing.set_price($1::uuid, 100, now() - interval '1 day')::text", {dish});
  One("select pricing.take_off($1::uuid, now() - interval '1 hour')::text", {dish});
  auto names = S().Names(ctx, {tap, sold, dish});
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.count(sold), 0u);
  EXPECT_EQ(names.count(dish), 1u);
  EXPECT_TRUE(S().Names(ctx, {}).empty());
}

// The key is computed from the item and measure, not drawn at random, so separate databases reach
// the same one. The expected value repeats the formula: md5 of 'menu.products:', the item, a colon
// and the measure. Without a measure the last colon stays. Changing the formula would stop new
// keys from matching those already stored.
TEST(Lines, TheLineKeyIsTheSameInEveryBar) {
  std::string item = "4a6f0b2e-8c1d-4e5f-9a7b-3c2d1e0f9a8b", portion = "0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9";
  EXPECT_EQ(One("select menu.line_key($1::uuid, $2::uuid)::text", {item, portion}),
            One("select md5('menu.products:' || $1 || ':' || $2)::uuid::text", {item, portion}));
  EXPECT_EQ(One("select menu.line_key($1::uuid, null)::text", {item}),
            One("select md5('menu.products:' || $1 || ':')::uuid::text", {item}));
}

TEST(Lines, KitchenOrBarByTheGroupFlag) {
  // The test clears the kitchen flag on every group, so its work goes through one transaction that
  // it never commits. The reads in `made` must use the same transaction, because other connections
  // do not see uncommitted rows.
  db::Tx tx(Pool(), ctx);
  std::string hot = tx.One("g", "select shelves.add_group('Горячее меню', $1::uuid)::text", {Shelf("other")});
  std::string soups = tx.One("g", "select shelves.add_group('Супы меню', $1::uuid)::text", {hot});
  std::string coffee = tx.One("g", "select shelves.add_group('Кофе меню', $1::uuid)::text", {Shelf("other")});
  std::string soup = tx.One("d", "select menu.add_product('Борщ меню', 300, $1::uuid)::text", {soups});
  std::string latte = tx.One("d", "select menu.add_product('Латте меню', 200, $1::uuid)::text", {coffee});
  tx.Exec("none", "update shelves.groups set kitchen = false");
  auto made = [&](const std::string& line) { return tx.One("m", "select menu.made_in($1::uuid)", {line}); };
  EXPECT_EQ(made(latte), "kitchen") << "with no flag anywhere every dish is the kitchen's";
  // The flag is set on the parent, not on the soups group, so the soup shows that it is inherited
  // down the tree. One flag anywhere also ends the default, which is why the latte, under no
  // flagged group, moves to the bar.
  tx.Exec("flag", "update shelves.groups set kitchen = true where id = $1::uuid", {hot});
  EXPECT_EQ(made(soup), "kitchen");
  EXPECT_EQ(made(latte), "bar");
}

TEST(Lines, WhatOneSaleTakesAndHowManyPortionsAreLeft) {
  std::string rum = Item(Own("Ром"));
  std::string shot = NewMeasure(Own("50 мл"), "0.05");
  std::string line = Line(rum, shot, Shelf("draught"));
  EXPECT_EQ(One("select coalesce(menu.portions_left($1::uuid)::text, 'null')", {line}), "0");
  // 0.12 holds two whole shots of 0.05, since 2.4 is cut down to 2. Before the delivery the count
  // is 0 and not null, because the line does write something off.
  Receive(rum, "0.12");
  EXPECT_EQ(One("select menu.portions_left($1::uuid)::text", {line}), "2");
  // The same amount is read in two forms: "0,05 л" with a decimal comma for people, and 0.050000
  // with six decimals in the write-off lines.
  EXPECT_EQ(One("select menu.write_off_text($1::uuid)", {line}), "0,05 л");
  EXPECT_EQ(One("select string_agg(stock_item_id || ' ' || quantity, ',') from menu.write_off_lines($1::uuid)", {line}),
            rum + " 0.050000");
  std::string bottle = Item(Own("Квас"), "packaged");
  std::string sold = Line(bottle, "", Shelf("packaged"));
  Receive(bottle, "3");
  // A packaged line has no measure, so one sale takes one piece and three bottles make three
  // portions.
  EXPECT_EQ(One("select menu.portions_left($1::uuid)::text || ' ' || menu.write_off_text($1::uuid)", {sold}), "3 1 шт");
  std::string dish = Dish(Own("Орешки"), "100");
  EXPECT_EQ(One("select coalesce(menu.portions_left($1::uuid)::text, 'null') || ' ' || "
                "coalesce(menu.write_off_text($1::uuid), 'null')",
                {dish}),
            "null null")
      << "a line that writes nothing off never runs out";
  // The SQL answers null for a dish that writes nothing off, and the Service gives that back as
  // empty text.
  EXPECT_EQ(S().WriteOffText(ctx, dish), "");
}

// The bar's row for a line exists only while it says something: writing two nulls makes no row,
// and writing them over a row removes it.
TEST(Lines, TheBarsMarksWriteOnlyWhatChanges) {
  std::string dish = Dish(Own("Суп"), "300");
  const std::string put = "select menu.put_bar_line($1::uuid, $2::timestamptz, $3::integer)::text";
  One(put, {dish, std::nullopt, std::nullopt});
  EXPECT_EQ(One("select count(*)::text from menu.bar_products where product_id = $1::uuid", {dish}), "0");
  One(put, {dish, std::nullopt, "12"});
  // xmin is PostgreSQL's system column with the transaction that wrote the row version. An update
  // would change it even with equal values, so the same xmin after the second call proves that
  // nothing was written.
  std::string version = One("select xmin::text from menu.bar_products where product_id = $1::uuid", {dish});
  One(put, {dish, std::nullopt, "12"});
  EXPECT_EQ(One("select xmin::text from menu.bar_products where product_id = $1::uuid", {dish}), version);
  EXPECT_EQ(One("select menu.keep_portions($1::uuid)::text", {dish}), "12");
  One(put, {dish, std::nullopt, std::nullopt});
  EXPECT_EQ(One("select count(*)::text from menu.bar_products where product_id = $1::uuid", {dish}), "0");
}

// The table of Holds is a relation name, never SQL text: a name that is not a table answers
// "held" (no answer) and runs nothing.
TEST(Lines, HoldsAsksByTheTableNotByItsText) {
  std::string keg = Item(Own("Портер"));
  std::string half = NewMeasure(Own("0,4 л"), "0.4");
  std::string line = Line(keg, half, Shelf("draught"));
  // At this point the item and its line exist but have no price and no stock, so neither is held.
  EXPECT_FALSE(S().Holds(ctx, "stock.items", keg));
  EXPECT_FALSE(S().Holds(ctx, "menu.products", line));
  Price(line, "200", "1 day");
  EXPECT_TRUE(S().Holds(ctx, "stock.items", keg)) << "a price waiting ahead holds the item too";
  EXPECT_TRUE(S().Holds(ctx, "menu.products", line));
  EXPECT_TRUE(S().Holds(ctx, "staff.people", keg)) << "a table with no answer counts as held";
  // None of these texts equals one of the two table names, so Holds answers true before any query
  // and must not throw.
  for (const char* text : {"menu.products where false; drop table menu.bar_products; --", "menu.products)--",
                           "portions.portions'"}) {
    bool held = false;
    EXPECT_NO_THROW(held = S().Holds(ctx, text, line)) << text;
    EXPECT_TRUE(held) << text;
  }
  // A plain boolean comes back as "t", hence the comparison of the first character.
  EXPECT_EQ(One("select to_regclass('menu.bar_products') is not null")[0], 't');
  auto priced = S().Priced(ctx);
  // The only price of this keg starts tomorrow, so Priced counts prices still waiting as well as
  // those in force.
  EXPECT_NE(std::find(priced.begin(), priced.end(), keg), priced.end());
  // an item the stock works with is held without any price
  std::string lying = Item(Own("Сидр на складе"));
  EXPECT_FALSE(S().Holds(ctx, "stock.items", lying));
  Receive(lying, "5");
  EXPECT_TRUE(S().Holds(ctx, "stock.items", lying));
}

// Two changes stored in different tables, the number to keep in the bar's row and the colour in
// the product's, must each give a new stamp, while reading twice gives the same one. A key without
// a line still gets a stamp, the md5 of empty text.
TEST(Lines, TheSheetsStampFollowsWhatTheSheetWrites) {
  std::string dish = Dish(Own("Салат"), "300");
  std::string stamp = S().ProductStamp(ctx, dish);
  EXPECT_EQ(S().ProductStamp(ctx, dish), stamp);
  One("select menu.put_bar_line($1::uuid, null, 5)::text", {dish});
  std::string kept = S().ProductStamp(ctx, dish);
  EXPECT_NE(kept, stamp);
  Exec("update menu.products set paint = 'red' where id = $1::uuid", {dish});
  EXPECT_NE(S().ProductStamp(ctx, dish), kept);
  EXPECT_EQ(S().ProductStamp(ctx, Key()), One("select md5('')"));
}

TEST(Writes, AnAdditionPricedZeroMustWriteSomethingOff) {
  std::string dish = Dish(Own("Сироп"), "");
  // Makes the dish an addition, sold only together with another position. It has no recipe here,
  // so a zero price would mean a sale with no money and nothing taken from stock.
  Exec("update menu.products set with_parent_only = true where id = $1::uuid", {dish});
  std::string name = One("select name from menu.products where id = $1::uuid", {dish});
  EXPECT_EQ(Said("select menu.set_price($1::uuid, 0)::text", {dish}),
            "ZB001 Добавка «" + name + "» за 0 ₽ ничего не списывает со склада: дайте ей цену или техкарту.");
  EXPECT_EQ(One("select pricing.priced($1::uuid)::text", {dish}), "false") << "the refused price is not written";
  Price(dish, "30");
  // The refusal names the day the price would start, in Moscow time. The expected day is computed
  // in the same zone, otherwise the two could differ around midnight.
  std::string day = One("select to_char((now() + interval '3 days') at time zone 'Europe/Moscow', 'DD.MM.YYYY')");
  EXPECT_EQ(Said("select menu.set_price($1::uuid, 0, now() + interval '3 days')::text", {dish}),
            "ZB001 С " + day + " добавка «" + name + "» за 0 ₽ ничего не списывает со склада: дайте ей цену или техкарту.");
  // a line sold on its own may be given away
  std::string free = Dish(Own("Вода из-под крана"), "0");
  EXPECT_EQ(One("select pricing.price_at($1::uuid)::text", {free}), "0.00");
  // a drink writes its measure off, so as an addition it may cost nothing
  std::string keg = Item(Own("Лимонад"));
  std::string splash = Line(keg, NewMeasure(Own("плеск"), "0.02"), Shelf("draught"));
  Exec("update menu.products set with_parent_only = true where id = $1::uuid", {splash});
  // The same zero price passes here because each splash takes 0.02 from the keg. A price below
  // zero is refused whatever the line writes off.
  EXPECT_EQ(Said("select menu.set_price($1::uuid, 0)::text", {splash}), "");
  EXPECT_EQ(Said("select menu.set_price($1::uuid, -1)::text", {splash}), "ZB001 Цена — это число не меньше нуля.");
}

TEST(Writes, SetPriceWithAStampSavesOnlyOverTheCardThatWasOpened) {
  std::string dish = Dish(Own("Пирог"), "300");
  // The stamp is taken before the first save and reused three times. The save at 320 matches it
  // and makes it old; 340 with the old stamp is refused; 320 with it passes, because that price
  // already stands. The price left at the end is 320.
  std::string opened = One("select pricing.stamp(array[$1::uuid])", {dish});
  One("select menu.set_price($1::uuid, 320, null, $2)::text", {dish, opened});
  EXPECT_EQ(Said("select menu.set_price($1::uuid, 340, null, $2)::text", {dish, opened}),
            "ZB001 Карточку изменили — откройте заново.");
  EXPECT_EQ(Said("select menu.set_price($1::uuid, 320, null, $2)::text", {dish, opened}), "")
      << "the same result as the other window passes";
  EXPECT_EQ(One("select pricing.price_at($1::uuid)::text", {dish}), "320.00");
}

TEST(Writes, MakingAnOwnPosition) {
  std::string inPackaged = NewGroup(Shelf("packaged"), "Банки");
  EXPECT_EQ(Said("select menu.add_product('Бургер', 400, $1::uuid)::text", {inPackaged}),
            "ZB001 В «Розлив» и «Фасовку» позиции руками не заводят: они приходят со склада. Выберите группу в «Кухне и "
            "прочем».");
  std::string name = Own("Бургер");
  std::string burger = Dish(name, "");
  // No group was named, so the position lands in the root of the "other" shelf.
  EXPECT_EQ(One("select group_id::text from menu.products where id = $1::uuid", {burger}), Shelf("other"));
  EXPECT_EQ(One("select count(*)::text from menu.sellable(null, $1)", {name}), "0") << "no price: no tile";
  // The third argument of menu.sellable adds lines without a price, so the same search finds
  // nothing without it and one row with it.
  EXPECT_EQ(One("select count(*)::text from menu.sellable(null, $1, true)", {name}), "1");
  // Cyrillic names are one name whatever their case
  std::string upper = One("select upper($1)", {name});
  // Guards the next check: if the database did not change the case of Cyrillic letters, `upper`
  // would equal `name` and the test would prove nothing about case.
  EXPECT_NE(upper, name);
  // 23505 is PostgreSQL's code for a unique violation and 23514 for a failed check. The first also
  // shows that outer spaces do not make a new name; the second, that a name of spaces alone is
  // refused.
  EXPECT_EQ(Said("select menu.add_product($1, 100)::text", {" " + upper + " "}).substr(0, 5), "23505");
  EXPECT_EQ(Said("select menu.add_product('   ', 100)::text").substr(0, 5), "23514");
  EXPECT_EQ(Said("select menu.add_product('Цветной', 100, null, 'purple')::text"), "ZB001 Выберите цвет плитки из набора.");
  EXPECT_EQ(Said("select menu.add_product('С картинкой', 100, null, 'red', gen_random_uuid()::text)::text"),
            "ZB001 Картинка не нашлась: выберите файл ещё раз.");
  std::string group = NewGroup(Shelf("other"), "Бургеры");
  std::string a = Dish(Own("Чизбургер"), "350", group), b = Dish(Own("Гамбургер"), "300", group);
  EXPECT_EQ(One("select string_agg(sort_order::text, ' ' order by sort_order) from menu.products where id in ($1::uuid, "
                "$2::uuid)",
                {a, b}),
            "1 2");
  // New positions take the next place in their group, 1 and then 2, and a price given at creation
  // is in force at once.
  EXPECT_EQ(One("select pricing.price_at($1::uuid)::text", {a}), "350.00");
}

TEST(Writes, SavingASheet) {
  std::string keg = Item(Own("Эль"));
  std::string group = NewGroup(Shelf("draught"), "Бельгия");
  std::string tap = Line(keg, NewMeasure(Own("0,3 л"), "0.3"), group);
  std::string dish = Dish(Own("Шашлык"), "500", NewGroup(Shelf("other"), "Мангал"));
  // Parameters are line, name, group, colour, picture, stamp and the number to keep. SaveProduct
  // sends the first six, so the seventh is tested here by direct calls.
  const std::string save = "select menu.save_product($1::uuid, $2, $3::uuid, $4, $5, $6, $7)::text";
  auto groupOf = [](const std::string& line) { return One("select group_id::text from menu.products where id = $1::uuid", {line}); };

  One(save, {tap, "имя", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(groupOf(tap), group) << "a drink without a group stays where it is";
  // The name sent for a drink is not stored: the column stays null, since a drink is named after
  // its stock item.
  EXPECT_EQ(One("select name is null from menu.products where id = $1::uuid", {tap}), "t");
  // The outer spaces are trimmed from the name, and the move from the dish's group to the root
  // leaves one record in group_moves.
  One(save, {dish, " Шашлык из свинины " + dish + " ", std::nullopt, "green", std::nullopt, std::nullopt, "12"});
  EXPECT_EQ(groupOf(dish), Shelf("other")) << "an own line without a group goes to the shelf's root";
  EXPECT_EQ(One("select name || ' ' || paint || ' ' || menu.keep_portions(id) || ' ' || "
                "(select count(*) from menu.group_moves where product_id = $1::uuid) from menu.products where id = $1::uuid",
                {dish}),
            "Шашлык из свинины " + dish + " green 12 1");
  EXPECT_EQ(Said(save, {dish, "x", group, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
            "ZB001 В «Розлив» и «Фасовку» позиции руками не заводят: они приходят со склада. Выберите группу в «Кухне и "
            "прочем».");
  // 0 is just below the allowed range of 1 to 100 000; an empty value, not zero, means that
  // nothing is kept.
  EXPECT_EQ(Said(save, {dish, "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "0"}),
            "ZB001 «Держать на» — целое число от 1 до 100 000; пусто — позицию не держат.");
  EXPECT_EQ(Said(save, {Key(), "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
            "ZB001 Позиция не найдена.");

  std::string stamp = S().ProductStamp(ctx, dish);
  // A look with empty texts clears the green set above, while `stamp` still describes the sheet
  // before this save.
  S().SaveProduct(ctx, stamp, dish, "Шашлык " + dish, "", Look{"", ""});
  EXPECT_EQ(One("select coalesce(paint, 'none') from menu.products where id = $1::uuid", {dish}), "none");
  EXPECT_EQ(Said([&] { S().SaveProduct(ctx, stamp, dish, "Другое " + dish, ""); }),
            "ZB001 Карточку изменили — откройте заново.");
  // The stamp is as old as in the refused save, but the sheet already says what is being saved, so
  // nothing would be overwritten.
  EXPECT_EQ(Said([&] { S().SaveProduct(ctx, stamp, dish, "Шашлык " + dish, ""); }), "") << "an identical save passes";
  EXPECT_EQ(One("select menu.keep_portions($1::uuid)::text", {dish}), "12") << "the plain save does not send the keep";
}

TEST(Writes, AStepMovesAKegWithAllItsMeasures) {
  std::string group = NewGroup(Shelf("draught"), "Чехия");
  std::string third = NewMeasure(Own("0,3 л"), "0.3"), half = NewMeasure(Own("0,5 л"), "0.5");
  std::string a = Item(Own("Пилснер")), b = Item(Own("Козел")), c = Item(Own("Бернард"));
  // Kegs a and b share place 4 and c stands at 9, each line of a keg carrying the place of its
  // keg. Steps over such numbers work only after the places have been made distinct.
  Line(a, third, group, 4);
  std::string a5 = Line(a, half, group, 4);
  Line(b, third, group, 4);
  std::string b5 = Line(b, half, group, 4);
  std::string c3 = Line(c, third, group, 9);
  // the places of the lines of one item, in key order
  auto places = [&](const std::string& item) {
    return One("select string_agg(sort_order::text, ' ' order by id) from menu.products where stock_item_id = $1::uuid",
               {item});
  };
  // the two kegs share a number; a step first makes the places 1, 2, 3 by item key, one place a keg
  S().ReorderProduct(ctx, c3, 1);
  // The tie between a and b is broken by item key. Comparing the keys as strings gives the
  // database's order, because lower-case uuid texts sort as the uuids do.
  std::string low = a < b ? a : b, high = a < b ? b : a;
  EXPECT_EQ(places(low), "1 1");
  EXPECT_EQ(places(high), "2 2");
  EXPECT_EQ(places(c), "3");
  // a step up of one measure takes the whole keg past the whole neighbouring keg
  S().ReorderProduct(ctx, high == a ? a5 : b5, -1);
  EXPECT_EQ(places(high), "1 1");
  EXPECT_EQ(places(low), "2 2");
  EXPECT_EQ(places(c), "3");
  EXPECT_EQ(Said("select menu.reorder_product($1::uuid, 1)::text", {Key()}), "ZB001 Позиция не найдена.");
}

// The sale journal of a line as one text, such as "off:Анна:office on:Борис:office", oldest first;
// at equal moments a take-off comes before a return. A line with no entries gives empty text.
std::string Changes(const std::string& line) {
  return One("select coalesce(string_agg(case when off then 'off' else 'on' end || ':' || by || ':' || place, ' ' "
             "order by at, off desc), '') from menu.sale_changes where line_id = $1::uuid",
             {line});
}

TEST(Writes, TakingAStockItemOffSaleAndPuttingItBack) {
  std::string keg = Item(Own("Стаут"));
  std::string m3 = Line(keg, NewMeasure(Own("0,3 л"), "0.3"), Shelf("draught"));
  std::string m5 = Line(keg, NewMeasure(Own("0,5 л"), "0.5"), Shelf("draught"));
  Price(m3, "200", "-1 day");
  Price(m5, "300", "-1 day");
  // The two measures start in different states. m3 went off an hour ago and has a return waiting
  // in two days; m5 is on sale, with a take-off waiting in three days and a mark on the stop list.
  One("select pricing.switch_sale($1::uuid, false, now() - interval '1 hour')::text", {m3});
  One("select pricing.switch_sale($1::uuid, true, now() + interval '2 days')::text", {m3});
  One("select pricing.switch_sale($1::uuid, false, now() + interval '3 days')::text", {m5});
  Exec("insert into menu.stop_list (line_id, put_by) values ($1::uuid, 'Гоша')", {m5});

  // With the item given instead of a line, the press covers both measures. The signature is
  // trimmed, so the journal says "Анна" without spaces.
  Archive(std::nullopt, keg, true, "  Анна  ");
  EXPECT_EQ(One("select count(*)::text from menu.bar_products where product_id in ($1::uuid, $2::uuid) and archived_at "
                "is not null",
                {m3, m5}),
            "2");
  // Taking a line off sale also removes it from the stop list.
  EXPECT_EQ(One("select count(*)::text from menu.stop_list where line_id = $1::uuid", {m5}), "0");
  EXPECT_EQ(One("select count(*)::text from pricing.switches_ahead(array[$1::uuid]) where selling", {m3}), "0")
      << "the return waiting ahead is cancelled";
  EXPECT_EQ(Changes(m5), "off:Анна:office");
  EXPECT_EQ(Changes(m3), "") << "a switch already kept it off: the change is not the button's";
  // Kept to compare after the second press, which must neither move the hour of the first take-off
  // nor add to the journal.
  std::string hour = One("select archived_at::text from menu.bar_products where product_id = $1::uuid", {m5});
  Archive(std::nullopt, keg, true);
  EXPECT_EQ(One("select archived_at::text from menu.bar_products where product_id = $1::uuid", {m5}), hour);
  EXPECT_EQ(Changes(m5), "off:Анна:office") << "a second take-off journals nothing";

  // The return deletes both bar rows. m3 was also off by a switch, so clearing its row is not
  // enough: a selling switch signed by Борис is written, already in force.
  Archive(std::nullopt, keg, false, "Борис");
  EXPECT_EQ(One("select count(*)::text from menu.bar_products where product_id in ($1::uuid, $2::uuid)", {m3, m5}), "0");
  EXPECT_EQ(One("select pricing.stopped($1::uuid)::text || pricing.stopped($2::uuid)::text", {m3, m5}), "falsefalse");
  EXPECT_EQ(One("select count(*)::text from pricing.switches_ahead(array[$1::uuid]) where not selling", {m5}), "1")
      << "a take-off still waiting ahead stays";
  EXPECT_EQ(Changes(m5), "off:Анна:office on:Борис:office");
  EXPECT_EQ(Changes(m3), "") << "the return of a switched-off line is the prices area's";
  EXPECT_EQ(One("select set_by from pricing.sale_switches where line_id = $1::uuid and selling and starts_at <= now()",
                {m3}),
            "Борис");
}

TEST(Writes, RemovingAGroupOrAMeasureThatSomethingStillUses) {
  std::string group = NewGroup(Shelf("other"), "Старое");
  std::string dish = Dish(Own("Старое блюдо"), "100", group);
  // The dish is off sale but still lies in the group, so it blocks the removal just as one on sale
  // would.
  Archive(dish, std::nullopt, true);
  EXPECT_EQ(Said([&] { S().RemoveGroup(ctx, group); }), "ZB001 В группе есть позиции. Сначала перенесите их в другую группу.");
  EXPECT_EQ(One("select count(*)::text from shelves.groups where id = $1::uuid", {group}), "1") << "the removal rolled back";
  std::string empty = NewGroup(Shelf("other"), "Пустое");
  S().RemoveGroup(ctx, empty);
  EXPECT_EQ(One("select count(*)::text from shelves.groups where id = $1::uuid", {empty}), "0");

  std::string keg = Item(Own("Старый эль"));
  std::string used = NewMeasure(Own("кружка"), "0.4");
  std::string line = Line(keg, used, Shelf("draught"));
  // The same holds for measures: the archived line still refers to this one, so it stays until the
  // line no longer uses it.
  Archive(line, std::nullopt, true);
  EXPECT_EQ(Said([&] { S().RemovePortion(ctx, used); }),
            "ZB001 Этой порцией продают хотя бы одну позицию. Сначала уберите её цену в этой порции.");
  std::string unused = NewMeasure(Own("ведро"), "10");
  S().RemovePortion(ctx, unused);
  EXPECT_EQ(One("select count(*)::text from portions.portions where id = $1::uuid", {unused}), "0");
}

// ---- the cancel press of the price cards ----

struct Cancel : ::testing::Test {
  // OfficeRoutes takes the service and the mux by reference, so both are members of the fixture
  // and live as long as the presses that use them.
  http::Mux mux;
  Service s = S();
  Cancel() {
    pages::ForgetWords();  // every test registers the office routes afresh
    OfficeRoutes(s, mux);
  }

  // The press by `person` (empty: nobody at the door): where it led and what it said.
  std::pair<std::string, pages::Spoken> Press(const std::string& id, const std::string& body, const std::string& person) {
    http::Request r = http::Request::Make("POST", "/office/prices/" + id + "/cancel", body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    if (!person.empty()) door::With(r, door::Person{.Name = person});
    http::Recorder w;
    mux(w, r);
    // A refusal is answered with 303 as well as a success, so the status says nothing about the
    // result; the words taken from the Location header do.
    EXPECT_EQ(w.Code, 303) << w.Body;
    return pages::Taken(w.Head.Get("Location"));
  }
};

TEST_F(Cancel, APriceAndSwitchesWaitingAheadGoByTheButtonsThatShowThem) {
  std::string dish = Dish(Own("Торт"), "300");
  Price(dish, "580", "2 days");
  std::string entry = One("select id::text from pricing.prices where line_id = $1::uuid and starts_at > now()", {dish});
  // The return path is percent-encoded, as a browser sends a form field, with %2F for each slash.
  const std::string back = "back=%2Foffice%2Fmenu%2Fitem%2F" + dish + "%2Fprice";

  // The button showed 600 while the entry waits at 580, so it is not cancelled and the same entry
  // can be used by the next press.
  auto [to, said] = Press(entry, back + "&cancel=600", "Анна");
  EXPECT_EQ(to, "/office/menu/item/" + dish + "/price");
  EXPECT_EQ(said.Wrong, "Цену на это время уже поменяли — проверьте, какая стоит теперь.");
  EXPECT_EQ(said.What, "Не отменено");
  // %2C is a comma, so the amount arrives as "580,00" and must match 580 as a number, not as text.
  std::tie(to, said) = Press(entry, back + "&cancel=580%2C00", "Анна");
  EXPECT_EQ(said.Done, "Цена 580 ₽ отменена.");
  EXPECT_EQ(One("select by from pricing.cancelled_prices where id = $1::uuid", {entry}), "Анна");
  // The first press removed the entry, so repeating it with the right amount gets a different
  // refusal: the price is already gone.
  std::tie(to, said) = Press(entry, back + "&cancel=580", "Анна");
  EXPECT_EQ(said.Wrong, "Этой цены больше нет: её уже отменили.");

  // Puts two switches ahead, off tomorrow and back the day after, so that each can be cancelled by
  // its own button.
  One("select pricing.take_off($1::uuid, now() + interval '1 day', 'Анна')::text", {dish});
  One("select pricing.put_back($1::uuid, now() + interval '2 days', 'Анна')::text", {dish});
  std::string off = One("select id::text from pricing.sale_switches where line_id = $1::uuid and not selling", {dish});
  std::string on = One("select id::text from pricing.sale_switches where line_id = $1::uuid and selling", {dish});
  std::tie(to, said) = Press(on, back + "&sale=on", "Борис");
  EXPECT_EQ(said.Done, "Возврат в продажу отменён.");
  // The key is of the take-off but the button claims a return, so the press is refused. A back
  // value beginning with two slashes is not followed either, and the press ends at /office/menu.
  std::tie(to, said) = Press(off, "back=%2F%2Fevil.example%2F&sale=on", "Борис");
  EXPECT_EQ(to, "/office/menu");
  EXPECT_EQ(said.Wrong, "На это время решение уже поменяли — проверьте, что стоит теперь.");
  std::tie(to, said) = Press(off, back + "&sale=off", "Борис");
  EXPECT_EQ(said.Done, "Снятие с продажи отменено.");
  // false sorts before true, so the take-off comes first and the return second; both were signed
  // by Борис.
  EXPECT_EQ(One("select string_agg(by, ' ' order by selling) from pricing.cancelled_switches where line_id = $1::uuid",
                {dish}),
            "Борис Борис");
}

// A cancellation is a person's press: with nobody at the door it is refused and nothing moves.
TEST_F(Cancel, NobodyAtTheDoorCancelsNothing) {
  std::string dish = Dish(Own("Эклер"), "150");
  Price(dish, "170", "1 day");
  std::string entry = One("select id::text from pricing.prices where line_id = $1::uuid and starts_at > now()", {dish});
  // The amount is right, so the missing person is the only reason left for the refusal, and the
  // price must still be there afterwards.
  auto [to, said] = Press(entry, "cancel=170", "");
  EXPECT_EQ(said.Wrong, "Кто отменяет — не известно: войдите в офис заново.");
  EXPECT_EQ(One("select count(*)::text from pricing.prices where id = $1::uuid", {entry}), "1");
  // The key belongs to a price and not to a sale switch, yet the refusal speaks of the signature:
  // a blank one is turned down before the key matters.
  EXPECT_EQ(Said([&] { s.CancelSaleBy(ctx, entry, true, "  "); }), "ZB001 Кто отменяет — не известно: войдите в офис заново.");

  // Sent without Press, which expects a redirect: a path whose key is malformed is answered with a
  // plain 404.
  http::Request r = http::Request::Make("POST", "/office/prices/not-a-key/cancel", "cancel=1");
  http::Recorder w;
  mux(w, r);
  EXPECT_EQ(w.Code, 404);
}

}  // namespace
}  // namespace tarn::menu
