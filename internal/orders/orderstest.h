// What the bills' test files share: one migrated database of the areas a bill reaches.
#pragma once

#include "company/company.h"
#include "extras/extras.h"
#include "halls/halls.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "platform/dbtest/dbtest.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "sorts/sorts.h"
#include "stock/stock.h"
#include "tickets/tickets.h"
#include "writeoffs/writeoffs.h"

namespace tarn::orders::test {

inline db::Pool& Pool() {
  return dbtest::SharedPool({company::Area(), stock::Area(), recipes::Area(), pricing::Area(), portions::Area(),
                             shelves::Area(), menu::Area(), extras::Area(), staff::Area(), ledger::Area(), reg::Area(),
                             halls::Area(), tickets::Area(), writeoffs::Area(), sorts::Area(), Area()});
}

inline std::string One(const std::string& sql, const db::Args& args = {}) {
  return Pool().One(db::Ctx{}, "test", sql, args);
}
inline std::string Key() { return One("select gen_random_uuid()::text"); }

// A group of the till menu under "other"; a kitchen group sends its lines to the kitchen.
inline std::string Group(const std::string& name, bool kitchen) {
  std::string g = One("select shelves.add_group($1, (select id from shelves.groups where fixed = 'other'))::text", {name});
  if (kitchen) One("update shelves.groups set kitchen = true where id = $1::uuid returning ''", {g});
  return g;
}
// An own position of the group at 100 ₽, its name made unique.
inline std::string Own(const std::string& name, const std::string& group) {
  std::string line = One("select menu.add_product($1, null, $2::uuid)::text", {name + " " + Key().substr(0, 6), group});
  One("select pricing.set_price($1::uuid, 100, now() - interval '1 minute')::text", {line});
  return line;
}
// The bills' slip printing over the tickets' real print run and the bar's routed printers, all
// places printed at once.
inline Printing SlipsOf(Service& s, tickets::Service& tickets, const std::string& bar) {
  return Printing{.PrintSlips = [&s, &tickets, bar](const db::Ctx& c, const std::string& bill) {
    tickets::Heads heads = [&s](const db::Ctx& c, const std::string& b) {
      auto [number, table] = s.SlipHead(c, b);
      return tickets::Head{number, table};
    };
    tickets::Devices devices = [bar](const db::Ctx& c, const std::string& place) -> std::optional<printer::Device> {
      db::Rows r = Pool().Query(c, "printer", "select way, address, width from register.slip_printer($1::uuid, $2)",
                                {bar, place});
      if (r.empty()) return std::nullopt;
      return printer::Device{r.Text(0, 0), r.Text(0, 1), std::stoi(r.Text(0, 2))};
    };
    return tickets.PrintSlips(c, {bill}, {"sorts", "kitchen", "bar"}, heads, devices);
  }};
}

}  // namespace tarn::orders::test
