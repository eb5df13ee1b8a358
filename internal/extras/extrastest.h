// What the tests of additions and variants share: one migrated database of the menu with its
// extras, and rows with names of their own so that tests do not see each other's.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "company/company.h"
#include "extras/extras.h"
#include "menu/menu.h"
#include "platform/dbtest/dbtest.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "shelves/shelves.h"
#include "stock/stock.h"

namespace tarn::extras::test {

inline const db::Ctx ctx;

inline db::Pool& Pool() {
  return dbtest::SharedPool({company::Area(), stock::Area(), recipes::Area(), pricing::Area(), portions::Area(), shelves::Area(),
                             menu::Area(), Area()});
}
inline Service S() { return Service{Pool()}; }
inline std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
inline db::Rows Rows(const std::string& sql, const db::Args& args = {}) { return Pool().Query(ctx, "test", sql, args); }
inline std::string Key() { return One("select gen_random_uuid()::text"); }
inline std::string Own(const std::string& word) { return word + " " + Key().substr(0, 8); }

inline std::string Shelf(const std::string& fixed) {
  return One("select id::text from shelves.groups where fixed = $1", {fixed});
}
inline std::string Group(const std::string& parent, const std::string& name) {
  return One("select shelves.add_group($1, $2::uuid)::text", {Own(name), parent});
}

// A stock item of a name of its own; with a cost, ten units lie on the shelf at it.
inline std::string Item(const std::string& name, const std::string& kind, const std::string& unit,
                        const std::string& cost = "", const std::string& volume = "") {
  std::string id = One(
      "insert into stock.items (id, name, unit, kind, keeper, volume) values (gen_random_uuid(), $1, $2, $3, "
      "case when $3 in ('draught', 'packaged', 'goods') then 'bar' else 'kitchen' end, $4::numeric) returning id::text",
      {Own(name), unit, kind, volume.empty() ? db::Arg() : db::Arg(volume)});
  if (!cost.empty()) One("select stock.receive_line($1::uuid, 10, $2::numeric, gen_random_uuid())::text", {id, cost});
  return id;
}
inline std::string NameOf(const std::string& item) {
  return One("select name from stock.items where id = $1::uuid", {item});
}

// A draught line of a keg in a measure, or a packaged line of a bottle (`measure` empty), priced.
inline std::string Drink(const std::string& item, const std::string& measure, const std::string& price) {
  std::string line = One(
      "insert into menu.products (id, kind, stock_item_id, portion_id, group_id) "
      "values (menu.line_key($1::uuid, $2::uuid), case when $2 is null then 'packaged' else 'draught' end, $1::uuid, "
      "$2::uuid, (select id from shelves.groups where fixed = case when $2 is null then 'packaged' else 'draught' end)) "
      "returning id::text",
      {item, measure.empty() ? db::Arg() : db::Arg(measure)});
  One("select pricing.set_price($1::uuid, $2::numeric, now() - interval '1 minute')::text", {line, price});
  return line;
}
// An own position priced from a minute ago, its card line by line (item, quantity in stock units).
inline std::string Dish(const std::string& name, const std::string& price, const std::string& group,
                        const std::vector<std::pair<std::string, std::string>>& card = {}) {
  std::string line = One("select menu.add_product($1, null, $2::uuid)::text", {Own(name), group});
  if (!price.empty())
    One("select pricing.set_price($1::uuid, $2::numeric, now() - interval '1 minute')::text", {line, price});
  for (const auto& [item, quantity] : card)
    One("select recipes.set_component($1::uuid, $2::uuid, $3::numeric)::text", {line, item, quantity});
  return line;
}
inline std::string DishName(const std::string& line) { return One("select menu.name_of($1::uuid)", {line}); }

using dbtest::Said;
inline std::string Said(const std::string& sql, const db::Args& args = {}) {
  return Said([&] { One(sql, args); });
}

}  // namespace tarn::extras::test
