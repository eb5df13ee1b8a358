// The papers of a bill as people read them: what the bill page says of them, a pre-check, a
// cancel, and the events the till's journal gathers.
#include "platform/base/fail.h"
#include "tickets/tickets.h"

namespace tarn::tickets {

// Carries a bill's papers between the database and the rest of the program: it prints and cancels
// pre-checks, reads a pre-check or a cancel back, and lists the journal's events. The work is done
// by functions of the tickets schema; the methods pass their arguments as text and turn the
// returned text columns into structs. A paper is asked for together with its bill, so one that
// belongs to another bill comes back as no rows. Database errors are wrapped with what was being
// done.
std::string arrayOf(const std::vector<std::optional<std::string>>& values);

namespace {
// A decimal text of the database without a trailing point: "2." is "2".
std::string trimmed(std::string q) {
  // The FM patterns drop trailing zeros but keep the point, so 2 arrives as "2." and loses it
  // here, while "0.5" passes unchanged.
  if (!q.empty() && q.back() == '.') q.pop_back();
  return q;
}
}  // namespace

std::string Service::PrintBill(const db::Ctx& ctx, const std::string& bill, const std::vector<Line>& lines,
                               const std::string& shift) {
  // Four parallel arrays: the same index in each must mean the same line, so every line pushes to
  // all of them, in one order.
  std::vector<std::optional<std::string>> ids, names, quantities, prices;
  for (const Line& l : lines) {
    ids.push_back(l.ID);
    names.push_back(l.Name);
    quantities.push_back(l.Quantity);
    prices.push_back(l.Price);
  }
  try {
    db::Rows r = pool.Query(ctx, "print bill",
                            "select tickets.print_bill($1::uuid, $2::uuid[], $3::text[], $4::numeric[], $5::numeric[], "
                            "$6::uuid)::text",
                            {bill, arrayOf(ids), arrayOf(names), arrayOf(quantities), arrayOf(prices),
                             shift.empty() ? db::Arg() : db::Arg(shift)});
    // A null id means no paper was made, as for a bill without lines; the caller gets an empty
    // string.
    return r.Null(0, 0) ? "" : r.Text(0, 0);
  } catch (...) {
    throw Error::Wrap("print the bill");
  }
}

int Service::CancelBill(const db::Ctx& ctx, const std::string& bill, const std::string& shift) {
  try {
    // Returns how many standing papers were cancelled, 0 on a repeat. An empty shift goes as null,
    // since an empty text would not cast to uuid.
    return std::stoi(pool.One(ctx, "cancel bill", "select tickets.cancel_bill($1::uuid, $2::uuid)::text",
                              {bill, shift.empty() ? db::Arg() : db::Arg(shift)}));
  } catch (...) {
    throw Error::Wrap("cancel the bill");
  }
}

Shown Service::Show(const db::Ctx& ctx, const std::string& bill) {
  Shown out;
  // Both reads stay outside the try, so their errors leave without the words about the standing
  // bill.
  out.Made = Sent(ctx, bill);
  out.Unprinted = Unprinted(ctx, bill);
  try {
    db::Rows r = pool.Query(ctx, "standing bill", "select bill_id::text, number from tickets.standing_bill($1::uuid)",
                            {bill});
    // With no standing paper, Bill and Number keep their defaults, which is how a caller tells
    // that none stands.
    if (!r.empty()) {
      out.Bill = r.Text(0, 0);
      out.Number = std::stoi(r.Text(0, 1));
    }
  } catch (...) {
    throw Error::Wrap("the bill standing now");
  }
  return out;
}

BillPaper Service::Bill(const db::Ctx& ctx, const std::string& bill, const std::string& paper) {
  try {
    db::Rows r = pool.Query(ctx, "bill paper",
                            "select number, printed_at, cancelled, to_char(total, 'FM999999990.00'), name, "
                            "to_char(quantity, 'FM999999990.999'), to_char(price, 'FM999999990.00'), "
                            "to_char(line_total, 'FM999999990.00') from tickets.bill_paper($1::uuid, $2::uuid)",
                            {bill, paper});
    // Thrown inside the try, so it leaves wrapped like a database error. Past this check row 0 is
    // there to read.
    if (r.empty()) throw Error("no rows in result set");
    BillPaper p{.Number = std::stoi(r.Text(0, 0)), .At = r.Text(0, 1), .Cancelled = r.Text(0, 2) == "t",
                .Total = r.Text(0, 3)};
    // The result is flat: columns 0 to 3 repeat the paper's own values and were read from row 0,
    // while columns 4 to 7 give one line per row.
    for (std::size_t i = 0; i < r.size(); ++i)
      p.Lines.push_back({r.Text(i, 4), trimmed(r.Text(i, 5)), r.Text(i, 6), r.Text(i, 7)});
    return p;
  } catch (...) {
    throw Error::Wrap("read the bill");
  }
}

CancelSheet Service::Cancel(const db::Ctx& ctx, const std::string& bill, const std::string& cancel) {
  db::Rows r;
  try {
    r = pool.Query(ctx, "cancel paper",
                   "select name, to_char(quantity, 'FM999999990.999'), reason, cancelled_at, cooked, poured "
                   "from tickets.cancel_paper($1::uuid, $2::uuid)",
                   {bill, cancel});
  } catch (...) {
    throw Error::Wrap("read the cancellation");
  }
  // Kept outside the try so the message stays bare; a test compares its whole text.
  if (r.empty()) throw Error("no rows in result set");
  return CancelSheet{r.Text(0, 0), trimmed(r.Text(0, 1)), r.Text(0, 2), r.Text(0, 3), r.Text(0, 4) == "t",
                     r.Text(0, 5) == "t"};
}

std::vector<Event> Service::Events(const db::Ctx& ctx, const Days& days) {
  // An empty day becomes null, which leaves that end of the range open.
  auto day = [](const std::string& d) { return d.empty() ? db::Arg() : db::Arg(d); };
  try {
    // a day is Moscow's: from its first moment to the first moment of the day after the last
    db::Rows r = pool.Query(
        ctx, "ticket events",
        "select id::text, kind, to_char(at, 'YYYY-MM-DD\"T\"HH24:MI:SS.USOF'), order_id::text, "
        "coalesce(by_shift::text, ''), coalesce(allowed_by::text, ''), name, quantity, reason, bill_number, cooked "
        "from tickets.events($1::date::timestamp at time zone 'Europe/Moscow', "
        "($2::date + 1)::timestamp at time zone 'Europe/Moscow')",
        {day(days.From), day(days.To)});
    std::vector<Event> out;
    for (std::size_t i = 0; i < r.size(); ++i)
      out.push_back(Event{r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4), r.Text(i, 5),
                          r.Text(i, 6), r.Text(i, 7), r.Text(i, 8), std::stoi(r.Text(i, 9)), r.Text(i, 10) == "t"});
    return out;
  } catch (...) {
    throw Error::Wrap("ticket events");
  }
}

}  // namespace tarn::tickets
