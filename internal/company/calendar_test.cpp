// The working-day calendar: the written years 2026 and 2027 and the Labour Code's rule for a
// year without a calendar.
#include "company/companytest.h"

namespace tarn::company {
namespace {

std::string Ask(const std::string& sql, const db::Args& args) {
  db::Ctx ctx;
  return dbtest::SharedPool({Area()}).One(ctx, "calendar", sql, args);
}
bool Working(const std::string& day) { return Ask("select company.working($1::date)", {day}) == "t"; }
std::string After(const std::string& day, int count) {
  return Ask("select company.workdays_after($1::date, $2::integer)::text", {day, std::to_string(count)});
}

TEST(Calendar, DaysOfTheWrittenYears) {
  struct Case {
    std::string day;
    bool working;
  } cases[] = {
      {"2026-01-01", false}, {"2026-01-08", false}, {"2026-01-09", false},  // moved from 3 January
      {"2026-01-12", true},  {"2026-02-23", false}, {"2026-03-09", false},  // 8 March is a Sunday
      {"2026-05-11", false}, {"2026-06-12", false}, {"2026-11-04", false},
      {"2026-12-31", false},  // moved from 4 January
      {"2026-12-30", true},  {"2026-01-03", false}, {"2026-10-01", true},
      {"2027-02-20", true},  // a working Saturday
      {"2027-02-22", false}, {"2027-05-03", false}, {"2027-05-10", false}, {"2027-06-14", false},
      {"2027-11-05", false},  // moved from 2 January
      {"2027-01-11", true},  {"2027-05-04", true},  {"2027-02-21", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Working(c.day), c.working) << c.day;
  for (const char* year : {"2026", "2027"})
    EXPECT_EQ(Ask("select count(*)::text from generate_series(make_date($1::integer, 1, 1), make_date($1::integer, 12, 31),"
                  " interval '1 day') as d where company.working(d::date)",
                  {year}),
              "247")
        << year;
}

TEST(Calendar, AYearWithoutACalendarMovesHolidaysOnAWeekend) {
  EXPECT_EQ(Ask("select company.has_calendar(2026)::text || company.has_calendar(2027)::text || company.has_calendar(2028)::text", {}),
            "truetruefalse");
  struct Case {
    std::string day;
    bool working;
  } cases[] = {
      {"2028-02-23", false},  // a Wednesday
      {"2028-11-04", false},  // a Saturday…
      {"2028-11-06", false},  // …moves to the Monday
      {"2028-11-07", true},
      {"2028-01-01", false},  // a Saturday in January moves nothing
      {"2028-01-03", false},  // itself a holiday
      {"2028-01-10", true},   // the Monday after the January holidays on 8 and 9 January
      {"2028-01-09", false},
      {"2028-03-08", false},  {"2028-05-01", false}, {"2028-05-09", false}, {"2028-06-12", false},
      {"2028-03-09", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Working(c.day), c.working) << c.day;
}

TEST(Calendar, WorkdaysAfter) {
  struct Case {
    std::string day;
    int count;
    std::string answer;
  } cases[] = {
      {"2026-10-01", 5, "2026-10-08"},
      {"2026-12-25", 5, "2027-01-12"},  // 28, 29 and 30 December count, 31 December and January's days off do not
      {"2026-12-25", 0, "2026-12-25"},
      {"2026-12-26", -3, "2026-12-26"},
      {"2027-02-19", 1, "2027-02-20"},  // the working Saturday
      {"2026-01-01", 1, "2026-01-12"},
  };
  for (const auto& c : cases) EXPECT_EQ(After(c.day, c.count), c.answer) << c.day << " + " << c.count;
}

}  // namespace
}  // namespace tarn::company
