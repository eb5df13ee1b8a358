// What the menu's tests share: one migrated database of the areas the menu stands on, and rows
// made with names of their own so that tests do not see each other's.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "company/company.h"
#include "menu/menu.h"
#include "platform/dbtest/dbtest.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "shelves/shelves.h"
#include "stock/stock.h"

namespace tarn::menu::test {

inline const db::Ctx ctx;

inline db::Pool& Pool() {
  return dbtest::SharedPool(
      {company::Area(), stock::Area(), recipes::Area(), pricing::Area(), portions::Area(), shelves::Area(), Area()});
}
inline Service S() { return Service{Pool()}; }

inline std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
inline void Exec(const std::string& sql, const db::Args& args = {}) { Pool().Exec(ctx, "test", sql, args); }
inline std::string Key() { return One("select gen_random_uuid()::text"); }
// A word no other row carries.
inline std::string Own(const std::string& word) { return word + " " + Key().substr(0, 8); }

inline std::string Shelf(const std::string& fixed) {
  return One("select id::text from shelves.groups where fixed = $1", {fixed});
}
inline std::string NewGroup(const std::string& parent, const std::string& name) {
  return One("select shelves.add_group($1, $2::uuid)::text", {Own(name), parent});
}

// A stock item; draught in litres, packaged and goods counted in "шт".
inline std::string Item(const std::string& name, const std::string& kind = "draught") {
  std::string unit = kind == "draught" ? "л" : kind == "packaged" || kind == "goods" ? "шт" : "кг";
  return One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3, "
             "case when $3 in ('draught', 'packaged', 'goods') then 'bar' else 'kitchen' end) returning id::text",
             {name, unit, kind});
}
inline void Receive(const std::string& item, const std::string& quantity) {
  One("select stock.receive_line($1::uuid, $2::numeric, 10, gen_random_uuid())::text", {item, quantity});
}
inline std::string NewMeasure(const std::string& name, const std::string& quantity, const std::string& unit = "л") {
  return One("select portions.add($1, $2::numeric, $3)::text", {name, quantity, unit});
}

// A draught or packaged line keyed as pricing an item keys it (`portion` empty: packaged).
inline std::string Line(const std::string& item, const std::string& portion, const std::string& group,
                        int sortOrder = 1) {
  return One("insert into menu.products (id, kind, stock_item_id, portion_id, group_id, sort_order) "
             "values (menu.line_key($1::uuid, $2::uuid), case when $2 is null then 'packaged' else 'draught' end, "
             "$1::uuid, $2::uuid, $3::uuid, $4::integer) returning id::text",
             {item, portion.empty() ? db::Arg() : db::Arg(portion), group.empty() ? db::Arg() : db::Arg(group),
              std::to_string(sortOrder)});
}
// An own position made by the menu's own function, priced from now when a price is given.
inline std::string Dish(const std::string& name, const std::string& price, const std::string& group = "") {
  return One("select menu.add_product($1, $2::numeric, $3::uuid)::text",
             {name, price.empty() ? db::Arg() : db::Arg(price), group.empty() ? db::Arg() : db::Arg(group)});
}
inline void Price(const std::string& line, const std::string& price, const std::string& shift = "0 seconds") {
  One("select menu.set_price($1::uuid, $2::numeric, now() + $3::interval)::text", {line, price, shift});
}
inline void Archive(const db::Arg& line, const db::Arg& item, bool off, const std::string& by = "Анна") {
  One("select menu.archive($1::uuid, $2::uuid, $3::boolean, $4)::text", {line, item, off ? "true" : "false", by});
}

using dbtest::Said;
inline std::string Said(const std::string& sql, const db::Args& args = {}) {
  return Said([&] { One(sql, args); });
}

}  // namespace tarn::menu::test
