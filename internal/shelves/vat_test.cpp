// A group's VAT rates by date: what a write and a cancellation refuse, and what they leave.
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "shelves/shelves.h"

namespace tarn::shelves {
namespace {

db::Pool& Pool() { return dbtest::SharedPool({Area()}); }
const db::Ctx ctx;
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

// The random uuid in the name gives each call a group of its own, so the rates written by one test
// do not meet those of another.
std::string Group() {
  return One("select shelves.add_group($1, md5('shelves.groups:other')::uuid)::text",
             {"НДС " + One("select gen_random_uuid()::text")});
}

// The day `shift` days from today in Moscow.
std::string Day(int shift) {
  // The database does the counting and the zone is named, so the day does not depend on the time
  // zone of the test machine or of the session.
  return One("select ((now() at time zone 'Europe/Moscow')::date + $1::integer)::text", {std::to_string(shift)});
}

// Gives "" when the write went through, otherwise state, column and message joined by spaces. A
// refusal tied to no column therefore shows two spaces after the state. `since` and `rate` are
// db::Arg so that a test can pass null.
std::string Set(const std::string& group, const db::Arg& since, const db::Arg& rate, const std::string& by = "Анна") {
  auto f = dbtest::FailureOf(
      [&] { One("select shelves.set_vat_rate($1::uuid, $2::date, $3, $4)::text", {group, since, rate, by}); });
  return f.what.empty() ? "" : f.state + " " + f.column + " " + f.message;
}
// Leaves the column out, so one space follows the state here, unlike in Set.
std::string Cancel(const std::string& group, const std::string& since, const std::string& rate,
                   const std::string& by = "Борис") {
  auto f = dbtest::FailureOf(
      [&] { One("select shelves.cancel_vat_rate($1::uuid, $2::date, $3, $4)::text", {group, since, rate, by}); });
  return f.what.empty() ? "" : f.state + " " + f.message;
}

TEST(VAT, WritingARateRefusesWhatChangesNothingOrRewritesThePast) {
  std::string g = Group();
  EXPECT_EQ(Set(g, "2026-01-01", "22", "  "), "ZB001  Кто записывает — не известно: войдите в офис заново.");
  EXPECT_EQ(Set(One("select gen_random_uuid()::text"), "2026-01-01", "22"),
            "ZB001  Группа не найдена: её убрали. Откройте «НДС в меню» заново.");
  EXPECT_EQ(Set(g, "2026-01-01", "20"), "ZB001 rate Выберите ставку.");
  EXPECT_EQ(Set(g, std::nullopt, "22"), "ZB001 since Укажите, с какого числа.");
  // A group without rows already counts as "inherit", so writing that first changes nothing.
  EXPECT_EQ(Set(g, "2026-01-01", "inherit"), "ZB001 rate Ставка и так такая — менять нечего.");
  EXPECT_EQ(Set(g, "2026-01-01", "10"), "");
  // The new date must be later than the last row's: the same day is refused even with another
  // rate.
  EXPECT_EQ(Set(g, "2026-01-01", "22"), "ZB001 since Последняя ставка — с 01.01.2026: новую пишут с числа позже.");
  EXPECT_EQ(Set(g, "2026-02-01", "10"), "ZB001 rate Ставка и так такая — менять нечего.");
  EXPECT_EQ(Set(g, "2026-02-01", "inherit"), "");
  // A rate holds from its first day on: 31 January still has 10, 1 February already has "inherit",
  // and the day before the first row has null, shown as "-".
  EXPECT_EQ(One("select coalesce(shelves.vat_rate_on($1::uuid, '2026-01-31'), '') || ' ' || "
                "coalesce(shelves.vat_rate_on($1::uuid, '2026-02-01'), '') || ' ' || "
                "coalesce(shelves.vat_rate_on($1::uuid, '2025-12-31'), '-')",
                {g}),
            "10 inherit -");
}

TEST(VAT, OnlyTheLastRowAheadIsCancelledIntoTheJournal) {
  // Days are counted from today because a cancellation depends on whether the rate has started.
  std::string g = Group(), today = Day(0), tomorrow = Day(1), later = Day(5);
  ASSERT_EQ(Set(g, today, "10"), "");
  EXPECT_EQ(Cancel(g, today, "10"),
            "ZB001 Эта ставка уже действует, отменить её нельзя: запишите новую с числа позже.");
  ASSERT_EQ(Set(g, tomorrow, "22"), "");
  ASSERT_EQ(Set(g, later, "none"), "");
  EXPECT_EQ(Cancel(g, tomorrow, "22"), "ZB001 После этой строки записана ещё одна: отменяют начиная с последней.");
  // The caller names the rate it saw: the row of that day holds "none", so asking for "22" finds
  // nothing to cancel.
  EXPECT_EQ(Cancel(g, later, "22"),
            "ZB001 Этой строки уже нет: её отменили или переписали. Посмотрите, что записано теперь.");
  EXPECT_EQ(Cancel(g, later, "none", " "), "ZB001 Кто отменяет — не известно: войдите в офис заново.");
  EXPECT_EQ(Cancel(g, later, "none"), "");
  // With the later row gone, tomorrow's is the last one and can be cancelled too.
  EXPECT_EQ(Cancel(g, tomorrow, "22"), "");
  // the same day written and cancelled again
  ASSERT_EQ(Set(g, tomorrow, "none"), "");
  EXPECT_EQ(Cancel(g, tomorrow, "none"), "");
  // Tomorrow was cancelled twice, with 22 and then with "none", and the journal keeps both beside
  // the cancelled later row.
  EXPECT_EQ(One("select string_agg(rate || ' ' || cancelled_by, ', ' order by cancelled_at, since) "
                "from shelves.cancelled_vat_rates($1::uuid)",
                {g}),
            "none Борис, 22 Борис, none Борис");
  EXPECT_EQ(One("select string_agg(rate, ',') from shelves.vat_rates() where group_id = $1::uuid", {g}), "10");
}

}  // namespace
}  // namespace tarn::shelves
