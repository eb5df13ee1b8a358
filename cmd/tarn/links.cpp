#include "cmd/tarn/links.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "ledger/ledger.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "staff/staff.h"

namespace tarn::app {
namespace {

// "YYYY-MM-DD" as a day; throws on anything else.
std::chrono::year_month_day DayOf(const std::string& s) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3)
    throw Error("day " + Quote(s) + ": not YYYY-MM-DD");
  std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!day.ok()) throw Error("day " + Quote(s) + ": no such day");
  return day;
}

std::string TextOf(const std::optional<std::chrono::year_month_day>& d) {
  if (!d) return "";
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(d->year()), unsigned(d->month()), unsigned(d->day()));
  return out;
}

}  // namespace

company::Facts ausnFacts(ledger::Service& ledger, staff::Service& staff) {
  return [&ledger, &staff](const db::Ctx& ctx, const std::string& from, const std::string& to, int limit,
                           const std::string& income) {
    company::AusnFacts f;
    ledger::Income in = ledger.IncomeOver(ctx, DayOf(from), DayOf(to), income);
    f.Income = in.Income;
    f.IncomeOver = TextOf(in.Over);
    f.IncomeFrom = TextOf(in.KnownFrom);
    staff::Headcount h = staff.PeopleOver(ctx, from, to, limit);
    f.People = h.People;
    f.PeopleOver = h.Over;
    f.PeopleNear = h.Near;
    f.PeopleFrom = h.KnownFrom;
    f.Cash = staff.PaidInCash(ctx);
    return f;
  };
}

}  // namespace tarn::app
