/*
 * Tests the adapters through their public functions: shortName on a table of strings, the others
 * over real services on a migrated test database. The expected values come from the table, from
 * rows the test wrote or from asking the same service directly. The fixture's pool is shared by
 * its tests within a process, so rows written by one stay visible to the next.
 */
#include "cmd/tarn/links.h"

#include <gtest/gtest.h>

#include "cmd/tarn/app.h"
#include "company/company.h"
#include "platform/base/fail.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/http.h"
#include "platform/pages/money.h"
#include "register/register.h"
#include "stock/stock.h"

namespace tarn::app {
namespace {

struct Links : testing::Test {
  static db::Pool& Pool() {
    // Opened once, on first use. The released pointer is never deleted, so the pool lives until
    // the process ends.
    static db::Pool* pool = db::Pool::Open(dbtest::MigratedDatabase(Areas())).release();
    return *pool;
  }
  db::Pool& pool = Pool();
  db::Ctx ctx;
  std::string One(const std::string& sql, const db::Args& args = {}) { return pool.One(ctx, "test", sql, args); }
};

// The cases pin the order of work: the legal form goes first, then the marks at both ends. In "Бар
// „Кружка“" only the closing quote goes, because the opening one stands inside the name.
TEST(ShortName, DropsTheLegalFormAndTheQuotes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ООО «Пивной двор»", "Пивной двор"},
      {"  ип Иванов И. И.", "Иванов И. И."},
      {"Общество с ограниченной ответственностью \"Тарн\"", "Тарн"},
      {"ИНДИВИДУАЛЬНЫЙ ПРЕДПРИНИМАТЕЛЬ Петров", "Петров"},
      {"пао 'Кружка'", "Кружка"},
      {"АОшка", "АОшка"},  // a legal form needs a blank after it
      {"Бар „Кружка“", "Бар „Кружка"},
      {" «Бар у моста» ", "Бар у моста"},
      {"Бар ООО Тарн", "Бар ООО Тарн"},  // only a leading one goes
      {"ООО ООО Тарн", "ООО Тарн"},      // and only one
  };
  for (const auto& c : cases) EXPECT_EQ(shortName(c.in), c.out) << c.in;
}

TEST_F(Links, TheBarsTitleIsTheFirmsShortName) {
  company::Service firm{pool};
  NameOf title = barTitle(companyName(firm));
  EXPECT_EQ(title(ctx), "");  // no requisites yet
  // The title function was made before this save, so the new name in it below proves that it reads
  // on each call.
  firm.SaveRequisites(ctx, "", {"ООО «Пивной двор»", "7707083893", "770701001", "1027700132195", "", "", ""});
  EXPECT_EQ(companyName(firm)(ctx), "ООО «Пивной двор»");
  EXPECT_EQ(title(ctx), "Пивной двор");
  // the name function's failure comes through unchanged
  NameOf broken = barTitle([](const db::Ctx&) -> std::string { throw Error("company requisites: gone"); });
  // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
  // exception; a call that returned normally would fail the test.
  EXPECT_THROW(
      try { broken(ctx); } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "company requisites: gone");
        throw;
      },
      std::exception);
}

// A computer tied to no till is offered the free tills, in the register's order, and keeps the
// float typed so far.
TEST_F(Links, TheTillShiftOfAnUntiedComputer) {
  reg::Service till{.pool = pool, .ListenAddress = "127.0.0.1:8085"};
  till.AddMachine(ctx, reg::Bar, "Касса у стойки", "");
  till.AddMachine(ctx, reg::Bar, "Касса в зале", "");
  auto r = http::Request::Make("GET", "/enter?float=1500");
  door::Shift s = tillShift(till, reg::Bar)(r);
  // The request carries nothing that names a computer, so the expected door is asked for with a
  // default Computer.
  reg::Door d = till.Door(ctx, reg::Bar, reg::Computer{});
  EXPECT_FALSE(s.Open);
  EXPECT_EQ(s.Said, d.Said);
  EXPECT_TRUE(s.Untied);
  // ASSERT ends the test here on a wrong count, before the loop indexes s.Tills.
  ASSERT_EQ(s.Tills.size(), 2u);
  for (size_t i = 0; i < d.Tills.size(); ++i) {
    EXPECT_EQ(s.Tills[i].ID, d.Tills[i].ID);
    EXPECT_EQ(s.Tills[i].Name, d.Tills[i].Name);
  }
  EXPECT_EQ(s.Left, pages::Money(d.Left));
  EXPECT_EQ(s.Typed, "1500");
  // The adapter does not set this field, so it keeps its default.
  EXPECT_EQ(s.Stopped, "");
}

TEST_F(Links, HintsOfTheStockItems) {
  stock::Service store{pool};
  // A random tail tells this run's items from others in the shared database.
  std::string tail = One("select left(gen_random_uuid()::text, 8)");
  auto add = [&](const std::string& name, const std::string& kind, const std::string& unit, bool taken) {
    std::string id = One("select gen_random_uuid()::text");
    One("insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, $3, $4, 'bar') returning id::text",
        {id, name, unit, kind});
    // The row is removed first, so that `taken` alone decides whether the item is in the
    // assortment.
    pool.Query(ctx, "test", "delete from stock.assortment where item_id = $1::uuid", {id});
    if (taken) pool.Query(ctx, "test", "insert into stock.assortment (item_id, taken_at) values ($1::uuid, now())", {id});
    return id;
  };
  std::string lemon = add("Лимонад " + tail, "goods", "шт", true);
  std::string syrup = add("Сироп лимонад " + tail, "ingredient", "л", true);
  std::string old = add("Лимонад старый " + tail, "goods", "шт", false);
  paper::Find find = hints(store);
  auto asked = [](const std::string& query) { return http::ParseQuery(query); };

  std::vector<paper::Hint> all = find(ctx, "лимонад", asked(""));
  std::vector<std::string> keys;
  // The search may find other items too, so only the three made here are kept, in the order they
  // came.
  for (const auto& h : all)
    if (h.Key == lemon || h.Key == syrup || h.Key == old) keys.push_back(h.Key);
  ASSERT_EQ(keys.size(), 3u);
  // The syrup holds the word in the middle of its name, so it must come last; the order of the two
  // lemonades is left open.
  EXPECT_EQ(keys.back(), syrup);  // those beginning with the words first
  for (const auto& h : all) {
    if (h.Key == syrup) {
      EXPECT_EQ(h.Kind, "ингредиент");
      // Nothing was received for the item, so its balance is zero, followed by a blank and the
      // unit.
      EXPECT_EQ(h.Left, "0 л");
    }
    if (h.Key == lemon) EXPECT_EQ(h.Badge, "");
    if (h.Key == old) EXPECT_EQ(h.Badge, "не в ассортименте");
  }

  // One kind hides the kind's name, while none or two show it; "blind=" hides balances though its
  // value is empty.
  struct Case {
    std::string asked;
    bool kinds, balances;
  } cases[] = {
      {"kinds=goods", false, true},
      {"kinds=goods&kinds=ingredient", true, true},
      {"blind=", true, false},
      {"kinds=goods&blind=1", false, false},
  };
  // This narrower query matches the lemonade and the syrup but not the old item, whose name has
  // another word before the tail.
  for (const auto& c : cases)
    for (const auto& h : find(ctx, "лимонад " + tail, asked(c.asked))) {
      EXPECT_EQ(!h.Kind.empty(), c.kinds) << c.asked << ": " << h.Name;
      EXPECT_EQ(!h.Left.empty(), c.balances) << c.asked << ": " << h.Name;
    }
}

}  // namespace
}  // namespace tarn::app
