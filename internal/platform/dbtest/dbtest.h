// Databases for tests. scripts/test starts a throwaway PostgreSQL and gives its address in
// TARN_TEST_DATABASE_URL; every test binary works in databases of its own, so binaries run in
// parallel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"

namespace tarn::dbtest {

// The address of the test server's maintenance database; fails the test run when unset.
std::string ServerUrl();

// The address of a database named `name` on the test server.
std::string UrlOf(const std::string& name);

// A new empty database, unique to this call, its name beginning with `prefix` (letters, digits,
// underscores); returns its address.
std::string EmptyDatabase(const std::string& prefix = "tarn_e");

// A new database cloned from a template that was migrated once (per set of areas, across all
// binaries) and marked "test"; returns its address.
std::string MigratedDatabase(const std::vector<db::Area>& areas);

// A pool over one MigratedDatabase of these areas, opened on first use and kept for the binary.
db::Pool& SharedPool(const std::vector<db::Area>& areas);

// What a refused statement said: runs f and answers "<SQLSTATE> <message>" of the database
// failure it threw, the text of any other failure, or "" when f ran.
std::string Said(const std::function<void()>& f);

// The failure f threw: its text, and the database refusal inside it; all empty when f ran.
struct Failed {
  std::string what, state, message, detail, column;
};
template <class F>
Failed FailureOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Failed out;
    out.what = e.what();
    if (const db::Error* d = db::DbErrorOf(e)) {
      out.state = d->State;
      out.message = d->Message;
      out.detail = d->Detail;
      out.column = d->Column;
    }
    return out;
  }
  return {};
}

}  // namespace tarn::dbtest
