/*
 * Checks what the SQL of schema `extras` answers about one bill line: its name, price, write-off,
 * print, markup and refusals. Bar builds a small menu with three milk variants, Ask puts the line
 * questions for a product and its chosen variants, and Print builds the expected print
 * independently in C++. The tests share one database, so each builds its own Bar and compares by
 * the keys and names created there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "extras/extrastest.h"

namespace tarn::extras {
namespace {

using namespace test;

// A variant swapping `from` for `to` (empty: a drop), bound to a group, with a confirmed
// surcharge on `product` when one is given.
std::string Variant(const std::string& from, const std::string& to, const std::string& word,
                    const std::string& group, const std::string& product = "", const std::string& surcharge = "") {
  // An empty `to` is stored as NULL, which makes the variant a drop. The rate is a fixed 100 and
  // the surcharge is not worked out from it: the tests give the confirmed figure themselves.
  std::string v = One("insert into extras.variants (from_stock_item_id, to_stock_item_id, word, rate) "
                      "values ($1::uuid, $2::uuid, $3, 100) returning id::text",
                      {from, to.empty() ? db::Arg() : db::Arg(to), word});
  One("select extras.bind(null, $1::uuid, $2::uuid, null)::text", {v, group});
  // Without a surcharge the variant is bound but unconfirmed, a state the refusal test needs. With
  // one, `product` must be given too, since it is cast to uuid. The quantity 0.2 equals the milk
  // on the latte's card.
  if (!surcharge.empty())
    One("insert into extras.variant_prices (variant_id, product_id, surcharge, quantity) "
        "values ($1::uuid, $2::uuid, $3::numeric, 0.2) returning id::text",
        {v, product, surcharge});
  return v;
}

// Writes a PostgreSQL array literal without quoting, which is enough for uuids. An empty id
// becomes a NULL element: {x, ""} gives {x,NULL}, and an empty list gives {}, an empty array and
// not NULL.
std::string Ids(const std::vector<std::string>& ids) {
  std::string out = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + (ids[i].empty() ? "NULL" : ids[i]);
  return out + "}";
}

// What a bill line is asked: name, price, write-off per piece and the print of that write-off with
// the chosen words, the way the bills area reads them.
struct Line {
  std::string name, price;
  std::map<std::string, std::string> stock;  // item → quantity as platform.number writes it
  std::string print;
};

Line Ask(const std::string& product, const std::vector<std::string>& chosen) {
  Line l;
  // An unknown position still answers with one row of nulls, which coalesce turns into empty
  // strings.
  db::Rows p = Rows("select coalesce(name, ''), coalesce(price::text, '') from extras.line_price($1::uuid, $2::uuid[])",
                    {product, Ids(chosen)});
  EXPECT_EQ(p.size(), 1u) << "one row always";
  l.name = p.Text(0, 0);
  l.price = p.Text(0, 1);
  // platform.number writes a decimal comma, so 0.2 comes back as "0,2", while the price is cast to
  // text and keeps its point, as in "250.00".
  db::Rows s = Rows("select stock_item_id::text, platform.number(quantity) from extras.line_stock($1::uuid, $2::uuid[])",
                    {product, Ids(chosen)});
  for (std::size_t i = 0; i < s.size(); ++i) l.stock[s.Text(i, 0)] = s.Text(i, 1);
  // The two arrays come from separate queries and line_key pairs them by index, so both must be
  // ordered by stock_item_id. The words need no order here, because line_key sorts them itself.
  l.print = One(
      "select extras.line_key(array(select stock_item_id from extras.line_stock($1::uuid, $2::uuid[]) order by 1), "
      "array(select quantity from extras.line_stock($1::uuid, $2::uuid[]) order by stock_item_id), "
      "array(select word from extras.chosen($1::uuid, $2::uuid[])))",
      {product, Ids(chosen)});
  return l;
}

// The print as the bills compare it: stock lines by item key, then the words in byte order.
std::string Print(const std::map<std::string, std::string>& stock, std::vector<std::string> words = {}) {
  // std::map walks the keys in byte order, which for lower-case uuid text is also the order of the
  // uuids. The "choices:" heading appears only when there are words, so a line without a choice
  // prints just its stock.
  std::string out = "lines:";
  for (const auto& [item, quantity] : stock) out += "\n" + item + " " + quantity;
  if (!words.empty()) {
    std::sort(words.begin(), words.end());
    out += "\nchoices:";
    for (const auto& w : words) out += "\n" + w;
  }
  return out;
}

// Members are initialised in the order they are declared, and later ones use earlier keys: the
// card needs the items, and the variants need the latte and its group. Moving a line up past what
// it uses would read a string not yet built.
struct Bar {
  std::string coffee = Group(Shelf("other"), "Кофе");
  std::string keg = Item("Жигулёвское", "draught", "л", "100");
  std::string half = One("select portions.add($1, 0.5, 'л')::text", {Own("0,5 л")});
  std::string bottle = Item("Сидр", "packaged", "шт", "90");
  std::string wine = Item("Вино", "ingredient", "л", "400", "0.75");  // a bottle kept in litres
  std::string beans = Item("Зерно", "ingredient", "кг", "1000");
  std::string milk = Item("Молоко", "ingredient", "л", "80");
  std::string oat = Item("Овсяное молоко", "ingredient", "л", "200");
  std::string cream = Item("Сливки", "ingredient", "л", "300");
  std::string syrup = Item("Сироп", "ingredient", "л", "500");
  std::string draught = Drink(keg, half, "200");
  std::string packaged = Drink(bottle, "", "150");
  std::string bottled = Drink(wine, "", "900");
  std::string latte = Dish("Латте", "250", coffee, {{beans, "0.018"}, {milk, "0.2"}, {cream, "0.01"}});
  std::string extra = Dish("Сироп к кофе", "50", coffee, {{syrup, "0.02"}});
  // All three variants replace the milk, so any one of them can be chosen on the latte but two
  // together are refused.
  std::string oatV = Variant(milk, oat, "на овсяном", coffee, latte, "60");
  std::string noMilk = Variant(milk, "", "без молока", coffee, latte, "0");
  std::string creamy = Variant(milk, cream, "на сливках", coffee, latte, "40");

  Bar() { One("update menu.products set with_parent_only = true where id = $1::uuid returning id::text", {extra}); }
};

// Runs one table over drinks, an own dish, its variants, an addition and an unknown key. Price is
// the position's own plus the confirmed surcharge: 250 + 60 = 310 with oat milk. The write-off
// moves the replaced quantity to the new item, so the creamy latte takes 0.01 + 0.2 = 0.21 of
// cream and no milk.
TEST(BillLine, PriceWriteOffAndPrintOfEachKind) {
  Bar b;
  std::string latte = DishName(b.latte);
  struct Case {
    const char* what;
    std::string product;
    std::vector<std::string> chosen;
    std::string name, price;
    std::map<std::string, std::string> stock;
    std::vector<std::string> words;
  } cases[] = {
      {"draught pours its measure", b.draught, {}, NameOf(b.keg) + " " + One("select name from portions.portions where id = $1::uuid", {b.half}),
       "200.00", {{b.keg, "0,5"}}, {}},
      {"a bottle counted in pieces is one piece", b.packaged, {}, NameOf(b.bottle), "150.00", {{b.bottle, "1"}}, {}},
      {"a bottle kept in litres is its volume", b.bottled, {}, NameOf(b.wine), "900.00", {{b.wine, "0,75"}}, {}},
      {"own takes its card", b.latte, {}, latte, "250.00",
       {{b.beans, "0,018"}, {b.milk, "0,2"}, {b.cream, "0,01"}}, {}},
      {"a swap moves the card line", b.latte, {b.oatV}, latte + " на овсяном", "310.00",
       {{b.beans, "0,018"}, {b.oat, "0,2"}, {b.cream, "0,01"}}, {"на овсяном"}},
      {"the same choice twice is one", b.latte, {b.oatV, b.oatV}, latte + " на овсяном", "310.00",
       {{b.beans, "0,018"}, {b.oat, "0,2"}, {b.cream, "0,01"}}, {"на овсяном"}},
      {"a drop removes the line at no charge", b.latte, {b.noMilk}, latte + " без молока", "250.00",
       {{b.beans, "0,018"}, {b.cream, "0,01"}}, {"без молока"}},
      {"a swap into an item already in the card adds up", b.latte, {b.creamy}, latte + " на сливках", "290.00",
       {{b.beans, "0,018"}, {b.cream, "0,21"}}, {"на сливках"}},
      {"an addition is a line of its own", b.extra, {}, DishName(b.extra), "50.00", {{b.syrup, "0,02"}}, {}},
      {"an unknown position", Key(), {}, "", "", {}, {}},
  };
  // The whole stock map is compared, so an item written off by mistake fails the row just as a
  // missing one does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Line got = Ask(c.product, c.chosen);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.price, c.price);
    EXPECT_EQ(got.stock, c.stock);
    EXPECT_EQ(got.print, Print(c.stock, c.words));
  }
  EXPECT_EQ(One("select menu.write_off_text($1::uuid)", {b.bottled}), "0,75 л") << "the card says what the till takes";

  // the till offers on the latte what was confirmed there, by word; nothing on a drink
  EXPECT_EQ(One("select string_agg(word || '=' || surcharge, ', ' order by word collate \"ru-RU-x-icu\") "
                "from extras.choices_of($1::uuid)",
                {b.latte}),
            "без молока=0.00, на овсяном=60.00, на сливках=40.00");
  EXPECT_EQ(One("select count(*)::text from extras.choices_of($1::uuid)", {b.draught}), "0");
}

// Percent is the gain over the cost, rounded to a whole number: 213 / 37 gives 576, 249 / 61 gives
// 408. Without milk the cost is 18 + 3 = 21 against an unchanged price of 250, hence 229 and 1090.
TEST(BillLine, CostGainAndPercentOfWhatWasChosen) {
  Bar b;
  struct Case {
    std::vector<std::string> chosen;
    std::string figures;
  } cases[] = {
      // 18 + 16 + 3 = 37 against 250
      {{}, "37.00|213.00|576"},
      // the oat milk costs 40 instead of 16, against 250 + 60
      {{b.oatV}, "61.00|249.00|408"},
      {{b.noMilk}, "21.00|229.00|1090"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(One("select cost || '|' || gain || '|' || percent from extras.line_markup($1::uuid, $2::uuid[])",
                  {b.latte, Ids(c.chosen)}),
              c.figures);
  EXPECT_EQ(One("select count(*)::text from extras.line_markup($1::uuid, '{}')", {Key()}), "0") << "no price, no row";
}

// Expects exact texts, because the refusal names the position or the doubled item. Each row of the
// table is put to price, write-off and markup alike, so that none of the three accepts a choice
// the others refuse.
TEST(BillLine, WhatCannotBeChosen) {
  Bar b;
  // Bound to the latte's group and replacing beans that are on its card, so the missing surcharge
  // is the only reason left to refuse it.
  std::string unconfirmed = Variant(b.beans, "", "без зерна", b.coffee);
  std::string name = DishName(b.latte);
  std::string notOffered = "ZB001 На позиции «" + name + "» такого выбора не предлагают: уберите строку и наберите заново.";
  struct Case {
    const char* what;
    std::string product;
    std::vector<std::string> chosen;
    std::string said;
  } cases[] = {
      {"a lost choice", b.latte, {b.oatV, ""},
       "ZB001 В выборе строки пустое значение: замену называют или не называют вовсе."},
      {"two words on one card line", b.latte, {b.oatV, b.noMilk},
       "ZB001 «" + NameOf(b.milk) + "» в одной строке заменяют дважды: выбрать можно что-то одно."},
      {"a surcharge nobody named", b.latte, {unconfirmed}, notOffered},
      {"a variant that does not exist", b.latte, {Key()}, notOffered},
      {"nothing to replace in a drink", b.draught, {b.oatV},
       "ZB001 На позиции «" + DishName(b.draught) + "» такого выбора не предлагают: уберите строку и наберите заново."},
      {"an unknown position", Key(), {b.oatV},
       "ZB001 На позиции «без имени» такого выбора не предлагают: уберите строку и наберите заново."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* ask : {"select name from extras.line_price($1::uuid, $2::uuid[])",
                            "select count(*)::text from extras.line_stock($1::uuid, $2::uuid[])",
                            "select count(*)::text from extras.line_markup($1::uuid, $2::uuid[])"})
      EXPECT_EQ(Said(ask, {c.product, Ids(c.chosen)}), c.said) << ask;
  }
  // a refusal stands even where the card is empty
  std::string empty = Dish("Пустое блюдо", "100", b.coffee);
  // With no card lines there is nothing to match a choice against, so this catches a check that
  // runs only while walking the card. The empty choice below it must still pass and give no rows.
  EXPECT_EQ(Said("select count(*)::text from extras.line_stock($1::uuid, $2::uuid[])", {empty, Ids({b.oatV, ""})}),
            "ZB001 В выборе строки пустое значение: замену называют или не называют вовсе.");
  EXPECT_EQ(One("select count(*)::text from extras.line_stock($1::uuid, '{}')", {empty}), "0");
}

// The steps change the same oat variant one after another: its rate moves, its item is joined into
// another, then it is archived. Each check sees the changes before it, so archiving has to come
// last, as the variant can no longer be chosen after that.
TEST(BillLine, StaleArchivedAndJoined) {
  Bar b;
  // a rate changed after confirmation: still offered and charged at the confirmed figure
  One("update extras.variants set rate = 500, rate_set_at = now() + interval '1 second' where id = $1::uuid "
      "returning id::text",
      {b.oatV});
  // The new rate would make 0.2 × 500 = 100 and a price of 350; the confirmed 60 still holds and
  // gives 310. The rate's moment is set a second ahead so that it falls after the confirmation.
  EXPECT_EQ(Ask(b.latte, {b.oatV}).price, "310.00");

  // the oat milk joined into another item is written off as the kept one
  std::string kept = Item("Овсяное молоко основное", "ingredient", "л");
  // The variant still points at the old item; the write-off follows the join when it is asked, so
  // neither the card nor the variant is rewritten.
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning item_id::text", {b.oat, kept});
  EXPECT_EQ(Ask(b.latte, {b.oatV}).stock.count(kept), 1u);
  EXPECT_EQ(Ask(b.latte, {b.oatV}).stock.count(b.oat), 0u);

  // taken off sale: no longer offered, and choosing it is refused
  One("update extras.variants set archived_at = now() where id = $1::uuid returning id::text", {b.oatV});
  EXPECT_EQ(One("select count(*)::text from extras.choices_of($1::uuid) where variant_id = $2::uuid", {b.latte, b.oatV}),
            "0");
  // Only the fact of a refusal is checked here, not its wording.
  EXPECT_NE(Said("select name from extras.line_price($1::uuid, $2::uuid[])", {b.latte, Ids({b.oatV})}), "");
}

// Pins the exact print that the bills compare. The first two rows hold the same stock in opposite
// orders and must print alike, which also shows that a quantity moves together with its item when
// the lines are sorted. The third sorts the words and writes 0.000001 out in full, and the last
// shows that an empty line keeps its heading.
TEST(BillLine, ThePrint) {
  std::string a = "00000000-0000-4000-8000-00000000000a", z = "ffffffff-0000-4000-8000-000000000000";
  struct Case {
    std::string items, quantities, words, print;
  } cases[] = {
      {"{" + z + "," + a + "}", "{1,0.2}", "{}", "lines:\n" + a + " 0,2\n" + z + " 1"},
      {"{" + a + "," + z + "}", "{0.2,1}", "{}", "lines:\n" + a + " 0,2\n" + z + " 1"},
      {"{" + a + "}", "{0.000001}", "{на овсяном,без сахара}", "lines:\n" + a + " 0,000001\nchoices:\nбез сахара\nна овсяном"},
      {"{}", "{}", "{}", "lines:"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(One("select extras.line_key($1::uuid[], $2::numeric[], $3::text[])", {c.items, c.quantities, c.words}),
              c.print);
  EXPECT_EQ(One("select extras.line_key('{}', '{}')"), "lines:") << "without words the print is as before variants";
  // Quantities are held to six decimals, but a positive one never vanishes: 0.0000004 would round
  // to zero and is raised to 0.000001, while 0.2000004 simply rounds to 0.200000.
  EXPECT_EQ(One("select extras.held(0.0000004)::text || ' ' || extras.held(0.2000004)::text"), "0.000001 0.200000");
}

}  // namespace
}  // namespace tarn::extras
