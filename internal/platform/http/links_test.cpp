/*
 * Tests that put one link at a time around a small handler and run requests through it, without a
 * network. Most are tables of cases: each row builds a request, a Recorder catches the answer, and
 * the row's values go into the failure message. What a link does to the request is read inside the
 * inner handler; what it refuses is read from the recorded code and body. The slow cases really
 * sleep, a little past the half-second threshold.
 */
#include "platform/http/links.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/log.h"

namespace tarn::http {
namespace {

// Its "ok" body shows that a link let the request through to the inner handler.
Handler Ok() {
  return [](Response& w, Request&) { w.Write("ok"); };
}

// The same handler serves a fast and a slow request, so only the time taken can explain why one
// line is logged and not two.
TEST(Timed, SlowPagesAndCounter) {
  std::vector<std::string> lines;
  Handler h = Timed([&](std::string_view line) { lines.emplace_back(line); }, {"/till/"})([](Response& w, Request& r) {
    ASSERT_TRUE(r.Db.counter) << "no counter for " << r.Path;
    r.Db.counter->n += 3;
    // 520 ms is just over the 500 ms limit; only guest paths sleep, so "/office/staff" stays fast.
    if (r.Path.starts_with("/guest/")) std::this_thread::sleep_for(std::chrono::milliseconds(520));
    w.Write("ok");
  });
  Recorder w;
  auto fast = Request::Make("GET", "/office/staff");
  h(w, fast);
  EXPECT_TRUE(lines.empty());

  auto slow = Request::Make("POST", "/guest/0b7d2a9e-7b1c-4a55-9a55-0d8c8d3c0e11");
  h(w, slow);
  // ASSERT rather than EXPECT, because lines[0] below would be out of range if nothing was logged.
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  EXPECT_TRUE(line.starts_with("медленная страница: POST /guest/… — ")) << line;
  // Each request adds 3, so a count of 3 after two requests shows that the counter starts afresh;
  // a shared one would give 6.
  EXPECT_TRUE(line.ends_with(" с, запросов к базе 3")) << line;

  // long-polling paths pass untouched: no counter is put in
  Handler waits = Timed([&](std::string_view line) { lines.emplace_back(line); }, {"/till/"})(
      [](Response& w, Request& r) { EXPECT_FALSE(r.Db.counter); });
  auto poll = Request::Make("GET", "/till/wait");
  waits(w, poll);
}

// Uses the real Log as the sink, unlike the test above, because the escaping asserted here is not
// done by Timed, which passes the path on as it is.
TEST(Timed, ALineBreakInThePathStaysInItsLine) {
  std::vector<std::string> lines;
  LogTo([&](std::string_view line) { lines.emplace_back(line); });
  Handler h = Timed(Log)([](Response& w, Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    w.Write("ok");
  });
  Recorder w;
  // The %0D%0A and %1B escapes are expected to reach r.Path decoded, as a real line break and an
  // escape character; otherwise the test would prove nothing.
  auto r = Request::Make("GET", "/office/x%0D%0A2024/01/01%2010:00:00%20forged%1B[2K");
  h(w, r);
  // The sink refers to the local `lines`, so it has to be replaced before the test returns.
  LogTo(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  EXPECT_NE(line.find("медленная страница: GET /office/x\\r\\n2024/01/01 10:00:00 forged\\x1b[2K — "), std::string::npos)
      << line;
  // The first line break found must be the last character, so the entry takes exactly one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

TEST(Hosted, ProxySetting) {
  EXPECT_EQ(ProxySetting(""), "");
  EXPECT_EQ(ProxySetting("   "), "");
  EXPECT_EQ(ProxySetting(" 127.0.0.1\t"), "127.0.0.1");
  EXPECT_EQ(ProxySetting("::1"), "::1");
  try {
    ProxySetting(" proxy.local ");
    // Reached only if nothing was thrown. FAIL records the failure and returns, so it does not end
    // up in the catch below.
    FAIL();
  } catch (const Error& e) {
    // The quoted value is the trimmed one: the blanks around " proxy.local " are gone from the
    // message.
    EXPECT_STREQ(e.what(),
                 "TARN_PROXY=\"proxy.local\" — не адрес: назовите адрес распределителя перед программой, например 127.0.0.1");
  }
}

// Rows cover the last entry across two headers and within one, mapped IPv4 on either side, the cut
// of IPv6 to its first 64 bits, and cases that must leave the address alone.
TEST(Hosted, FromBrowser) {
  struct Case {
    std::string proxy, remote;
    std::vector<std::string> forwarded;
    std::string becomes;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1:5555", {"198.51.100.9", "203.0.113.7"}, "203.0.113.7:0"},
      {"10.0.0.1", "10.0.0.1:5555", {"198.51.100.9, 203.0.113.7 "}, "203.0.113.7:0"},
      {"10.0.0.1", "[::ffff:10.0.0.1]:5555", {"203.0.113.7"}, "203.0.113.7:0"},
      {"::ffff:10.0.0.1", "10.0.0.1:5555", {"203.0.113.7"}, "203.0.113.7:0"},
      {"10.0.0.1", "10.0.0.1:5555", {"2001:db8:1:2:a:b:c:d"}, "[2001:db8:1:2::]:0"},
      {"10.0.0.1", "10.0.0.1:5555", {"fe80::1:2%eth0"}, "[fe80::]:0"},
      {"10.0.0.1", "10.0.0.1:5555", {"::ffff:203.0.113.7"}, "203.0.113.7:0"},
      {"::1", "[::1]:80", {"203.0.113.7"}, "203.0.113.7:0"},
      // forwarded headers from anyone else, or that say nothing usable, change nothing
      {"10.0.0.1", "10.0.0.2:5555", {"203.0.113.7"}, "10.0.0.2:5555"},
      {"10.0.0.1", "10.0.0.1:5555", {}, "10.0.0.1:5555"},
      {"10.0.0.1", "10.0.0.1:5555", {"203.0.113.7, unknown"}, "10.0.0.1:5555"},
      {"", "10.0.0.1:5555", {"203.0.113.7"}, "10.0.0.1:5555"},
      {"proxy.local", "10.0.0.1:5555", {"203.0.113.7"}, "10.0.0.1:5555"},
  };
  for (const auto& c : cases) {
    std::string seen;
    // The address is noted inside the inner handler, since that is where later links and pages
    // would read it.
    Handler h = FromBrowser(c.proxy)([&](Response&, Request& r) { seen = r.RemoteAddr; });
    auto r = Request::Make("GET", "/");
    r.RemoteAddr = c.remote;
    // Each string becomes a header line of its own, so two strings test the joining and one string
    // with a comma tests the splitting.
    for (const auto& f : c.forwarded) r.Header.Add("X-Forwarded-For", f);
    Recorder w;
    h(w, r);
    EXPECT_EQ(seen, c.becomes) << c.proxy << " " << c.remote;
  }
}

// The rows differ in method, path and type, yet only size decides: exactly 1048576 bytes pass and
// one more fails. This link gives multipart uploads no higher limit.
TEST(Limited, Sizes) {
  struct Case {
    std::string method, path, type;
    std::int64_t size;
    bool fails;
  } cases[] = {
      {"POST", "/office/docs", "multipart/form-data; boundary=x", bodyLimit, false},
      {"POST", "/office/docs", "multipart/form-data; boundary=x", bodyLimit + 1, true},
      {"POST", "/till/docs", "multipart/form-data; boundary=x", bodyLimit + 1, true},
      {"POST", "/office/docs", "application/x-www-form-urlencoded", bodyLimit + 1, true},
      {"PUT", "/office/docs", "multipart/form-data; boundary=x", bodyLimit + 1, true},
      {"POST", "/orders/1", "application/x-www-form-urlencoded", bodyLimit, false},
  };
  for (const auto& c : cases) {
    bool failed = false;
    Handler h = Limited()([&](Response&, Request& r) {
      // Caught inside the handler, because the limit shows itself only when the body is read, not
      // when the link runs.
      try {
        r.ReadAll();
      } catch (const TooLarge&) {
        failed = true;
      }
    });
    auto r = Request::Make(c.method, c.path, std::string(static_cast<std::size_t>(c.size), 'x'));
    r.Header.Set("Content-Type", c.type);
    Recorder w;
    h(w, r);
    EXPECT_EQ(failed, c.fails) << c.method << " " << c.path << " " << c.type << " " << c.size;
  }
}

// Without an address of its own the link trusts Sec-Fetch-Site when it is there and falls back to
// Origin against Host. That is why "same-origin" passes here even beside a foreign Origin.
TEST(CrossOrigin, UnsafeMethods) {
  // The link's text has no line break at the end; the expected bodies do, since the plain answer
  // adds one.
  const std::string bySite = "cross-origin request detected from Sec-Fetch-Site header\n";
  const std::string byOrigin =
      "cross-origin request detected, and/or browser is out of date: Sec-Fetch-Site is missing, and Origin does not "
      "match Host\n";
  struct Case {
    std::string method, site, origin;
    int code;
    std::string body;
  } cases[] = {
      {"POST", "cross-site", "", 403, bySite},
      {"POST", "same-site", "http://bar.local:8085", 403, bySite},
      {"DELETE", "cross-site", "", 403, bySite},
      {"POST", "same-origin", "http://evil.example", 200, "ok"},
      {"POST", "none", "", 200, "ok"},
      {"POST", "", "http://evil.example", 403, byOrigin},
      {"POST", "", "http://bar.local", 403, byOrigin},
      {"POST", "", "http://bar.local:8085", 200, "ok"},
      {"POST", "", "", 200, "ok"},
      {"GET", "cross-site", "http://evil.example", 200, "ok"},
      {"HEAD", "cross-site", "", 200, "ok"},
      {"OPTIONS", "cross-site", "", 200, "ok"},
  };
  Handler h = CrossOrigin()(Ok());
  for (const auto& c : cases) {
    auto r = Request::Make(c.method, "/office/staff/1");
    r.Host = "bar.local:8085";
    // An empty field leaves the header out altogether, which is how the rows for older browsers
    // are made.
    if (!c.site.empty()) r.Header.Set("Sec-Fetch-Site", c.site);
    if (!c.origin.empty()) r.Header.Set("Origin", c.origin);
    Recorder w;
    h(w, r);
    EXPECT_EQ(w.Code, c.code) << c.method << " " << c.site << " " << c.origin;
    // The body tells which of the two refusals was given, as both answer 403.
    EXPECT_EQ(w.Body, c.body);
  }
}

// Hosted, the origin must be the program's own address: a page of another name that resolves to
// the server (DNS rebinding) is same-origin to the browser, but not to the program.
TEST(CrossOrigin, HostedAcceptsItsOwnAddressOnly) {
  struct Case {
    std::string address, host, site, origin;
    int code;
  } cases[] = {
      {"https://bar.example:8443", "rebind.example", "same-origin", "http://rebind.example", 403},
      {"https://bar.example:8443", "rebind.example", "", "http://rebind.example", 403},
      {"https://bar.example:8443", "bar.example:8443", "same-origin", "https://bar.example:8443", 200},
      {"https://bar.example:8443", "127.0.0.1:8085", "", "https://bar.example:8443", 200},
      {"https://bar.example:8443", "bar.example:8443", "same-origin", "https://bar.example", 403},
      {"https://Bar.Example:443", "bar.example", "same-origin", "https://bar.example", 200},
      {"https://bar.example:8443", "rebind.example", "same-origin", "", 200},
      {"https://bar.example:8443", "rebind.example", "cross-site", "https://bar.example:8443", 403},
      {"", "rebind.example", "", "http://rebind.example", 200},  // not hosted: the request's Host
  };
  for (const auto& c : cases) {
    // Built anew for each row, because the accepted address is fixed when the link is made.
    Handler h = CrossOrigin(c.address)(Ok());
    auto r = Request::Make("POST", "/office/enter");
    r.Host = c.host;
    if (!c.site.empty()) r.Header.Set("Sec-Fetch-Site", c.site);
    if (!c.origin.empty()) r.Header.Set("Origin", c.origin);
    Recorder w;
    h(w, r);
    EXPECT_EQ(w.Code, c.code) << c.address << " " << c.host << " " << c.site << " " << c.origin << "\n" << w.Body;
  }
}

// The path must match exactly and the method must be GET or HEAD; the near misses "/favicon.ico/x"
// and "/favicon.icon", and a POST, reach the inner handler and get its "ok".
TEST(BrowserIcon, Answers204) {
  struct Case {
    std::string method, path;
    int code;
    std::string body;
  } cases[] = {
      {"GET", "/favicon.ico", 204, ""},
      {"HEAD", "/favicon.ico", 204, ""},
      {"POST", "/favicon.ico", 200, "ok"},
      {"GET", "/favicon.ico/x", 200, "ok"},
      {"GET", "/favicon.icon", 200, "ok"},
  };
  Handler h = BrowserIcon()(Ok());
  for (const auto& c : cases) {
    auto r = Request::Make(c.method, c.path);
    Recorder w;
    h(w, r);
    EXPECT_EQ(w.Code, c.code) << c.method << " " << c.path;
    EXPECT_EQ(w.Body, c.body);
  }
}

}  // namespace
}  // namespace tarn::http
