// The fixtures of the register's tests: a bar of its own (a fresh migrated database), and a
// browser in front of the register's two links of the chain.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "company/company.h"
#include "ledger/ledger.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/print.h"
#include "platform/door/tries.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "register/register.h"
#include "staff/staff.h"
#include "stock/stock.h"

namespace tarn::reg {

// Lets tests drive the register's service against a migrated database, either by direct calls and
// SQL or through HTTP handlers. Venue owns the pool that both services use, and Routed and Chain
// each put a mux on top of it. Browser works on a Chain by reference: it builds a request from its
// address, agent and cookie jar, sends it through the links, and stores the cookies of the answer
// for the next request. State therefore lives in two places, the database and the jar, and a test
// has to tie a computer before a request can be recognised as coming from it.
inline std::vector<db::Area> Areas() { return {stock::Area(), Area(), staff::Area(), ledger::Area(), company::Area()}; }

inline const std::string bar = Bar;

using dbtest::Failed;
using dbtest::FailureOf;

// Pairs keep the order given, and both halves are escaped: {{"a", "1"}, {"b", "x&y"}} becomes
// a=1&b=x%26y. An empty list gives an empty string, for which Send sets no content type.
inline std::string Form(std::initializer_list<std::pair<std::string, std::string>> f) {
  std::string out;
  for (const auto& [k, v] : f) out += (out.empty() ? "" : "&") + http::QueryEscape(k) + "=" + http::QueryEscape(v);
  return out;
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Members are built in the order they are declared, so pool must stay above s and people, which
// take a reference to it, and tries above people.
struct Venue : testing::Test {
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  Service s{.pool = *pool, .ListenAddress = "127.0.0.1:8085"};
  db::Ctx ctx;
  door::Tries tries;
  staff::Service people{*pool, tries};

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); }
  void Run(const std::string& sql, const db::Args& args = {}) { pool->Query(ctx, "test", sql, args); }
  std::string Add(const std::string& name, const std::string& serial = "") {
    s.AddMachine(ctx, bar, name, serial);
    // The id is found by name among machines not removed, in any bar, so a test should not keep
    // two live machines of one name.
    return One("select id::text from register.machines where name = $1 and removed_at is null", {name});
  }
  // A browser computer tied to the till; answers its key.
  std::string TieKey(const std::string& till) {
    // The database gets only the print; the key itself goes back to the test, which has to present
    // it as the browser would.
    door::BrowserKey k = door::NewKey();
    One("select register.tie_computer($1::uuid, $2::uuid, $3)", {bar, till, k.Print});
    return k.Key;
  }
  // The null stands where TieKey passes a print, so this tie involves no browser key.
  void TieMain(const std::string& till) { One("select register.tie_computer($1::uuid, $2::uuid, null)", {bar, till}); }
};

// The venue with a router in front of its page routes.
struct Routed : Venue {
  http::Mux mux;
  http::Recorder Send(const std::string& method, const std::string& target, const std::string& body = "") {
    http::Request r = http::Request::Make(method, target, body);
    if (!body.empty()) r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    http::Recorder w;
    mux(w, r);
    return w;
  }
  // The message a redirect carries, and the page it leads to.
  std::pair<std::string, std::string> Follow(const http::Recorder& w) {
    std::string to = w.Head.Get("Location");
    // Nothing is sent: the request exists only so that the pages' readers can take the message out
    // of the redirect's query. Done is tried first, then Wrong; with neither, the message stays
    // empty.
    http::Request r = http::Request::Make("GET", to);
    std::string said = pages::Done(r);
    if (said.empty()) said = pages::Wrong(r);
    return {said, to};
  }
};

struct Chain : Venue {
  http::Mux mux;
  Computer seen;  // what the route behind the links saw
  http::Handler chain;
  std::string version;

  Chain() {
    // The lambda reads the field at each call, so a test can change version between requests
    // without calling Build again.
    s.Version = [this] { return version; };
    mux.Handle("/", [this](http::Response& w, http::Request& r) {
      seen = ComputerOf(r);
      http::Plain(w, 200, "served");
    });
    Build();
  }
  void Build() {
    // Computers is the outer link because Screens asks ComputerOf about the request. One mux
    // serves as both the screens' handler and the next one, so seen does not tell which way
    // Screens went. std::ref keeps routes added later visible.
    chain = s.Computers(bar, s.Screens(bar, std::ref(mux), std::ref(mux)));
  }
};

struct Browser {
  Chain& c;
  std::string addr = "192.168.1.30:50000", host = "192.168.1.10:8085", agent = "";
  std::map<std::string, std::string> jar;
  std::vector<std::string> set;  // the Set-Cookie lines of the last answer

  http::Recorder Send(const std::string& method, const std::string& target, const std::string& body = "",
                      const std::map<std::string, std::string>& headers = {}) {
    http::Request r = http::Request::Make(method, target, body);
    if (!body.empty()) r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    // The caller's headers go in first, so a non-empty agent or jar below replaces a User-Agent or
    // Cookie given here.
    for (const auto& [k, v] : headers) r.Header.Set(k, v);
    r.RemoteAddr = addr;
    r.Host = host;
    if (!agent.empty()) r.Header.Set("User-Agent", agent);
    std::string cookies;
    for (const auto& [k, v] : jar) cookies += (cookies.empty() ? "" : "; ") + k + "=" + v;
    if (!cookies.empty()) r.Header.Set("Cookie", cookies);
    http::Recorder w;
    c.chain(w, r);
    set = w.Head.Values("Set-Cookie");
    for (const std::string& line : set) {
      // The pair ends at the first semicolon and splits at the first equals sign, so "k=a=b;
      // Path=/" stores a=b under k.
      std::string nv = line.substr(0, line.find(';'));
      std::string name = nv.substr(0, nv.find('=')), value = nv.substr(nv.find('=') + 1);
      // Max-Age=0 is how a server deletes a cookie. Other attributes, such as Path or Secure, have
      // no effect on the jar.
      if (Has(line, "Max-Age=0")) jar.erase(name);
      else jar[name] = value;
    }
    return w;
  }
  std::string Cookie(const std::string& name) const {
    // Searches the last answer, not the jar, and returns the whole line with its attributes. The
    // equals sign stops a longer name with the same beginning from matching.
    for (const std::string& line : set)
      if (line.starts_with(name + "=")) return line;
    return "";
  }
};

}  // namespace tarn::reg
