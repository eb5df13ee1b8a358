/*
 * Checks what the menu's lists and lookups answer, each test laying its own groups, lines and
 * prices in the database and reading them back through the service or straight from the SQL
 * functions. The shelves are shared between tests, so results are narrowed to the test's own rows:
 * by id, by a word put into the names, or by the growth of a count. Order matters in the setup: a
 * line needs its group and, for stock, its item and measure, before it can be priced, archived or
 * moved.
 */
#include <gtest/gtest.h>

#include "menu/menutest.h"

namespace tarn::menu {
namespace {

using namespace test;

// The -1 tells a group missing from the list apart from one that is listed with nothing on sale.
int CountOf(const std::vector<Group>& groups, const std::string& id) {
  for (const auto& g : groups)
    if (g.ID == id) return g.Products;
  return -1;
}

TEST(Lists, ABranchCountsWhatIsOnSaleInItAndBelowIt) {
  std::string cocktails = NewGroup(Shelf("other"), "Коктейли");
  std::string tiki = NewGroup(cocktails, "Тики");
  // Taken before any dish is laid, since the shelf may already hold other dishes; the check below
  // looks at the growth alone.
  int before = CountOf(S().Groups(ctx), Shelf("other"));
  for (int i = 0; i < 3; ++i) Dish(Own("Мохито"), "400", cocktails);
  Dish(Own("Май-тай"), "", tiki);  // a dish of the bar without a price yet is counted
  Archive(Dish(Own("Снятый"), "400", cocktails), std::nullopt, true);
  std::string extra = Dish(Own("Сироп"), "30", cocktails);
  Exec("update menu.products set with_parent_only = true where id = $1::uuid", {extra});
  std::string stopped = Dish(Own("Снятый с понедельника"), "400", tiki);
  One("select pricing.take_off($1::uuid, now())::text", {stopped});
  std::string brought = Dish(Own("Блюдо сети"), "", tiki);
  // This row marks the dish as the network's. Without a price it is left out of the count, unlike
  // the bar's own unpriced dish above.
  Exec("insert into platform.network_rows (relation, key) values ('menu.products', array[$1])", {brought});

  std::vector<Group> groups = S().Groups(ctx);
  // In tiki only the unpriced dish of the bar counts: one dish was taken off and the network's has
  // no price. The parent adds its three live dishes to that 1 and gets 4; the archived one and the
  // one sold only with another stay out.
  EXPECT_EQ(CountOf(groups, tiki), 1);
  EXPECT_EQ(CountOf(groups, cocktails), 4);
  EXPECT_EQ(CountOf(groups, Shelf("other")), before + 4);
  // Two levels below the shelf make eight spaces, non-breaking because HTML would collapse
  // ordinary ones.
  for (const auto& g : groups)
    if (g.ID == tiki) EXPECT_EQ(g.Indent(), "\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0");
  // the network's dish counts once the bar prices it
  Price(brought, "500");
  EXPECT_EQ(CountOf(S().Groups(ctx), tiki), 2);
}

TEST(Lists, TilesOfOneBranchAndOfASearch) {
  std::string word = Own("Крафт");
  std::string bottles = NewGroup(Shelf("packaged"), "Бутылки");
  std::string sub = NewGroup(bottles, "Бельгия");
  std::string brewery = "Пивоварня " + word;
  std::string ipa = Item(brewery + " IPA", "packaged");
  std::string ipaLine = Line(ipa, "", bottles);
  Price(ipaLine, "350");
  std::string sour = Line(Item("Сауэр " + word, "packaged"), "", sub);
  Price(sour, "400");
  std::string unpriced = Line(Item("Без цены " + word, "packaged"), "", bottles);
  Exec("insert into menu.stop_list (line_id, put_by) values ($1::uuid, 'Гоша')", {ipaLine});

  auto tiles = S().Sellables(ctx, bottles, "");
  ASSERT_EQ(tiles.size(), 1u) << "the subgroup's bottle is a tile of the subgroup, the unpriced one of nobody";
  EXPECT_EQ(tiles[0].ID, ipaLine);
  EXPECT_TRUE(tiles[0].Stop) << "a line in the stop list stays among the tiles";
  EXPECT_EQ(tiles[0].Price, "350.00");
  EXPECT_EQ(tiles[0].Left, "0");
  EXPECT_FALSE(tiles[0].Draught);
  // a search finds by the stock item's name in any group, without regard to case (Cyrillic too)
  std::string upper = One("select upper($1)", {word});
  auto found = S().Sellables(ctx, "", upper);
  ASSERT_EQ(found.size(), 2u);
  // With true as the third argument the unpriced bottle joins the two found above.
  EXPECT_EQ(One("select count(*)::text from menu.sellable(null, $1, true)", {word}), "3");
  EXPECT_EQ(S().Sellables(ctx, "", "%").size(), S().Sellables(ctx, "", "%%").size()) << "a word, not a pattern";
  // As a pattern the underscore would stand for any character and match the space after the word
  // in the IPA's name; an empty result shows it is taken literally.
  EXPECT_TRUE(S().Sellables(ctx, "", word + "_").empty());
  (void)unpriced;

  // goods take their tile's colour from the stock card, a bottle its sort; an own line its own
  std::string sort = Key();
  Exec("update stock.items set sort_id = $2::uuid where id = $1::uuid", {ipa, sort});
  std::string nuts = Item("Орешки " + word, "goods");
  Exec("update stock.items set paint = 'amber' where id = $1::uuid", {nuts});
  Price(Line(nuts, "", Shelf("other")), "150");
  std::string dish = Dish("Суп " + word, "300");
  Exec("update menu.products set paint = 'teal' where id = $1::uuid", {dish});
  for (const auto& t : S().Sellables(ctx, "", word)) {
    if (t.ID == ipaLine) EXPECT_EQ(t.Sort, sort);
    if (t.Name == "Орешки " + word) EXPECT_EQ(t.Look.Paint, "amber");
    if (t.ID == dish) EXPECT_EQ(t.Look.Paint, "teal");
  }
  EXPECT_EQ(One("select sort_id::text from menu.sorts_of(array[$1::uuid])", {ipaLine}), sort);
}

TEST(Lists, TheMeasuresOfAKegComeCheapestFirst) {
  std::string keg = Item(Own("Пшеничное"));
  std::string half = NewMeasure(Own("0,5 л"), "0.5"), third = NewMeasure(Own("0,3 л"), "0.3"),
              litre = NewMeasure(Own("1 л"), "1");
  std::string l5 = Line(keg, half, Shelf("draught")), l3 = Line(keg, third, Shelf("draught")),
              l1 = Line(keg, litre, Shelf("draught"));
  // The lines were made half, third, litre, so the expected order, 200 before 300, cannot come
  // from the order of making.
  Price(l5, "300");
  Price(l3, "200");
  Price(l1, "550");
  Receive(keg, "20");
  Archive(l1, std::nullopt, true);
  auto sizes = S().SizesOf(ctx, keg);
  ASSERT_EQ(sizes.size(), 2u) << "a measure taken off sale is missing";
  EXPECT_EQ(sizes[0].ID, l3);
  EXPECT_EQ(sizes[0].Name, One("select name from portions.portions where id = $1::uuid", {third}));
  // 20 litres hold 66.7 portions of 0.3, and the part portion is dropped.
  EXPECT_EQ(sizes[0].Left, "66");
  EXPECT_TRUE(sizes[0].Draught);
  EXPECT_EQ(sizes[1].ID, l5);

  // the uses of measures count lines in any state
  auto uses = S().PortionUses(ctx);
  EXPECT_EQ(uses[litre], 1);
  EXPECT_EQ(uses[NewMeasure(Own("никем"), "0.1")], 0);
}

// With no match an empty Product comes back, so an empty StockItemID means the row is absent.
Product RowOf(const std::vector<Product>& rows, const std::string& item) {
  for (const auto& p : rows)
    if (p.StockItemID == item) return p;
  return {};
}

TEST(Lists, TheCatalogueOfAShelfPutsTheMenuAndTheStockSideBySide) {
  std::string word = Own("Каталог");
  std::string third = NewMeasure(Own("0,3 л"), "0.3"), half = NewMeasure(Own("0,5 л"), "0.5");
  std::string none = Item("Без строки " + word);
  std::string gone = Item("Снятый " + word), dry = Item("Пустой " + word), stop = Item("Стоп " + word),
              two = Item("Две " + word);
  Archive(Line(gone, half, Shelf("draught")), std::nullopt, true);
  Price(Line(dry, half, Shelf("draught")), "250");
  std::string stopLine = Line(stop, half, Shelf("draught"));
  Price(stopLine, "250");
  // Nothing is received for this keg either, just as for the dry one, yet the stop list keeps its
  // state at "on" instead of "empty".
  Exec("insert into menu.stop_list (line_id, put_by) values ($1::uuid, 'Гоша')", {stopLine});
  std::string t3 = Line(two, third, Shelf("draught")), t5 = Line(two, half, Shelf("draught"));
  Price(t3, "180");
  Price(t5, "250");
  Receive(two, "30");
  Archive(t3, std::nullopt, true);

  auto rows = S().Catalogue(ctx, Shelf("draught"), word, "");
  EXPECT_EQ(RowOf(rows, none).State, "off");
  EXPECT_EQ(RowOf(rows, none).ID, "");
  EXPECT_EQ(RowOf(rows, gone).State, "archived");
  EXPECT_EQ(RowOf(rows, dry).State, "empty");
  EXPECT_EQ(RowOf(rows, stop).State, "on") << "a line in the stop list is not empty";
  EXPECT_TRUE(RowOf(rows, stop).Stop);
  Product head = RowOf(rows, two);
  EXPECT_EQ(head.State, "on");
  EXPECT_FALSE(head.Archived) << "archived only when every measure is";
  EXPECT_EQ(head.Name, "Две " + word);
  // The measures have prices of their own, so the head shows none, and what is left is told in
  // litres of the keg, not in portions.
  EXPECT_EQ(head.Price, "");
  ASSERT_EQ(head.Measures.size(), 2u);
  EXPECT_EQ(head.Left, "30");
  EXPECT_EQ(head.LeftUnit, "л");
  EXPECT_EQ(head.Card(), "/office/stock/" + two);
  EXPECT_EQ(head.Under("Розлив"), "");
  EXPECT_EQ(rows.size(), 5u) << "one head row for the keg with two measures";
  // Of the five items the one without a line drops out; the archived one still counts as being in
  // the menu.
  EXPECT_EQ(S().Catalogue(ctx, Shelf("draught"), word, "in").size(), 4u);
  // a state filter reads measures: the keg's measure taken off shows among the taken-off, alone
  auto off = S().Catalogue(ctx, Shelf("draught"), word, "archived");
  EXPECT_EQ(off.size(), 2u);
  EXPECT_EQ(RowOf(off, two).Measures.size(), 1u);
  EXPECT_TRUE(RowOf(S().Catalogue(ctx, "", word, ""), none).StockItemID.empty()) << "no tab, no stock rows";

  // the card of the second measure answers the keg's head with every measure
  Product card = S().LineOf(ctx, t5);
  EXPECT_EQ(card.StockItemID, two);
  EXPECT_EQ(card.Measures.size(), 2u);
  EXPECT_EQ(card.OrderID(), card.Measures.front().ID);
  // PostgreSQL reads a uuid in capitals as the same key, but LineOf refuses it just as it refuses
  // an unknown one.
  std::string upper = One("select upper($1)", {t5});
  EXPECT_THROW(S().LineOf(ctx, upper), Error);
  EXPECT_THROW(S().LineOf(ctx, Key()), Error);
}

TEST(Lists, GroupsOfALineAtAMomentOfThePast) {
  std::string a = NewGroup(Shelf("other"), "Было"), b = NewGroup(Shelf("other"), "Стало");
  std::string sub = NewGroup(a, "Внутри");
  std::string dish = Dish(Own("Перенесённое"), "100", sub);
  // Despite the name this is the moment just before the two moves, read from the running clock.
  std::string yesterday = One("select clock_timestamp()::text");
  One("select menu.move_to_group(array[$1::uuid], $2::uuid)::text", {dish, b});
  // The dish has left sub, and now sub itself is renamed and hung under b. The past must therefore
  // restore both the dish's old group and that group's old parent.
  One("select shelves.save_group($1::uuid, 'Внутри ' || $1, $2::uuid, false)::text", {sub, b});
  // True sorts first in a descending order, so sub leads, a follows and the shelf comes last,
  // which makes the joined string predictable.
  auto groups = [&](const std::string& moment) {
    return One("select string_agg(g::text, ' ' order by g = $3::uuid desc, g = $4::uuid desc) "
               "from menu.groups_at($1::uuid, $2::timestamptz) g",
               {dish, moment, sub, a});
  };
  EXPECT_EQ(groups(yesterday), sub + " " + a + " " + Shelf("other"));
  EXPECT_EQ(One("select count(*)::text from menu.groups_at($1::uuid, now())", {dish}), "2");
  EXPECT_EQ(One("select menu.group_name($1::uuid)", {b}), One("select name from shelves.groups where id = $1::uuid", {b}));
  EXPECT_EQ(One("select coalesce(menu.group_name(gen_random_uuid()), 'null')"), "null");
  EXPECT_EQ(One("select count(*)::text from menu.products_under(array[$1::uuid]) where product_id = $2::uuid",
                {Shelf("other"), dish}),
            "1");
}

TEST(Lists, WhatTheCardsAndTheActsOfAKegRead) {
  std::string keg = Item(Own("Кега"));
  std::string half = NewMeasure(Own("0,5 л"), "0.5"), third = NewMeasure(Own("0,3 л"), "0.3"),
              four = NewMeasure(Own("0,4 л"), "0.4");
  std::string old = NewGroup(Shelf("draught"), "Прежняя"), now = NewGroup(Shelf("draught"), "Нынешняя");
  std::string l5 = Line(keg, half, now), l3 = Line(keg, third, now), l4 = Line(keg, four, old);
  Price(l5, "250", "-1 day");
  Price(l3, "180", "-1 day");
  Price(l4, "220", "-1 day");
  Archive(l4, std::nullopt, true);
  // The archived line in the old group has no say; the two live ones give the answer.
  EXPECT_EQ(One("select menu.group_of_stock_item($1::uuid)::text", {keg}), now);
  EXPECT_EQ(One("select string_agg(price::text, ' ' order by price) from menu.liter_prices(array[$1::uuid], now())", {keg}),
            "500.00");
  Price(l3, "200");
  One("select pricing.take_off($1::uuid, now())::text", {l3});
  Price(l3, "210");
  // Each pair is the acting price and the last one, with a dash for null, in the order l5, l3, l4.
  // The line taken off shows 200.00 as its last price, not the 210 given afterwards.
  std::string said = One("select string_agg(coalesce(price::text, '-') || '/' || coalesce(last_price::text, '-'), ' ' "
                         "order by id = $2::uuid desc, id = $3::uuid desc) from menu.lines_of_stock_item($1::uuid)",
                         {keg, l5, l3});
  EXPECT_EQ(said, "250.00/- -/200.00 -/220.00");
  // Only l5 is on sale, and the filter by the three ids keeps other lines of the shared shelf out
  // of the count.
  EXPECT_EQ(One("select count(*)::text from menu.on_sale_under($1::uuid) x where x = any($2::uuid[])",
                {Shelf("draught"), "{" + l5 + "," + l3 + "," + l4 + "}"}),
            "1");
  // A line whose item has no sort still gets its row, with a null sort; "t" is how PostgreSQL
  // writes true.
  EXPECT_EQ(One("select sort_id is null and draught from menu.sorts_of(array[$1::uuid])", {l5}), "t");
}

}  // namespace
}  // namespace tarn::menu
