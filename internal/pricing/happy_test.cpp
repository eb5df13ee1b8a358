// Happy-hour rules: when a window acts, which percent wins, what a save takes and refuses.
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "pricing/pricing.h"

namespace tarn::pricing {
namespace {

// One database serves all the tests here, so rules saved by one are still there for the next. Each
// test therefore works with keys of its own.
db::Pool& Pool() { return dbtest::SharedPool({Area()}); }
const db::Ctx ctx;

std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
// A fresh random key, used both for rules and for the things they discount.
std::string Key() { return One("select gen_random_uuid()::text"); }

// Saves a rule through the SQL the office calls; answers the refusal's column and words, "" when saved.
std::string Save(const std::string& id, const std::string& days, const std::string& starts, const std::string& ends,
                 const std::string& percent, const std::string& since, const std::string& targets,
                 const db::Arg& stamp = std::nullopt) {
  // The refusal is caught and turned into text, so that cases can compare it with EXPECT_EQ. An
  // empty `what` means that nothing failed.
  auto f = dbtest::FailureOf([&] {
    One("select pricing.save_happy_hour($1::uuid, $2::text[], $3, $4, $5, $6, $7::uuid[], 'Анна', $8)::text",
        {id, days, starts, ends, percent, since, targets, stamp});
  });
  // State, column and message are joined with single blanks. A refusal tied to no column therefore
  // shows two blanks in a row, as in the stale card case below.
  return f.what.empty() ? "" : f.state + " " + f.column + " " + f.message;
}

std::string Acts(const std::string& days, const std::string& starts, const std::string& ends, const std::string& since,
                 const std::string& at) {
  // Asks the time rule directly with its values; no rule has to be saved for this.
  return One("select pricing.happy_at($1::smallint[], $2::time, $3::time, $4::date, $5::timestamptz)::text",
             {days, starts, ends, since, at});
}

// 2026-12-17 is a Thursday; moments are Moscow time.
TEST(HappyHours, WhenAWindowActs) {
  // Days count from Monday as 1, so {4} is Thursday. The start belongs to the window and the end
  // does not: 22:00 acts, 01:59 acts, 02:00 no longer does. A window past midnight belongs to the
  // day it began: Friday 01:00 is still Thursday's, while Thursday 01:00 would be Wednesday's,
  // which is not ticked. The start date is compared with that same day. 22:30 in UTC is 01:30 on
  // Friday in Moscow, so it acts.
  struct Case {
    std::string days, starts, ends, since, at, acts;
  } cases[] = {
      {"{4}", "22:00", "02:00", "2026-12-01", "2026-12-17 22:00+03", "true"},
      {"{4}", "22:00", "02:00", "2026-12-01", "2026-12-18 01:59+03", "true"},
      {"{4}", "22:00", "02:00", "2026-12-01", "2026-12-18 02:00+03", "false"},
      {"{4}", "22:00", "02:00", "2026-12-01", "2026-12-18 22:30+03", "false"},
      {"{4}", "22:00", "02:00", "2026-12-01", "2026-12-17 21:59+03", "false"},
      {"{4}", "22:00", "02:00", "2026-12-01", "2026-12-17 01:00+03", "false"},
      // the night part belongs to Thursday, which is before a Friday start day
      {"{4}", "22:00", "02:00", "2026-12-18", "2026-12-18 01:00+03", "false"},
      {"{4}", "22:00", "02:00", "2026-12-17", "2026-12-18 01:00+03", "true"},
      // the same moment told in UTC
      {"{4}", "22:00", "02:00", "2026-12-01", "2026-12-17 22:30+00", "true"},
      {"{1,2,3,4,5,6,7}", "16:00", "19:00", "2026-12-01", "2026-12-17 16:00+03", "true"},
      {"{1,2,3,4,5,6,7}", "16:00", "19:00", "2026-12-01", "2026-12-17 18:59+03", "true"},
      {"{1,2,3,4,5,6,7}", "16:00", "19:00", "2026-12-01", "2026-12-17 19:00+03", "false"},
      {"{1,2,3,4,5,6,7}", "16:00", "19:00", "2026-12-18", "2026-12-17 17:00+03", "false"},
      {"{6,7}", "12:00", "15:00", "2026-12-01", "2026-12-19 13:00+03", "true"},
      {"{6,7}", "12:00", "15:00", "2026-12-01", "2026-12-18 13:00+03", "false"},
      // Sunday night runs into Monday
      {"{7}", "23:00", "01:00", "2026-12-01", "2026-12-21 00:30+03", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(Acts(c.days, c.starts, c.ends, c.since, c.at), c.acts) << c.days << " " << c.at;
}

TEST(HappyHours, TheLargestPercentWinsAndADisabledRuleIsIgnored) {
  // Two targets that get rules and one that gets none; the names stand for a menu group, a
  // position in it and something unrelated.
  std::string group = Key(), line = Key(), other = Key();
  std::string ten = Key(), twenty = Key(), fifty = Key();
  ASSERT_EQ(Save(ten, "{1,2,3,4,5,6,7}", "00:00", "23:59", "10", "2026-01-01", "{" + group + "}"), "");
  ASSERT_EQ(Save(twenty, "{1,2,3,4,5,6,7}", "00:00", "23:59", "20", "2026-01-01", "{" + line + "}"), "");
  // The largest percent covers both targets, so it would win each check below if switching it off
  // did not count.
  ASSERT_EQ(Save(fifty, "{1,2,3,4,5,6,7}", "00:00", "23:59", "50", "2026-01-01", "{" + group + "," + line + "}"), "");
  One("select pricing.switch_happy_hour($1::uuid, false, 'Анна')::text", {fifty});
  // Asks for the percent at one fixed moment, 12:00 Moscow time, which is inside all three
  // windows. No matching rule gives null, which coalesce turns into an empty text.
  auto percent = [&](const std::string& targets) {
    return One("select coalesce(pricing.happy_percent($1::uuid[], '2026-12-17 12:00+03')::text, '')", {targets});
  };
  // Both 10 and 20 apply here and the larger is taken; they are not added up to 30. The group
  // alone then gets 10, and the unrelated key nothing.
  EXPECT_EQ(percent("{" + group + "," + line + "}"), "20");
  EXPECT_EQ(percent("{" + group + "}"), "10");
  EXPECT_EQ(percent("{" + other + "}"), "");
  // Switched on again, the rule wins at once with 50 over 10, so switching it off had kept its
  // percent and targets.
  One("select pricing.switch_happy_hour($1::uuid, true, 'Анна')::text", {fifty});
  EXPECT_EQ(percent("{" + group + "}"), "50");
  One("select pricing.switch_happy_hour($1::uuid, false, 'Анна')::text", {fifty});
}

TEST(HappyHours, WhatASaveTakesAndRefuses) {
  std::string target = "{" + Key() + "}";
  struct Case {
    // `said` is the whole answer of Save: state, the column the message belongs to, and the words.
    std::string days, starts, ends, percent, since, targets, said;
  } cases[] = {
      {"{x,8}", "16:00", "19:00", "20", "2026-12-08", target, "ZB001 days Отметьте хотя бы один день."},
      {"{1}", "24:00", "19:00", "20", "2026-12-08", target, "ZB001 starts Время — часы и минуты, например 16:00."},
      {"{1}", "16:00", "19:60", "20", "2026-12-08", target, "ZB001 ends Время — часы и минуты, например 16:00."},
      {"{1}", "16", "16:00", "20", "2026-12-08", target,
       "ZB001 ends Конец — не то же время, что начало: например, 16:00–19:00, через полночь — 22:00–02:00."},
      {"{1}", "16:00", "19:00", "0", "2026-12-08", target,
       "ZB001 percent Скидка — целое число процентов от 1 до 99, например 20."},
      {"{1}", "16:00", "19:00", "100", "2026-12-08", target,
       "ZB001 percent Скидка — целое число процентов от 1 до 99, например 20."},
      {"{1}", "16:00", "19:00", "1.5", "2026-12-08", target,
       "ZB001 percent Скидка — целое число процентов от 1 до 99, например 20."},
      {"{1}", "16:00", "19:00", "", "2026-12-08", target,
       "ZB001 percent Скидка — целое число процентов от 1 до 99, например 20."},
      {"{1}", "16:00", "19:00", "20", "31.02.2026", target, "ZB001 since Действует с — день, например 08.12.2026."},
      {"{1}", "16:00", "19:00", "20", "2026-13-01", target, "ZB001 since Действует с — день, например 08.12.2026."},
      {"{1}", "16:00", "19:00", "20", "вчера", target, "ZB001 since Действует с — день, например 08.12.2026."},
      {"{1}", "16:00", "19:00", "20", "2026-12-08", "{}",
       "ZB001 targets Отметьте, на что скидка: группу меню или позиции."},
  };
  // Each row uses a new key, so no case meets a rule left by another.
  for (const auto& c : cases)
    EXPECT_EQ(Save(Key(), c.days, c.starts, c.ends, c.percent, c.since, c.targets), c.said) << c.days << c.percent;

  // what is typed by hand reads as the fields send it
  std::string id = Key();
  // Each field is put in order before it is stored: the days lose the repeat, the 8 and the x and
  // become {1,3}; " 9.30 " becomes 09:30, "22" becomes 22:00, and the day turns into 2026-12-08.
  ASSERT_EQ(Save(id, "{1,1,8,x,3}", " 9.30 ", "22", " 20 ", "8.12.2026", target), "");
  EXPECT_EQ(One("select days::text || ' ' || starts || '-' || ends || ' ' || percent || ' ' || since "
                "from pricing.happy_list() where id = $1::uuid",
                {id}),
            "{1,3} 09:30-22:00 20 2026-12-08");
}

TEST(HappyHours, AWindowSavesOverTheVersionItOpened) {
  std::string id = Key(), a = Key(), b = Key();
  // A key that has no rule yet already has a stamp, and the first save passes with it.
  std::string fresh = One("select pricing.happy_stamp($1::uuid)", {id});
  ASSERT_EQ(Save(id, "{5}", "18:00", "20:00", "15", "2026-12-01", "{" + a + "}", fresh), "");
  // Kept to show below that a change of targets does not touch this time.
  std::string changedAt = One("select changed_at::text from pricing.happy_hours where id = $1::uuid", {id});
  // the same window pressed again: nothing changes, nothing is refused
  EXPECT_EQ(Save(id, "{5}", "18:00", "20:00", "15", "2026-12-01", "{" + a + "}", fresh), "");
  // The stamp after the first save, as a window opened now would hold it. It is used twice: once
  // while current, and once after the targets have changed.
  std::string opened = One("select pricing.happy_stamp($1::uuid)", {id});
  // the targets alone change: no new author or time
  ASSERT_EQ(Save(id, "{5}", "18:00", "20:00", "15", "2026-12-01", "{" + a + "," + b + "}", opened), "");
  // The time of change stays the same, yet the old stamp is refused next. The stamp thus follows
  // the targets too, not just the rule's own row.
  EXPECT_EQ(One("select changed_at::text from pricing.happy_hours where id = $1::uuid", {id}), changedAt);
  // a window opened before that change, saving other values, is refused as stale
  EXPECT_EQ(Save(id, "{5}", "18:00", "21:00", "15", "2026-12-01", "{" + a + "}", opened),
            "ZB001  Карточку изменили — откройте заново.");
  // Saving again under the same key updates the rule and adds no second row.
  EXPECT_EQ(One("select count(*)::text from pricing.happy_hours where id = $1::uuid", {id}), "1");

  // Switching a key that has no rule is a failure with the state for "no data found", not a silent
  // success.
  auto f = dbtest::FailureOf([&] { One("select pricing.switch_happy_hour(gen_random_uuid(), false, 'Анна')::text"); });
  EXPECT_EQ(f.state, "P0002");
  // a switch keeps the rule's values and stays in the list, last
  One("select pricing.switch_happy_hour($1::uuid, false, 'Борис')::text", {id});
  // The row now carries the author of the switch instead of the one who saved it.
  EXPECT_EQ(One("select enabled::text || ' ' || changed_by from pricing.happy_hours where id = $1::uuid", {id}),
            "false Борис");
}

}  // namespace
}  // namespace tarn::pricing
