#include "cmd/tarn/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "cmd/tarn/app.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/mux.h"
#include "staff/door.h"

namespace tarn::app {
namespace {

// The services start-up hands the wiring, over one migrated database.
struct Venue {
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  Services areas{*pool, "127.0.0.1:8085"};
  staff::Doors doors;
  node Node() { return areas.Node(doors); }
};

Venue& Shared() {
  static Venue* v = new Venue;
  return *v;
}

long At(const std::vector<std::string>& all, const std::string& pattern) {
  auto it = std::find(all.begin(), all.end(), pattern);
  return it == all.end() ? -1 : it - all.begin();
}

// One pattern of each area, in the order the program registers the areas.
const std::vector<std::string> inOrder = {
    "POST /office/papers/close",        "GET /leave.js",
    "GET /place.js",                    "GET /door.css",
    "GET /pictures/{id}",               "GET /device",
    "GET /enter",                       "GET /office/enter",
    "GET /office/staff",                "POST /office/prices/{id}/cancel",
    "GET /office/recipes/card.css",     "GET /office/settings/portions",
    "GET /office/stock",                "GET /office/paper/hints",
    "GET /office/ledger",
    "GET /office/settings/machines",    "GET /office/settings/requisites",
    "GET /office/settings/taxes",
};

TEST(Wiring, RegistersTheAreasInTheirOrder) {
  Venue& v = Shared();
  http::Mux mux;
  auto wired = wireScreens(mux, v.Node());
  std::vector<std::string> all = mux.Patterns();
  long last = -1;
  for (const auto& p : inOrder) {
    long at = At(all, p);
    EXPECT_GT(at, last) << p << " is missing or out of its place";
    last = std::max(last, at);
  }
}

// A router of its own each time: the cloud's office over a copy registers the same routes again
// for every copy it shows.
TEST(Wiring, RunsAgainIntoAFreshRouter) {
  Venue& v = Shared();
  http::Mux first, second;
  auto one = wireScreens(first, v.Node());
  auto two = wireScreens(second, v.Node());
  EXPECT_EQ(first.Patterns(), second.Patterns());
}

// A pattern taken before an area registers it stops the registration at that area with the
// router's own words: the areas before it are registered, none after it.
TEST(Wiring, ATakenPatternStopsAtItsArea) {
  Venue& v = Shared();
  struct Case {
    std::string taken, before, after;
  } cases[] = {
      {"GET /leave.js", "POST /office/papers/close", "GET /office/staff"},
      {"GET /office/settings/portions", "GET /office/recipes/card.css", "GET /office/stock"},
      {"GET /office/settings/taxes", "GET /office/settings/requisites", ""},
  };
  auto nothing = [](http::Response&, http::Request&) {};
  for (const auto& c : cases) {
    std::string says;
    {
      http::Mux twice;
      twice.Handle(c.taken, nothing);
      try {
        twice.Handle(c.taken, nothing);
      } catch (const std::exception& e) {
        says = e.what();
      }
    }
    ASSERT_FALSE(says.empty()) << c.taken;
    http::Mux mux;
    mux.Handle(c.taken, nothing);
    try {
      wireScreens(mux, v.Node());
      ADD_FAILURE() << c.taken << ": the registration went through";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), says) << c.taken;
    }
    std::vector<std::string> all = mux.Patterns();
    EXPECT_GE(At(all, c.before), 0) << c.taken << ": " << c.before;
    if (!c.after.empty()) EXPECT_EQ(At(all, c.after), -1) << c.taken << ": " << c.after;
  }
}

// Every office route the program registers asks its right, but for a short named list: a GET
// of a path ending in ".css" or ".js" reads with no right only when it is a file the office
// serves, and a press under a place open to everyone needs a right unless it is a named one.
TEST(Wiring, EveryOfficeRouteAsksItsRight) {
  Venue& v = Shared();
  http::Mux mux;
  v.doors.pattern = [&mux](const http::Request& r) { return mux.Lookup(r); };
  OwnRoutes(mux);
  auto wired = wireScreens(mux, v.Node());
  const std::set<std::string> open = {
      "GET /office",          "GET /office/{$}",           "GET /office/enter",         "POST /office/enter",
      "POST /office/exit",    "POST /office/papers/close", "GET /office/staff/staff.css", "GET /office/staff/staff.js",
      "GET /office/settings/sale", "GET /office/settings/company", "GET /office/settings/policy",
      "GET /office/pictures/{id}",
      // the item hints serve the document forms of every section
      "GET /office/paper/hints", "GET /office/paper/hints.js"};
  // a path of the pattern with every wildcard filled, the last one with `last`
  auto filled = [](std::string path, const std::string& last) {
    std::vector<size_t> at;
    for (size_t i = path.find('{'); i != std::string::npos; i = path.find('{', i + 1)) at.push_back(i);
    for (size_t k = at.size(); k-- > 0;) {
      size_t end = path.find('}', at[k]);
      std::string name = path.substr(at[k] + 1, end - at[k] - 1);
      std::string value = name == "$" ? "" : k + 1 == at.size() ? last : "5";
      path.replace(at[k], end - at[k] + 1, value);
    }
    return path;
  };
  int office = 0;
  for (const std::string& pattern : mux.Patterns()) {
    size_t blank = pattern.find(' ');
    std::string method = blank == std::string::npos ? "" : pattern.substr(0, blank);
    std::string path = pattern.substr(blank == std::string::npos ? 0 : blank + 1);
    if (path != "/office" && path.rfind("/office/", 0) != 0) continue;
    ++office;
    EXPECT_FALSE(method.empty()) << pattern << ": an office route answers one method";
    std::string plain = staff::need(method, filled(path, "00000000-0000-4000-8000-000000000005")).Right;
    EXPECT_EQ(plain.empty(), open.count(pattern) == 1) << pattern << " needs " << Quote(plain);
    if (path.find('{') == std::string::npos || open.count(pattern)) continue;
    for (const char* end : {"x.js", "x.css"})
      EXPECT_EQ(staff::need(method, filled(path, end)).Right, plain) << pattern << " with " << end;
  }
  EXPECT_GT(office, 20);
}

}  // namespace
}  // namespace tarn::app
