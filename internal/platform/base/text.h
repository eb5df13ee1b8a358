// Small text helpers that failure texts need.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// The value in double quotes with special characters escaped (\" \\ \n \t, \xNN for
// control and invalid bytes, \u00NN for C1 controls); printable letters of any script stay as they are.
std::string Quote(std::string_view s);

// The text with control characters (C0, DEL, and C1 as UTF-8) and invalid UTF-8 bytes escaped
// as Quote does (\n, \x1b, \u0085), so that it always prints as one line; nothing else changes.
std::string Visible(std::string_view s);

// Items in square brackets separated by blanks: [a b c].
std::string Bracketed(const std::vector<std::string>& items);

// Items joined by a separator.
std::string Join(const std::vector<std::string>& items, std::string_view sep);

// True when `s` contains `part`.
inline bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A UUID in text form: 36 characters, hyphens at the 9th, 14th, 19th and 24th places and
// hexadecimal digits of either case elsewhere.
bool IsUuid(std::string_view s);

// Lower-case hexadecimal digits of bytes.
std::string Hex(std::string_view bytes);

// SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// The environment variable, or "" when unset.
std::string Getenv(const char* name);

}  // namespace tarn
