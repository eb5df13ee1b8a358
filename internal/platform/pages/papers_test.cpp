/*
 * Checks the office's strip of open papers and its remembered section lists by driving whole
 * requests through a small fake browser. State travels in two cookies: a visit sends the jar's
 * cookies, the page function answers with Set-Cookie, and Take copies the result back for the next
 * visit. The order of visits in a test is therefore part of what it checks. Messages are the
 * exception: they sit in the process-wide store behind say.h, and only their key travels in an
 * address.
 */
#include "platform/pages/papers.h"

#include <gtest/gtest.h>

#include "platform/pages/say.h"

namespace tarn::pages {
namespace {

// Pads n to eight digits, so Doc(1) ends in 00000001-0000-4000-8000-000000000000. The path before
// the key is 23 characters long, which is why the tests write Doc(n).substr(23) to get the bare
// key.
std::string Doc(int n) {
  // 36 characters of key and the terminating zero.
  char key[37];
  std::snprintf(key, sizeof key, "%08d-0000-4000-8000-000000000000", n);
  return std::string("/office/stock/receipts/") + key;
}

// A browser that keeps the office cookies between requests.
struct Browser {
  // Cookie name to value exactly as the server sent it, still escaped and without attributes.
  std::map<std::string, std::string> jar;

  http::Request Make(const std::string& method, const std::string& target, const std::string& referer = "") {
    auto r = http::Request::Make(method, target);
    r.Host = "bar";
    std::string cookie;
    for (const auto& [k, v] : jar) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
    if (!cookie.empty()) r.Header.Set("Cookie", cookie);
    // The caller passes a path only; the host matches r.Host, so the referer counts as a page of
    // the same site.
    if (!referer.empty()) r.Header.Set("Referer", "http://bar" + referer);
    return r;
  }
  void Take(const http::Recorder& w) {
    for (const auto& line : w.Head.Values("Set-Cookie")) {
      std::string name = line.substr(0, line.find('='));
      // The value runs from after '=' to the first ';'. For "papers=abc; Path=/office" the name
      // has 6 characters and ';' stands at 10, so 10 - 6 - 1 = 3 characters are taken.
      std::string value = line.substr(name.size() + 1, line.find(';') - name.size() - 1);
      // A deletion is told by Max-Age=0; the usual Max-Age=43200 does not contain that text.
      if (line.find("Max-Age=0") != std::string::npos) jar.erase(name);
      else jar[name] = value;
    }
  }
  // Draws a page with the papers mark and an h1; gives the papers drawn.
  std::vector<Paper> Visit(const std::string& target, const std::string& name, const std::string& referer = "",
                           const std::string& method = "GET") {
    auto r = Make(method, target, referer);
    http::Recorder w;
    std::vector<Paper> drawn;
    // The callback is the only way to see the papers: it copies them out and returns a dummy
    // strip. The finished page is thrown away, and drawn stays empty if the callback is not
    // called.
    withPapers("<div data-papers></div><h1>" + name + "</h1>", [&](const std::vector<Paper>& p) {
      drawn = p;
      return std::string("strip");
    }, w, r);
    Take(w);
    return drawn;
  }
};

std::vector<std::string> Addresses(const std::vector<Paper>& papers) {
  std::vector<std::string> out;
  for (const auto& p : papers) out.push_back(p.At);
  return out;
}

TEST(Key, IsAUuidInTextForm) {
  // Upper and lower case hex digits may be mixed. The bad keys are one character short, 36 long
  // but without the first hyphen, ending in a letter that is not hex, and empty.
  EXPECT_TRUE(Key("0b9f3c52-8d3e-4c5a-9F0E-5a1b2c3d4e5f"));
  for (const char* bad : {"0b9f3c52-8d3e-4c5a-9f0e-5a1b2c3d4e5", "0b9f3c528d3e-4c5a-9f0e-5a1b2c3d4e5f0",
                          "0b9f3c52-8d3e-4c5a-9f0e-5a1b2c3d4e5g", ""})
    EXPECT_FALSE(Key(bad)) << bad;
  EXPECT_TRUE(paperAt(Doc(1) + "?tab=lines"));
  EXPECT_FALSE(paperAt("/office/menu"));
  // The same key under another path is no paper: the path decides together with the key.
  EXPECT_FALSE(paperAt("/orders/" + Doc(1).substr(23)));
  EXPECT_EQ(Inside("/office/stock?a=1"), "/office/stock?a=1");
  // Each of these falls back to the menu: two name another host, one holds a space, one a
  // backslash, and the last is local but not under /office.
  for (const char* bad : {"//evil", "https://evil/office/", "/office/a b", "/office/\\evil", "/orders"})
    EXPECT_EQ(Inside(bad), "/office/menu") << bad;
}

TEST(Papers, TheLeastRecentlyUsedFallsOffAtTheSixth) {
  Browser b;
  for (int i = 1; i <= 6; ++i) b.Visit(Doc(i), "Накладная " + std::to_string(i));
  // Doc(6) is already open, so this visit adds nothing and shows what the sixth visit left.
  auto last = b.Visit(Doc(6), "Накладная 6");
  EXPECT_EQ(Addresses(last), (std::vector<std::string>{Doc(2), Doc(3), Doc(4), Doc(5), Doc(6)}));

  Browser c;
  for (int i = 1; i <= 5; ++i) c.Visit(Doc(i), "Н");
  c.Visit(Doc(1), "Н");  // revisited: the second oldest falls off instead
  auto kept = c.Visit(Doc(6), "Н");
  // Doc(1) was used later than Doc(2) to Doc(5) yet keeps the first place: use decides who falls
  // off, the order of opening decides the position.
  EXPECT_EQ(Addresses(kept), (std::vector<std::string>{Doc(1), Doc(3), Doc(4), Doc(5), Doc(6)}));
}

TEST(Papers, CloseButtonsLeadToTheNeighbourOrTheList) {
  Browser b;
  b.Visit(Doc(1) + "?tab=lines&done=k", "Первая", "/office/stock/receipts?supplier=s1&page=2&done=x");
  // This visit has neither query nor referer: At follows the newest address, while From stays as
  // the first visit set it, with "done" taken out and the parameters sorted.
  auto only = b.Visit(Doc(1), "Первая");
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].At, Doc(1));
  EXPECT_EQ(only[0].From, "/office/stock/receipts?page=2&supplier=s1");
  EXPECT_EQ(only[0].Back, "/office/stock/receipts?page=2&supplier=s1");  // the only one: to its filtered list

