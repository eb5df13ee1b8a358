#include "platform/db/db.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::db {

const char* const ConnectionSettings =
    "set search_path = '';\n"
    "set jit = off;\n"
    "set statement_timeout = '15s';\n"
    "set lock_timeout = '5s';\n"
    "set idle_in_transaction_session_timeout = '30s'";

Ctx Counting(const Ctx&) { return Ctx{std::make_shared<Counter>()}; }

std::int64_t Asked(const Ctx& ctx) { return ctx.counter ? ctx.counter->n.load() : 0; }

namespace {

void Count(const Ctx& ctx) {
  if (ctx.counter) ctx.counter->n.fetch_add(1, std::memory_order_relaxed);
}

std::string Field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v ? v : "";
}

std::string Trimmed(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

}  // namespace

Error::Error(std::string text, std::string state, std::string message, std::string detail, std::string column,
             std::string constraint, std::string hint)
    : std::runtime_error(std::move(text)),
      State(std::move(state)),
      Message(std::move(message)),
      Detail(std::move(detail)),
      Column(std::move(column)),
      Constraint(std::move(constraint)),
      Hint(std::move(hint)) {}

const Error* DbErrorOf(const std::exception& e) { return As<Error>(e); }

bool IsState(const std::exception& e, std::string_view state) {
  const Error* d = DbErrorOf(e);
  return d && d->State == state;
}

// The failure of a result (or of the connection when there is no result); never returns.
[[noreturn]] void Fail(PGconn* c, const PGresult* r) {
  if (r && PQresultErrorField(r, PG_DIAG_SQLSTATE)) {
    std::string state = Field(r, PG_DIAG_SQLSTATE), message = Field(r, PG_DIAG_MESSAGE_PRIMARY);
    std::string severity = Field(r, PG_DIAG_SEVERITY);
    std::string text = (severity.empty() ? "ERROR" : severity) + ": " + message + " (SQLSTATE " + state + ")";
    throw Error(text, state, message, Field(r, PG_DIAG_MESSAGE_DETAIL), Field(r, PG_DIAG_COLUMN_NAME),
                Field(r, PG_DIAG_CONSTRAINT_NAME), Field(r, PG_DIAG_MESSAGE_HINT));
  }
  std::string text = Trimmed(r ? PQresultErrorMessage(r) : nullptr);
  if (text.empty()) text = Trimmed(PQerrorMessage(c));
  if (text.empty()) text = "connection failed";
  throw Error(text, "", text, "", "", "", "");
}

Rows::Rows(PGresult* r) : r_(r), rows_(r ? PQntuples(r) : 0), cols_(r ? PQnfields(r) : 0) {}
Rows::Rows(Rows&& o) noexcept : r_(o.r_), rows_(o.rows_), cols_(o.cols_) { o.r_ = nullptr, o.rows_ = 0, o.cols_ = 0; }
Rows& Rows::operator=(Rows&& o) noexcept {
  if (this != &o) {
    if (r_) PQclear(r_);
    r_ = o.r_, rows_ = o.rows_, cols_ = o.cols_;
    o.r_ = nullptr, o.rows_ = 0, o.cols_ = 0;
  }
  return *this;
}
Rows::~Rows() {
  if (r_) PQclear(r_);
}
std::string Rows::Name(int col) const { return PQfname(r_, col); }
bool Rows::Null(std::size_t row, int col) const { return PQgetisnull(r_, static_cast<int>(row), col); }
std::string_view Rows::At(std::size_t row, int col) const {
  return std::string_view(PQgetvalue(r_, static_cast<int>(row), col),
                          static_cast<size_t>(PQgetlength(r_, static_cast<int>(row), col)));
}
std::int64_t Rows::Affected() const {
  const char* n = r_ ? PQcmdTuples(r_) : "";
  return *n ? std::strtoll(n, nullptr, 10) : 0;
}

