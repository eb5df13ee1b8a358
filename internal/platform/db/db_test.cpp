#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "platform/base/fail.h"
#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/db/mark.h"
#include "platform/dbtest/dbtest.h"

namespace tarn::db {
namespace {

Pool& Shared() { return dbtest::SharedPool({}); }

TEST(Pool, SessionSettings) {
  Pool& p = Shared();
  Ctx ctx;
  Rows r = p.Query(ctx, "settings",
                   "select current_setting('search_path'), current_setting('jit'), current_setting('statement_timeout'), "
                   "current_setting('lock_timeout'), current_setting('idle_in_transaction_session_timeout')");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.Text(0, 0), "\"\"");
  EXPECT_EQ(r.Text(0, 1), "off");
  EXPECT_EQ(r.Text(0, 2), "15s");
  EXPECT_EQ(r.Text(0, 3), "5s");
  EXPECT_EQ(r.Text(0, 4), "30s");
  // every connection made later runs them too, not only the first
  std::vector<std::thread> ts;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      Tx tx(p, ctx);
      if (tx.One("jit", "select current_setting('jit') || current_setting('statement_timeout')") == "off15s") ++good;
      tx.Exec("sleep", "select pg_sleep(0.05)");
      tx.Commit();
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(good, 8);
}

TEST(Pool, Limit) {
  std::string url = dbtest::MigratedDatabase({});
  struct Case {
    std::string url;
    int limit;
  } cases[] = {
      {url, std::max(20, static_cast<int>(std::thread::hardware_concurrency()))},
      {url + " pool_max_conns=5", 5},
      {url + " application_name='pool_max_conns'", std::max(4, static_cast<int>(std::thread::hardware_concurrency()))},
  };
  for (const auto& c : cases) EXPECT_EQ(Pool::Open(c.url)->Limit(), c.limit) << c.url;

  // the limit holds: two connections at most, later callers wait for one to come back
  auto p = Pool::Open(url + " pool_max_conns=2");
  std::atomic<int> peak{0}, now{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 6; ++i)
    ts.emplace_back([&] {
      p->With({}, [&](Conn& c) {
        int n = ++now;
        peak = std::max(peak.load(), n);
        c.Exec("sleep", "select pg_sleep(0.02)");
        --now;
      });
    });
  for (auto& t : ts) t.join();
  EXPECT_LE(peak.load(), 2);
}

// The pool's parameter is cut out exactly, and only where libpq would read it as a parameter.
TEST(Address, TakesThePoolsOwnParameterOut) {
  struct Case {
    std::string in, libpq;
    int max;
  } cases[] = {
      {"host=h dbname=d pool_max_conns=7", "host=h dbname=d", 7},
      {"pool_max_conns=7 host=h", "host=h", 7},
      {"host=h\tpool_max_conns = '7'  dbname=d", "host=h  dbname=d", 7},
      {"host=h pool_max_conns=3 pool_max_conns=9", "host=h", 9},  // the last one, as libpq takes repeats
      {"application_name='pool_max_conns=5' host=h", "application_name='pool_max_conns=5' host=h", -1},
      {"application_name=a\\ pool_max_conns=5 host=h", "application_name=a\\ pool_max_conns=5 host=h", -1},
      {"password='x\\' pool_max_conns=5' host=h", "password='x\\' pool_max_conns=5' host=h", -1},
      {"host=h dbname=d", "host=h dbname=d", -1},
      {"postgres://u@h:5432/db?pool_max_conns=7&sslmode=disable", "postgres://u@h:5432/db?sslmode=disable", 7},
      {"postgresql://u@h/db?sslmode=disable&pool_max_conns=7", "postgresql://u@h/db?sslmode=disable", 7},
      {"postgres://u@h/db?pool_max_conns=7", "postgres://u@h/db", 7},
      {"postgres://u@h/db?pool%5Fmax%5Fconns=7", "postgres://u@h/db", 7},
      {"postgres://u@h/db?application_name=pool_max_conns%3D5", "postgres://u@h/db?application_name=pool_max_conns%3D5", -1},
  };
  for (const auto& c : cases) {
    Address a = AddressOf(c.in);
    EXPECT_EQ(a.Libpq, c.libpq) << c.in;
    EXPECT_EQ(a.MaxConns, c.max) << c.in;
  }
  EXPECT_EQ(AddressOf("host=h pool_max_conns=7 dbname='my db'").Database, "my db");
  for (const char* bad : {"host=h pool_max_conns=0", "pool_max_conns=abc", "pool_max_conns='3x'",
                          "postgres://h/db?pool_max_conns=", "host=h pool_max_conns", "host='h"})
    EXPECT_THROW(AddressOf(bad), tarn::Error) << bad;
}

// The test server's host, port and user, for connection strings written out by hand.
std::map<std::string, std::string> ServerParts() {
  std::map<std::string, std::string> out;
  PQconninfoOption* opts = PQconninfoParse(dbtest::ServerUrl().c_str(), nullptr);
  for (auto* o = opts; o && o->keyword; ++o)
    if (o->val) out[o->keyword] = o->val;
  PQconninfoFree(opts);
  return out;
}

// The pool's own parameter in any form the README allows never reaches libpq: the migrations
// run and the pool opens with its limit, and the pool makes no more connections than that.
TEST(Pool, OwnParameterInEveryForm) {
  auto at = ServerParts();
  std::string host = at["host"].empty() ? at["hostaddr"] : at["host"], port = at["port"], user = at["user"];
  auto uri = [&](const std::string& name, const std::string& query) {
    return "postgres://" + user + "@" + host + ":" + port + "/" + name + "?" + query;
  };
  auto pairs = [&](const std::string& name, const std::string& rest) {
    return "host=" + host + " port=" + port + " user=" + user + " dbname=" + name + " " + rest;
  };
  std::vector<std::function<std::string(const std::string&)>> forms = {
      [&](const std::string& n) { return uri(n, "pool_max_conns=3&sslmode=disable"); },
      [&](const std::string& n) { return uri(n, "sslmode=disable&pool_max_conns=3&application_name=tarn"); },
      [&](const std::string& n) { return uri(n, "pool_max_conns=3"); },
      [&](const std::string& n) { return pairs(n, "pool_max_conns=3"); },
      [&](const std::string& n) { return pairs(n, "pool_max_conns='3' sslmode=disable"); },
      [&](const std::string& n) { return pairs(n, "application_name='tarn pool' pool_max_conns = 3\tsslmode=disable"); },
      [&](const std::string& n) { return "pool_max_conns=3 " + pairs(n, "application_name=it\\'s"); },
  };
  for (const auto& form : forms) {
    std::string name = dbtest::EmptyDatabase();
    name = name.substr(name.rfind("dbname=") + 7);
    std::string url = form(name);
    SCOPED_TRACE(url);
    ASSERT_NO_THROW(Apply(url, {}));
    std::unique_ptr<Pool> p;
    ASSERT_NO_THROW(p = Pool::Open(url));
    EXPECT_EQ(p->Limit(), 3);
    EXPECT_EQ(p->Database(), name);
    std::mutex mu;
    std::set<std::string> backends;
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
      ts.emplace_back([&] {
        std::string pid = p->One({}, "pid", "select pg_backend_pid()::text from pg_sleep(0.02)");
        std::lock_guard lock(mu);
        backends.insert(pid);
      });
    for (auto& t : ts) t.join();
    EXPECT_LE(backends.size(), 3u);
  }
  // a malformed limit is refused before anything connects
  for (const std::string& url : {uri("x", "pool_max_conns=0"), pairs("x", "pool_max_conns='3x'")}) {
    EXPECT_THROW(Apply(url, {}), std::exception) << url;
    EXPECT_THROW(Pool::Open(url), std::exception) << url;
  }
}

// With every connection in use, callers get one in the order they came: the connection given
// back goes to the one that has waited longest, and a caller that comes later, even the one
// that gave it back, queues behind.
TEST(Pool, WaitersServedInArrivalOrder) {
  auto p = Pool::Open(dbtest::MigratedDatabase({}) + " pool_max_conns=1");
  const int n = 8;
  std::mutex mu;
  std::vector<int> served;
  auto take = [&](int who) {
    p->With({}, [&](Conn& c) {
      c.Exec("turn", "select 1");
      std::lock_guard lock(mu);
      served.push_back(who);
    });
  };
  for (int round = 0; round < 3; ++round) {
    served.clear();
    std::vector<std::thread> ts;
    p->With({}, [&](Conn&) {
      for (int i = 0; i < n; ++i) {
        ts.emplace_back(take, i);
        while (p->Waiting() != i + 1) std::this_thread::yield();
      }
    });
    take(n);
    for (auto& t : ts) t.join();
    std::vector<int> order(n + 1);
    std::iota(order.begin(), order.end(), 0);
    EXPECT_EQ(served, order) << "round " << round;
  }
  EXPECT_EQ(p->Waiting(), 0);
}

// A connection that cannot be used again is dropped, and its place still goes to the waiter,
// who connects anew instead of waiting for a connection that will never come back.
TEST(Pool, DroppedConnectionsPlaceGoesToTheWaiter) {
  auto p = Pool::Open(dbtest::MigratedDatabase({}) + " pool_max_conns=1");
  std::string before, after;
  std::thread waiter;
  p->With({}, [&](Conn& c) {
    before = c.One("pid", "select pg_backend_pid()::text");
    c.Exec("begin", "begin");  // given back inside a transaction: not reused
    waiter = std::thread([&] { after = p->One({}, "pid", "select pg_backend_pid()::text"); });
    while (p->Waiting() != 1) std::this_thread::yield();
  });
  waiter.join();
  EXPECT_FALSE(after.empty());
  EXPECT_NE(after, before);
}

// Connections the server ended while they lay idle in the pool (as a restart of the server ends
// them) are not handed out: the next calls, on the connection last used and on the others, are
// served by fresh ones instead of failing.
TEST(Pool, ConnectionsEndedWhileIdleAreReplaced) {
  auto p = Pool::Open(dbtest::MigratedDatabase({}) + " pool_max_conns=3");
  auto three = [&] {
    std::vector<std::string> pids;
    p->With({}, [&](Conn& a) {
      p->With({}, [&](Conn& b) {
        p->With({}, [&](Conn& c) {
          for (Conn* x : {&a, &b, &c}) pids.push_back(x->One("pid", "select pg_backend_pid()::text"));
        });
      });
    });
    return pids;
  };
  std::vector<std::string> before = three();
  std::string list = "{" + before[0] + "," + before[1] + "," + before[2] + "}";
  Shared().One({}, "end them", "select bool_and(pg_terminate_backend(x))::text from unnest($1::int[]) x", {list});
  for (int i = 0; i < 500 && Shared().One({}, "left",
                                          "select count(*)::text from pg_stat_activity where pid = any($1::int[])",
                                          {list}) != "0";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(p->One({}, "pid", "select pg_backend_pid()::text"), "");
  std::vector<std::string> after = three();
  for (const std::string& pid : after) EXPECT_EQ(std::find(before.begin(), before.end(), pid), before.end()) << pid;
}

// Many callers over two connections, some of which are dropped on the way: every call is served,
// never more than two connections are in use at once, and nobody is left waiting.
TEST(Pool, ManyCallersFewConnections) {
  auto p = Pool::Open(dbtest::MigratedDatabase({}) + " pool_max_conns=2");
  std::atomic<int> now{0}, peak{0}, served{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 16; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        p->With({}, [&](Conn& c) {
          int n = ++now;
          for (int seen = peak; n > seen && !peak.compare_exchange_weak(seen, n);) {
          }
          c.Exec("call", "select 1");
          if ((t + i) % 10 == 0) c.Exec("drop", "begin");  // given back inside a transaction
          --now;
          ++served;
        });
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(served.load(), 1600);
  EXPECT_LE(peak.load(), 2);
  EXPECT_EQ(p->Waiting(), 0);
}

TEST(Pool, OpenFailures) {
  struct Case {
    std::string url, starts;
  } cases[] = {
      {"host='unterminated", "не разобрать адрес базы из DATABASE_URL: "},
      {"host=127.0.0.1 port=1 dbname=x connect_timeout=2", "база не отвечает: "},
      {"pool_max_conns=abc host=127.0.0.1", "не разобрать адрес базы из DATABASE_URL: "},
  };
  for (const auto& c : cases) {
    try {
      Pool::Open(c.url);
      ADD_FAILURE() << c.url;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.starts, 0), 0u) << e.what();
    }
  }
}

TEST(Counter, CountsStatements) {
  Pool& p = Shared();
  Ctx none;
  p.One(none, "one", "select 1");
  EXPECT_EQ(Asked(none), 0);

  Ctx ctx = Counting();
  {
    Tx tx(p, ctx);
    tx.Exec("a", "select 1");
    tx.Exec("b", "select 2");
    tx.Exec("c", "select 3");
    tx.Commit();
  }
  EXPECT_EQ(Asked(ctx), 5);
  { Tx tx(p, ctx); }  // begin and the rollback of an unfinished transaction
  EXPECT_EQ(Asked(ctx), 7);
  try {
    p.Exec(ctx, "bad", "select nope");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(Asked(ctx), 8);
}

TEST(Errors, CarryStateAndStayReachable) {
  Pool& p = Shared();
  try {
    p.Exec({}, "refuse", "select platform.refuse_stale()");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("refuse: ", 0), 0u) << e.what();
    const Error* d = DbErrorOf(e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->State, "ZB001");
    EXPECT_EQ(d->Message, "Карточку изменили — откройте заново.");
    EXPECT_EQ(d->Detail, "stale");
    EXPECT_TRUE(IsState(e, "ZB001"));
  }
  // a failed transaction never reports its commit as a success
  Tx tx(p, {});
  try {
    tx.Exec("bad", "select 1/0");
  } catch (const std::exception&) {
  }
  EXPECT_THROW(tx.Commit(), std::exception);
}

TEST(Platform, Number) {
  struct Case {
    std::string in, out;
  } cases[] = {{"40", "40"},       {"2.5", "2,5"},        {"0.05", "0,05"},     {"2.500000", "2,5"},
               {"-1.250", "-1,25"}, {"1000", "1000"},      {"0", "0"},           {"0.0000004", "0"},
               {"1.9999996", "2"},  {"12.345678", "12,345678"}};
  Pool& p = Shared();
  for (const auto& c : cases) EXPECT_EQ(p.One({}, "n", "select platform.number($1::numeric)", {c.in}), c.out) << c.in;
  EXPECT_EQ(p.Maybe({}, "n", "select platform.number(null)"), std::nullopt);
}

TEST(Platform, CheckStamp) {
  struct Case {
    Arg opened, before, after;
    bool refused;
  } cases[] = {
      {std::nullopt, "a", "b", false},  // no stamp: never compared
      {"a", "a", "b", false},           // opened as it was
      {"x", "a", "a", false},           // changed elsewhere, but this save changes nothing
      {"x", "a", "b", true},            // changed elsewhere and this save would change it
  };
  Pool& p = Shared();
  for (const auto& c : cases) {
    bool refused = false;
    try {
      p.Exec({}, "check", "select platform.check_stamp($1, $2, $3)", {c.opened, c.before, c.after});
    } catch (const std::exception& e) {
      refused = IsState(e, "ZB001") && DbErrorOf(e)->Message == "Карточку изменили — откройте заново.";
    }
    EXPECT_EQ(refused, c.refused) << c.opened.value_or("null") << " " << *c.before << " " << *c.after;
  }
}

TEST(Environment, MarkKindRequire) {
  auto p = Pool::Open(dbtest::EmptyDatabase());
  Apply(dbtest::UrlOf(p->Database()), {});
  EXPECT_EQ(Kind({}, *p), "");
  try {
    RequireKind({}, *p, "dev");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "у базы нет отметки, значит она считается базой бара: no rows in result set");
  }
  EXPECT_THROW(MarkEnvironment({}, *p, "staging"), std::exception);
  MarkEnvironment({}, *p, "prod");
  EXPECT_EQ(Kind({}, *p), "prod");
  try {
    RequireKind({}, *p, "dev");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "это база с отметкой \"prod\", а нужна с отметкой \"dev\": пробные данные и тесты кладут только в "
              "учебную базу, см. RUN.md");
  }
  EXPECT_NO_THROW(RequireKind({}, *p, "prod"));
  EXPECT_THROW(p->Exec({}, "second", "insert into platform.environment (id, kind) values (false, 'dev')"), std::exception);
}