  b.Visit(Doc(2), "Вторая");
  auto three = b.Visit(Doc(3), "Третья");
  EXPECT_TRUE(three[2].On);
  EXPECT_EQ(three[2].Back, Doc(2));  // the third closes to the second
  EXPECT_EQ(three[0].Back, Doc(3));  // another paper's cross stays here
  auto first = b.Visit(Doc(1) + "?q=1", "Первая");
  EXPECT_EQ(first[0].Back, Doc(2));  // the first closes to the second
  EXPECT_EQ(first[1].Back, Doc(1) + "?q=1");

  auto under = b.Visit(Doc(2) + "/history", "История");
  EXPECT_EQ(under.size(), 3u);  // a page under a paper opens none of its own
  EXPECT_TRUE(under[1].On);
  // The history page belongs to the second paper, so its cross leads to the left neighbour, at the
  // address with the query last seen there.
  EXPECT_EQ(under[1].Back, Doc(1) + "?q=1");
}

TEST(Papers, TheCookieKeepsOnlyGoodEntries) {
  Browser b;
  // Entries are joined by '!' and their escaped fields by '|': address, name, touch, and an
  // optional list address. The first entry is no paper, the third has no name, and the touch of
  // the fourth is no number, so only the second survives.
  b.jar["papers"] = http::QueryEscape("/office/menu") + "|" + http::QueryEscape("Меню") + "|1!" + http::QueryEscape(Doc(1)) + "|" +
                    http::QueryEscape("Накладная") + "|2|" + http::QueryEscape("/office/stock/receipts/" + Doc(9).substr(23)) +
                    "!" + http::QueryEscape(Doc(2)) + "||3!" + http::QueryEscape(Doc(3)) + "|x|z";
  auto r = b.Make("GET", "/office/stock");
  auto papers = readPapers(r);
  ASSERT_EQ(papers.size(), 1u);
  EXPECT_EQ(papers[0].At, Doc(1));
  EXPECT_EQ(papers[0].Touch, 2);
  EXPECT_EQ(papers[0].From, "");  // a card is no list
}

TEST(Papers, BothCookiesLiveTwelveHoursUnderTheOffice) {
  http::Recorder papers, lists;
  writePapers(papers, {{.At = Doc(1), .Name = "Н", .Touch = 1}});
  writeLists(lists, {{"/office/stock", "kind=goods"}});
  // An empty From still leaves its closing '|', and 43200 seconds are 12 hours.
  EXPECT_EQ(papers.Head.Get("Set-Cookie"),
            "papers=" + http::QueryEscape(Doc(1)) + "|%D0%9D|1|; Path=/office; Max-Age=43200; HttpOnly; SameSite=Lax");
  EXPECT_EQ(lists.Head.Get("Set-Cookie"),
            "lists=%2Foffice%2Fstock|kind%3Dgoods; Path=/office; Max-Age=43200; HttpOnly; SameSite=Lax");
}

TEST(Papers, ALongCookieLosesTheLongestQuery) {
  std::vector<Paper> papers = {{.At = Doc(1) + "?" + std::string(4000, 'a'), .Name = "A", .Touch = 1},
                               {.At = Doc(2) + "?b=1", .Name = "B", .Touch = 2}};
  // This jar is the free function that builds the cookie's value, not the browser's map. The
  // 4000-byte query alone would break the limit, so it goes, while the short query of the other
  // paper stays.
  std::string value = jar(papers);
  EXPECT_LT(value.size(), 3900u);
  EXPECT_NE(value.find(http::QueryEscape(Doc(2) + "?b=1")), std::string::npos);
  EXPECT_EQ(value.find("aaaa"), std::string::npos);
}

