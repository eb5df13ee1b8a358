#include "platform/db/db.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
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

// A place for one connection of the pool. Its state is the only thing a thread that takes its
// own connection back, or parks it again, touches: one compare-and-swap on a line of its own,
// no lock. Everything else happens under the pool's mutex.
struct alignas(64) PoolSlot {
  enum : int { Empty, Held, Parked };
  std::atomic<int> state{Held};      // a new slot belongs to the caller that makes it
  PGconn* c = nullptr;               // none yet, or it was dropped
  std::atomic<std::int64_t> since{0};  // when it was parked

  bool Take() {
    int parked = Parked;
    return state.compare_exchange_strong(parked, Held);
  }
  void Park() {
    since.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    state.store(Parked);
  }
};

namespace {

// A caller waiting for a connection. Each has a condition of its own, so that a connection given
// back wakes the one caller it goes to and nobody else.
struct Waiter {
  std::condition_variable cv;
  PoolSlot* slot = nullptr;  // set when served: with its connection, or empty for the waiter to fill
  Waiter* next = nullptr;
};

std::atomic<std::uint64_t> pools{0};

// The slot this thread gave back last, and its pool. A thread that takes the same connection
// again keeps its pairing with that server process, which the scheduler keeps close; handing
// connections round between threads costs more than the pool's own work.
thread_local std::uint64_t lastPool = 0;
thread_local PoolSlot* lastSlot = nullptr;

}  // namespace

// Connections are handed out first come, first served: while anyone waits, a connection given
// back goes straight to the oldest waiter (an empty slot too, when the connection was dropped,
// and the waiter connects it), so no caller overtakes one that came before. While nobody waits,
// a connection given back is parked in its slot, and the thread that used it takes it again
// without the mutex; others take the one parked longest.
//
// A parking thread and a caller that starts to wait meet without the mutex: the one parks and
// then reads `waiting`, the other adds itself to `waiting` and then looks for parked slots, so
// at least one of them sees the other and the connection goes to the waiter.
struct Pool::State {
  std::mutex mu;
  std::deque<PoolSlot> slots;  // at most the limit; a deque never moves what it holds
  std::vector<PoolSlot*> empty;
  Waiter *first = nullptr, *last = nullptr;
  std::atomic<int> waiting{0};  // changed under the mutex only
  std::atomic<bool> closing{false};
  std::condition_variable drained;  // for the destructor: no slot held
  std::uint64_t id = ++pools;

  // Under the mutex: hands the held slot to the oldest waiter; false when nobody waits.
  bool Serve(PoolSlot* slot) {
    Waiter* w = first;
    if (!w) return false;
    first = w->next;
    if (!first) last = nullptr;
    waiting.fetch_sub(1);
    w->slot = slot;
    w->cv.notify_one();  // under the lock: the waiter's condition lives only until it wakes
    return true;
  }
  // Under the mutex: a held slot comes back.
  void Back(PoolSlot* slot) {
    if (Serve(slot)) return;
    if (slot->c) {
      slot->Park();
    } else {
      slot->state.store(PoolSlot::Empty);
      empty.push_back(slot);
    }
    if (closing) drained.notify_all();
  }
  // Under the mutex: takes the slot parked longest, or none.
  PoolSlot* TakeParked() {
    for (;;) {
      PoolSlot* best = nullptr;
      for (PoolSlot& slot : slots)
        if (slot.state.load() == PoolSlot::Parked &&
            (!best || slot.since.load(std::memory_order_relaxed) < best->since.load(std::memory_order_relaxed)))
          best = &slot;
      if (!best || best->Take()) return best;
      // its own thread took it back meanwhile: look again
    }
  }
  bool Drained() {
    return std::none_of(slots.begin(), slots.end(), [](const PoolSlot& slot) { return slot.state.load() == PoolSlot::Held; });
  }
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
  PoolSlot& slot = p->s_->slots.emplace_back();
  slot.c = first;
  slot.Park();
  return p;
}

Pool::~Pool() {
  s_->closing.store(true);
  std::unique_lock lock(s_->mu);
  s_->drained.wait(lock, [&] { return s_->Drained(); });
  for (const PoolSlot& slot : s_->slots)
    if (slot.c) PQfinish(slot.c);
}

int Pool::Waiting() const { return s_->waiting.load(); }

namespace {

// An idle connection has nothing to read unless its server said goodbye (a restart, an
// administrator's termination) or closed it; libpq learns of that only at the next query, which
// would then fail although a fresh connection would serve it. Anything else an idle connection
// could be sent is worth less than the cost of a new connection, so readable means gone.
bool Gone(PGconn* c) {
  pollfd p{PQsocket(c), POLLIN, 0};
  return p.fd < 0 || poll(&p, 1, 0) != 0;
}

}  // namespace

