// The happy-hour percent the bills ask for a position: its own key and the groups it lay in then.
#include <gtest/gtest.h>

#include "menu/menutest.h"

namespace tarn::menu {
namespace {

using namespace test;

// A rule acting all day on every day since 2020, laid straight into the table.
std::string AllDay(const std::string& percent, const std::vector<std::string>& targets) {
  std::string id = Key();
  Exec("insert into pricing.happy_hours (id, days, starts, ends, percent, since) "
       "values ($1::uuid, '{1,2,3,4,5,6,7}', '00:00', '23:59:59.999999', $2::smallint, '2020-01-01')",
       {id, percent});
  for (const auto& t : targets)
    Exec("insert into pricing.happy_targets (happy_hour_id, target_id) values ($1::uuid, $2::uuid)", {id, t});
  return id;
}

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
  EXPECT_EQ(Percent(syrup), "5");
}

// The test cluster runs in a UTF-8 locale; the menu folds case there, Cyrillic included.
TEST(Happy, CyrillicNamesAreOneNameWhateverTheirCase) {
  std::string word = Key().substr(0, 6);
  Dish("ПИВО ДОМАШНЕЕ " + word, "300");
  EXPECT_EQ(Said("select menu.add_product($1, 300)::text", {"  пиво домашнее " + word + " "}).substr(0, 5), "23505");
  bool found = false;
  for (const auto& t : S().Sellables(ctx, "", "Пиво Домашнее " + word)) found = found || t.Name.starts_with("ПИВО");
  EXPECT_TRUE(found);
  EXPECT_EQ(S().Catalogue(ctx, "", "ёЖ " + word, "").size(), 0u);
  Dish("Ёжик " + word, "100");
  EXPECT_FALSE(S().Catalogue(ctx, "", "ЁЖИК " + word, "in").empty());
}

}  // namespace
}  // namespace tarn::menu
