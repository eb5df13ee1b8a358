// The happy-hour percent the bills ask for a position: its own key and the groups it lay in then.
#include <gtest/gtest.h>

#include "menu/menutest.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"

namespace tarn::menu {
namespace {

using namespace test;

// A rule acting all day on every day since 2020, laid straight into the table.
std::string AllDay(const std::string& percent, const std::vector<std::string>& targets) {
  std::string id = Key();
  // The end of a window is not part of it, so the end is the last moment a time can hold before
  // midnight; the day is covered but for its final microsecond.
  Exec("insert into pricing.happy_hours (id, days, starts, ends, percent, since) "
       "values ($1::uuid, '{1,2,3,4,5,6,7}', '00:00', '23:59:59.999999', $2::smallint, '2020-01-01')",
       {id, percent});
  for (const auto& t : targets)
    Exec("insert into pricing.happy_targets (happy_hour_id, target_id) values ($1::uuid, $2::uuid)", {id, t});
  return id;
}

// The moment is pasted into the query as an SQL expression, not bound as a parameter, so a caller
// passes now() or a quoted literal with its cast. No percent comes back as null, which coalesce
// turns into the "" the tests compare with.
std::string Percent(const std::string& line, const std::string& at = "now()") {
  return One("select coalesce(menu.happy_percent($1::uuid, " + at + ")::text, '')", {line});
}

TEST(Happy, AGroupRuleReachesEverythingBelowAsTheTreeStoodThen) {
  std::string bar = NewGroup(Shelf("other"), "Бар");
  std::string tiki = NewGroup(bar, "Тики");
  std::string elsewhere = NewGroup(Shelf("other"), "Закуски");
  std::string maitai = Dish(Own("Май-тай"), "500", tiki);
  std::string plain = Dish(Own("Гренки"), "200", elsewhere);
  AllDay("10", {bar});
  // The rule names bar while the dish lies in tiki, one level down, so the 10 has come through the
  // parent. The other dish lies in a group beside bar and gets nothing.
  EXPECT_EQ(Percent(maitai), "10");
  EXPECT_EQ(Percent(plain), "");

  // a rule naming the position beside one on its group: the larger, never the sum
  AllDay("25", {maitai});
  EXPECT_EQ(Percent(maitai), "25");

  // moved to a group with no rule: the moment before the move still gets the old group's rule
  std::string cola = Dish(Own("Кола"), "150", tiki);
  std::string before = One("select (now() - interval '1 second')::text");
  One("select menu.move_to_group(array[$1::uuid], $2::uuid)::text", {cola, elsewhere});
  EXPECT_EQ(Percent(cola, "'" + before + "'::timestamptz"), "10");
  EXPECT_EQ(Percent(cola, "now() + interval '1 second'"), "");

  // sold only with another: lies in no group, only a rule naming it applies
  std::string syrup = Dish(Own("Сироп"), "30", tiki);
  Exec("update menu.products set with_parent_only = true where id = $1::uuid", {syrup});
  EXPECT_EQ(Percent(syrup), "");
  AllDay("5", {syrup});
  // The 5 is smaller than the 10 on bar, above tiki where the syrup was laid: if the group still
  // counted, the larger would win and this would read 10.
  EXPECT_EQ(Percent(syrup), "5");
}

// The examples of the rules as the till asks them: Thursday 22:00–02:00 and weekdays 16:00–19:00.
TEST(Happy, ThePercentOverMidnightAndByWeekday) {
  std::string late = NewGroup(Shelf("other"), "Ночь"), day = NewGroup(Shelf("other"), "День");
  std::string shot = Dish(Own("Шот"), "200", late), soup = Dish(Own("Суп"), "300", day);
  // Unlike AllDay, this saves through pricing.save_happy_hour. The braces make the target a
  // one-element array literal, and the rules act from 2026-12-01, ahead of the moments asked
  // below.
  auto rule = [&](const std::string& days, const std::string& from, const std::string& to, const std::string& percent,
                  const std::string& target) {
    One("select pricing.save_happy_hour(gen_random_uuid(), $1::text[], $2, $3, $4, '2026-12-01', $5::uuid[], "
        "'Анна')::text",
        {days, from, to, percent, "{" + target + "}"});
  };
  // An end earlier than the start carries the window into the next day, and those hours still
  // belong to the weekday it began on.
  rule("{4}", "22:00", "02:00", "20", late);
  rule("{1,2,3,4,5}", "16:00", "19:00", "15", day);
  // The start counts and the end does not. 17 December 2026 is a Thursday: Friday 01:59 is still
  // in its window, Friday 02:00 is out, and Friday 22:30 opens nothing because the rule names day
  // 4 alone. Saturday the 19th is outside days 1 to 5, Monday the 21st inside.
  struct Case {
    std::string line, at, percent;
  } cases[] = {
      {shot, "2026-12-17 22:00+03", "20"}, {shot, "2026-12-18 01:59+03", "20"}, {shot, "2026-12-18 02:00+03", ""},
      {shot, "2026-12-18 22:30+03", ""},   {soup, "2026-12-18 16:00+03", "15"}, {soup, "2026-12-18 19:00+03", ""},
      {soup, "2026-12-19 17:00+03", ""},   {soup, "2026-12-21 18:59+03", "15"},
  };
  for (const auto& c : cases) EXPECT_EQ(Percent(c.line, "'" + c.at + "'::timestamptz"), c.percent) << c.at;
}

// The test cluster runs in a UTF-8 locale; the menu folds case there, Cyrillic included.
TEST(Happy, CyrillicNamesAreOneNameWhateverTheirCase) {
  std::string word = Key().substr(0, 6);
  Dish("ПИВО ДОМАШНЕЕ " + word, "300");
  // The refusal begins with its SQLSTATE, and 23505 is PostgreSQL's unique violation. The name
  // sent also has stray spaces around it, so they must not count in the comparison either.
  EXPECT_EQ(Said("select menu.add_product($1, 300)::text", {"  пиво домашнее " + word + " "}).substr(0, 5), "23505");
  bool found = false;
  for (const auto& t : S().Sellables(ctx, "", "Пиво Домашнее " + word)) found = found || t.Name.starts_with("ПИВО");
  EXPECT_TRUE(found);
  EXPECT_EQ(S().Catalogue(ctx, "", "ёЖ " + word, "").size(), 0u);
  Dish("Ёжик " + word, "100");
  // Ё lies outside the run А–Я in Unicode, so folding case by that range alone would miss this
  // name.
  EXPECT_FALSE(S().Catalogue(ctx, "", "ЁЖИК " + word, "in").empty());
}

// Day 1 is Monday. Three or more days in a row become a range while two are listed: 1, 2, 3, 5, 6
// gives a range, then the pair one by one. The whole week has words of its own.
TEST(Happy, DaysAreSaidByRuns) {
  struct Case {
    std::vector<short> days;
    std::string said;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7}, "каждый день"}, {{1, 2}, "пн, вт"},       {{1, 2, 3, 5, 6}, "пн–ср, пт, сб"},
      {{4}, "чт"},                            {{5, 6, 7}, "пт–вс"},     {{1, 3, 5, 7}, "пн, ср, пт, вс"},
  };
  for (const auto& c : cases) EXPECT_EQ(DaysSaid(c.days), c.said);
}

