// List addresses in, links out.
#include "platform/lists/lists.h"

#include <gtest/gtest.h>

#include "platform/templates/templates.h"

namespace tarn::lists {
namespace {

Narrow Of(std::string_view query, const std::vector<std::string>& keep) {
  return Narrowing("/office/journal", http::ParseQuery(query), keep);
}

const std::vector<std::string> keep = {"kind", "q", "sort", "dir", "from", "to", "period", "page"};

TEST(Narrow, HrefKeepsTheViewAndChangesOnePart) {
  struct Case {
    std::string query;
    std::vector<std::string> changes;
    std::string want;
  };
  std::vector<Case> cases = {
      {"", {}, "/office/journal"},
      // whatever the order in, names come out sorted; dropped names never come back
      {"q=пиво&kind=draught&junk=1", {}, "/office/journal?kind=draught&q=%D0%BF%D0%B8%D0%B2%D0%BE"},
      {"to=2026-03-31&from=2026-03-01&period=month&page=3&sort=name&dir=desc", {},
       "/office/journal?dir=desc&from=2026-03-01&page=3&period=month&sort=name&to=2026-03-31"},
      // a kept name whose first value is empty is dropped although a later one is not
      {"kind=&kind=draught&q=a+b", {}, "/office/journal?q=a+b"},
      // only the first of several values is kept
      {"kind=goods&kind=prep", {}, "/office/journal?kind=goods"},
      // one change keeps the rest
      {"kind=goods&page=4", {"page", "5"}, "/office/journal?kind=goods&page=5"},
      {"kind=goods&page=4", {"page", ""}, "/office/journal?kind=goods"},
      {"kind=goods", {"kind", ""}, "/office/journal"},
      // pairs apply in order, a later pair on the same name wins, a lone name is ignored
      {"kind=goods", {"q", "x", "q", "y", "kind"}, "/office/journal?kind=goods&q=y"},
      {"", {"q", "a&b=c"}, "/office/journal?q=a%26b%3Dc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Of(c.query, keep).Href(c.changes), c.want) << c.query;
}

TEST(Narrow, ChoicesOfAStrip) {
  struct Case {
    std::string query;
    bool toggle;
    std::string value;
    Choice want;
  };
  std::vector<Case> cases = {
      // the choice that shows everything is On when the name is absent, and links without it
      {"", false, "", {"Всё", "/office/journal", true}},
      {"kind=goods&page=2", false, "", {"Всё", "/office/journal?page=2", false}},
      {"kind=goods&page=2", false, "goods", {"Всё", "/office/journal?kind=goods&page=2", true}},
      {"kind=goods", false, "prep", {"Всё", "/office/journal?kind=prep", false}},
      // a toggle in force takes itself off; otherwise it is a pick
      {"kind=goods&q=x", true, "goods", {"Всё", "/office/journal?q=x", true}},
      {"kind=prep&q=x", true, "goods", {"Всё", "/office/journal?kind=goods&q=x", false}},
  };
  for (const auto& c : cases) {
    Narrow n = Of(c.query, keep);
    EXPECT_EQ(c.toggle ? n.Toggle("kind", c.value, "Всё") : n.Pick("kind", c.value, "Всё"), c.want)
        << c.query << " " << c.value;
  }
}

TEST(Narrow, SortersCycleThroughDirections) {
  struct Case {
    std::string query;
    bool num;
    Column want;
  };
  std::vector<Case> cases = {
      // a numeric column first sorts descending, then ascending, then descending again
      {"page=2", true, {"Остаток", "/office/journal?dir=desc&page=2&sort=balance", "balance", false, false, true}},
      {"sort=balance&dir=desc", true, {"Остаток", "/office/journal?sort=balance", "balance", true, true, true}},
      {"sort=balance", true, {"Остаток", "/office/journal?dir=desc&sort=balance", "balance", true, false, true}},
      // a text column first sorts ascending
      {"", false, {"Остаток", "/office/journal?sort=balance", "balance", false, false, false}},
      // sorted by another column: this one starts afresh
      {"sort=name&dir=desc", false, {"Остаток", "/office/journal?sort=balance", "balance", false, false, false}},
      // "dir" counts only when exactly "desc"
      {"sort=balance&dir=DESC", false, {"Остаток", "/office/journal?dir=desc&sort=balance", "balance", true, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(Of(c.query, keep).Sorter("balance", "Остаток", c.num), c.want) << c.query;
}

TEST(Narrow, TitleNamesTheChoicesInForce) {
  std::vector<Choice> kinds = {{"Всё", "", false}, {"Разливное", "", true}};
  std::vector<Choice> keepers = {{"Бар", "", false}, {"Кухня", "", true}};
  std::vector<Choice> none = {{"Бар", "", false}};
  EXPECT_EQ(Titled("Склад", {none}), "Склад");
  EXPECT_EQ(Titled("Склад", {kinds, keepers}), "Склад · Разливное · Кухня");
}

TEST(Narrow, TemplatesAskItForTheirLinks) {
  templates::Set set("list");
  set.ParseText("list.html",
                R"({{define "strip"}}{{with .Toggle "kind" "goods" "Товар"}}<a href="{{.Href}}"{{if .On}} class="on"{{end}}>{{.Name}}</a>{{end}})"
                R"( <a href="{{(.Sorter "name" "Имя" false).Href}}">{{.Asked "q"}}</a>{{end}})");
  EXPECT_EQ(set.Execute("strip", templates::Value(Of("kind=goods&q=a+b&page=2", keep))),
            R"(<a href="/office/journal?page=2&amp;q=a+b" class="on">Товар</a> )"
            R"(<a href="/office/journal?kind=goods&amp;page=2&amp;q=a+b&amp;sort=name">a b</a>)");
}

TEST(Encoded, SortsNamesAndKeepsTheOrderOfValues) {
  http::Values v;
  v.Add("take", "b");
  v.Add("q", "сыр и хлеб");
  v.Add("take", "a");
  EXPECT_EQ(http::Encode(v), "q=%D1%81%D1%8B%D1%80+%D0%B8+%D1%85%D0%BB%D0%B5%D0%B1&take=b&take=a");
  EXPECT_EQ(http::Encode({}), "");
}

}  // namespace
}  // namespace tarn::lists