// A small directory with the guard installed as start-up installs it.
struct NetworkFixture : testing::Test {
  std::unique_ptr<Pool> p;
  void SetUp() override {
    p = Pool::Open(dbtest::EmptyDatabase());
    Apply(dbtest::UrlOf(p->Database()), {});
    p->Script({}, "fixture", R"(
      create schema menu;
      create table menu.products (id text primary key, name text);
      create table menu.cards (id text primary key, line_id text);
      create table menu.rights (id text primary key);
      create trigger platform_network_guard before insert or update or delete on menu.products
        for each row execute function platform.network_guard('table', 'id', '');
      create trigger platform_network_guard before insert or update or delete on menu.cards
        for each row execute function platform.network_guard('table', 'id', 'line_id');
      create trigger platform_network_guard before insert or update or delete on menu.rights
        for each row execute function platform.network_guard('office', 'id', '');
      insert into menu.products values ('n1', 'сеть'), ('own', 'своё');
      insert into menu.cards values ('c1', 'L1'), ('c2', 'L2');
      insert into platform.network_rows (relation, key, came) values
        ('menu.products', '{n1}', true), ('menu.cards', '{c1}', true);
      insert into platform.network (batch) values (1);
    )");
  }
  bool Refused(const std::string& sql) {
    try {
      p->Exec({}, "write", sql);
      return false;
    } catch (const std::exception& e) {
      EXPECT_TRUE(IsState(e, "ZB001")) << e.what();
      return true;
    }
  }
};

