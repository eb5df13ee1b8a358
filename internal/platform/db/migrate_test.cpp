/*
 * Runs area migrations against real PostgreSQL databases and reads the outcome back with SQL. The
 * database tests build areas from in-memory file lists, pass them to Apply, in some cases again
 * with altered lists, and then query the tables and catalogs. Logging migrations insert into
 * a.log, whose serial column shows the order in which they ran. The ordering and fingerprint tests
 * work on area lists alone and open no database.
 */
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "platform/base/text.h"
#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"

namespace tarn::db {
namespace {

// Areas whose files live in the test instead of the program.
struct Fixture {
  // Deques, because adding at the end leaves references to earlier elements valid. The trees hold
  // spans into these lists and the areas hold pointers to the trees, so a Fixture must outlive
  // each Area it made.
  std::deque<std::string> texts;
  std::deque<std::vector<embed::File>> lists;
  std::deque<embed::Tree> trees;

  Area Make(const std::string& name, std::vector<std::string> deps,
            std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    auto& list = lists.emplace_back();
    for (auto& [path, body] : files) {
      const std::string& p = texts.emplace_back(path);
      const std::string& b = texts.emplace_back(body);
      list.push_back({p, b});
    }
    // The span covers the vector's current buffer, so the list must be complete by now; a later
    // push_back could move it.
    const embed::Tree& tree = trees.emplace_back(embed::Tree{std::span<const embed::File>(list)});
    Area a;
    a.Name = name;
    a.Schema = name;
    a.Deps = std::move(deps);
    // One tree serves as both migrations and code, so the folder in each path has to tell them
    // apart.
    a.Migrations = &tree;
    a.Code = &tree;
    return a;
  }
};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string Log(const std::string& version) {
  return "insert into a.log (version) values ('" + version + "');";
}

struct Migrations : testing::Test {
  Fixture fx;
  std::string url = dbtest::EmptyDatabase();
  std::unique_ptr<Pool> pool;
  Pool& P() {
    if (!pool) pool = Pool::Open(url);
    return *pool;
  }
  std::string One(const std::string& sql) { return P().One({}, "q", sql); }

