/*
 * Turns an instant and a form's choice into midnights of Moscow calendar days. tomorrowDay and
 * mondayDay find the day; said prints it for people and momentText for the database, so a label
 * and the saved moment agree when both are given the same now. Aloud goes the other way, from a
 * moment text back to words.
 */
#include <cstdio>

#include "pricing/pricing.h"
#include "re2/re2.h"

namespace tarn::pricing {

db::Area Area() {
  db::Area a;
  a.Name = "pricing";
  a.Schema = "pricing";
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

namespace {

using namespace std::chrono;

// Today in Moscow: the fixed zone three hours ahead of UTC.
sys_days moscowToday(Clock::time_point now) { return floor<days>(now + hours(3)); }

sys_days tomorrowDay(Clock::time_point now) { return moscowToday(now) + days(1); }

sys_days mondayDay(Clock::time_point now) {
  // The search starts at tomorrow, so on a Monday it runs a full week ahead: Monday 21.12 gives
  // 28.12, while Sunday 20.12 gives 21.12.
  sys_days d = tomorrowDay(now);
  while (weekday(d) != std::chrono::Monday) d += days(1);
  return d;
}

std::string said(sys_days d) {
  year_month_day ymd(d);
  char out[16];
  std::snprintf(out, sizeof out, "%02u.%02u, 00:00", unsigned(ymd.day()), unsigned(ymd.month()));
  return out;
}

std::string momentText(sys_days d) {
  year_month_day ymd(d);
  char out[24];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT00:00", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return out;
}

std::string_view trimmed(std::string_view s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  // With nothing but blanks both searches give npos, and substr(npos) would throw.
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string Tomorrow(Clock::time_point now) { return said(tomorrowDay(now)); }

std::string Monday(Clock::time_point now) { return said(mondayDay(now)); }

bool MondayApart(Clock::time_point now) { return mondayDay(now) != tomorrowDay(now); }

bool Checked(std::string_view when, std::string_view choice, Clock::time_point now) {
  std::string_view chosen = "now";
  if (when == "tomorrow" || when == "exact") chosen = when;
  if (when == "monday") chosen = MondayApart(now) ? "monday" : "tomorrow";
  return chosen == choice;
}

std::string Moment(std::string_view choice, std::string_view typed, Clock::time_point now) {
  if (choice == "monday") return momentText(mondayDay(now));
  if (choice == "tomorrow") return momentText(tomorrowDay(now));
  if (choice == "exact") {
    // Blanks are trimmed only for this check; the typed text goes on with its blanks.
    if (trimmed(typed).empty()) throw ErrNoMoment();
    return std::string(typed);
  }
  return "";
}

std::string Aloud(std::string_view moment) {
  std::string_view t = trimmed(moment);
  // Compiled once, on the first call. Seconds are matched but not captured; a text with an offset
  // such as "+03:00" fails the full match and comes back as it is.
  static const RE2 re(R"(\d{4}-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::\d{2})?)");
  std::string month, day, hour, minute;
  if (!RE2::FullMatch(t, re, &month, &day, &hour, &minute)) return std::string(t);
  return day + "." + month + ", " + hour + ":" + minute;
}

std::string card(std::string_view back) {
  if (!back.starts_with("/office/") || back.starts_with("//") || back.find_first_of("\t\n\r \\") != std::string_view::npos)
    return "/office/menu";
  return std::string(back);
}

}  // namespace tarn::pricing
