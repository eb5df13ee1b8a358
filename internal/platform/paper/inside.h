// Helpers shared by the files of this package only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http.h"

namespace tarn::paper {

// A whole number as strconv.Atoi reads one (an optional sign, decimal digits, within 64 bits).
std::optional<long long> Whole(std::string_view s);

// A non-negative whole number that fits an int, else -1.
int Place(std::string_view s);

}  // namespace tarn::paper