  // The versions interleave: b's 20260921250100 falls between a's 20260921240000 and
  // 20260922100000. That tells ordering by version across areas from running one area after
  // another. Passing other code for a leaves its migrations, and so their hashes, unchanged.
  std::vector<Area> Base(const std::string& codeOfA = "create function a.f() returns int language sql as 'select 1';") {
    return {
        fx.Make("a", {},
                {{"migrations/20260918100000_a.sql", "create schema a; create table a.log (n serial, version text);"},
                 {"migrations/20260921240000_shelves.sql", Log("20260921240000_shelves.sql")},
                 {"migrations/20260922100000_taps_without_names.sql", Log("20260922100000_taps_without_names.sql")},
                 {"sql/01-f.sql", codeOfA},
                 {"web/page.html", "not sql"}}),
        fx.Make("b", {"a"},
                {{"migrations/20260918100001_b.sql", "create schema b;"},
                 {"migrations/20260921250100_writeoffs.sql", Log("20260921250100_writeoffs.sql")},
                 {"sql/z_view.sql", "create function b.g() returns int language sql as 'select a.f() + 1';\n"
                                   "create view b.v as select 7 as n;"}}),
    };
  }
};

TEST_F(Migrations, NewDatabaseThenRestart) {
  auto areas = Base();
  Apply(url, areas);
  EXPECT_EQ(One("select string_agg(version, ' ' order by n) from a.log"),
            "20260921240000_shelves.sql 20260921250100_writeoffs.sql 20260922100000_taps_without_names.sql");
  EXPECT_EQ(One("select count(*) from platform.schema_migrations"), "5");
  EXPECT_EQ(One("select hash from platform.schema_migrations where version = '20260918100001_b.sql'"),
            Sha256Hex("create schema b;"));
  EXPECT_EQ(One("select b.g()"), "2");  // b's code loaded after a's, which it calls
  EXPECT_EQ(One("select n from b.v"), "7");

  // a restart runs nothing again but replaces the code: a function gone from the files is gone
  auto next = Base("create function a.g() returns int language sql as 'select 2';");
  // b gives up its code as well, since b.g calls a.f, which a no longer defines. Both of its
  // migrations stay word for word, because an applied version that is missing or edited is
  // refused.
  next[1] = fx.Make("b", {"a"},
                    {{"migrations/20260918100001_b.sql", "create schema b;"},
                     {"migrations/20260921250100_writeoffs.sql", Log("20260921250100_writeoffs.sql")}});
  Apply(url, next);
  EXPECT_EQ(One("select count(*) from a.log"), "3");
  EXPECT_EQ(One("select count(*) from pg_proc where pronamespace = 'a'::regnamespace and proname = 'f'"), "0");
  EXPECT_EQ(One("select a.g()"), "2");
  EXPECT_EQ(One("select count(*) from pg_views where schemaname = 'b'"), "0");
}

TEST_F(Migrations, RefusedChanges) {
  Apply(url, Base());
  auto changed = Base();
  // Besides the edited shelves migration, a carries a new migration and new code. Neither may take
  // effect, so the refusal has to cover the whole run.
  changed[0] = fx.Make("a", {},
                       {{"migrations/20260918100000_a.sql", "create schema a; create table a.log (n serial, version text);"},
                        {"migrations/20260921240000_shelves.sql", Log("edited")},
                        {"migrations/20260922100000_taps_without_names.sql", Log("20260922100000_taps_without_names.sql")},
                        {"migrations/20260930000000_later.sql", Log("later")},
                        {"sql/01-f.sql", "create function a.h() returns int language sql as 'select 3';"}});
  EXPECT_EQ(ErrorOf([&] { Apply(url, changed); }),
            "migration 20260921240000_shelves.sql changed after it was applied; add a new migration instead");
  EXPECT_EQ(One("select count(*) from a.log where version = 'later'"), "0");
  EXPECT_EQ(One("select count(*) from pg_proc where proname = 'h'"), "0");

  // a database that a newer program migrated: this one's pending migrations run, then it stops
  P().Exec({}, "newer", "insert into platform.schema_migrations (version, hash) values ('20270101000000_newer.sql', 'x')");
  auto pending = Base();
  // The late version sorts before 20260921240000, which is already applied, and still runs: a
  // migration is pending when it has no row, not when it is newer than the last one. Its log row
  // survives the error about the unknown version.
  pending[1] = fx.Make("b", {"a"},
                       {{"migrations/20260918100001_b.sql", "create schema b;"},
                        {"migrations/20260921250100_writeoffs.sql", Log("20260921250100_writeoffs.sql")},
                        {"migrations/20260919000000_late_but_early.sql", Log("late")}});
  EXPECT_EQ(ErrorOf([&] { Apply(url, pending); }),
            "migration 20270101000000_newer.sql was applied to this database but is missing from the code");
  EXPECT_EQ(One("select count(*) from a.log where version = 'late'"), "1");
}

TEST_F(Migrations, FailuresLeaveNothingHalfDone) {
  auto areas = Base();
  // The bad file creates c.t and then divides by zero, so the failure comes after a successful
  // statement. The table must vanish with its migration, while the file before it stays recorded.
  areas.push_back(fx.Make("c", {}, {{"migrations/20260918100002_c.sql", "create schema c;"},
                                    {"migrations/20260918100003_bad.sql", "create table c.t (x int); select 1/0;"}}));
  std::string e = ErrorOf([&] { Apply(url, areas); });
  EXPECT_EQ(e.rfind("apply 20260918100003_bad.sql: ", 0), 0u) << e;
  EXPECT_EQ(One("select count(*) from platform.schema_migrations where version like '%bad%'"), "0");
  EXPECT_EQ(One("select count(*) from platform.schema_migrations where version = '20260918100002_c.sql'"), "1");
  EXPECT_EQ(One("select count(*) from pg_tables where schemaname = 'c'"), "0");
}

TEST_F(Migrations, FailedCodeKeepsTheOldCode) {
  Apply(url, Base());
  auto bad = Base("create function a.f2() returns int language sql as 'select 1';");
  // a's code loads first, so a.f2 is created before b's view fails on the unknown column. The
  // checks then find a.f still there and a.f2 gone: the code of all areas is replaced as a whole
  // or not at all.
  bad[1] = fx.Make("b", {"a"}, {{"migrations/20260918100001_b.sql", "create schema b;"},
                                {"migrations/20260921250100_writeoffs.sql", Log("20260921250100_writeoffs.sql")},
                                {"sql/z_view.sql", "create view b.v as select nope;"}});
  std::string e = ErrorOf([&] { Apply(url, bad); });
  EXPECT_EQ(e.rfind("apply sql/z_view.sql: ", 0), 0u) << e;
  EXPECT_EQ(One("select a.f()"), "1");
  EXPECT_EQ(One("select count(*) from pg_proc where proname = 'f2'"), "0");
}

TEST_F(Migrations, AreaListRefusals) {
  struct Case {
    std::vector<Area> areas;
    std::string error;
  } cases[] = {
      {{fx.Make("x", {}, {{"migrations/1_same.sql", "select 1;"}}), fx.Make("y", {}, {{"migrations/1_same.sql", "select 1;"}})},
       "migration 1_same.sql exists in both x and y"},
      {{fx.Make("x", {"y"}, {}), fx.Make("y", {"x"}, {})}, "areas depend on each other in a circle: x -> y -> x"},
      {{fx.Make("x", {"ghost"}, {})}, "area ghost is listed as a dependency but is not registered"},
  };
  // The cases can share one database because none of them gets as far as recording a migration,
  // which the count below confirms.
  for (auto& c : cases) EXPECT_EQ(ErrorOf([&] { Apply(url, c.areas); }), c.error);
  EXPECT_EQ(One("select count(*) from platform.schema_migrations"), "0");

  for (std::string schema : {"Upper", "with-hyphen", "1digit", "a;drop"}) {
    Area a = fx.Make("odd", {}, {});
    a.Schema = schema;
    EXPECT_EQ(ErrorOf([&] { Apply(url, {a}); }), "area odd has an unusable schema name " + Quote(schema));
  }
}

TEST(Order, DependencyOrder) {
  Fixture fx;
  auto names = [](const std::vector<Area>& areas) {
    std::vector<std::string> out;
    for (const auto& a : InDependencyOrder(areas)) out.push_back(a.Name);
    return Join(out, " ");
  };
  std::vector<Area> list = {fx.Make("stock", {}, {}),         fx.Make("stockcard", {"stock", "sorts", "ledger"}, {}),
                            fx.Make("pricing", {}, {}),       fx.Make("portions", {}, {}),
                            fx.Make("ledger", {"stock"}, {}), fx.Make("sorts", {}, {})};
  // stock comes out first. stockcard then pulls in what it needs in the order it names them: stock
  // is done, so sorts, then ledger, then itself. pricing and portions follow in list order, and
  // the last two entries are already placed.
  EXPECT_EQ(names(list), "stock sorts ledger stockcard pricing portions");
  std::swap(list[2], list[3]);
  EXPECT_EQ(names(list), "stock sorts ledger stockcard portions pricing");
}

TEST(Order, Fingerprint) {
  Fixture fx;
  auto one = [&](const std::string& body, std::vector<std::string> deps = {"b"}) {
    return std::vector<Area>{fx.Make("b", {}, {{"sql/1.sql", "select 1;"}}),
                             fx.Make("c", {}, {}),
                             fx.Make("a", deps, {{"migrations/1_x.sql", body}})};
  };
  std::string base = Fingerprint(one("select 1;"));
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base, Fingerprint(one("select 1;")));
  EXPECT_NE(base, Fingerprint(one("select 2;")));
  EXPECT_NE(base, Fingerprint(one("select 1;", {"b", "c"})));
  // The list order b, c, a satisfies both dependency lists, so only the order of the names in deps
  // differs here.
  EXPECT_NE(Fingerprint(one("select 1;", {"b", "c"})), Fingerprint(one("select 1;", {"c", "b"})));
  auto dated = one("select 1;");
  // Index 2 is a. Dated does not enter the fingerprint, so filling it leaves the hash as it was.
  dated[2].Dated = {{"a.t", "t.at", ""}};
  EXPECT_EQ(base, Fingerprint(dated));

