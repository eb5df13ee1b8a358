/*
 * Brings a database up to the schema the code expects, over one libpq connection, and hashes the
 * same inputs without a database. Apply takes an advisory lock, runs the bootstrap script, puts
 * the areas in dependency order, runs the migrations not yet recorded, then drops and recreates
 * the views and functions of each area. Migrations are permanent: each commits by itself with its
 * hash and may not change or disappear afterwards. Code is disposable and is reloaded whole, in
 * one transaction, on every run.
 */
#include <libpq-fe.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/area.h"
#include "platform/db/db.h"

namespace tarn::db {

const embed::Tree& BootstrapFiles();

// Built on the first call and kept for the life of the process. A missing file gives an empty text
// here, not an error.
const std::string& BootstrapScript() {
  static const std::string script = [] {
    const embed::File* f = BootstrapFiles().Find("bootstrap/platform.sql");
    return f ? std::string(f->body) : std::string();
  }();
  return script;
}

[[noreturn]] void Fail(PGconn* c, const PGresult* r);

namespace {

const RE2& SafeSchema() {
  static const RE2 re("^[a-z][a-z0-9_]*$");
  return re;
}

// The body is a view, not a copy, so the embedded text must outlive every SqlFile and Migration
// made from it.
struct SqlFile {
  std::string name;
  std::string_view body;
};

std::vector<SqlFile> ReadSql(const embed::Tree& tree, std::string_view folder) {
  std::vector<SqlFile> out;
  for (const auto& f : tree.In(folder, ".sql")) out.push_back({std::string(f.path), f.body});
  return out;
}

struct Migration {
  std::string version, area;
  std::string_view body;
  std::string hash;
};

// The one connection of a run: every command by the simple protocol, so a text may hold
// several statements.
class Session {
 public:
  explicit Session(PGconn* c) : c_(c) {}
  // Session owns the connection. Closing it on any way out also ends the advisory lock and the
  // session settings made in Apply.
  ~Session() { PQfinish(c_); }
  Rows Run(const std::string& what, const std::string& sql) {
    // For a text of several statements PQexec returns the last result, but it stops at the first
    // statement that fails, so an error in the middle is still seen here.
    PGresult* r = PQexec(c_, sql.c_str());
    auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return Rows(r);
    try {
      // Fail does not return, so the result is released in the handler, where Wrap can also add
      // the step's name to the error in flight.
      Fail(c_, r);
    } catch (...) {
      if (r) PQclear(r);
      throw tarn::Error::Wrap(what);
    }
  }
  // PQexec takes no parameters, so values must be written into the SQL. PQescapeLiteral adds the
  // surrounding quotes itself.
  std::string Literal(std::string_view s) {
    char* q = PQescapeLiteral(c_, s.data(), s.size());
    std::string out = q ? q : "''";
    if (q) PQfreemem(q);
    return out;
  }
  void Rollback() {
    // Idle means there is nothing to undo, as when "begin" itself failed. The outcome is ignored
    // so that the caller's first error is the one reported.
    if (PQtransactionStatus(c_) != PQTRANS_IDLE) PQclear(PQexec(c_, "rollback"));
  }

