// Running an analysed set (inside the package only).
#pragma once

#include <string>
#include <string_view>

#include "platform/templates/escape.h"

namespace tarn::templates::detail {

// Whether a built-in function has this name.
bool IsBuiltin(std::string_view name);

// Draws template `name` into `out` (which holds a partial page when this throws).
void Execute(const Analysis& a, std::string_view name, const Value& data, std::string& out);

}  // namespace tarn::templates::detail
