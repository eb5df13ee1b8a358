// What the area's files share and nobody else needs.
#pragma once

#include "orders/orders.h"
#include "platform/base/fail.h"

namespace tarn::orders {

// A bill that is not in this bar, or none.
struct NoRows : Error {
  NoRows() : Error("no rows in result set") {}
};

Order orderAt(const db::Rows& rows, std::size_t k);

}  // namespace tarn::orders