  // the frames fed for one bare area follow the bootstrap script
  const std::string& b = BootstrapScript();
  // Each text is framed as its length, a colon, the text and a semicolon, so a zero gives 1:0;.
  // The length keeps neighbours apart: ab and c give 2:ab;1:c; while a and bc give 1:a;2:bc;.
  EXPECT_EQ(Fingerprint({fx.Make("a", {}, {})}),
            Sha256Hex(std::to_string(b.size()) + ":" + b + ";" + "1:a;1:a;1:0;1:0;1:0;"));
}

TEST(Concurrent, TwoStartsAtOnce) {
  Fixture fx;
  std::string url = dbtest::EmptyDatabase();
  // The sleep keeps the first migration running for 0.3 seconds, so that the other thread's Apply
  // overlaps with it.
  std::vector<Area> areas = {fx.Make("a", {}, {{"migrations/1_a.sql", "create schema a; create table a.t (x int); select pg_sleep(0.3);"},
                                               {"migrations/2_a.sql", "insert into a.t values (1);"},
                                               {"sql/f.sql", "create function a.f() returns int language sql as 'select 1';"}})};
  // Each thread writes a string of its own, read only after the joins. ErrorOf catches inside the
  // thread, where an escaping exception would end the process.
  std::string e1, e2;
  std::thread t1([&] { e1 = ErrorOf([&] { Apply(url, areas); }); });
  std::thread t2([&] { e2 = ErrorOf([&] { Apply(url, areas); }); });
  t1.join();
  t2.join();
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  auto p = Pool::Open(url);
  EXPECT_EQ(p->One({}, "q", "select count(*) from a.t"), "1");
  // Equal counts mean that no version was recorded twice.
  EXPECT_EQ(p->One({}, "q", "select count(*) || ' ' || count(distinct version) from platform.schema_migrations"), "2 2");
}

}  // namespace
}  // namespace tarn::db
