// An item's own VAT rates by day, written and cancelled by the menu's VAT screen.
#include "platform/base/fail.h"
#include "platform/period/period.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

// A missing day is passed on as an empty argument instead of being refused here, so the database
// function answers it. The test expects that refusal on column "since".
db::Arg DayArg(const std::optional<std::chrono::year_month_day>& day) {
  if (!day) return std::nullopt;
  return period::DayText(*day);
}

// Throws on text it can't read, so a bad row fails the whole list and no default day slips into
// it.
std::chrono::year_month_day DayOf(const std::string& text) {
  auto day = period::ReadDay(text);
  if (!day) throw Error("not a day: " + text);
  return *day;
}

// The text must be a whole number of microseconds: "1500000" is one and a half seconds after the
// epoch. std::stoll throws when there is no number to read.
std::chrono::system_clock::time_point MomentOf(const std::string& micros) {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(std::stoll(micros)));
}

// The columns of a rate row: day, rate, author, moment in microseconds since the epoch.
constexpr const char* rateColumns =
    "since::text, rate, written_by, (extract(epoch from written_at) * 1000000)::bigint::text";

// Reads by position, so the order of rateColumns must stay as it is. CancelledVATRates adds its
// own two columns after these four, at 4 and 5.
VATRate RateAt(const db::Rows& r, std::size_t row) {
  return {DayOf(r.Text(row, 0)), r.Text(row, 1), r.Text(row, 2), MomentOf(r.Text(row, 3))};
}

// Runs one of the two writers, which take the same arguments.
void Write(db::Pool& pool, const db::Ctx& ctx, const std::string& function, const std::string& item,
           const std::optional<std::chrono::year_month_day>& since, const std::string& rate, const std::string& by) {
  // A function name can't be a bound parameter, so it is joined into the text. Both callers pass a
  // literal; the item, day, rate and author are bound.
  pool.Exec(ctx, function, "select stock." + function + "($1::uuid, $2::date, $3, $4)",
            {item, DayArg(since), rate, by});
}

}  // namespace

void Service::SetVATRate(const db::Ctx& ctx, const std::string& item,
                         const std::optional<std::chrono::year_month_day>& since, const std::string& rate,
                         const std::string& by) {
  // Nothing is checked on this side: the refusals come from the database function, and the context
  // goes in front of their words.
  WithContext("set vat rate of item " + item, [&] { Write(pool, ctx, "set_vat_rate", item, since, rate, by); });
}

std::vector<VATRate> Service::VATRates(const db::Ctx& ctx, const std::string& item) {
  try {
    // Oldest day first, so the last element is the row that may be cancelled next. An item with no
    // rows gives an empty list.
    db::Rows r = pool.Query(
        ctx, "vat rates",
        std::string("select ") + rateColumns + " from stock.vat_rates() where item_id = $1::uuid order by since",
        {item});
    std::vector<VATRate> out;
    for (std::size_t row = 0; row < r.size(); ++row) out.push_back(RateAt(r, row));
    return out;
  } catch (...) {
    // Wrap is given only the context, so it has to be called inside the handler, while the caught
    // exception is still current.
    throw Error::Wrap("vat rates of item " + item);
  }
}

void Service::CancelVATRate(const db::Ctx& ctx, const std::string& item,
                            const std::optional<std::chrono::year_month_day>& since, const std::string& rate,
                            const std::string& by) {
  // The rate goes along with the day to name the row the caller saw: if that day now holds another
  // rate, the call is refused.
  WithContext("cancel vat rate of stock item " + item,
              [&] { Write(pool, ctx, "cancel_vat_rate", item, since, rate, by); });
}

std::vector<CancelledVATRate> Service::CancelledVATRates(const db::Ctx& ctx, const std::string& item) {
  try {
    // There is no "order by" here: the order is the function's own, and the test expects the
    // latest cancellation first.
    db::Rows r = pool.Query(ctx, "cancelled vat rates",
                            std::string("select ") + rateColumns +
                                ", cancelled_by, (extract(epoch from cancelled_at) * 1000000)::bigint::text"
                                "  from stock.cancelled_vat_rates($1::uuid)",
                            {item});
    std::vector<CancelledVATRate> out;
    for (std::size_t row = 0; row < r.size(); ++row) {
      CancelledVATRate c;
      // Assigns only the VATRate part of c; the two cancellation fields are filled separately
      // below.
      static_cast<VATRate&>(c) = RateAt(r, row);
      c.CancelledBy = r.Text(row, 4);
      c.CancelledAt = MomentOf(r.Text(row, 5));
      out.push_back(std::move(c));
    }
    return out;
  } catch (...) {
    throw Error::Wrap("cancelled vat rates of stock item " + item);
  }
}

}  // namespace tarn::stock
