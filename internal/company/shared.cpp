// What the presses of the firm's settings share: the signer, today, refusals read into fields,
// words in a sentence and the failure headings.
#include <chrono>

#include <fmt/format.h>

#include "company/pages.h"
#include "platform/db/db.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"

namespace tarn::company {

// Small helpers behind both settings pages: who signs, what day it is, how a database refusal
// splits into fields, and how words and dates read in a message. Dates travel as "YYYY-MM-DD"
// strings, which sort as dates, and turn into "DD.MM.YYYY" only for display.
std::string signedBy(http::Request& r) { return door::Signed(r, door::At(r).Name); }

// Moscow keeps +3 hours all year; the zone data of the standard library is not at hand here,
// and the database names Europe/Moscow itself.
std::string today() {
  // The shift comes before the cut to whole days: 22:30 UTC on 31 March is 01:30 in Moscow, so the
  // result is 1 April.
  auto moscow = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now() + std::chrono::hours(3));
  std::chrono::year_month_day d(moscow);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

// "2025-04-01" becomes "01.04.2025". Any other shape comes back unchanged, so an empty date stays
// empty.
std::string dayWords(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::string(day);
  return std::string(day.substr(8, 2)) + "." + std::string(day.substr(5, 2)) + "." + std::string(day.substr(0, 4));
}

bool refusal(const std::exception& e) { return db::IsState(e, "ZB001"); }

// The first part is the refused column, the second maps fields to reasons from detail lines of the
// form "field: reason". A repeated field keeps its first reason, and an error not from the
// database gives an empty pair.
std::pair<std::string, std::map<std::string, std::string>> refused(const std::exception& e) {
  std::pair<std::string, std::map<std::string, std::string>> out;
  const db::Error* d = db::DbErrorOf(e);
  if (!d) return out;
  out.first = d->Column;
  std::string_view rest = d->Detail;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without this test, npos + 1 would wrap to 0 and the last line would be read for ever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t colon = line.find(": ");
    if (colon != std::string_view::npos) out.second.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  return out;
}

namespace {

// The first code point of a UTF-8 text and its length; 0 for an empty or broken start.
std::pair<char32_t, size_t> first(std::string_view s) {
  if (s.empty()) return {0, 0};
  unsigned char c = s[0];
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > s.size()) return {0, 0};
  // The mask drops the length bits of the lead byte. For "С" (D0 A1), n is 2 and the mask 0x1F:
  // 0x10 shifted by 6, plus 0x21, gives U+0421.
  char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return {cp, n};
}
// Ё lies outside the А–Я range in Unicode, so it is tested by itself; so is ё below.
bool upper(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= U'А' && c <= U'Я') || c == U'Ё'; }
bool lower(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= U'а' && c <= U'я') || c == U'ё'; }
// Writes at most two bytes, enough for code points below 0x800, which covers the Latin and
// Cyrillic letters inSentence passes.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

// Lowers the first letter only when a small one follows: "Общепит без НДС" becomes "общепит без
// НДС", while "НДС 22 %" keeps its abbreviation.
std::string inSentence(std::string_view words) {
  auto [a, n] = first(words);
  auto [b, m] = first(words.substr(n));
  if (m == 0 || !upper(a) || !lower(b)) return std::string(words);
  char32_t small = a == U'Ё' ? U'ё' : a < 0x80 ? a + 32 : a + 0x20;
  return utf8(small) + std::string(words.substr(n));
}

// The keys repeat the route patterns given to the mux, and their prefix decides which page
// registers them.
std::map<std::string, std::string> words() {
  return {{"POST /office/settings/requisites", "Не сохранено"},
          {"POST /office/settings/taxes", "Не записано"},
          {"POST /office/settings/taxes/food", "Не сохранено"},
          {"POST /office/settings/taxes/{id}/cancel", "Не отменено"},
          {"POST /office/settings/accounts", "Не добавлено"},
          {"POST /office/settings/accounts/{id}/main", "Основной счёт не изменился"}};
}

void serveFile(http::Mux& mux, const std::string& pattern, const std::string& path, const std::string& type) {
  mux.Handle(pattern, http::AreaFile(Pages(), path, type));
}

}  // namespace tarn::company
