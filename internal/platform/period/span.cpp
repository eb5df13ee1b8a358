// Days, spans and paging.
#include <charconv>
#include <limits>

#include "platform/period/period.h"

namespace tarn::period {

using namespace std::chrono;

// Rounds down after the shift: 21:10 UTC on 31 December is 00:10 in Moscow, so the result is 1
// January.
year_month_day MoscowDay(system_clock::time_point at) {
  // Moscow keeps UTC+3 all year since October 2014. libstdc++ 12 carries no time-zone database,
  // so the offset is fixed here, the one place that turns moments into days.
  return year_month_day(floor<days>(at + hours(3)));
}

std::string DayText(year_month_day day) {
  char buf[16];
  // The zero padding matters: it makes text order equal to date order, which Asked relies on.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return buf;
}

std::optional<year_month_day> ReadDay(std::string_view t) {
  // The length is checked first, so the fixed positions below are always inside the text.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int y, m, d;
  if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return std::nullopt;
  year_month_day day{year(y), month(static_cast<unsigned>(m)), std::chrono::day(static_cast<unsigned>(d))};
  // Digits alone are not enough: "2026-02-30" has the right shape but is no date.
  if (!day.ok()) return std::nullopt;
  return day;
}

namespace {

// "DD.MM.YYYY" of a valid day text, "" otherwise.
std::string Dotted(std::string_view text) {
  if (!ReadDay(text)) return "";
  std::string out;
  out.append(text.substr(8, 2)).append(".").append(text.substr(5, 2)).append(".").append(text.substr(0, 4));
  return out;
}

// A whole number as strconv.Atoi reads one: an optional sign and decimal digits within 64 bits.
std::optional<std::int64_t> Whole(std::string_view s) {
  // from_chars accepts a minus but not a plus, so one plus is taken off here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Refuses trailing text such as "3x" as well as numbers beyond 64 bits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

db::Args Span::Bounds() const {
  // An open end becomes an empty argument rather than an empty text.
  auto arg = [](const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); };
  return {arg(From), arg(To)};
}

// An end that isn't a valid day is worded as if it were open.
std::string Span::Words() const {
  std::string from = Dotted(From), to = Dotted(To);
  if (!from.empty() && !to.empty()) return "С " + from + " по " + to;
  if (!from.empty()) return "С " + from;
  if (!to.empty()) return "По " + to;
  return "За всё время";
}

Span Asked(const http::Values& asked) {
  Span s{asked.Get("from"), asked.Get("to")};
  if (!ReadDay(s.From)) s.From.clear();
  if (!ReadDay(s.To)) s.To.clear();
  // Days given the wrong way round are swapped, not refused. Both are valid by now, so comparing
  // them as text is enough.
  if (!s.From.empty() && !s.To.empty() && s.From > s.To) std::swap(s.From, s.To);
  return s;
}

// An empty list still has one page. Otherwise a remainder adds a page: 120 rows by 50 give 2 + 1 =
// 3.
std::int64_t Count(std::int64_t rows, std::int64_t size) {
  if (rows < size) return 1;
  return rows / size + (rows % size != 0 ? 1 : 0);
}

std::int64_t At(const lists::Narrow& narrow, std::int64_t pages) {
  // A missing or unreadable page becomes 0 and ends up as 1, and one past the end becomes the last
  // page.
  std::int64_t page = Whole(narrow.Asked("page")).value_or(0);
  if (page > pages) page = pages;
  return page < 2 ? 1 : page;
}

// Unlike At, this knows no page count, so a large number comes back as it is.
std::int64_t Page(const http::Values& asked) {
  std::int64_t page = Whole(asked.Get("page")).value_or(1);
  return page < 2 ? 1 : page;
}

std::int64_t Offset(std::int64_t page, std::int64_t size) {
  if (page < 2 || size <= 0) return 0;
  // Lowers a huge page number until the product below fits in 64 bits.
  std::int64_t most = std::numeric_limits<std::int64_t>::max() / size;
  if (page > most) page = most;
  return (page - 1) * size;
}

http::Values Kept(const http::Values& asked, const std::vector<std::string>& more) {
  std::vector<std::string> names = {"from", "to", "period", "page"};
  names.insert(names.end(), more.begin(), more.end());
  http::Values out;
  for (const auto& name : names) {
    // A name repeated in more is added once. Empty values are left out altogether.
    if (out.Has(name)) continue;
    std::string v = asked.Get(name);
    if (!v.empty()) out.Add(name, std::move(v));
  }
  return out;
}

// Shows the first and last page and the neighbours of the current one. Page 5 of 10 gives: Назад 1
// … 4 5 6 … 10 Дальше.
std::vector<lists::Choice> Pages(const lists::Narrow& narrow, std::int64_t at, std::int64_t of) {
  std::vector<lists::Choice> strip;
  if (of < 2) return strip;
  // Page 1 is linked with an empty value, so the first page's address carries no page number.
  auto link = [&](std::int64_t n) { return narrow.Href({"page", n == 1 ? "" : std::to_string(n)}); };
  if (at > 1) strip.push_back({"Назад", link(at - 1), false});
  std::int64_t shown = 0;
  auto show = [&](std::int64_t n) {
    // A jump from the last number shown puts in a gap, as from 1 to 4.
    if (shown != 0 && n != shown + 1) strip.push_back({"…", "", false});
    if (n == at)
      strip.push_back({std::to_string(n), "", true});
    else
      strip.push_back({std::to_string(n), link(n), false});
    shown = n;
  };
  show(1);
  // The limits leave out the first and last page, which are shown separately, so no number appears
  // twice. With two pages the loop doesn't run.
  for (std::int64_t n = std::max<std::int64_t>(2, at - 1); n <= std::min(of - 1, at + 1); ++n) show(n);
  show(of);
  if (at < of) strip.push_back({"Дальше", link(at + 1), false});
  return strip;
}

}  // namespace tarn::period
