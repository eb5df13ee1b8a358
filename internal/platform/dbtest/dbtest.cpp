/*
 * Creates throwaway PostgreSQL databases for tests, using libpq directly for server-level work.
 * EmptyDatabase makes a bare one; MigratedDatabase clones a template named after the areas'
 * fingerprint, building it on first need under a server-wide lock. Both put the new name on a
 * process-wide list whose destructor drops the databases at exit. Templates are not on that list,
 * so later test binaries can reuse them.
 */
#include "platform/dbtest/dbtest.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::dbtest {
namespace {

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A plain connection to the maintenance database for creating and dropping databases.
struct Admin {
  PGconn* c;
  Admin() {
    c = PQconnectdb(ServerUrl().c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      std::string why = Trim(PQerrorMessage(c));
      // The message was copied first, as it belongs to the connection. The destructor does not run
      // for a constructor that throws, so the connection is closed here.
      PQfinish(c);
      throw Error("connect to the test server: " + why);
    }
  }
  ~Admin() { PQfinish(c); }
  void Run(const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    auto st = PQresultStatus(r);
    std::string why = Trim(PQresultErrorMessage(r));
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw Error(sql + ": " + why);
  }
  bool Exists(const std::string& name) {
    PGresult* r = PQexec(c, ("select 1 from pg_database where datname = '" + name + "'").c_str());
    bool yes = PQntuples(r) == 1;
    PQclear(r);
    return yes;
  }
};

// The process id separates binaries running at once, the counter separates calls within one, and
// the random part helps to separate runs that get the same process id. An example is
// tarn_e_4211_0_53817.
std::string NewName(const std::string& prefix) {
  static std::atomic<int> n{0};
  std::random_device rd;
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(n++) + "_" + std::to_string(rd() % 100000);
}

// Databases this binary made, dropped when it ends.
struct Made {
  std::mutex mu;
  std::vector<std::string> names;
  // Pools may still be connected at exit, hence the force option. An exception must not leave a
  // destructor, so a failure ends the cleanup silently.
  ~Made() {
    try {
      Admin a;
      for (const auto& n : names) a.Run("drop database if exists \"" + n + "\" with (force)");
    } catch (...) {
    }
  }
};
Made& made() {
  static Made m;
  return m;
}

}  // namespace

std::string ServerUrl() {
  std::string url = Getenv("TARN_TEST_DATABASE_URL");
  if (url.empty()) throw Error("TARN_TEST_DATABASE_URL is not set: run the tests through scripts/test");
  return url;
}

std::string UrlOf(const std::string& name) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(ServerUrl().c_str(), &err);
  if (!opts) {
    std::string why = err ? err : "bad url";
    if (err) PQfreemem(err);
    throw Error("parse TARN_TEST_DATABASE_URL: " + why);
  }
  std::string out;
  for (auto* o = opts; o->keyword; ++o) {
    if (!o->val || std::string(o->keyword) == "dbname") continue;
    std::string v = o->val;
    std::string quoted;
    for (char ch : v) {
      // Inside a quoted libpq value a quote or backslash needs a backslash before it: a'b becomes
      // a\'b.
      if (ch == '\'' || ch == '\\') quoted += '\\';
      quoted += ch;
    }
    out += std::string(o->keyword) + "='" + quoted + "' ";
  }
  PQconninfoFree(opts);
  return out + "dbname=" + name;
}

std::string EmptyDatabase(const std::string& prefix) {
  std::string name = NewName(prefix);
  Admin a;
  a.Run("create database \"" + name + "\"");
  std::lock_guard lock(made().mu);
  made().names.push_back(name);
  return UrlOf(name);
}

std::string MigratedDatabase(const std::vector<db::Area>& areas) {
  std::string print = db::Fingerprint(areas);
  std::string tpl = "tarn_tpl_" + print.substr(0, 20);
  std::string name = NewName("tarn_t");
  Admin a;
  // One binary migrates the template; the others wait for it under this lock.
  a.Run("select pg_advisory_lock(7700)");
  try {
    if (!a.Exists(tpl)) {
      a.Run("create database " + tpl);
      // Exists looks only at the name, so a template that failed halfway must be dropped, or the
      // next caller would clone it.
      try {
        db::Apply(UrlOf(tpl), areas);
        PGconn* c = PQconnectdb(UrlOf(tpl).c_str());
        PGresult* r = PQexec(c, "insert into platform.environment (id, kind) values (true, 'test')");
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        std::string why = Trim(PQresultErrorMessage(r));
        PQclear(r);
        // PostgreSQL refuses to copy a template while another session is connected to it, so this
        // connection closes before the clone.
        PQfinish(c);
        if (!ok) throw Error("mark the template: " + why);
      } catch (...) {
        a.Run("drop database if exists " + tpl + " with (force)");
        throw;
      }
    }
    a.Run("create database " + name + " template " + tpl);
  } catch (...) {
    a.Run("select pg_advisory_unlock(7700)");
    throw;
  }
  a.Run("select pg_advisory_unlock(7700)");
  std::lock_guard lock(made().mu);
  made().names.push_back(name);
  return UrlOf(name);
}

db::Pool& SharedPool(const std::vector<db::Area>& areas) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<db::Pool>> pools;
  std::lock_guard lock(mu);
  // The entry starts out null and stays null if opening throws, so a later call tries again. The
  // mutex is held throughout, which gives threads asking for the same areas one pool.
  auto& p = pools[db::Fingerprint(areas)];
  if (!p) p = db::Pool::Open(MigratedDatabase(areas));
  return *p;
}

std::string Said(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    if (auto d = db::DbErrorOf(e)) return d->State + " " + d->Message;
    return e.what();
  }
  return "";
}

}  // namespace tarn::dbtest
