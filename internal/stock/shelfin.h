// Inside the shelf reads: how a pick becomes the arguments of stock.picked, and the shelf read
// over any executor (the pool, or the one transaction of a shelf read with its totals).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"
#include "stock/stock.h"

namespace tarn::stock::in {

// Runs one statement: the pool with the caller's context, or a connection in a transaction.
using Run = std::function<db::Rows(std::string_view what, std::string_view sql, const db::Args& args)>;
// A list of item keys, or none.
using Held = std::optional<std::vector<std::string>>;

// A text[] or uuid[] literal of the values, each quoted.
std::string ArrayOf(const std::vector<std::string>& values);
// The values that are keys in text form.
std::vector<std::string> Keys(const std::vector<std::string>& values);

// The selection with its arguments $1 to $11, aliased by the caller.
extern const char* const picked;
// The items held by dishes when the pick asks for the assortment; none otherwise.
Held HeldOf(const Pick& pick);
// What the selection narrows the assortment to: the held list, unless a query, All or items
// widen the pick past it.
Held KeptOf(const Pick& pick, const Held& held);
// The arguments of `picked` for the pick with this kept list.
db::Args Selection(const Pick& pick, const Held& kept);

// The shelf of the pick over `run`, with the held list fixed by the caller.
std::vector<Item> shelfOn(const Run& run, const Pick& pick, const Held& held);

}  // namespace tarn::stock::in
