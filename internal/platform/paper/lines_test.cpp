// Reading the presses of a document sheet: the field names shared by every sheet.
#include <gtest/gtest.h>

#include "platform/paper/paper.h"
#include "platform/pages/papers.h"

namespace tarn::paper {

void PrintTo(const Line& l, std::ostream* os) {
  *os << "{" << l.ID << "|" << l.Key << "|" << l.Name << "|";
  for (const auto& n : l.Numbers) *os << n << ",";
  *os << (l.Sought ? "|sought}" : "}");
}

namespace {

// A press of a sheet posted with this urlencoded body.
http::Request Press(std::string body, std::string target = "/office/stock/writeoffs/new") {
  http::Request r = http::Request::Make("POST", target, std::move(body));
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  return r;
}

// Four lines: the third holds an item, the last is the blank line for the next item.
const std::string sheet =
    "line_id=a1&item_id=k1&item_name=+Лимон+&quantity=2"
    "&line_id=&item_id=&item_name=Сыр&quantity="
    "&line_id=&item_id=k3&item_name=Хлеб&quantity=1%2C5"
    "&line_id=&item_id=&item_name=++Мята+&quantity=";

TEST(Lines, AskReadsTheOpenWindowAndTheFocus) {
  struct Case {
    std::string extra;
    Asked want;
    int closed;
  };
  std::vector<Case> cases = {
      {"&pick=3", {3, -1, "Мята"}, -1},
      {"&pick=7", {7, -1, ""}, -1},
      {"&pick=-1&pick=2", {-1, -1, ""}, 2},
      {"&pick=x&focus=1", {-1, 1, ""}, -1},
      {"&focus=-2", {-1, -1, ""}, -1},
      {"", {-1, -1, ""}, -1},
  };
  for (const auto& c : cases) {
    http::Request r = Press(sheet + c.extra);
    EXPECT_EQ(Ask(r), c.want) << c.extra;
    EXPECT_EQ(Closed(r), c.closed) << c.extra;
  }
}

TEST(Lines, TypedLinesDropTheBlankTailAndTheRemovedLine) {
  struct Case {
    std::string body;
    std::vector<Line> want;
  };
  std::vector<Case> cases = {
      // the blank line at the end is dropped, even with a number typed into it
      {"line_id=a&item_id=k&item_name=A&quantity=1&line_id=&item_id=&item_name=&quantity=5",
       {{"a", "k", "A", {"1"}, false}}},
      // a removed middle line is skipped; the lines after it keep their own values
      {sheet + "&remove=1",
       {{"a1", "k1", "Лимон", {"2"}, false}, {"", "k3", "Хлеб", {"1,5"}, false}, {"", "", "Мята", {""}, false}}},
      // a line sought for a new item stops the dropping even when blank
      {"line_id=&item_id=k&item_name=A&quantity=1&line_id=&item_id=&item_name=&quantity=2&do=new_item&pick=1",
       {{"", "k", "A", {"1"}, false}, {"", "", "", {"2"}, true}}},
      // missing values read as empty
      // values stand by their place: the one name belongs to the first line
      {"line_id=&line_id=&item_name=B", {{"", "", "B", {""}, false}}},
  };
  for (const auto& c : cases) {
    http::Request r = Press(c.body);
    EXPECT_EQ(Typed(r, {"quantity"}), c.want) << c.body;
  }
  http::Request r = Press(sheet);
  auto lines = Typed(r, {"quantity", "nothing"});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].Number(0), "1,5");
  EXPECT_EQ(lines[2].Number(1), "");
  EXPECT_EQ(lines[2].Number(5), "");
  EXPECT_EQ(LineAt(r, 0), "a1");
  EXPECT_EQ(LineAt(r, 9), "");
  EXPECT_EQ(At(Named(r, "item_id"), 2), "k3");
  EXPECT_EQ(At(Named(r, "item_id"), -1), "");
}