TEST_F(NetworkFixture, GuardRefusesOnlyTheNetworksRows) {
  struct Case {
    std::string sql;
    bool refused;
  } cases[] = {
      {"update menu.products set name = 'x' where id = 'n1'", true},
      {"update menu.products set name = 'сеть' where id = 'n1'", false},  // same values
      {"update menu.products set name = 'x' where id = 'own'", false},
      {"delete from menu.products where id = 'n1'", true},
      {"insert into menu.products values ('new', 'моё')", false},
      {"insert into menu.rights values ('r')", true},
      {"insert into menu.cards values ('c3', 'L1')", true},   // a part of the network's line
      {"insert into menu.cards values ('c4', 'L2')", false},  // a line with no network card
      {"insert into menu.cards values ('c5', null)", false},  // a null part is not tested
  };
  for (const auto& c : cases) EXPECT_EQ(Refused(c.sql), c.refused) << c.sql;

  // a migration and the laying of a batch pass
  p->With({}, [&](Conn& c) {
    c.Exec("m", "set platform.migrating = 'on'");
    EXPECT_NO_THROW(c.Exec("w", "update menu.products set name = 'y' where id = 'n1'"));
    c.Exec("m", "reset platform.migrating");
    c.Exec("l", "set platform.laying = 'on'");
    EXPECT_NO_THROW(c.Exec("w", "insert into menu.rights values ('r2')"));
    c.Exec("l", "reset platform.laying");
  });
  // a bar of its own refuses nothing
  p->Exec({}, "leave", "update platform.network set batch = null");
  EXPECT_FALSE(Refused("update menu.products set name = 'z' where id = 'n1'"));
  EXPECT_FALSE(Networked({}, *p));
}

