/*
 * Stateless text functions that can be called in any order. The checks and parsers work byte by
 * byte and answer malformed text with false, nullopt or an empty list instead of throwing. ArrayOf
 * turns the database's array text into the tick lists that the rights events are worded from.
 * Lower alone decodes UTF-8.
 */
#include "staff/helpers.h"

#include <utf8proc.h>

#include "platform/base/text.h"

namespace tarn::staff::in {

// The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsKey(std::string_view s) { return IsUuid(s); }

bool FourDigits(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::chrono::year_month_day> DayOf(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int part[3] = {0, 0, 0};
  // k is the part being read: "2026-03-02" fills 2026, 3 and 2, moving on at each dash.
  for (size_t i = 0, k = 0; i < s.size(); ++i) {
    if (i == 4 || i == 7) {
      ++k;
      continue;
    }
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    part[k] = part[k] * 10 + (s[i] - '0');
  }
  std::chrono::year_month_day d{std::chrono::year(part[0]), std::chrono::month(static_cast<unsigned>(part[1])),
                                std::chrono::day(static_cast<unsigned>(part[2]))};
  // Digits alone are not enough: 2026-02-30 is refused here.
  if (!d.ok()) return std::nullopt;
  return d;
}

// The teens are the exception: 11 and 12 take many, while 21 takes one and 22 takes few. A count
// below zero always gets many.
const char* Plural(long long n, const char* one, const char* few, const char* many) {
  long long ten = n % 10, hundred = n % 100;
  if (ten == 1 && hundred != 11) return one;
  if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14)) return few;
  return many;
}

std::vector<std::string> ArrayOf(std::string_view text) {
  std::vector<std::string> out;
  // Text without the braces yields an empty list, the same as "{}".
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return out;
  text = text.substr(1, text.size() - 2);
  size_t i = 0;
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // element.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        item += text[i];
      }
      ++i;  // the closing quote
    } else {
      for (; i < text.size() && text[i] != ','; ++i) item += text[i];
    }
    out.push_back(item);
    if (i < text.size() && text[i] == ',') ++i;
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto at = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(at, left, &c);
    if (n <= 0) {  // a broken byte stays as it came
      out += static_cast<char>(*at);
      ++at, --left;
      continue;
    }
    utf8proc_uint8_t buf[4];
    // The lower-case letter may take a different number of bytes, so it is encoded anew; four
    // bytes hold any UTF-8 character.
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(utf8proc_encode_char(utf8proc_tolower(c), buf)));
    at += n, left -= n;
  }
  return out;
}

}  // namespace tarn::staff::in