namespace {

// One statement by the extended protocol with text values and text results.
Rows Run(PGconn* c, const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  Count(ctx);
  std::vector<const char*> values;
  values.reserve(args.size());
  for (const auto& a : args) values.push_back(a ? a->c_str() : nullptr);
  std::string text(sql);
  PGresult* r = PQexecParams(c, text.c_str(), static_cast<int>(args.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
  auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Rows(r);
  try {
    Fail(c, r);
  } catch (...) {
    if (r) PQclear(r);
    throw tarn::Error::Wrap(std::string(what));
  }
}

void RunScript(PGconn* c, const Ctx& ctx, std::string_view what, std::string_view sql) {
  Count(ctx);
  PGresult* r = PQexec(c, std::string(sql).c_str());
  auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    PQclear(r);
    return;
  }
  try {
    Fail(c, r);
  } catch (...) {
    if (r) PQclear(r);
    throw tarn::Error::Wrap(std::string(what));
  }
}

std::string OneOf(Rows rows, std::string_view what) {
  if (rows.size() != 1 || rows.Columns() < 1) throw tarn::Error(std::string(what) + ": no rows in result set");
  return rows.Text(0, 0);
}

std::optional<std::string> MaybeOf(Rows rows) {
  if (rows.empty() || rows.Null(0, 0)) return std::nullopt;
  return rows.Text(0, 0);
}

}  // namespace

Rows Conn::Query(std::string_view what, std::string_view sql, const Args& args) { return Run(c_, ctx_, what, sql, args); }
std::string Conn::One(std::string_view what, std::string_view sql, const Args& args) {
  return OneOf(Run(c_, ctx_, what, sql, args), what);
}
std::optional<std::string> Conn::Maybe(std::string_view what, std::string_view sql, const Args& args) {
  return MaybeOf(Run(c_, ctx_, what, sql, args));
}
void Conn::Script(std::string_view what, std::string_view sql) { RunScript(c_, ctx_, what, sql); }
std::int64_t Conn::Exec(std::string_view what, std::string_view sql, const Args& args) {
  return Run(c_, ctx_, what, sql, args).Affected();
}

// ---- connection strings ----

namespace {

bool IsUrl(std::string_view s) { return s.starts_with("postgres://") || s.starts_with("postgresql://"); }

// Blanks as libpq's parser takes them (isspace in the C locale).
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int MaxConnsOf(std::string_view v) {
  int n = 0;
  if (v.empty() || v.size() > 6 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw tarn::Error("cannot parse pool_max_conns: invalid syntax");
  for (char c : v) n = n * 10 + (c - '0');
  if (n < 1) throw tarn::Error("pool_max_conns too small: " + std::string(v));
  return n;
}

// A query part of a URL, percent-decoded as libpq decodes it; a malformed escape is left as it
// stands for libpq to refuse.
std::string Unescaped(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = 0;
    if (s[i] == '%' && i + 2 < s.size() &&
        std::from_chars(s.data() + i + 1, s.data() + i + 3, c, 16).ptr == s.data() + i + 3) {
      out += static_cast<char>(c);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// URL form: the parameters after "?" are name=value pairs joined by "&".
void TakeFromUrl(std::string& s, int& max) {
  size_t q = s.find('?');
  if (q == std::string::npos) return;
  std::string_view rest = std::string_view(s).substr(q + 1);
  std::string kept;
  bool taken = false;
  while (true) {
    size_t amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && Unescaped(part.substr(0, eq)) == "pool_max_conns") {
      max = MaxConnsOf(Unescaped(part.substr(eq + 1)));
      taken = true;
    } else {
      if (!kept.empty()) kept += '&';
      kept += part;
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  if (taken) s = kept.empty() ? s.substr(0, q) : s.substr(0, q + 1) + kept;
}

// Key-value form, read as libpq reads it: blanks around "=" are allowed; a value is either
// quoted with single quotes or runs to the next blank, and a backslash takes the next character
// as it is in both. Each pool_max_conns pair is cut out; the rest of the text is not touched.
// A text libpq would refuse is left for libpq to refuse.
void TakeFromPairs(std::string& s, int& max) {
  std::string kept;
  size_t at = 0, copied = 0, last = 0;  // last: the end of the pair before
  while (at < s.size()) {
    if (Blank(s[at])) {
      ++at;
      continue;
    }
    size_t start = at;
    while (at < s.size() && s[at] != '=' && !Blank(s[at])) ++at;
    std::string_view key = std::string_view(s).substr(start, at - start);
    while (at < s.size() && Blank(s[at])) ++at;
    if (at >= s.size() || s[at] != '=') return;
    ++at;
    while (at < s.size() && Blank(s[at])) ++at;
    std::string value;
    if (at < s.size() && s[at] == '\'') {
      ++at;
      for (;;) {
        if (at >= s.size()) return;  // unterminated
        if (s[at] == '\\') {
          if (++at < s.size()) value += s[at++];
          continue;
        }
        if (s[at] == '\'') {
          ++at;
          break;
        }
        value += s[at++];
      }
    } else {
      while (at < s.size() && !Blank(s[at])) {
        if (s[at] == '\\') {
          if (++at < s.size()) value += s[at++];
        } else {
          value += s[at++];
        }
      }
    }
    if (key == "pool_max_conns") {
      max = MaxConnsOf(value);
      // the pair goes with the blanks before it, or after it when it comes first
      size_t from = std::max(last, copied), to = at;
      if (from == 0)
        while (to < s.size() && Blank(s[to])) ++to;
      kept.append(s, copied, from - copied);
      copied = to;
    }
    last = at;
  }
  if (copied > 0) s = kept + s.substr(copied);
}

}  // namespace

Address AddressOf(std::string_view url) {
  Address a;
  a.Libpq = std::string(url);
  if (IsUrl(url))
    TakeFromUrl(a.Libpq, a.MaxConns);
  else
    TakeFromPairs(a.Libpq, a.MaxConns);
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(a.Libpq.c_str(), &err);
  if (!opts) {
    std::string why = err ? Trimmed(err) : "invalid connection string";
    if (err) PQfreemem(err);
    throw tarn::Error(why);
  }
  for (auto* o = opts; o->keyword; ++o)
    if (std::strcmp(o->keyword, "dbname") == 0 && o->val) a.Database = o->val;
  PQconninfoFree(opts);
  return a;
}

// ---- pool ----

struct Pool::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<PGconn*> idle;
  int open = 0;   // connections made and not closed, idle or in use
  int inUse = 0;
};

namespace {

PGconn* Connect(const std::string& conninfo) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string why = Trimmed(PQerrorMessage(c));
    PQfinish(c);
    throw Error(why, "", why, "", "", "", "");
  }
  return c;
}

void RunSettings(PGconn* c) {
  PGresult* r = PQexec(c, ConnectionSettings);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    try {
      Fail(c, r);
    } catch (...) {
      PQclear(r);
      PQfinish(c);
      throw;
    }
  }
  PQclear(r);
}

}  // namespace

std::unique_ptr<Pool> Pool::Open(const std::string& url) {
  std::unique_ptr<Pool> p(new Pool());
  p->s_ = std::make_unique<State>();
  Address address;
  try {
    address = AddressOf(url);
  } catch (...) {
    throw tarn::Error::Wrap("не разобрать адрес базы из DATABASE_URL");
  }
  std::string conninfo = address.Libpq;
  int limit = address.MaxConns;
  p->database_ = address.Database;
  // As the usual pool client does: by default as many as max(4, processors), raised to 20
  // unless the string itself speaks of pool_max_conns.
  if (limit < 0) limit = std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
  if (limit < 20 && !Contains(url, "pool_max_conns")) limit = 20;
  p->limit_ = limit;
  p->conninfo_ = conninfo;
  if (p->database_.empty()) {
    // libpq falls back to the user name when no database is named
    const char* u = std::getenv("PGDATABASE");
    if (u) p->database_ = u;
  }
  PGconn* first;
  try {
    first = Connect(conninfo);
  } catch (...) {
    throw tarn::Error::Wrap("база не отвечает");
  }
  try {
    RunSettings(first);
  } catch (...) {
    throw tarn::Error::Wrap("база не отвечает");
  }
  if (p->database_.empty()) p->database_ = PQdb(first);
  p->s_->idle.push_back(first);
  p->s_->open = 1;
  return p;
}

Pool::~Pool() {
  std::unique_lock lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->inUse == 0; });
  for (PGconn* c : s_->idle) PQfinish(c);
}

