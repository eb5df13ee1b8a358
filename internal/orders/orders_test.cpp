// The bills: the sheet ids and the till's small rules, and the SQL of the bill side on a real
// database.
#include <gtest/gtest.h>

#include "company/company.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "platform/dbtest/dbtest.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"

namespace tarn::orders {
namespace {

const db::Ctx ctx;

db::Pool& Pool() {
  return dbtest::SharedPool({stock::Area(), recipes::Area(), pricing::Area(), portions::Area(), shelves::Area(), menu::Area(),
                             staff::Area(), ledger::Area(), company::Area(), reg::Area(), Area()});
}
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

TEST(Sheet, IdsNameTheTableAndTheSeller) {
  struct Case {
    std::string id;
    bool sheet;
    std::string table, shift;
  } cases[] = {
      {"new.-.-", true, "", ""},
      {"new.t1.s1", true, "t1", "s1"},
      {"new.t1.-", true, "t1", ""},
      {"new.-.s1", true, "", "s1"},
      {"new.t1", true, "t1", ""},
      {"6f1c1a0e-0000-4000-8000-000000000001", false, "", ""},
  };
  for (const Case& c : cases) {
    Sheet s;
    EXPECT_EQ(onSheet(c.id, s), c.sheet) << c.id;
    if (!c.sheet) continue;
    EXPECT_EQ(s.Table, c.table) << c.id;
    EXPECT_EQ(s.Shift, c.shift) << c.id;
    EXPECT_EQ(sheetID(s.Table, s.Shift), c.id == "new.t1" ? "new.t1.-" : c.id);
  }
}

TEST(TillMenu, CountsInWords) {
  struct Case {
    int n;
    const char* word;
  } cases[] = {{1, "позиция"},  {21, "позиция"}, {101, "позиция"}, {2, "позиции"},  {3, "позиции"},
               {4, "позиции"},  {22, "позиции"}, {0, "позиций"},   {5, "позиций"},  {11, "позиций"},
               {12, "позиций"}, {14, "позиций"}, {112, "позиций"}};
  for (const Case& c : cases) EXPECT_EQ(TillGroup({"", "", c.n}).Count(), std::to_string(c.n) + " " + c.word);
}

TEST(TillMenu, ReadingRules) {
  TillMenu m;
  EXPECT_TRUE(m.AtShelves());
  m.Group = "taps";
  EXPECT_TRUE(m.OnTaps());
  EXPECT_FALSE(m.AtShelves());
  m.Group = "certificates";
  EXPECT_TRUE(m.OnCertificates());
  m.Query = "ipa";
  EXPECT_FALSE(m.OnCertificates());
}

TEST(Seller, OnlyTheOneWorkerOnShift) {
  EXPECT_EQ(Seller({}), "");
  EXPECT_EQ(Seller({{"p1", "s1", "Анна", true}}), "s1");
  EXPECT_EQ(Seller({{"p1", "s1", "Анна", true}, {"p2", "", "Олег", false}}), "s1");
  EXPECT_EQ(Seller({{"p1", "s1", "Анна", true}, {"p2", "s2", "Олег", true}}), "");
}

TEST(Typed, MoneyAndQuantities) {
  for (const char* ok : {"0", "1", "1.5", "1.50", "9999999", "9999999.99"}) EXPECT_TRUE(MoneyTyped(ok)) << ok;
  for (const char* no : {"", "-1", "1.", ".5", "1.555", "10000000", "1,5", "1e3", " 1"}) EXPECT_FALSE(MoneyTyped(no)) << no;
  for (const char* ok : {"1", "0.25", "1.5", "999999999.999"}) EXPECT_TRUE(QuantityTyped(ok)) << ok;
  for (const char* no : {"", "-1", "1.2345", "1000000000", "NaN"}) EXPECT_FALSE(QuantityTyped(no)) << no;
}

TEST(Happy, PricesRoundToKopecks) {
  struct Case {
    const char *menu, *percent, *price;
  } cases[] = {{"300.00", "20", "240.00"}, {"99.99", "33", "66.99"}, {"0.00", "50", "0.00"}, {"300.00", "", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(One("select coalesce(orders.happy_price($1::numeric, nullif($2, '')::smallint)::text, '')", {c.menu, c.percent}),
              c.price)
        << c.menu << " at " << c.percent;
}

TEST(Happy, SumsAsTheTillWritesThem) {
  struct Case {
    const char *sum, *said;
  } cases[] = {{"0", "0"}, {"60", "60"}, {"1500", "1\u00a0500"}, {"1500.5", "1\u00a0500,50"}, {"1234567.89", "1\u00a0234\u00a0567,89"}};
  for (const Case& c : cases) EXPECT_EQ(One("select orders.rubles($1::numeric)", {c.sum}), c.said) << c.sum;
}

}  // namespace
}  // namespace tarn::orders