TEST(Papers, OpenedForgetGoneAndClose) {
  Browser b;
  b.Visit("/office/stock/new", "Новая накладная");
  // The target names the blank that Opened replaces, so it must equal the address visited before.
  auto save = b.Make("POST", "/office/stock/new");
  http::Recorder w;
  Opened(w, save, Doc(7), "Накладная 7", "/office/stock/receipts");
  b.Take(w);
  auto papers = readPapers(b.Make("GET", "/office/stock"));
  ASSERT_EQ(papers.size(), 1u);  // the blank turned into the saved document
  EXPECT_EQ(papers[0].At, Doc(7));
  EXPECT_EQ(papers[0].Name, "Накладная 7");
  EXPECT_EQ(papers[0].From, "/office/stock/receipts");

  http::Mux mux;
  PaperRoutes(mux);
  // The body asks to go back to an address on another host; the answer must lead to the menu
  // instead.
  auto close = http::Request::Make("POST", "/office/papers/close", "at=" + http::QueryEscape(Doc(7)) + "&back=%2F%2Fevil");
  close.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  // This request is not built by Browser::Make, so the cookie is copied by hand, already escaped.
  close.Header.Set("Cookie", "papers=" + b.jar["papers"]);
  http::Recorder closed;
  mux(closed, close);
  b.Take(closed);
  EXPECT_EQ(closed.Code, 303);
  EXPECT_EQ(closed.Head.Get("Location"), "/office/menu");
  // Closing the last paper deletes the cookie instead of storing an empty list.
  EXPECT_NE(closed.Head.Get("Set-Cookie").find("papers=; Path=/office; Max-Age=0"), std::string::npos);

  b.Visit(Doc(8), "Восьмая");
  auto gone = b.Make("GET", Doc(8));
  http::Recorder g;
  Gone(g, gone, Doc(8), "Накладную уже удалили.");
  b.Take(g);
  EXPECT_EQ(g.Code, 303);
  std::string to = g.Head.Get("Location");
  // Doc(8) was opened without a referer, so Gone leads to the plain receipts list, with the
  // message's key in the address.
  ASSERT_TRUE(to.starts_with("/office/stock/receipts?wrong=")) << to;
  auto shown = http::Request::Make("GET", to);
  EXPECT_EQ(Wrong(shown), "Накладную уже удалили.");
  EXPECT_FALSE(b.jar.count("papers"));
}

// ---- Remembered lists ----

std::string Rail() {
  // The same link stands in the rail and in main, so a test can tell whether only the rail was
  // rewritten.
  return "<nav class=\"rail\" aria-label=\"Разделы офиса\"><a href=\"/office/stock/receipts\">Накладные</a>"
         "<a href=\"/office/stock\">Остатки</a></nav><main><a href=\"/office/stock/receipts\">x</a></main>";
}

TEST(Lists, RememberTheNarrowingOfSectionLists) {
  Browser b;
  auto visit = [&](const std::string& target, const std::string& method = "GET", const std::string& applied = "") {
    auto r = b.Make(method, target);
    // Applied has to mark the request before withLists reads it.
    if (!applied.empty()) Applied(r, applied);
    http::Recorder w;
    std::string page = withLists(Rail(), w, r);
    b.Take(w);
    return page;
  };
  visit("/office/stock/receipts?supplier=s1&from=2026-03-01&page=3&find=пиво&done=k");
  std::string page = visit("/office/home");
  // Only from and supplier are remembered; page, find and done are dropped. The '&' is written as
  // &amp; because it stands inside an attribute.
  EXPECT_NE(page.find("<a href=\"/office/stock/receipts?from=2026-03-01&amp;supplier=s1\">Накладные</a>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<main><a href=\"/office/stock/receipts\">x</a>"), std::string::npos);  // the rail only

  visit("/office/stock/receipts?supplier=s2", "POST");  // a redraw neither remembers nor forgets
  EXPECT_EQ(keptLists(b.Make("GET", "/")).at("/office/stock/receipts"), "from=2026-03-01&supplier=s1");

  // The applied address wins over the request's own target, and its empty supplier is left out.
  visit("/office/stock/receipts?supplier=old&from=2026-04-01", "GET", "/office/stock/receipts?from=2026-04-01&supplier=");
  EXPECT_EQ(keptLists(b.Make("GET", "/")).at("/office/stock/receipts"), "from=2026-04-01");

  // Neither address is a remembered list, so the count stays at one.
  visit("/office/stock/twins?x=1");
  visit("/office/settings/halls?x=1");
  EXPECT_EQ(keptLists(b.Make("GET", "/")).size(), 1u);

  visit("/office/stock/receipts?q=" + std::string(299, 'a'));  // 301 bytes: not kept, and forgets
  EXPECT_EQ(keptLists(b.Make("GET", "/")).size(), 0u);
  EXPECT_FALSE(b.jar.count("lists"));
  // Without the cookie the page comes back unchanged.
  EXPECT_EQ(visit("/office/home"), Rail());
}

}  // namespace
}  // namespace tarn::pages