TEST_F(NetworkFixture, QueriesAndSent) {
  EXPECT_TRUE(Networked({}, *p));
  EXPECT_TRUE(OfNetwork({}, *p, "menu.products", {"n1"}));
  EXPECT_FALSE(OfNetwork({}, *p, "menu.products", {"own"}));
  EXPECT_EQ(NetworkKeys({}, *p, {"menu.products", "menu.cards", "menu.nothing"}), (std::set<std::string>{"n1", "c1"}));
  p->Exec({}, "sent", "select platform.network_sent(null, true)");
  EXPECT_TRUE(OfNetwork({}, *p, "menu.products", {"own"}));
  EXPECT_EQ(p->One({}, "made", "select made::text from platform.network_rows where relation = 'menu.products'::regclass and key = '{n1}'"),
            "false");
  EXPECT_EQ(p->One({}, "n", "select count(*) from platform.network_rows where made"), "2");
}

// The table name reaches the database as a relation, never as SQL text: a name that carries SQL
// is no relation and is refused, and runs nothing.
TEST_F(NetworkFixture, ATableNameIsARelationNotSQL) {
  for (const char* name : {"menu.products where false; drop table menu.cards; --", "menu.products)", "menu.nothing"}) {
    EXPECT_THROW(OfNetwork({}, *p, name, {"n1"}), tarn::Error) << name;
    std::set<std::string> keys;
    try {
      keys = NetworkKeys({}, *p, {name});
    } catch (const tarn::Error&) {
    }
    EXPECT_TRUE(keys.empty()) << name;
  }
  EXPECT_EQ(p->One({}, "cards", "select count(*) from menu.cards"), "2");
}

}  // namespace
}  // namespace tarn::db
