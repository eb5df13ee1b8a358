// The ledger area: the venue's double-entry management book (schema `ledger`). Other areas'
// SQL writes it through the writer functions of sql/ inside their own transactions; every entry
// has a unique source key (a repeat writes nothing) and postings that sum to zero.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/http/mux.h"
#include "platform/templates/value.h"

namespace tarn::ledger {

// The area's migrations and SQL code, carried inside the program.
const embed::Tree& Files();

// The area's record for Apply: depends on `stock`; entries are dated by their moment and
// postings by their entry's.
db::Area Area();

// ---- The finance overview ("Финансы"): totals of a span and income for the tax limits ----

// One account's movement in a span. Amounts are decimal text with two places.
struct Total {
  std::string Account;  // the account code
  std::string Title;
  std::string Amount;   // the signed sum as written in postings
  std::string Weight;   // the amount without its sign
  std::string Largest;  // the largest weight of all rows, never below 0.01
};
TARN_RECORD(Total, Account, Title, Amount, Weight, Largest);

// What the bar earned in a span, what the sold goods cost and what is left between them.
struct Earnings {
  std::string Earned, Cost, Margin;
};
TARN_RECORD(Earnings, Earned, Cost, Margin);

// One bill treated on the house.
struct Treated {
  std::string OrderID;
  std::string Said;    // the words of the bill's earliest entry
  std::string Amount;  // what is left of the treat's cost
  std::string At;      // "DD.MM HH24:MI", Moscow time
};
TARN_RECORD(Treated, OrderID, Said, Amount, At);

// Income the book holds for a span of days.
struct Income {
  std::string Income;  // decimal text without trailing zeros
  std::optional<std::chrono::year_month_day> Over;       // the day the running total passed the limit
  std::optional<std::chrono::year_month_day> KnownFrom;  // the book keeps income only from this day
};

// The span's ends for the reads below: [from, to). time_point::min() is the beginning of time,
// time_point::max() the end of it.
using Moment = std::chrono::system_clock::time_point;

// The book's operations over the shared pool.
struct Service {
  db::Pool& pool;

  // Brings the book's stock to the stock for every document; answers how many entries it
  // wrote. Throws "follow stock: …".
  int FollowStock(const db::Ctx& ctx);
  // The same for the documents touched since the last pass: those of the named stock movements
  // and book entries (keys as text); the whole stock when a named movement is gone. Throws
  // "follow moved stock: …".
  int FollowMoved(const db::Ctx& ctx, const std::vector<std::string>& movements,
                  const std::vector<std::string>& entries);

  // Every account that moved in the span, by code. Throws "ledger totals: …".
  std::vector<Total> Totals(const db::Ctx& ctx, Moment from, Moment to);
  // Earned, cost of sales and margin of the span. Throws "ledger earned: …".
  Earnings Earned(const db::Ctx& ctx, Moment from, Moment to);
  // The bills treated on the house in the span, earliest first. Throws "ledger on house: …".
  std::vector<Treated> OnHouse(const db::Ctx& ctx, Moment from, Moment to);
  // Income of the Moscow days from..to (both whole) against a limit (decimal text). Throws
  // "income over: …".
  Income IncomeOver(const db::Ctx& ctx, std::chrono::year_month_day from, std::chrono::year_month_day to,
                    const std::string& limit);

  // "GET /office/ledger": the finance overview. Throws at start when its page does not parse.
  void OfficeRoutes(http::Mux& mux);
};

}  // namespace tarn::ledger
