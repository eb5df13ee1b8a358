// What the area's own files share and no other area calls.
#pragma once

#include <string>

#include "recipes/recipes.h"

namespace tarn::recipes {

// The line and the sheet's eight arrays as $1 to $9, for a call of the sheet functions.
inline constexpr const char* kSheet =
    "$1::uuid, $2::uuid[], $3::text[], $4::text[], $5::text[], $6::text[], $7::text[], $8::text[], $9::text[]";

// The unit of gross and net on the sheet: grams for kilograms, millilitres for litres.
inline std::string Small(const std::string& unit) { return unit == "кг" ? "г" : unit == "л" ? "мл" : unit; }

// The arguments of kSheet for a hand: its columns, or eight nulls when it is not typed (the saved
// composition is then read).
db::Args SheetArgs(const std::string& line, const Hand& hand);

}  // namespace tarn::recipes