TEST(Lines, LooseLinesAreComplainedAbout) {
  struct Case {
    std::string body;
    std::string want;
  };
  std::vector<Case> cases = {
      {"line_id=&item_id=k&item_name=A&quantity=1", ""},
      {"line_id=&item_id=k&item_name=A&quantity=1&line_id=&item_id=&item_name=Сыр&quantity=",
       "«Сыр» — не позиция склада: возьмите её из подсказки под полем или лупой."},
      // another line is being created at the same time
      {"line_id=&item_id=&item_name=Сыр&quantity=&line_id=&item_id=&item_name=Мята&quantity=&do=new_item&pick=1",
       "Новые позиции заводят по одной: в строке «Сыр» позиции склада тоже нет. "
       "Возьмите её из подсказки или сотрите название и заведите следом."},
      {"line_id=x&item_id=&item_name=&quantity=+3+&line_id=&item_id=k&item_name=A&quantity=",
       "В строке набрано число, а позиция не выбрана: возьмите её из подсказки под полем или лупой."},
      // a blank number is not a number
      {"line_id=x&item_id=&item_name=&quantity=+&line_id=&item_id=k&item_name=A&quantity=", ""},
  };
  for (const auto& c : cases) {
    http::Request r = Press(c.body);
    EXPECT_EQ(Loose(Typed(r, {"quantity"})), c.want) << c.body;
  }
  EXPECT_EQ(Unchosen("Кег"), "«Кег» — позиция не выбрана.");
}

