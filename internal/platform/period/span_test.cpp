// Spans of days and paging.
#include <gtest/gtest.h>

#include "platform/period/period.h"

namespace tarn::period {
namespace {

TEST(Span, AskedDropsInvalidDaysAndSwapsReversedEnds) {
  struct Case {
    // Each end is judged by itself: month 13 empties the start and leaves the end standing, and
    // with 2027-02-29 gone there is nothing left to swap. Days without leading zeros or with a
    // two-digit year fall too. In the last case the empty first "from" wins over the filled one
    // after it.
    std::string query;
    Span want;
  };
  std::vector<Case> cases = {
      {"from=2026-03-01&to=2026-03-31", {"2026-03-01", "2026-03-31"}},
      {"from=2026-13-01&to=2026-03-31", {"", "2026-03-31"}},
      {"from=2026-04-31", {"", ""}},
      {"from=2028-02-29&to=2027-02-29", {"2028-02-29", ""}},
      {"from=2026-3-1", {"", ""}},
      {"from=26-03-01", {"", ""}},
      {"from=2026-03-31&to=2026-03-01", {"2026-03-01", "2026-03-31"}},
      {"to=2026-03-31", {"", "2026-03-31"}},
      {"from=&from=2026-03-01", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Asked(http::ParseQuery(c.query)), c.want) << c.query;
}

TEST(Span, WordsAndBounds) {
  EXPECT_EQ((Span{"2026-03-01", "2026-03-31"}.Words()), "С 01.03.2026 по 31.03.2026");
  EXPECT_EQ((Span{"2026-03-01", "2026-03-01"}.Words()), "С 01.03.2026 по 01.03.2026");
  EXPECT_EQ((Span{"2026-03-01", ""}.Words()), "С 01.03.2026");
  EXPECT_EQ((Span{"", "2026-03-31"}.Words()), "По 31.03.2026");
  EXPECT_EQ((Span{"", ""}.Words()), "За всё время");
  // Words checks the ends again, so a Span filled by hand with an impossible day or plain text
  // reads as if both ends were empty.
  EXPECT_EQ((Span{"2026-02-30", "вчера"}.Words()), "За всё время");

  // An empty end becomes nullopt and keeps its place, so the arguments stay start first, end
  // second.
  EXPECT_EQ((Span{"2026-03-01", ""}.Bounds()), (db::Args{"2026-03-01", std::nullopt}));
  EXPECT_EQ((Span{"", ""}.Bounds()), (db::Args{std::nullopt, std::nullopt}));
}

TEST(Paging, CountsPagesOffsetsAndPageNumbers) {
  // An empty list still has one page; otherwise the division rounds up, so 51 rows at 50 a page
  // need 2.
  EXPECT_EQ(Count(0, 50), 1);
  EXPECT_EQ(Count(49, 50), 1);
  EXPECT_EQ(Count(50, 50), 1);
  EXPECT_EQ(Count(51, 50), 2);
  EXPECT_EQ(Count(100, 50), 2);
  EXPECT_EQ(Count(101, 50), 3);

  EXPECT_EQ(Offset(0, 50), 0);
  EXPECT_EQ(Offset(1, 50), 0);
  EXPECT_EQ(Offset(3, 50), 100);
  // A plain (page - 1) * 50 would overflow here; the expected value is the offset of page
  // INT64_MAX / 50.
  EXPECT_EQ(Offset(INT64_MAX, 50), (INT64_MAX / 50 - 1) * 50);

  struct Case {
    std::string page;
    std::int64_t at;    // of 4 pages
    std::int64_t page_;  // of a list that does not count
  };
  // Text that is not a whole number, is below 1 or does not fit 64 bits gives page 1. "9" is cut
  // to 4 where the page count is known and stays 9 where it is not.
  std::vector<Case> cases = {
      {"", 1, 1},  {"abc", 1, 1}, {"0", 1, 1}, {"-3", 1, 1},         {"2", 2, 2},
      {"+3", 3, 3}, {"9", 4, 9},  {"3x", 1, 1}, {"99999999999999999999", 1, 1},
  };
  for (const auto& c : cases) {
    http::Values q;
    q.Add("page", c.page);
    EXPECT_EQ(At(lists::Narrowing("/l", q, {"page"}), 4), c.at) << c.page;
    EXPECT_EQ(Page(q), c.page_) << c.page;
  }
}

TEST(Paging, KeptCarriesTheFirstNonEmptyValues) {
  http::Values q = http::ParseQuery("page=2&page=3&from=&to=2026-03-31&q=пиво&kind=goods&period=month&x=1");
  // "page", "period" and "to" pass without being named, "x" does not, and "from" is named but
  // empty, so it is dropped. Encode orders the names alphabetically.
  EXPECT_EQ(http::Encode(Kept(q, {"q", "kind", "from"})),
            "kind=goods&page=2&period=month&q=%D0%BF%D0%B8%D0%B2%D0%BE&to=2026-03-31");
  EXPECT_EQ(Kept(http::Values{}).size(), 0u);
}

std::string Strip(const std::vector<lists::Choice>& strip) {
  std::string out;
  for (const auto& c : strip) {
    if (!out.empty()) out += " ";
    // Brackets mark the current page and parentheses hold a link, so an entry without parentheses
    // is plain text.
    out += c.On ? "[" + c.Name + "]" : c.Name;
    if (!c.Href.empty()) out += "(" + c.Href + ")";
  }
  return out;
}

TEST(Paging, PageStrips) {
  lists::Narrow n = lists::Narrowing("/office/journal", http::ParseQuery("kind=goods&page=5"), {"kind", "page"});
  struct Case {
    std::int64_t at, of;
    std::string want;
  };
  // The page=5 of the request gives way to each link's own number, and page 1 is linked without
  // any. The ends and the neighbours of the current page are listed; pages skipped between them
  // become "…".
  std::vector<Case> cases = {
      {1, 1, ""},
      {1, 3, "[1] 2(/office/journal?kind=goods&page=2) 3(/office/journal?kind=goods&page=3) "
             "Дальше(/office/journal?kind=goods&page=2)"},
      {2, 3, "Назад(/office/journal?kind=goods) 1(/office/journal?kind=goods) [2] "
             "3(/office/journal?kind=goods&page=3) Дальше(/office/journal?kind=goods&page=3)"},
      {5, 10, "Назад(/office/journal?kind=goods&page=4) 1(/office/journal?kind=goods) … "
              "4(/office/journal?kind=goods&page=4) [5] 6(/office/journal?kind=goods&page=6) … "
              "10(/office/journal?kind=goods&page=10) Дальше(/office/journal?kind=goods&page=6)"},
      {10, 10, "Назад(/office/journal?kind=goods&page=9) 1(/office/journal?kind=goods) … "
               "9(/office/journal?kind=goods&page=9) [10]"},
      {3, 5, "Назад(/office/journal?kind=goods&page=2) 1(/office/journal?kind=goods) "
             "2(/office/journal?kind=goods&page=2) [3] 4(/office/journal?kind=goods&page=4) "
             "5(/office/journal?kind=goods&page=5) Дальше(/office/journal?kind=goods&page=4)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Strip(Pages(n, c.at, c.of)), c.want) << c.at << " of " << c.of;
}

TEST(Days, MoscowDayTurnsAtMoscowMidnight) {
  using namespace std::chrono;
  // 20:59:59 UTC is still the 31st in Moscow, 21:00 UTC already the 1st of the next year.
  auto eve = sys_days{2026y / December / 31} + hours(20) + minutes(59) + seconds(59);
  EXPECT_EQ(DayText(MoscowDay(eve)), "2026-12-31");
  EXPECT_EQ(DayText(MoscowDay(eve + seconds(1))), "2027-01-01");
  // 20:00 UTC on 28 February is 23:00 in Moscow, so the day has not turned yet.
  EXPECT_EQ(DayText(MoscowDay(sys_days{2026y / March / 1} - hours(4))), "2026-02-28");
}

}  // namespace
}  // namespace tarn::period
