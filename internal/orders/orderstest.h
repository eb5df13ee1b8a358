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
#include "stock/stock.h"
#include "tickets/tickets.h"
#include "writeoffs/writeoffs.h"

namespace tarn::orders::test {

inline db::Pool& Pool() {
  return dbtest::SharedPool({company::Area(), stock::Area(), recipes::Area(), pricing::Area(), portions::Area(),
                             shelves::Area(), menu::Area(), extras::Area(), staff::Area(), ledger::Area(), reg::Area(),
                             halls::Area(), tickets::Area(), writeoffs::Area(), Area()});
}

inline std::string One(const std::string& sql, const db::Args& args = {}) {
  return Pool().One(db::Ctx{}, "test", sql, args);
}
inline std::string Key() { return One("select gen_random_uuid()::text"); }

}  // namespace tarn::orders::test