TEST(Lines, Amounts) {
  struct Case {
    std::string typed, want;
  };
  std::vector<Case> cases = {
      {"1 234,5", "1234.5"}, {"1\u00A0234,50", "1234.50"}, {"\u22122,5", "-2.5"},
      {"", "1"},             {"  \u00A0 ", "1"},           {"0,125", "0.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(Amount(c.typed), c.want) << c.typed;
}

TEST(Lines, WhatAPressDoes) {
  struct Case {
    std::string body;
    bool picking, opening, took, narrowing, dot;
    std::string query, kind;
    std::vector<std::string> taken;
  };
  std::vector<Case> cases = {
      {"pick=1", true, true, false, false, false, "", "", {}},
      {"pick=1&q=сыр", true, false, false, false, false, "сыр", "", {}},
      {"focus=2", true, false, false, false, false, "", "", {}},
      {"do=find&q=+сыр+&kind=goods", true, false, false, true, false, "сыр", "goods", {}},
      {"q=сыр&q_to=&kind=goods&kind_to=", true, false, false, true, false, "", "", {}},
      {"take=a&take=b", false, false, false, false, false, "", "", {}},
      {"take=a&take=b&do=take", true, false, true, false, false, "", "", {"a", "b"}},
      {"take=a&take_one=c", true, false, true, false, false, "", "", {"c"}},
      {"take=a&do=new_item&take_one=c", true, false, true, false, false, "", "", {"a", "c"}},
      {"do=save", false, false, false, false, false, "", "", {}},
      // Enter in a one-item window whose search did not change takes the dotted item
      {"q_was=сыр&q=сыр+&do=find&take=a&pick=0", true, false, false, true, true, "сыр", "", {}},
      {"q_was=сыр&q=сыры&do=find&take=a&pick=0", true, false, false, true, false, "сыры", "", {}},
  };
  for (const auto& c : cases) {
    http::Request r = Press(c.body);
    EXPECT_EQ(Picking(r), c.picking) << c.body;
    EXPECT_EQ(Opening(r), c.opening) << c.body;
    EXPECT_EQ(Took(r), c.took) << c.body;
    EXPECT_EQ(Narrowing(r), c.narrowing) << c.body;
    EXPECT_EQ(EnterOnDot(r), c.dot) << c.body;
    EXPECT_EQ(QueryOf(r), c.query) << c.body;
    EXPECT_EQ(KindOf(r), c.kind) << c.body;
    EXPECT_EQ(Taken(r), c.taken) << c.body;
  }
}

TEST(Lines, ReplacingAndTheTakeButton) {
  struct Case {
    std::string body;
    bool holds;
    std::string replacing, button;
  };
  std::vector<Case> cases = {
      {"take_one=c&take=a", false, "c", "Добавить отмеченные"},
      {"do=take&take=a", true, "a", "Заменить"},
      {"do=take&take=a", false, "", "Добавить отмеченные"},
      {"do=take&take=a&take=b", true, "", "Добавить отмеченные"},
      {"take=a", true, "", "Заменить"},
      {"", true, "", "Заменить"},
  };
  for (const auto& c : cases) {
    http::Request r = Press(c.body);
    EXPECT_EQ(Replacing(r, c.holds), c.replacing) << c.body;
    EXPECT_EQ(Button(r, c.holds), c.button) << c.body;
  }
}

TEST(Lines, SeedAndOpenForRewriteTheForm) {
  http::Request r = Press(sheet + "&pick=3");
  Seed(r);
  EXPECT_EQ(r.FormValue("q"), "Мята");
  Seed(r);  // already searching: nothing changes
  EXPECT_EQ(r.Form().All("q").size(), 1u);

  http::Request empty = Press(sheet + "&pick=1&item_name=");
  empty.Form().Del("item_name");
  Seed(empty);
  EXPECT_FALSE(empty.Form().Has("q"));

  http::Request typed = Press(sheet + "&do=save&q=x&take=a&focus=1&pick=0");
  OpenFor(typed, 1);
  for (const char* gone : {"q", "do", "take", "focus"}) EXPECT_FALSE(typed.Form().Has(gone)) << gone;
  EXPECT_EQ(typed.Form().All("pick"), std::vector<std::string>{"1"});
  EXPECT_EQ(Ask(typed).Row, 1);
}

TEST(Lines, KeptReopensTheSheetInTheSamePickingState) {
  struct Case {
    std::string extra;
    std::string want;
  };
  std::vector<Case> cases = {
      {"", ""},
      // a search in the open window of line 2: the window, the search, the kind, the ticks
      {"&pick=2&q=+хле+&kind=goods&do=find&take=b&take=a", "?kind=goods&pick=2&q=%D1%85%D0%BB%D0%B5&take=b&take=a"},
      // taking closes the window and puts the cursor back; taken ticks are gone
      {"&pick=2&q=хле&do=take&take=b", "?focus=2&q=%D1%85%D0%BB%D0%B5"},
      {"&pick=2&take_one=b&take=a", "?focus=2&take=a"},
      // opening a window searches what the line holds
      {"&pick=3", "?pick=3&q=%D0%9C%D1%8F%D1%82%D0%B0"},
      {"&pick=3&q=", "?pick=3"},
      {"&remove=1", "?crossed=1"},
  };
  for (const auto& c : cases) {
    http::Request r = Press(sheet + c.extra);
    EXPECT_EQ(Kept(r), c.want) << c.extra;
  }
}

TEST(Lines, CrossedPutsTheCursorOnTheRemoveButtonNowThere) {
  struct Case {
    std::string body;
    int rows, want;
  };
  std::vector<Case> cases = {
      {"remove=4", 4, 4},    // the last of five removed: the blank line
      {"remove=1", 4, 1},
      {"crossed=9", 3, 3},
      {"crossed=2", 3, 2},
      {"remove=x", 3, -1},
      {"", 3, -1},
  };
  for (const auto& c : cases) {
    http::Request r = Press(c.body);
    EXPECT_EQ(Crossed(r, c.rows), c.want) << c.body;
    EXPECT_EQ(Removed(r), c.body.rfind("remove=", 0) == 0 && c.body != "remove=x" ? std::stoi(c.body.substr(7)) : -1);
  }
}

TEST(Keys, FreshKeysAreVersionFourUUIDs) {
  std::string a = Key(), b = Key();
  EXPECT_NE(a, b);
  EXPECT_TRUE(pages::Key(a));
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_EQ(a, detail::Lower(a));
}

}  // namespace
}  // namespace tarn::paper
