// The shelf as lists read it: order, keeper and item narrowing, the assortment, tallies and the
// totals line, each over a database of its own so that the assortment sees only these items.
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

class Lists : public ::testing::Test {
 protected:
  std::unique_ptr<db::Pool> own = db::Pool::Open(dbtest::MigratedDatabase({Area()}));
  db::Pool& pool = *own;
  Service svc{pool};

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool.One({}, "test", sql, args); }
  std::string Add(const std::string& name, const std::string& kind, const std::string& unit,
                  const std::string& keeper = "bar") {
    return One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3, $4) "
               "returning id::text",
               {name, unit, kind, keeper});
  }
  void Receive(const std::string& item, const std::string& quantity, const std::string& cost) {
    One("select stock.receive_line($1::uuid, $2::numeric, $3::numeric, gen_random_uuid())::text", {item, quantity, cost});
  }
  static std::string Names(const std::vector<Item>& items) {
    std::string out;
    for (const Item& i : items) out += (out.empty() ? "" : ", ") + i.Name + (i.Out ? " (вне)" : "");
    return out;
  }
};

TEST_F(Lists, OrderKeeperAndItems) {
  std::string keg = Add("Светлое", "draught", "л"), stout = Add("Стаут", "draught", "л");
  std::string lemon = Add("Лимон", "ingredient", "кг", "kitchen"), cup = Add("Cтакан", "supply", "шт");
  Receive(keg, "50", "120");
  Receive(stout, "20", "300");
  Receive(lemon, "2", "250");

  struct Case {
    Pick pick;
    std::string names;
  };
  const Case cases[] = {
      {{}, "Лимон, Светлое, Стаут, Cтакан"},  // a Latin "C" sorts after the Cyrillic names
      {{.Sort = "worth", .Desc = true}, "Светлое, Стаут, Лимон, Cтакан"},
      {{.Sort = "average"}, "Cтакан, Светлое, Лимон, Стаут"},
      {{.Sort = "balance", .Desc = true}, "Светлое, Стаут, Лимон, Cтакан"},
      {{.Sort = "name; drop table stock.items", .Desc = true}, "Cтакан, Стаут, Светлое, Лимон"},
      {{.Keeper = "kitchen"}, "Лимон"},
      {{.Fit = {.Keeper = "bar"}, .Keeper = "kitchen"}, "Лимон"},  // the pick's keeper wins over the fit's
      {{.Items = std::vector<std::string>{}}, ""},
      {{.Items = std::vector<std::string>{"not a key"}}, ""},
      {{.Fit = {.Items = std::vector<std::string>{keg, stout}}, .Items = std::vector<std::string>{stout, lemon}}, "Стаут"},
      {{.Kind = "unsorted"}, "Светлое, Стаут"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(svc.Shelf({}, c.pick)), c.names) << c.pick.Sort << c.pick.Keeper;

  std::vector<Item> kegs = svc.Shelf({}, {.Kind = "draught"});
  ASSERT_EQ(kegs.size(), 2u);
  EXPECT_EQ(kegs[0].About.Keeper, "bar");
  EXPECT_EQ(kegs[0].Worth, "6000.00");
}

// An older note cancelled after sales leaves goods lying worth less than nothing: the list shows
// and orders such an item by its last known cost, never by a cost below zero.
TEST_F(Lists, AverageOfAShelfWorthLessThanNothing) {
  std::string ale = Add("Эль", "packaged", "шт"), cider = Add("Сидр", "packaged", "шт");
  std::string note = One("select gen_random_uuid()::text");
  One("select stock.receive_line($1::uuid, 10, 100, $2::uuid)::text", {ale, note});
  Receive(ale, "10", "10");
  One("select stock.issue_for_sale($1::uuid, 5, gen_random_uuid())::text", {ale});
  One("select stock.cancel_receipt($1::uuid)::text", {note});
  Receive(cider, "1", "5");

  std::vector<Item> rows = svc.Shelf({}, {.Kind = "packaged", .Sort = "average"});
  ASSERT_EQ(Names(rows), "Сидр, Эль");
  EXPECT_EQ(rows[1].Balance + " " + rows[1].Worth + " " + rows[1].Average, "5 -175.00 10.00");
}

TEST_F(Lists, AssortmentAndTheItemsOutsideIt) {
  std::string kvass = Add("Квас хлебный", "goods", "шт");
  std::string cider = Add("Сидр", "packaged", "шт");
  Add("Сидр грушевый", "packaged", "шт");  // never received: outside the assortment
  Receive(kvass, "10", "40");
  Receive(cider, "6", "90");

  EXPECT_EQ(Names(svc.Shelf({}, {.Assortment = true})), "Квас хлебный, Сидр");
  // a search or "all" widens the pick past it, and marks what lies outside
  EXPECT_EQ(Names(svc.Shelf({}, {.Query = "сидр", .Assortment = true})), "Сидр, Сидр грушевый (вне)");
  EXPECT_EQ(Names(svc.Shelf({}, {.Assortment = true, .All = true})), "Квас хлебный, Сидр, Сидр грушевый (вне)");
  // without the assortment nothing is outside it
  EXPECT_EQ(Names(svc.Shelf({}, {})), "Квас хлебный, Сидр, Сидр грушевый");

  Summary s = svc.Summary({}, {.Assortment = true});
  EXPECT_EQ(s.Items, 2);
  EXPECT_EQ(s.Worth, "940.00");
  EXPECT_EQ(s.Balance, "16");
  EXPECT_EQ(s.Unit, "шт");
}

TEST_F(Lists, TalliesAndTotals) {
  std::string keg = Add("Светлое", "draught", "л"), keg2 = Add("Тёмное", "draught", "л");
  std::string bottle = Add("Сидр", "packaged", "шт"), prep = Add("Соус", "prep", "кг", "kitchen");
  Add("Салфетки", "supply", "шт", "kitchen");
  Receive(keg, "10.5", "100.00005");  // a worth of four places rounds once, to the kopeck of the column
  Receive(keg2, "0.333333", "99.99");
  Receive(bottle, "12", "80");
  Receive(prep, "1", "10");

  std::string tallies;
  for (const Tally& t : svc.Tallies({}, {})) tallies += t.Kind + "/" + t.Keeper + "=" + std::to_string(t.Count) + " ";
  EXPECT_EQ(tallies, "draught/bar=2 packaged/bar=1 prep/kitchen=1 supply/kitchen=1 ");

  // kegs in litres and bottles counted one by one are not added up; kegs alone are
  Summary all = svc.Summary({}, {});
  EXPECT_EQ(all.Items, 5);
  EXPECT_EQ(all.Balance + "|" + all.Unit, "|");
  Summary kegs = svc.Summary({}, {.Kind = "draught"});
  EXPECT_EQ(kegs.Balance + " " + kegs.Unit, "10,833333 л");
  std::string sum;
  for (const Item& i : svc.Shelf({}, {.Kind = "draught"})) sum += i.Worth + " ";
  EXPECT_EQ(sum, "1050.00 33.33 ");
  EXPECT_EQ(kegs.Worth, "1083.33");

  // the pick's own keeper and items narrow the totals; the fit's do not
  EXPECT_EQ(svc.Summary({}, {.Keeper = "kitchen"}).Items, 2);
  EXPECT_EQ(svc.Summary({}, {.Fit = {.Keeper = "kitchen", .Items = std::vector<std::string>{keg}}}).Items, 5);
  EXPECT_EQ(svc.Summary({}, {.Items = std::vector<std::string>{}}).Items, 0);

  auto [rows, totals] = svc.ShelfAndSummary({}, {.Kind = "draught", .Sort = "balance"});
  EXPECT_EQ(Names(rows), "Тёмное, Светлое");
  EXPECT_EQ(totals.Items, 2);
  EXPECT_EQ(totals.Worth, "1083.33");
}

}  // namespace
}  // namespace tarn::stock
