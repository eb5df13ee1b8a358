// The program's way to PostgreSQL: one shared pool, statements with text values, transactions,
// and a per-request statement counter. Every connection runs with an empty search path, no JIT
// and the time limits of ConnectionSettings, so every SQL text names its schema.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace tarn::db {

// The statements one request has sent. Shared by every task of the request.
struct Counter {
  std::atomic<std::int64_t> n{0};
};

// What every database call is given: the request's counter, if it has one.
struct Ctx {
  std::shared_ptr<Counter> counter;
};

// A child of `parent` with a new counter at zero.
Ctx Counting(const Ctx& parent = {});
// Statements counted on `ctx` so far; 0 when it carries no counter.
std::int64_t Asked(const Ctx& ctx);

// A failure reported by PostgreSQL (or by the connection, with an empty State).
class Error : public std::runtime_error {
 public:
  Error(std::string text, std::string state, std::string message, std::string detail, std::string column,
        std::string constraint, std::string hint);
  std::string State;       // SQLSTATE, such as "ZB001" or "23505"
  std::string Message;     // the primary message
  std::string Detail;
  std::string Column;
  std::string Constraint;
  std::string Hint;
};

// The database failure inside any failure chain, or nullptr.
const Error* DbErrorOf(const std::exception& e);
// True when the chain holds a database failure with this SQLSTATE.
bool IsState(const std::exception& e, std::string_view state);

// A statement's value: text, or null (std::nullopt).
using Arg = std::optional<std::string>;
using Args = std::vector<Arg>;

// The rows of one result, every value as text.
class Rows {
 public:
  Rows() = default;
  explicit Rows(PGresult* r);
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  Rows(const Rows&) = delete;
  ~Rows();

  std::size_t size() const { return rows_; }
  bool empty() const { return rows_ == 0; }
  int Columns() const { return cols_; }
  std::string Name(int col) const;
  bool Null(std::size_t row, int col) const;
  // The value's text; "" for null.
  std::string_view At(std::size_t row, int col) const;
  std::string Text(std::size_t row, int col) const { return std::string(At(row, col)); }
  // Rows affected by a command.
  std::int64_t Affected() const;
  PGresult* raw() const { return r_; }

 private:
  PGresult* r_ = nullptr;
  std::size_t rows_ = 0;
  int cols_ = 0;
};

struct PoolSlot;

// One connection taken from the pool; given back when it goes out of scope.
class Conn {
 public:
  Rows Query(std::string_view what, std::string_view sql, const Args& args = {});
  // The single value of a one-row, one-column answer ("" for null); no row is a failure.
  std::string One(std::string_view what, std::string_view sql, const Args& args = {});
  // Zero or one row: the value of its first column, nullopt for no row or null.
  std::optional<std::string> Maybe(std::string_view what, std::string_view sql, const Args& args = {});
  // A command; returns the rows it affected.
  std::int64_t Exec(std::string_view what, std::string_view sql, const Args& args = {});
  // A text of several statements, sent whole by the simple protocol (no parameters).
  void Script(std::string_view what, std::string_view sql);
  PGconn* Raw() { return c_; }

 private:
  friend class Pool;
  friend class Tx;
  Conn(class Pool* pool, PGconn* c, Ctx ctx) : pool_(pool), c_(c), ctx_(std::move(ctx)) {}
  class Pool* pool_;
  PGconn* c_;
  PoolSlot* slot_ = nullptr;  // the pool's place for it
  Ctx ctx_;
};

// A connection string as libpq is to see it. libpq refuses parameters it does not know, so the
// pool's own (pool_max_conns) is taken out here, in URL and in key-value form; every connection
// the program makes is given `Libpq`, never the string as it was written.
struct Address {
  std::string Libpq;     // the string without pool_max_conns, otherwise byte for byte as written
  int MaxConns = -1;     // the value of pool_max_conns; -1 when the string does not give it
  std::string Database;  // the database the string names, "" when it names none
};
// Throws tarn::Error when pool_max_conns is not a whole number of at least 1, or when libpq
// cannot parse what is left.
Address AddressOf(std::string_view url);

// The settings every pooled connection runs first, as one command.
extern const char* const ConnectionSettings;

class Pool {
 public:
  // Opens the pool over a connection string (URL or key-value form; the pool's own parameter
  // pool_max_conns sets its limit) and makes the first connection.
  // Throws tarn::Error "не разобрать адрес базы из DATABASE_URL: …", "не подключиться к базе: …"
  // or "база не отвечает: …".
  static std::unique_ptr<Pool> Open(const std::string& url);
  ~Pool();  // waits until every connection in use has come back

  Rows Query(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args = {});
  std::string One(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args = {});
  std::optional<std::string> Maybe(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args = {});
  std::int64_t Exec(const Ctx& ctx, std::string_view what, std::string_view sql, const Args& args = {});

  void Script(const Ctx& ctx, std::string_view what, std::string_view sql);

  // Runs f on one connection held for its whole length (a session-level lock, LISTEN, COPY).
  void With(const Ctx& ctx, const std::function<void(Conn&)>& f);

  int Limit() const { return limit_; }
  // Callers waiting now for a connection to come back.
  int Waiting() const;
  // The database's name, as the connection string gives it.
  const std::string& Database() const { return database_; }

 private:
  friend class Conn;
  friend class Tx;
  Pool() = default;
  // Runs f on a connection held for the call, with no std::function in between.
  template <class F>
  auto Hold(const Ctx& ctx, F&& f);
  // A held connection; one the server has closed while it lay idle is replaced by a fresh one.
  PGconn* Acquire(PoolSlot*& slot);
  // A held slot and its connection as the pool keeps it (a fresh one for an empty slot).
  PGconn* Take(PoolSlot*& slot);
  PGconn* Fill(PoolSlot* slot);
  void Release(PGconn* c, PoolSlot* slot);
  struct State;
  std::unique_ptr<State> s_;
  std::string conninfo_;
  std::string database_;
  int limit_ = 20;
};

// A transaction on one pooled connection: begun when made, rolled back when it goes out of
// scope without Commit. Begin, commit and rollback each count as a statement.
class Tx {
 public:
  Tx(Pool& pool, const Ctx& ctx);
  ~Tx();
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  Rows Query(std::string_view what, std::string_view sql, const Args& args = {}) { return conn_.Query(what, sql, args); }
  std::string One(std::string_view what, std::string_view sql, const Args& args = {}) { return conn_.One(what, sql, args); }
  std::optional<std::string> Maybe(std::string_view what, std::string_view sql, const Args& args = {}) {
    return conn_.Maybe(what, sql, args);
  }
  std::int64_t Exec(std::string_view what, std::string_view sql, const Args& args = {}) { return conn_.Exec(what, sql, args); }
  void Commit();

 private:
  Pool& pool_;
  Conn conn_;
  bool done_ = false;
};

}  // namespace tarn::db
