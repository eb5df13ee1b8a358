/*
 * Checks which additions the kitchen may put on the stop list, judged by the dishes they are
 * offered under. One scenario builds a kitchen group and a bar group, binds three additions in
 * different ways, then stops and unstops them while watching the kitchen's count. The steps share
 * one transaction and build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include "extras/extrastest.h"

namespace tarn::extras {
namespace {

using namespace test;

// An addition goes wherever the dish it stands under goes.
TEST(KitchenStop, AdditionsOfKitchenDishes) {
  db::Tx tx(Pool(), ctx);
  auto one = [&](const std::string& sql, const db::Args& args = {}) { return tx.One("k", sql, args); };
  std::string hot = one("select shelves.add_group('Горячее кухни', $1::uuid)::text", {Shelf("other")});
  std::string bar = one("select shelves.add_group('Коктейли бара', $1::uuid)::text", {Shelf("other")});
  // Sets the flag on every group, true for `hot` and false for the rest, so that groups of other
  // tests cannot add to the kitchen's count.
  tx.Exec("flag", "update shelves.groups set kitchen = (id = $1::uuid)", {hot});
  std::string soup = one("select menu.add_product('Суп кухни', 300, $1::uuid)::text", {hot});
  std::string mojito = one("select menu.add_product('Мохито бара', 400, $1::uuid)::text", {bar});
  // Every addition is created in the kitchen group, the bar's syrup too, so a "false" below shows
  // that the place of offer decides and not the addition's own group.
  auto addition = [&](const std::string& name) {
    std::string a = one("select menu.add_product($1, 50, $2::uuid)::text", {name, hot});
    tx.Exec("mark", "update menu.products set with_parent_only = true where id = $1::uuid", {a});
    return a;
  };
  std::string sauce = addition("Соус кухни"), syrup = addition("Сироп бара"), cream = addition("Сливки кухни");
  one("select extras.attach($1::uuid, $2::uuid, null)::text", {sauce, hot});
  one("select extras.attach($1::uuid, null, $2::uuid)::text", {syrup, mojito});
  one("select extras.attach($1::uuid, null, $2::uuid)::text", {cream, soup});
  // The soup was the cream's only binding, so after this refusal no kitchen dish offers it.
  tx.Exec("detach", "select extras.detach($1::uuid, null, $2::uuid)", {cream, soup});

  auto in = [&](const std::string& a) { return one("select extras.in_kitchen($1::uuid)::text", {a}); };
  EXPECT_EQ(in(sauce), "true");
  EXPECT_EQ(in(syrup), "false") << "offered only under a bar line";
  EXPECT_EQ(in(cream), "false") << "ticked off on the only kitchen dish";

  EXPECT_EQ(one("select extras.stop_in_kitchen($1::uuid, 'Повар')", {sauce}), "Соус кухни");
  EXPECT_EQ(one("select stopped::text || ' ' || put_by from extras.kitchen_stop_list() where line_id = $1::uuid", {sauce}),
            "true Повар");
  EXPECT_EQ(one("select extras.kitchen_stopped()::text"), "1");
  one("select menu.stop($1::uuid, 'Бармен')", {syrup});
  EXPECT_EQ(one("select extras.kitchen_stopped()::text"), "1") << "the bar's syrup is not the kitchen's count";
  EXPECT_EQ(one("select extras.unstop_in_kitchen($1::uuid)", {sauce}), "Соус кухни");
  EXPECT_EQ(one("select extras.kitchen_stopped()::text"), "0");
  // Stays last: PostgreSQL aborts a transaction on an error, and later statements in it would
  // fail.
  EXPECT_EQ(Said([&] { one("select extras.stop_in_kitchen($1::uuid, 'Повар')", {syrup}); }),
            "ZB001 Эту добавку не предлагают под блюдами кухни: в стоп-лист её ставят на кассе.");
}

}  // namespace
}  // namespace tarn::extras