 private:
  PGconn* c_;
};

// A version is the bare file name, extension included, and must be unique across all areas because
// it is the key in schema_migrations.
std::vector<Migration> CollectMigrations(const std::vector<Area>& ordered) {
  std::vector<Migration> all;
  std::map<std::string, std::string> owner;
  for (const auto& a : ordered) {
    std::vector<SqlFile> files;
    try {
      files = ReadSql(*a.Migrations, "migrations");
    } catch (...) {
      throw tarn::Error::Wrap("list migrations of " + a.Name);
    }
    for (const auto& f : files) {
      std::string version = f.name.substr(f.name.rfind('/') + 1);
      if (auto it = owner.find(version); it != owner.end())
        throw tarn::Error("migration " + version + " exists in both " + it->second + " and " + a.Name);
      owner[version] = a.Name;
      all.push_back({version, a.Name, f.body, Sha256Hex(f.body)});
    }
  }
  // Versions compare as text and areas play no part in the order: "10_a.sql" would run before
  // "9_b.sql", so numbers need equal width.
  std::sort(all.begin(), all.end(), [](const Migration& x, const Migration& y) { return x.version < y.version; });
  return all;
}

// The body and its record commit together, so a failed migration leaves neither behind and is
// tried again on the next run. A body must not commit by itself, as that would part it from its
// record.
void RunMigration(Session& s, const Migration& m) {
  try {
    s.Run("begin " + m.version, "begin");
    s.Run("apply " + m.version, std::string(m.body));
    s.Run("record " + m.version, "insert into platform.schema_migrations (version, hash) values (" +
                                     s.Literal(m.version) + ", " + s.Literal(m.hash) + ")");
    s.Run("commit " + m.version, "commit");
  } catch (...) {
    s.Rollback();
    throw;
  }
}

// Earlier migrations stay committed when a later one fails. The applied versions are read once,
// which holds because the lock in Apply keeps other runs out.
void ApplyMigrations(Session& s, const std::vector<Area>& ordered) {
  auto migrations = CollectMigrations(ordered);
  std::map<std::string, std::string> applied;
  {
    Rows rows = s.Run("read applied migrations", "select version, hash from platform.schema_migrations");
    for (size_t i = 0; i < rows.size(); ++i) applied[rows.Text(i, 0)] = rows.Text(i, 1);
  }
  std::set<std::string> present;
  for (const auto& m : migrations) {
    present.insert(m.version);
    auto it = applied.find(m.version);
    if (it == applied.end()) {
      RunMigration(s, m);
    } else if (it->second != m.hash) {
      throw tarn::Error("migration " + m.version + " changed after it was applied; add a new migration instead");
    }
  }
  // The reverse check: `present` must be complete first, so this cannot move into the loop above.
  for (const auto& [version, hash] : applied)
    if (!present.count(version))
      throw tarn::Error("migration " + version + " was applied to this database but is missing from the code");
}

// Drops every view and every plain function of the schema; nothing cascades, so an object of
// another area that leans on them makes the reload fail instead of vanishing silently.
std::string DropCodeBlock(const std::string& schemaLiteral) {
  // Only plain functions (prokind 'f') go, and those belonging to an extension (deptype 'e') are
  // left alone. With the empty search_path set in Apply, the regprocedure text carries the schema
  // name, so the drop finds the right function.
  return "do $drop$\n"
         "declare r record;\n"
         "begin\n"
         "  for r in select c.relname, c.relkind from pg_catalog.pg_class c\n"
         "             join pg_catalog.pg_namespace n on n.oid = c.relnamespace\n"
         "            where n.nspname = " + schemaLiteral + " and c.relkind in ('v', 'm')\n"
         "  loop\n"
         "    if r.relkind = 'm' then\n"
         "      execute format('drop materialized view if exists %I.%I', " + schemaLiteral + ", r.relname);\n"
         "    else\n"
         "      execute format('drop view if exists %I.%I', " + schemaLiteral + ", r.relname);\n"
         "    end if;\n"
         "  end loop;\n"
         "  for r in select p.oid::regprocedure::text as sig from pg_catalog.pg_proc p\n"
         "             join pg_catalog.pg_namespace n on n.oid = p.pronamespace\n"
         "            where n.nspname = " + schemaLiteral + " and p.prokind = 'f'\n"
         "              and not exists (select 1 from pg_catalog.pg_depend d\n"
         "                               where d.classid = 'pg_catalog.pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e')\n"
         "  loop\n"
         "    execute 'drop function if exists ' || r.sig;\n"
         "  end loop;\n"
         "end\n"
         "$drop$";
}

// One transaction covers all areas: other sessions see the old code until the commit, and any
// failure leaves it in place.
void ApplyCode(Session& s, const std::vector<Area>& ordered) {
  s.Run("begin code", "begin");
  try {
    for (const auto& a : ordered) {
      // The name is pasted into SQL text below, hence the narrow pattern: "menu2" passes, "Menu"
      // and "2menu" do not.
      if (!RE2::FullMatch(a.Schema, SafeSchema()))
        throw tarn::Error("area " + a.Name + " has an unusable schema name " + Quote(a.Schema));
      std::vector<SqlFile> files;
      try {
        files = ReadSql(*a.Code, "sql");
      } catch (...) {
        throw tarn::Error::Wrap("list sql of " + a.Name);
      }
      // The schema has passed the pattern above, so it is safe as a literal.
      s.Run("drop old code of " + a.Name, DropCodeBlock("'" + a.Schema + "'"));
      for (const auto& f : files) s.Run("apply " + f.name, std::string(f.body));
    }
    s.Run("commit code", "commit");
  } catch (...) {
    s.Rollback();
    throw;
  }
}

}  // namespace

// Depth-first walk that puts an area out only after its dependencies: if a needs b, the input a, b
// gives b, a. Areas that do not depend on each other keep their input order. Of two areas with the
// same name only the first is used.
std::vector<Area> InDependencyOrder(const std::vector<Area>& areas) {
  std::map<std::string, const Area*> index;
  for (const auto& a : areas) index.emplace(a.Name, &a);
  enum class Seen { no, going, done };
  std::map<std::string, Seen> state;
  std::vector<Area> out;
  std::function<void(const std::string&, std::vector<std::string>&)> visit = [&](const std::string& name,
                                                                                  std::vector<std::string>& path) {
    Seen& st = state[name];
    // Meeting an area still being visited means a circle; the message shows the whole path, such
    // as "a -> b -> a".
    if (st == Seen::going) {
      auto circle = path;
      circle.push_back(name);
      throw tarn::Error("areas depend on each other in a circle: " + Join(circle, " -> "));
    }
    if (st == Seen::done) return;
    auto it = index.find(name);
    if (it == index.end()) throw tarn::Error("area " + name + " is listed as a dependency but is not registered");
    st = Seen::going;
    path.push_back(name);
    for (const auto& d : it->second->Deps) visit(d, path);
    path.pop_back();
    state[name] = Seen::done;
    out.push_back(*it->second);
  };
  for (const auto& a : areas) {
    std::vector<std::string> path;
    visit(a.Name, path);
  }
  return out;
}

void Apply(const std::string& url, const std::vector<Area>& areas) {
  std::string conninfo;
  try {
    // The pool's own parameter must go first, since libpq rejects names it does not know: "host=h
    // pool_max_conns=7" becomes "host=h".
    conninfo = AddressOf(url).Libpq;
  } catch (...) {
    throw tarn::Error::Wrap("parse database url");
  }
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the memory the message lives in.
    std::string why = PQerrorMessage(c);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    PQfinish(c);
    throw tarn::Error("connect for apply", std::make_exception_ptr(tarn::Error(why)));
  }
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);  // "already exists, skipping" at every start
  Session s(c);
  // With no search path, scripts must name the schema of everything outside pg_catalog.
  s.Run("reset search_path", "set search_path = ''");
  // Lets migrations write rows the network guard would otherwise refuse. It is set outside any
  // transaction, so a rollback does not undo it.
  s.Run("mark migrating", "set platform.migrating = 'on'");
  // A session-level lock: it waits for another run to finish and outlasts the commits and
  // rollbacks below.
  s.Run("take apply lock", "select pg_advisory_lock(4001)");
  try {
    s.Run("bootstrap platform schema", BootstrapScript());
    auto ordered = InDependencyOrder(areas);
    ApplyMigrations(s, ordered);
    ApplyCode(s, ordered);
  } catch (...) {
    // The failed step has already rolled back its transaction, so the unlock can run; its own
    // failure must not replace the original error.
    try {
      s.Run("release apply lock", "select pg_advisory_unlock(4001)");
    } catch (...) {
      // the lock ends with the connection anyway
    }
    throw;
  }
  try {
    s.Run("release apply lock", "select pg_advisory_unlock(4001)");
  } catch (...) {
  }
}