PGconn* Pool::Acquire(PoolSlot*& slot) {
  PGconn* c = Take(slot);
  if (!c || !Gone(c)) return c;
  PQfinish(c);
  slot->c = nullptr;
  return Fill(slot);
}

PGconn* Pool::Take(PoolSlot*& slot) {
  State& s = *s_;
  if (lastPool == s.id && s.waiting.load() == 0 && lastSlot->Take()) {
    slot = lastSlot;
    return slot->c;
  }
  std::unique_lock lock(s.mu);
  if (!s.first) {
    if ((slot = s.TakeParked())) {
      lastPool = s.id, lastSlot = slot;
      return slot->c;
    }
    if (!s.empty.empty() || static_cast<int>(s.slots.size()) < limit_) {
      if (s.empty.empty()) {
        slot = &s.slots.emplace_back();
      } else {
        slot = s.empty.back();
        s.empty.pop_back();
        slot->state.store(PoolSlot::Held);
      }
      lock.unlock();
      lastPool = s.id, lastSlot = slot;
      return Fill(slot);
    }
  }
  Waiter w;
  (s.last ? s.last->next : s.first) = &w;
  s.last = &w;
  s.waiting.fetch_add(1);
  if (PoolSlot* parked = s.TakeParked()) s.Serve(parked);  // parked while we came in
  w.cv.wait(lock, [&] { return w.slot != nullptr; });
  slot = w.slot;
  lastPool = s.id, lastSlot = slot;
  if (slot->c) return slot->c;
  lock.unlock();
  return Fill(slot);
}

// Connects an empty slot held by this caller.
PGconn* Pool::Fill(PoolSlot* slot) {
  try {
    PGconn* c = Connect(conninfo_);
    RunSettings(c);
    return slot->c = c;
  } catch (...) {
    std::lock_guard lock(s_->mu);
    s_->Back(slot);  // the next waiter, if any, tries in its turn
    throw;
  }
}

void Pool::Release(PGconn* c, PoolSlot* slot) {
  State& s = *s_;
  // A connection that broke, or that was handed back inside a transaction, is not reused.
  bool usable = PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE;
  if (usable && s.waiting.load() == 0 && !s.closing.load()) {
    slot->Park();
    if (s.waiting.load() == 0 && !s.closing.load()) return;
    // somebody started to wait, or the pool is closing: hand it on unless it was taken meanwhile
    std::lock_guard lock(s.mu);
    if (slot->Take()) s.Back(slot);
    return;
  }
  {
    std::lock_guard lock(s.mu);
    if (!usable) slot->c = nullptr;
    s.Back(slot);
  }
  if (!usable) PQfinish(c);
}

template <class F>
auto Pool::Hold(const Ctx& ctx, F&& f) {
  Conn c(this, nullptr, ctx);
  try {
    c.c_ = Acquire(c.slot_);
  } catch (...) {
    throw tarn::Error::Wrap("не подключиться к базе");
  }
  struct Back {
    Conn& c;
    ~Back() { c.pool_->Release(c.c_, c.slot_); }
  } back{c};
  return f(c);
}

Rows Pool::Query(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  return Hold(ctx, [&](Conn& c) { return c.Query(what, sql, args); });
}
std::string Pool::One(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  return Hold(ctx, [&](Conn& c) { return c.One(what, sql, args); });
}
std::optional<std::string> Pool::Maybe(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  return Hold(ctx, [&](Conn& c) { return c.Maybe(what, sql, args); });
}
std::int64_t Pool::Exec(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args) {
  return Hold(ctx, [&](Conn& c) { return c.Exec(what, sql, args); });
}
void Pool::Script(const Ctx& ctx, std::string_view what, std::string_view sql) {
  Hold(ctx, [&](Conn& c) { c.Script(what, sql); });
}
void Pool::With(const Ctx& ctx, const std::function<void(Conn&)>& f) {
  Hold(ctx, [&](Conn& c) { f(c); });
}

Tx::Tx(Pool& pool, const Ctx& ctx) : pool_(pool), conn_(&pool, nullptr, ctx) {
  try {
    conn_.c_ = pool.Acquire(conn_.slot_);
  } catch (...) {
    throw tarn::Error::Wrap("не подключиться к базе");
  }
  try {
    conn_.Exec("begin", "begin");
  } catch (...) {
    pool_.Release(conn_.c_, conn_.slot_);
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
  pool_.Release(conn_.c_, conn_.slot_);
}

}  // namespace tarn::db
