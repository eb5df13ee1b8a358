/*
 * Draws one small settings page through the page frame, with the registered rail and tabs around
 * it, and looks for pieces of markup in the answer. Every test goes through Draw, which builds the
 * template set at its first call and reuses it, while the person and the section change from call
 * to call.
 */
#include "platform/sections/sections.h"

#include <gtest/gtest.h>

#include "platform/door/person.h"
#include "platform/pages/page.h"

namespace tarn::sections {
namespace {

// The page asks for the tabs twice, with a known word and an unknown one, so that the last test
// can check that the second call draws nothing.
const embed::File pageFiles[] = {
    {"web/vat.html", "{{define \"content\"}}<h1>НДС в меню</h1>{{template \"settings-tabs\" \"vat\"}}"
                     "{{template \"settings-tabs\" \"nothing\"}}{{end}}"},
};
const embed::Tree pageTree{pageFiles};

struct Drawn {
  int code;
  std::string body;
};

Drawn Draw(const std::string& path, const std::string& section, std::vector<std::string> shut) {
  // Built once per process because a second Register throws; Register must also come before
  // OfficePage.
  static const templates::Set set = [] {
    Register();
    return pages::OfficePage(pageTree, "web/vat.html");
  }();
  auto r = http::Request::Make("GET", path);
  door::With(r, door::Person{.Name = "Анна", .Shut = std::move(shut)});
  http::Recorder w;
  pages::Screen(w, r, set, "office", templates::Map{{"Title", "НДС"}, {"Section", section}});
  return {w.Code, w.Body};
}

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(Rail, ShutSectionsTakeTheirEntriesAway) {
  struct Case {
    std::vector<std::string> shut;
    std::vector<std::string> shown, gone;
  };
  // With only "prices" shut the group keeps its heading and its other entries; with "menu" shut
  // too, the heading goes with them.
  const Case cases[] = {
      {{}, {">Меню</summary>", ">Карта</a>", ">Цены</a>", ">Стоп-лист</a>"}, {}},
      {{"prices"}, {">Меню</summary>", ">Карта</a>", ">Стоп-лист</a>"}, {">Цены</a>"}},
      {{"menu", "prices"}, {">Главная</a>", ">Остатки</a>"}, {">Меню</summary>", ">Карта</a>", ">Стоп-лист</a>"}},
      {{"stock"}, {">Главная</a>"}, {">Склад</summary>", ">Накладные</a>"}},
  };
  for (const auto& c : cases) {
    Drawn d = Draw("/office/settings/vat", "settings/policy", c.shut);
    ASSERT_EQ(d.code, 200) << d.body;
    for (const auto& s : c.shown) EXPECT_TRUE(Has(d.body, s)) << s;
    for (const auto& g : c.gone) EXPECT_FALSE(Has(d.body, g)) << g;
  }
}

TEST(Rail, TheCurrentEntryAndItsOpenGroup) {
  // The path is the page of one tab, but the entry marked in the rail follows the section,
  // "settings/policy".
  Drawn d = Draw("/office/settings/vat", "settings/policy", {});
  EXPECT_TRUE(Has(d.body, "<details class=\"rail-group\" data-section=\"settings prices money staff taxes loyalty promos\" open>"));
  EXPECT_TRUE(Has(d.body, "<a href=\"/office/settings/policy\" data-section=\"settings taxes\" aria-current=\"page\">"
                          "Учётная политика</a>"));
  EXPECT_FALSE(Has(d.body, "data-here"));
  Drawn home = Draw("/office/home", "home", {});
  EXPECT_TRUE(Has(home.body, "<a class=\"rail-item rail-item--in\" href=\"/office/home\" aria-current=\"page\">"));
}

TEST(Tabs, TheRowOfThePagesOwnTab) {
  Drawn d = Draw("/office/settings/vat", "settings/policy", {});
  std::size_t tabs = d.body.find("<nav class=\"tabs\" aria-label=\"Закладки\">");
  ASSERT_NE(tabs, std::string::npos);
  // Cut at the closing tag, so that only links of this row are counted.
  std::string row = d.body.substr(tabs, d.body.find("</nav>", tabs) - tabs);
  std::size_t n = 0;
  // The search text has no closing quote after "tab", so it finds the selected tab ("tab tab--on")
  // as well.
  for (std::size_t at = row.find("<a class=\"tab"); at != std::string::npos; at = row.find("<a class=\"tab", at + 1)) ++n;
  EXPECT_EQ(n, 7u);
  EXPECT_TRUE(Has(row, "<a class=\"tab tab--on\" href=\"/office/settings/vat\" aria-current=\"true\">НДС в меню</a>"));
  EXPECT_EQ(d.body.find("<nav class=\"tabs\"", tabs + 1), std::string::npos);  // an unknown word draws nothing
}

}  // namespace
}  // namespace tarn::sections
