/*
 * Runs the marks on small requests and compares the text that comes out. The place, name and
 * banner tests store a function in a request first and draw afterwards, with some functions
 * throwing on purpose while the log is caught or silenced. The list tests go from an address to
 * its table row, then from a Referer or a papers cookie to the list a card came from. The last
 * test covers the edit stamp as a form value and as a database refusal.
 */
#include "platform/pages/marks.h"

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "platform/pages/papers.h"

namespace tarn::pages {
namespace {

TEST(Place, DrawsTheKindsIconOrTheFallback) {
  struct Case {
    Place place;
    std::string out;
  };
  const std::string word = "<span class=\"place-name\"><b>kel<i>m</i>or</b>";
  // A label of two spaces counts as empty and draws no small element, angle brackets come out
  // escaped, and without a known kind the label "Бар" is not shown at all.
  const Case cases[] = {
      {{"test", "тестовый бар"},
       "<span class=\"place-mark place-mark--test\" aria-hidden=\"true\"><svg class=\"icon\"><use "
       "href=\"/static/icons.svg#flask\"></use></svg></span>" + word +
           "<small class=\"place-where place-where--test\">тестовый бар</small></span>"},
      {{"bar", "  "},
       "<span class=\"place-mark place-mark--bar\" aria-hidden=\"true\"><svg class=\"icon\"><use "
       "href=\"/static/icons.svg#desktop\"></use></svg></span>" + word + "</span>"},
      {{"cloud", "<облако>"},
       "<span class=\"place-mark place-mark--cloud\" aria-hidden=\"true\"><svg class=\"icon\"><use "
       "href=\"/static/icons.svg#cloud\"></use></svg></span>" + word +
           "<small class=\"place-where place-where--cloud\">&lt;облако&gt;</small></span>"},
      {{"", "Бар"}, "<span class=\"place-mark\" aria-hidden=\"true\">k</span>" + word + "</span>"},
  };
  for (const auto& c : cases) EXPECT_EQ(DrawPlace(c.place), c.out) << c.place.Kind;

  auto r = http::Request::Make("GET", "/orders");
  // Two markers in one page, since placed must fill both, while the banner takes only the first.
  http::Handler show = Placed([](http::Response& w, http::Request& r) { w.Write(placed("<span data-place></span>|<span data-place></span>", r)); },
                        [](http::Request&) { return Place{"test", "тестовый бар"}; });
  http::Recorder w;
  show(w, r);
  EXPECT_EQ(w.Body, DrawPlace({"test", "тестовый бар"}) + "|" + DrawPlace({"test", "тестовый бар"}));
}

TEST(Named, TheBarsNameEndsTheTitle) {
  std::vector<std::string> logged;
  LogTo([&](std::string_view line) { logged.emplace_back(line); });
  struct Case {
    BarName name;
    std::string out;
  };
  // Spaces around the name are trimmed, and a name of spaces alone adds no dash. Only the throwing
  // case logs, hence the single line expected at the end.
  const Case cases[] = {
      {[](const db::Ctx&) { return std::string(" Бар & кухня "); }, "<title>Смена — касса — Бар &amp; кухня</title>"},
      {[](const db::Ctx&) { return std::string("  "); }, "<title>Смена — касса</title>"},
      {[](const db::Ctx&) -> std::string { throw Error("no requisites"); }, "<title>Смена — касса</title>"},
  };
  for (const auto& c : cases) {
    auto r = http::Request::Make("GET", "/shift");
    http::Recorder w;
    Named([](http::Response& w, http::Request& r) { w.Write(named("<title>Смена — касса</title>", r)); }, c.name)(w, r);
    EXPECT_EQ(w.Body, c.out);
  }
  // The sink holds a reference to the local vector, so it is replaced before ASSERT_EQ: a failed
  // assertion leaves the test at once, and later log lines would reach a vector that no longer
  // exists.
  LogTo(nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("bar name for the title: no requisites"), std::string::npos);
}

TEST(Banner, TakesTheFirstMarkOrRemovesIt) {
  const std::string page = "<div data-banner></div>|<div data-banner></div>";
  auto none = http::Request::Make("GET", "/orders");
  EXPECT_EQ(withBanner(page, none), "|<div data-banner></div>");
  auto drawn = http::Request::Make("GET", "/orders");
  WithBanner(drawn, [](http::Request&) { return std::string("<p>Готово: стол 3</p>"); });
  EXPECT_EQ(withBanner(page, drawn), "<p>Готово: стол 3</p>|<div data-banner></div>");
  // An empty sink keeps the expected failure line out of the test output.
  LogTo([](std::string_view) {});
  auto failed = http::Request::Make("GET", "/orders");
  WithBanner(failed, [](http::Request&) -> std::string { throw Error("pass"); });
  EXPECT_EQ(withBanner(page, failed), "|<div data-banner></div>");
  LogTo(nullptr);
  // With no marker the page returns unchanged, although this request does carry a banner.
  EXPECT_EQ(withBanner("<p>x</p>", drawn), "<p>x</p>");
}

TEST(Lists, SectionsOfAddresses) {
  struct Case {
    std::string address, name, section;
  };
  // The name stockroom only shares letters with stock, an order's address reads as shifts, and
  // /office is shorter than every address in the table, so it belongs to no list.
  const Case cases[] = {
      {"/office/stock/receipts?page=2", "Накладные", "stock/receipts"},
      {"/office/stock/twins/x/y", "Похоже на одно и то же", "stock"},
      {"/office/stockroom", "", ""},
      {"/office/orders/0b9f3c52-8d3e-4c5a-9f0e-5a1b2c3d4e5f", "Смены", "shifts"},
      {"/office/extras/7", "Меню", "menu"},
      {"/office/settings/vat", "Учётная политика", "settings/policy"},
      {"/office", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listed(c.address).Name, c.name) << c.address;
    EXPECT_EQ(Section(c.address), c.section) << c.address;
  }
}

TEST(Came, TheRefererListOrTheOpenPapersList) {
  struct Case {
    std::string referer, at, name;
  };
  // The first case keeps page and drops "done". The empty answers have different reasons: a
  // foreign host, a key in the path, a new-record page, a path outside /office/, and a path that
  // no row knows.
  const Case cases[] = {
      {"http://bar/office/stock/receipts?page=2&done=k1", "/office/stock/receipts?page=2", "Накладные"},
      {"/office/stock/writeoffs", "/office/stock/writeoffs", "Списания"},
      {"http://elsewhere/office/stock/receipts", "", ""},
      {"http://bar/office/stock/receipts/0b9f3c52-8d3e-4c5a-9f0e-5a1b2c3d4e5f", "", ""},
      {"http://bar/office/stock/new", "", ""},
      {"http://bar/orders", "", ""},
      {"http://bar/office/unknown", "", ""},
  };
  for (const auto& c : cases) {
    auto r = http::Request::Make("GET", "/office/stock/receipts/0b9f3c52-8d3e-4c5a-9f0e-5a1b2c3d4e5f");
    r.Host = "bar";
    r.Header.Set("Referer", c.referer);
    Origin came = Came(r);
    EXPECT_EQ(came.At, c.at) << c.referer;
    EXPECT_EQ(came.Name, c.name) << c.referer;
  }

  std::string card = "/office/stock/receipts/0b9f3c52-8d3e-4c5a-9f0e-5a1b2c3d4e5f";
  auto r = http::Request::Make("GET", card);
  // No Referer is set, so the papers cookie decides. Its fields are joined by bars, and each text
  // is escaped on its own, so a bar inside one could not split it.
  r.Header.Set("Cookie", "papers=" + http::QueryEscape(card) + "|" + http::QueryEscape("Накладная") + "|1|" +
                             http::QueryEscape("/office/stock/receipts?supplier=s1"));
  Origin fromPaper = Came(r);
  EXPECT_EQ(fromPaper.At, "/office/stock/receipts?supplier=s1");
  EXPECT_EQ(fromPaper.Section, "stock/receipts");
  // The list has "?" where the card prefix has a slash, so it does not count as the card and is
  // offered as the way back.
  EXPECT_EQ(Fresh(r, "/office/stock/receipts/", "/office/stock", "Склад"),
            std::make_pair(std::string("/office/stock/receipts?supplier=s1"), std::string("Накладные")));
  EXPECT_EQ(Fresh(r, "/office/stock/receipts", "/office/stock", "Склад"),
            std::make_pair(std::string("/office/stock"), std::string("Склад")));  // never itself
}

TEST(Stamp, StaleIsTheRefusalWithThatDetail) {
  auto failure = [](std::string detail) { return db::Error("ERROR", "ZB001", "Карточку изменили", detail, "", "", ""); };
  // The stale detail sits in the inner error, as when a caller wraps a failure with its own words,
  // and Stale must find it there.
  EXPECT_TRUE(Stale(Error("save", std::make_exception_ptr(failure("stale")))));
  EXPECT_FALSE(Stale(failure("other")));
  EXPECT_FALSE(Stale(Error("x")));
  auto r = http::Request::Make("POST", "/office/menu/item/1", "stamp=abc");
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  EXPECT_EQ(Stamp(r), "abc");
}

}  // namespace
}  // namespace tarn::pages