PGconn* Pool::Acquire() {
  std::unique_lock lock(s_->mu);
  for (;;) {
    if (!s_->idle.empty()) {
      PGconn* c = s_->idle.back();
      s_->idle.pop_back();
      ++s_->inUse;
      return c;
    }
    if (s_->open < limit_) {
      ++s_->open;
      ++s_->inUse;
      lock.unlock();
      try {
        PGconn* c = Connect(conninfo_);
        RunSettings(c);
        return c;
      } catch (...) {
        lock.lock();
        --s_->open;
        --s_->inUse;
        s_->cv.notify_all();
        throw;
      }
    }
    s_->cv.wait(lock);
  }
}

void Pool::Release(PGconn* c) {
  // A connection that broke, or that was handed back inside a transaction, is not reused.
  bool usable = PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE;
  std::lock_guard lock(s_->mu);
  --s_->inUse;
  if (usable) {
    s_->idle.push_back(c);
  } else {
    PQfinish(c);
    --s_->open;
  }
  s_->cv.notify_all();
}

Rows Pool::Query(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  Rows out;
  With(ctx, [&](Conn& c) { out = c.Query(what, sql, args); });
  return out;
}
std::string Pool::One(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  std::string out;
  With(ctx, [&](Conn& c) { out = c.One(what, sql, args); });
  return out;
}
std::optional<std::string> Pool::Maybe(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  std::optional<std::string> out;
  With(ctx, [&](Conn& c) { out = c.Maybe(what, sql, args); });
  return out;
}
std::int64_t Pool::Exec(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  std::int64_t out = 0;
  With(ctx, [&](Conn& c) { out = c.Exec(what, sql, args); });
  return out;
}