namespace {
struct Digest {
  std::string fed;
  // The length prefix keeps boundaries distinct: "ab", "c" is fed as 2:ab;1:c; but "a", "bc" as
  // 1:a;2:bc;.
  void Feed(std::string_view v) {
    fed += std::to_string(v.size());
    fed += ':';
    fed += v;
    fed += ';';
  }
  void Feed(size_t n) { Feed(std::string_view(std::to_string(n))); }
};
}  // namespace

// Covers what Apply would run, plus area names, schemas and dependencies. Listing independent
// areas in another order also changes the result.
std::string Fingerprint(const std::vector<Area>& areas) {
  auto ordered = InDependencyOrder(areas);
  Digest d;
  d.Feed(std::string_view(BootstrapScript()));
  for (const auto& a : ordered) {
    std::vector<SqlFile> migrations, code;
    try {
      migrations = ReadSql(*a.Migrations, "migrations");
    } catch (...) {
      throw tarn::Error::Wrap("list migrations of " + a.Name);
    }
    try {
      code = ReadSql(*a.Code, "sql");
    } catch (...) {
      throw tarn::Error::Wrap("list sql of " + a.Name);
    }
    d.Feed(std::string_view(a.Name));
    d.Feed(std::string_view(a.Schema));
    d.Feed(a.Deps.size());
    for (const auto& dep : a.Deps) d.Feed(std::string_view(dep));
    // Counts go before the lists, so a file moved from migrations to code cannot give the same
    // input.
    d.Feed(migrations.size());
    for (const auto& f : migrations) d.Feed(std::string_view(f.name)), d.Feed(f.body);
    d.Feed(code.size());
    for (const auto& f : code) d.Feed(std::string_view(f.name)), d.Feed(f.body);
  }
  return Sha256Hex(d.fed);
}

// Keeps the order given, without sorting by dependency or removing repeats.
std::vector<Dated> DatedOf(const std::vector<Area>& areas) {
  std::vector<Dated> out;
  for (const auto& a : areas) out.insert(out.end(), a.Dated.begin(), a.Dated.end());
  return out;
}

}  // namespace tarn::db
