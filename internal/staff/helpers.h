// Small text helpers of the staff area's code, not part of its face.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::staff::in {

// The text without ASCII blanks, tabs and line breaks at both ends.
std::string_view Trim(std::string_view s);
// A UUID in text form: 36 characters, "-" at places 8, 13, 18 and 23, hex digits elsewhere.
bool IsKey(std::string_view s);
// Exactly four ASCII digits.
bool FourDigits(std::string_view s);
// The elements of a one-dimensional PostgreSQL array in its text form ("{a,\"b c\"}").
std::vector<std::string> ArrayOf(std::string_view text);
// The Russian form of a word for a count: one (1, 21, 101), few (2–4, 22–24) or many (5–20, 11–14).
const char* Plural(long long n, const char* one, const char* few, const char* many);
// A day "YYYY-MM-DD" as a calendar date; nullopt for any other text.
std::optional<std::chrono::year_month_day> DayOf(std::string_view s);
// PostgreSQL's text of a boolean.
inline bool Truth(std::string_view v) { return v == "t" || v == "true"; }
// The text in lower case, letters of every script.
std::string Lower(std::string_view s);
// null for an empty text, else the text: optional values of SQL calls.
inline std::optional<std::string> Null(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace tarn::staff::in