void Pool::Script(const Ctx& ctx, std::string_view what, std::string_view sql) {
  With(ctx, [&](Conn& c) { c.Script(what, sql); });
}

void Pool::With(const Ctx& ctx, const std::function<void(Conn&)>& f) {
  PGconn* raw;
  try {
    raw = Acquire();
  } catch (...) {
    throw tarn::Error::Wrap("не подключиться к базе");
  }
  Conn c(this, raw, ctx);
  try {
    f(c);
  } catch (...) {
    Release(raw);
    throw;
  }
  Release(raw);
}

Tx::Tx(Pool& pool, const Ctx& ctx) : pool_(pool), conn_(&pool, nullptr, ctx) {
  try {
    conn_.c_ = pool.Acquire();
  } catch (...) {
    throw tarn::Error::Wrap("не подключиться к базе");
  }
  try {
    conn_.Exec("begin", "begin");
  } catch (...) {
    pool_.Release(conn_.c_);
    throw;
  }
}

void Tx::Commit() {
  done_ = true;
  Rows r = conn_.Query("commit", "commit");
  // A commit of a transaction that already failed answers ROLLBACK, not an error.
  if (std::strcmp(PQcmdStatus(r.raw()), "ROLLBACK") == 0)
    throw tarn::Error("commit: the transaction was rolled back");
}

Tx::~Tx() {
  if (!done_ && PQstatus(conn_.c_) == CONNECTION_OK) {
    try {
      conn_.Exec("rollback", "rollback");
    } catch (...) {
      // the connection is dropped below when it is not idle
    }
  }
  pool_.Release(conn_.c_);
}

}  // namespace tarn::db
