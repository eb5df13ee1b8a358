// The till's on-screen keyboard: the till has no keyboard of its own, so every window that types
// words (a comment for the cook, a bill's or a diner's name) draws these rows of keys.
#pragma once

#include <string>
#include <vector>

namespace tarn::pages {

// Digits with the comma and the point, then the three Russian letter rows in lower case, in the
// typewriter's order; each key one character.
const std::vector<std::vector<std::string>>& KeyRows();

}  // namespace tarn::pages
