/*
 * Drives Guard against a real database: builds a small schema, then calls Guard three times with
 * one Network value that is edited between the calls, so each step starts from the triggers the
 * previous one left. Results are read back from pg_trigger, not from Guard itself.
 */
#include <gtest/gtest.h>

#include "platform/db/area.h"
#include "platform/dbtest/dbtest.h"
#include "platform/news/news.h"

namespace tarn::news {
namespace {

TEST(Guard, InstallsKeepsAndTakesOff) {
  auto p = db::Pool::Open(dbtest::EmptyDatabase());
  db::Apply(dbtest::UrlOf(p->Database()), {});
  p->Script({}, "fixture", R"(
    create schema d;
    create table d.items (id uuid primary key);
    create table d.cards (line_id uuid, n int, primary key (line_id, n));
    create table d.rights (id text primary key);
  )");
  // Postgres ends each trigger argument in tgargs with a zero byte, which the escape encoding
  // prints as \000. So "table\000id\000\000" is three arguments: table, id and an empty one for no
  // part columns.
  auto args = [&](const std::string& t) {
    return p->Maybe({}, "args",
                    "select encode(tgargs, 'escape') from pg_trigger where tgrelid = $1::regclass and tgname = 'platform_network_guard'",
                    {t});
  };
  auto oid = [&](const std::string& t) {
    return p->Maybe({}, "oid", "select oid::text from pg_trigger where tgrelid = $1::regclass and tgname = 'platform_network_guard'", {t});
  };
  Network n;
  n.Tables = {"d.items", "d.cards", "d.rights"};
  n.Parts = {{"d.cards", {"line_id"}}};
  n.Office = {"d.rights"};
  Guard({}, *p, n);
  EXPECT_EQ(args("d.items"), "table\\000id\\000\\000");
  EXPECT_EQ(args("d.cards"), "table\\000line_id,n\\000line_id\\000");
  EXPECT_EQ(args("d.rights"), "office\\000id\\000\\000");

  // A trigger dropped and created again would get a new oid, so an equal oid shows it was not
  // touched.
  auto before = oid("d.items");
  n.Tables = {"d.items", "d.cards"};
  Guard({}, *p, n);
  EXPECT_EQ(oid("d.items"), before);  // same arguments: left as it was
  EXPECT_EQ(args("d.rights"), std::nullopt);

  n.Tables.push_back("d.ghost");
  try {
    Guard({}, *p, n);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "the base has no table d.ghost of the network");
  }
}

}  // namespace
}  // namespace tarn::news