struct HappyPage : ::testing::Test {
  http::Mux mux;
  Service s = S();
  HappyPage() {
    pages::ForgetWords();
    happyRoutes(s, mux);
  }
  // The request goes straight to the mux without a server. The person is attached before the call,
  // so the handlers find who is acting already in the request.
  http::Recorder Send(const std::string& method, const std::string& target, const std::string& body = "") {
    http::Request r = http::Request::Make(method, target, body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    door::With(r, door::Person{.Name = "Анна"});
    http::Recorder w;
    mux(w, r);
    return w;
  }
};

TEST_F(HappyPage, AStaleWindowOpensAgainAndAnUnknownRuleIsSaidInWords) {
  std::string group = NewGroup(Shelf("other"), "Счастливая");
  Dish(Own("Пунш"), "300", group);
  // No rule has this id yet, so the stamp is that of a blank rule. It is sent twice below: it fits
  // the first save, and is out of date once that save has made the rule.
  std::string id = Key(), stamp = One("select pricing.happy_stamp($1::uuid)", {id});
  // The second group is not a uuid. It does not fail the save; it is dropped, and the stored
  // targets read below hold the real group alone.
  std::string form = "rule=" + id + "&new=1&stamp=" + stamp + "&day=5&starts=18:00&ends=20:00&percent=15&since=2026-12-01"
                     "&group=" + group + "&group=not-a-key";
  http::Recorder saved = Send("POST", "/office/settings/happy-hours", form);
  ASSERT_EQ(saved.Code, 303) << saved.Body;
  auto [to, said] = pages::Taken(saved.Head.Get("Location"));
  EXPECT_EQ(to, "/office/settings/happy-hours?at=" + id);
  EXPECT_EQ(said.Done, "Правило сохранено.");
  EXPECT_EQ(One("select array_to_string(targets, ',') from pricing.happy_list() where id = $1::uuid", {id}), group);

  // another window opened on the blank rule saves other values: stale, the window opens again
  http::Recorder stale = Send("POST", "/office/settings/happy-hours",
                              "rule=" + id + "&stamp=" + stamp + "&day=5&starts=18:00&ends=21:00&percent=15"
                              "&since=2026-12-01&group=" + group);
  ASSERT_EQ(stale.Code, 303);
  auto [back, wrong] = pages::Taken(stale.Head.Get("Location"));
  EXPECT_EQ(back, "/office/settings/happy-hours?rule=" + id);
  EXPECT_EQ(wrong.What, "Не сохранено");
  EXPECT_EQ(wrong.Wrong, "Карточку изменили — откройте заново.");

  // a rule whose targets left the menu is listed and names nothing
  One("select pricing.save_happy_hour(gen_random_uuid(), '{1}', '10:00', '11:00', '5', '2026-12-01', $1::uuid[], "
      "'Анна')::text",
      {"{" + Key() + "}"});
  http::Recorder listed = Send("GET", "/office/settings/happy-hours");
  ASSERT_EQ(listed.Code, 200);
  EXPECT_NE(listed.Body.find("группы и позиции убрали из меню"), std::string::npos);

  http::Recorder gone = Send("GET", "/office/settings/happy-hours?rule=" + Key());
  ASSERT_EQ(gone.Code, 303);
  EXPECT_EQ(pages::Taken(gone.Head.Get("Location")).second.Wrong, "Такого правила нет: откройте список заново.");
  // A key that is not a uuid gets a plain 404, while a well-formed key of no rule, as just above
  // and just below, gets a 303 with words to show.
  EXPECT_EQ(Send("POST", "/office/settings/happy-hours", "rule=x&day=1").Code, 404);
  EXPECT_EQ(Send("POST", "/office/settings/happy-hours/x/off", "stamp=").Code, 404);

  http::Recorder unknown = Send("POST", "/office/settings/happy-hours/" + Key() + "/off", "stamp=");
  ASSERT_EQ(unknown.Code, 303);
  auto [at, fixed] = pages::Taken(unknown.Head.Get("Location"));
  EXPECT_EQ(fixed.What, "Не выключено");
  EXPECT_EQ(fixed.Wrong, "Не найдено: заказ или позиция уже удалены.");
}

}  // namespace
}  // namespace tarn::menu
