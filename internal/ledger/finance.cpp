// The finance overview: what the bar earned in a span, what the sold goods cost, and how much
// moved on every account of the book; and the income the tax limits count.
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include "ledger/ledger.h"
#include "platform/base/fail.h"
#include "platform/http/shelf.h"
#include "platform/lists/lists.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "platform/period/period.h"

namespace tarn::ledger {

using namespace std::chrono;

namespace {

// A moment as PostgreSQL reads a timestamptz; the ends of time are its infinities.
std::string MomentText(Moment at) {
  // Without these two cases the ends of the clock's range would be printed as ordinary dates. The
  // infinities keep an open end open, so one query serves spans with and without ends.
  if (at == Moment::min()) return "-infinity";
  if (at == Moment::max()) return "infinity";
  // Floor goes down to the whole second on both sides of 1970: half a second before the epoch
  // becomes 23:59:59, not 00:00:00. The UTC fields and the written +00 make the text independent
  // of the session's time zone.
  std::time_t t = system_clock::to_time_t(floor<seconds>(at));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d+00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

db::Args Span(Moment from, Moment to) { return {MomentText(from), MomentText(to)}; }

// 00:00 of a Moscow day, which keeps UTC+3 all year.
Moment MoscowMidnight(year_month_day day) { return sys_days(day) - hours(3); }

}  // namespace

// Sums travel as text from the database to the page, so the exact digits of numeric are kept and
// nothing is rounded through a double. A span without movement gives an empty vector, not an
// error.
std::vector<Total> Service::Totals(const db::Ctx& ctx, Moment from, Moment to) {
  db::Rows r;
  try {
    r = pool.Query(ctx, "ledger totals",
                   "select account, title, amount::text, weight::text, largest::text "
                   "from ledger.totals($1::timestamptz, $2::timestamptz)",
                   Span(from, to));
  } catch (...) {
    throw Error::Wrap("ledger totals");
  }
  std::vector<Total> out;
  for (std::size_t i = 0; i < r.size(); ++i) {
    try {
      // Checked per row, so an empty answer passes. The cells are read by position: the select
      // list and the fields of Total must keep the same order.
      if (r.Columns() != 5) throw Error("5 columns expected");
      out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4)});
    } catch (...) {
      throw Error::Wrap("scan total");
    }
  }
  return out;
}

Earnings Service::Earned(const db::Ctx& ctx, Moment from, Moment to) {
  try {
    db::Rows r = pool.Query(ctx, "ledger earned",
                            "select earned::text, cost::text, margin::text "
                            "from ledger.earned($1::timestamptz, $2::timestamptz)",
                            Span(from, to));
    // The query gives one row even for a span with nothing in it, with zeros as its figures, so
    // another count is an error and not an empty result.
    if (r.size() != 1) throw Error("one row expected");
    return {r.Text(0, 0), r.Text(0, 1), r.Text(0, 2)};
  } catch (...) {
    throw Error::Wrap("ledger earned");
  }
}

// The time is shifted to Moscow and written out in the query, as in "01.02 21:15". A treat that
// was taken back still has its row, with the amount 0.00.
std::vector<Treated> Service::OnHouse(const db::Ctx& ctx, Moment from, Moment to) {
  db::Rows r;
  try {
    r = pool.Query(ctx, "ledger on house",
                   "select order_id::text, said, amount::text, "
                   "       to_char(at at time zone 'Europe/Moscow', 'DD.MM HH24:MI') "
                   "from ledger.on_house($1::timestamptz, $2::timestamptz)",
                   Span(from, to));
  } catch (...) {
    throw Error::Wrap("ledger on house");
  }
  std::vector<Treated> out;
  for (std::size_t i = 0; i < r.size(); ++i) {
    try {
      if (r.Columns() != 4) throw Error("4 columns expected");
      out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3)});
    } catch (...) {
      throw Error::Wrap("scan on house");
    }
  }
  return out;
}

// Takes whole days with both ends included, unlike the moments above. The limit must be exceeded:
// 5000 of income against 5000 gives no day, against 4999.99 it gives the day of the sale.
Income Service::IncomeOver(const db::Ctx& ctx, year_month_day from, year_month_day to, const std::string& limit) {
  try {
    db::Rows r = pool.Query(ctx, "income over",
                            "select trim_scale(income)::text, coalesce(over_on::text, ''), coalesce(known_from::text, '') "
                            "from ledger.income_over($1::date, $2::date, $3::numeric)",
                            {period::DayText(from), period::DayText(to), limit});
    if (r.size() != 1) throw Error("one row expected");
    Income in;
    in.Income = r.Text(0, 0);
    // A null day arrives as an empty text and is read as no day.
    in.Over = period::ReadDay(r.At(0, 1));
    in.KnownFrom = period::ReadDay(r.At(0, 2));
    return in;
  } catch (...) {
    throw Error::Wrap("income over");
  }
}

namespace {

void showLedger(Service& s, const templates::Set& page, http::Response& w, http::Request& r) {
  period::Picker dates;
  try {
    dates = period::Pick(r,
                         {.Action = "/office/ledger", .Label = "За какие дни", .Default = "week", .List = "ledger",
                          .Keep = {"account"}},
                         system_clock::now());
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  Moment from = Moment::min(), to = Moment::max();
  if (auto day = period::ReadDay(dates.From)) from = MoscowMidnight(*day);
  // The last day is shown whole, so the span ends at the next Moscow midnight, itself excluded: a
  // last day of 2019-09-07 ends at 2019-09-07 21:00 UTC.
  if (auto day = period::ReadDay(dates.To)) to = MoscowMidnight(year_month_day(sys_days(*day) + days(1)));

  std::vector<Total> totals;
  Earnings earned;
  try {
    totals = s.Totals(r, from, to);
    earned = s.Earned(r, from, to);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }

  http::Values asked = r.Query();
  bool open = asked.Get("account") == "on_house";
  // the link keeps the period and whatever else the address says, and only toggles the bills
  http::Values carried = dates.Carried(asked);
  std::vector<std::string> names;
  for (const auto& [name, value] : carried) names.push_back(name);
  lists::Narrow here = lists::Narrowing("/office/ledger", carried, names);
  // An empty account drops the parameter from the address, which folds the bills again. The
  // fragment brings the reader back to the same row.
  std::string opens = here.Href({"account", open ? "" : "on_house"}) + "#on_house";

  std::vector<Treated> house;
  // The bills are queried when they are opened; a folded page gets an empty list.
  if (open) {
    try {
      house = s.OnHouse(r, from, to);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
  }
  templates::Map data{{"Title", "Финансы"}, {"Section", "ledger"}, {"Dates", dates},
                      {"Totals", std::move(totals)}, {"Earned", earned}, {"House", std::move(house)},
                      {"Opens", opens}, {"Open", open}};
  pages::Screen(w, r, page, "office", templates::Value(std::move(data)));
}

}  // namespace

void Service::OfficeRoutes(http::Mux& mux) {
  // The page is built once, when the routes are registered, and shared by the handler's copies.
  // The handler keeps a bare `this`, so the service must outlive the mux.
  auto page = std::make_shared<const templates::Set>(
      pages::OfficePage(Files(), "web/ledger.html", {period::PickerBlock()}));
  mux.Handle("GET /office/ledger", [this, page](http::Response& w, http::Request& r) { showLedger(*this, *page, w, r); });
  mux.Handle("GET /office/ledger/ledger.css", http::AreaFile(Files(), "web/ledger.css", "text/css; charset=utf-8"));
}

}  // namespace tarn::ledger
