// The till's on-screen keyboard: the till has no keyboard of its own, so every window that types
// words (a comment for the cook, a bill's or a diner's name) draws these rows of keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"

namespace tarn::pages {

// Digits with the comma and the point, then the three Russian letter rows in lower case, in the
// typewriter's order; each key one character.
const std::vector<std::vector<std::string>>& KeyRows();

// Characters, not bytes: a Cyrillic letter is one key press.
std::size_t Chars(std::string_view s);

// The text after one press of these keys carried in the query: "clear" empties it, "erase" takes
// its last character off, "key" adds its value while the text holds fewer than `most` characters
// (a full window ignores further keys); nullopt when the query carries no key press.
std::optional<std::string> Keyed(const http::Values& q, const std::string& text, std::size_t most);

}  // namespace tarn::pages
