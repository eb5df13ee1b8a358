/*
 * Bridges the areas by turning their services into the callbacks other areas take. Each adapter
 * returns a lambda, or a record of them, that reads nothing until it is called and then copies the
 * answer into the other area's record. Services are captured by reference and must outlive the
 * callbacks; strings and functions passed by value are moved in. The firm's name runs through a
 * chain: companyName reads it, barTitle wraps that reader and shortName strips the result.
 */
#include "cmd/tarn/links.h"

#include "orders/orders.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include <re2/re2.h>

#include "ledger/ledger.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/pages/money.h"
#include "register/register.h"
#include "staff/staff.h"
#include "stock/stock.h"

namespace tarn::app {
namespace {

// "YYYY-MM-DD" as a day; throws on anything else.
std::chrono::year_month_day DayOf(const std::string& s) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  // The %c catches trailing text: the count is 3 only when nothing follows the day. The length
  // check refuses short forms such as "2024-1-5", which the scan alone would accept.
  if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3)
    throw Error("day " + Quote(s) + ": not YYYY-MM-DD");
  std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // "2023-02-29" has the right form and gets this far, but is refused here; "2024-02-29" passes.
  if (!day.ok()) throw Error("day " + Quote(s) + ": no such day");
  return day;
}

// No day becomes empty text, which DayOf would refuse to read back.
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
    // Both days are parsed before the ledger is asked, so a malformed one throws before any read.
    // Staff gets the same days as plain text.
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

reg::Sales salesOf(orders::Service& orders) {
  reg::Sales s;
  s.Unpaid = [&orders](const db::Ctx& ctx, const std::string& bar) {
    // The total is passed on as the service gave it, not summed again from the bills.
    auto [bills, total] = orders.Unpaid(ctx, bar);
    std::vector<reg::Unpaid> out;
    for (const orders::Unpaid& u : bills) out.push_back({u.ID, u.Number, u.Total, u.Stand});
    return std::pair{out, total};
  };
  s.Happy = [&orders](const db::Ctx& ctx, const std::string& bar, const std::string& shift) {
    return orders.Happy(ctx, bar, shift);
  };
  return s;
}

reg::Working registerWorkers(std::function<std::vector<Worker>(const http::Request&)> workers) {
  return [workers = std::move(workers)](http::Request& r) {
    std::vector<reg::Worker> out;
    // The values are matched to the fields of reg::Worker by position, so their order must follow
    // that struct; two swapped texts would still compile.
    for (const Worker& w : workers(r)) out.push_back({w.PersonID, w.ShiftID, w.Name, w.Role, w.Since, w.OnShift, w.Here});
    return out;
  };
}

door::TillShift tillShift(reg::Service& reg, std::string bar) {
  return [&reg, bar = std::move(bar)](http::Request& r) {
    reg::Door d = reg.Door(r, bar, reg::ComputerOf(r));
    door::Shift s;
    s.Open = d.Open;
    s.Said = d.Said;
    s.Name = d.Name;
    s.Untied = d.Untied;
    for (const reg::Machine& m : d.Tills) s.Tills.push_back({m.ID, m.Name});
    // What is left goes out as formatted money, while the typed float returns as raw query text,
    // unparsed.
    s.Left = pages::Money(d.Left);
    s.Typed = r.Query().Get("float");
    return s;
  };
}

NameOf companyName(company::Service& company) {
  return [&company](const db::Ctx& ctx) { return company.Requisites(ctx).Name; };
}

NameOf barTitle(NameOf name) {
  // The name is read anew on each call, so changed requisites show without rebuilding the title.
  return [name = std::move(name)](const db::Ctx& ctx) { return shortName(name(ctx)); };
}

std::string shortName(const std::string& name) {
  static const RE2 legalForm(
      "(?i)^\\s*(ООО|ОАО|ЗАО|ПАО|АО|ИП|общество с ограниченной ответственностью|индивидуальный предприниматель)\\s+");
  std::string s = name;
  // Replace cuts a single match, so "ООО ООО Тарн" keeps its second form.
  RE2::Replace(&s, legalForm, "");
  // Some of these quotes take several bytes in UTF-8, so they are compared and cut as whole
  // strings, never byte by byte.
  static const std::vector<std::string> trimmed = {" ", "\"", "'", "«", "»", "“", "”", "„"};
  // Cutting one mark may bare another that stands earlier in the list, so passes repeat until one
  // cuts nothing. "« Бар »" loses its quotes in the first pass and the bared blanks in the second.
  for (bool cut = true; cut;) {
    cut = false;
    for (const auto& t : trimmed) {
      while (s.size() >= t.size() && s.compare(0, t.size(), t) == 0) s.erase(0, t.size()), cut = true;
      while (s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0) s.erase(s.size() - t.size()), cut = true;
    }
  }
  return s;
}

paper::Find hints(stock::Service& stock) {
  return [&stock](const db::Ctx& ctx, const std::string& query, const http::Values& asked) {
    stock::Fit fit = stock::FitOf(asked);
    std::vector<stock::Item> items = stock.Shelf(ctx, stock::Pick{.Query = query, .Fit = fit, .Assortment = true});
    stock::StartsFirst(items, query);
    // With no kinds asked the fit is not of one kind, so names of kinds are shown. "blind" counts
    // by its presence, even with an empty value.
    bool oneKind = fit.Kinds.size() == 1, blind = asked.Has("blind");
    std::vector<paper::Hint> out;
    for (const stock::Item& i : items) {
      paper::Hint h;
      h.Key = i.ID;
      h.Name = i.Name;
      if (!oneKind) h.Kind = i.KindName();
      if (!blind) h.Left = i.Balance + " " + i.Unit;
      if (i.Out) h.Badge = "не в ассортименте";
      out.push_back(std::move(h));
    }
    return out;
  };
}

}  // namespace tarn::app
