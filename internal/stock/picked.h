// The selection of stock.picked as the shelf reads of this package call it. Not for other areas.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "stock/stock.h"

namespace tarn::stock::inside {

// A text[] or uuid[] literal of the values, each quoted.
std::string ArrayOf(const std::vector<std::string>& values);
// The values that have the key form.
std::vector<std::string> Keys(const std::vector<std::string>& values);

// "stock.picked(…) i" over the arguments $1 to $11 of Selection.
extern const char* const picked;
// The arguments of `picked` for a pick, narrowed to an assortment list when one is given.
db::Args Selection(const Pick& pick, const std::optional<std::vector<std::string>>& narrow);

// An item of the first five columns of a row: key, name, unit, kind, balance.
stock::Item Head(const db::Rows& r, std::size_t row);

// Runs through the service's read transaction when it has one, else on the pool.
db::Rows Ask(const Service& s, const db::Ctx& ctx, std::string_view what, std::string_view sql, const db::Args& args);

}  // namespace tarn::stock::inside
