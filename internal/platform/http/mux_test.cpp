/*
 * Checks the router through its public interface with tables of cases. Routes sends requests
 * through a filled router and compares code, body and headers; its handlers echo the matched
 * pattern, so the body shows which route won. Lookup checks the same choice without serving, and
 * Registration checks which sets of patterns are accepted or refused.
 */
#include "platform/http/mux.h"

#include <gtest/gtest.h>

namespace tarn::http {
namespace {

// Every route answers its pattern and its path values.
Handler Says() {
  // Writes for example "GET /office/staff/{id} id=42". Only the three names listed are looked up,
  // and an empty value is left out, so a case with another wildcard name would not show its value.
  return [](Response& w, Request& r) {
    std::string out = r.Pattern();
    for (std::string name : {"id", "path", "rest"})
      if (!r.PathValue(name).empty()) out += " " + name + "=" + r.PathValue(name);
    w.Write(out);
  };
}

// Sends one request through the router as a server would and returns what was recorded.
Recorder Route(const Mux& mux, const std::string& method, const std::string& target) {
  Recorder w;
  auto r = Request::Make(method, target);
  mux(w, r);
  return w;
}

TEST(Mux, Routes) {
  Mux mux;
  // Answers with its own redirect, 303, which sets it apart from the router's 301. Since {$}
  // matches only "/", unknown paths still end in 404.
  mux.Handle("GET /{$}", [](Response& w, Request& r) { Redirect(w, r, "/orders", 303); });
  for (std::string p : {"GET /orders", "GET /static/", "GET /office/staff/{id}", "GET /office/staff/new",
                        "POST /office/staff/{id}", "/any/{rest...}", "GET /files/{path...}", "GET /doc",
                        "HEAD /doc", "GET /office/"})
    mux.Handle(p, Says());

  // An empty body prefix accepts any body, but an empty location or allow is compared in full and
  // so asserts that the header is not set.
  struct Case {
    std::string method, target;
    int code;
    std::string body = "";      // prefix of the body
    std::string location = "";  // of a redirect
    std::string allow = "";     // of a 405
  } cases[] = {
      {"GET", "/", 303, "<a href=\"/orders\">See Other</a>", "/orders"},
      {"GET", "/?x=1", 303, "", "/orders"},
      {"POST", "/", 405, "Method Not Allowed\n", "", "GET, HEAD"},
      {"GET", "/orders", 200, "GET /orders"},
      {"GET", "/orders/", 404, "404 page not found\n"},
      {"GET", "/orders/1", 404, "404 page not found\n"},
      {"GET", "/nowhere", 404, "404 page not found\n"},
      // the literal is more specific than the wildcard
      {"GET", "/office/staff/new", 200, "GET /office/staff/new"},
      {"GET", "/office/staff/42", 200, "GET /office/staff/{id} id=42"},
      {"GET", "/office/staff/a%2Fb", 200, "GET /office/staff/{id} id=a/b"},
      {"HEAD", "/office/staff/42", 200, "GET /office/staff/{id} id=42"},
      {"POST", "/office/staff/42", 200, "POST /office/staff/{id} id=42"},
      {"DELETE", "/office/staff/42", 405, "Method Not Allowed\n", "", "GET, HEAD, POST"},
      // a wildcard never takes the empty last segment; the subtree does
      {"GET", "/office/staff/", 200, "GET /office/"},
      {"GET", "/any/x/y", 200, "/any/{rest...} rest=x/y"},
      {"PUT", "/any/", 200, "/any/{rest...}"},
      {"PUT", "/office/any/", 405, "Method Not Allowed\n", "", "GET, HEAD"},
      {"GET", "/files/a/b.txt", 200, "GET /files/{path...} path=a/b.txt"},
      {"GET", "/doc", 200, "GET /doc"},
      {"HEAD", "/doc", 200, "HEAD /doc"},
      {"GET", "/static/app/till.css", 200, "GET /static/"},
      {"GET", "/static", 301, "", "/static/"},
      {"GET", "/static?v=1", 301, "", "/static/?v=1"},
      // paths that are not clean never reach a handler
      {"GET", "/office/../etc/passwd", 301, "", "/etc/passwd"},
      {"GET", "/office//staff/1", 301, "", "/office/staff/1"},
      {"GET", "/office/staff/./1?x=1", 301, "", "/office/staff/1?x=1"},
      {"GET", "/office/staff/%2e%2e/%2E%2E/etc", 301, "", "/etc"},
      {"GET", "/files/a/%2e", 301, "", "/files/a"},
  };
  for (const auto& c : cases) {
    auto w = Route(mux, c.method, c.target);
    // Names the request in the failure output, as all cases share the same assertions.
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(w.Code, c.code);
    EXPECT_EQ(w.Body.substr(0, c.body.size()), c.body);
    EXPECT_EQ(w.Head.Get("Location"), c.location);
    EXPECT_EQ(w.Head.Get("Allow"), c.allow);
  }
}

TEST(Mux, Lookup) {
  Mux mux;
  // This route is narrower than "/office/" in both method and path, so the two may be registered
  // together. A POST to "/office/staff/7" then falls through to the subtree.
  mux.Handle("GET /office/staff/{id}", Says());
  mux.Handle("/office/", Says());
  struct Case {
    std::string method, target, pattern;
  } cases[] = {
      {"GET", "/office/staff/7", "GET /office/staff/{id}"},
      {"POST", "/office/staff/7", "/office/"},
      {"GET", "/office", ""},  // a redirect
      {"GET", "/till", ""},
      {"GET", "/office/x/../staff/7", ""},
  };
  for (const auto& c : cases) {
    auto r = Request::Make(c.method, c.target);
    EXPECT_EQ(mux.Lookup(r), c.pattern) << c.target;
    // The request must come back untouched even when a pattern with a wildcard was found.
    EXPECT_EQ(r.Pattern(), "");
    EXPECT_EQ(r.PathValue("id"), "");
  }
}

TEST(Mux, Registration) {
  // Patterns are registered in the order given. The "GET /" and "/a/" pair conflicts because the
  // first is narrower by method and the second by path: "GET /b" matches only the first, "POST
  // /a/" only the second, and "GET /a/" both. The last case holds routes that nest or are
  // disjoint, so all of them must register.
  struct Case {
    std::vector<std::string> patterns;
    std::string fails;  // part of the failure of the last one; "" when all register
  } cases[] = {
      {{"GET /a", "GET /a"}, "matches the same requests as"},
      {{"GET /a/{x...}", "GET /a/{y...}"}, "matches the same requests as"},
      {{"/posts/{id}", "/{resource}/latest"}, "conflicts with"},
      {{"GET /a/{x}", "/a/b"}, "conflicts with"},
      {{"GET", "x"}, "must begin with"},
      {{"GET a"}, "must begin with"},
      {{"/a/{x"}, "whole segment"},
      {{"/a/b{x}"}, "whole segment"},
      {{"/{x...}/b"}, "must be at the end"},
      {{"/a/{$}/b"}, "must be at the end"},
      {{"/{x}/{x}"}, "appears twice"},
      {{"/{1x}"}, "bad wildcard name"},
      {{"/a//b"}, "empty segment"},
      // a method narrows the requests, a subtree widens them: neither is more specific
      {{"GET /", "/a/"}, "conflicts with"},
      {{"GET /a/{x}", "GET /a/b", "GET /a/", "GET /a/b/c", "GET /", "GET /{$}", "POST /a/{x}", "POST /b/"}, ""},
  };
  for (const auto& c : cases) {
    // A new router for each case, so patterns of one case cannot conflict with those of another.
    Mux mux;
    std::string failure;
    for (const auto& p : c.patterns) {
      try {
        mux.Handle(p, Says());
      } catch (const std::exception& e) {
        // Registration goes on after a failure and the latest message is kept. A later success
        // does not clear it, so in a case that expects none a single refused pattern is enough to
        // fail.
        failure = e.what();
      }
    }
    SCOPED_TRACE(c.patterns.back());
    if (c.fails.empty())
      EXPECT_EQ(failure, "");
    else
      EXPECT_NE(failure.find(c.fails), std::string::npos) << failure;
  }
}

}  // namespace
}  // namespace tarn::http
