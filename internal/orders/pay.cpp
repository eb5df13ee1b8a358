// Paying a bill: the one-press payment over orders.pay, the parts the window collects, and how a
// paid bill was paid, in the words the till and the office share.
#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/pages/money.h"

namespace tarn::orders {

namespace {
// An empty string cannot be cast to uuid or numeric, so a missing value goes to the SQL as a
// default-built Arg instead of as text.
db::Arg opt(const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); }

// The parts as the three arrays the SQL takes; a part without a key passes NULL.
struct Arrays {
  // The three arrays run in step: index k in each belongs to the same part, and the SQL pairs them
  // by position.
  std::string kinds, amounts, terminals;
};
Arrays arraysOf(const std::vector<Part>& parts) {
  std::vector<std::string> k, a, t;
  for (const Part& p : parts) {
    k.push_back(p.Kind);
    a.push_back(p.Amount);
    t.push_back(p.TerminalID);
  }
  return {arrayOf(k), arrayOf(a), arrayOf(t)};
}
// A part with no terminal travels as '' in the text array; array_replace makes it null before the
// cast to uuid[], which would refuse ''. The %d is the parameter's number and must match the
// array's place in the caller's argument list.
const char* kTerminals = "array_replace($%d::text[], '', null)::uuid[]";
std::string terminals(int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, kTerminals, n);
  return buf;
}
}  // namespace

// Falls through to the words for the house, so a kind not tested above them reads as a treat too.
std::string Part::Way() const {
  if (Kind == "cash") return "наличными";
  if (Kind == "bonus") return "бонусами";
  if (Kind == "gift") return "скидкой гостю";
  if (Kind == "certificate") return "сертификатом";
  if (Kind == "card") return Terminal.empty() ? "картой" : "картой (" + Terminal + ")";
  return "за счёт заведения";
}
std::string Part::Back() const {
  if (Kind == "cash") return "наличными";
  if (Kind == "bonus") return "бонусами";
  if (Kind == "gift") return "скидкой гостю";
  if (Kind == "certificate") return "на сертификат";
  if (Kind == "card") return Terminal.empty() ? "на карту" : "на карту (" + Terminal + ")";
  return "за счёт заведения";
}
std::string Part::Sum() const { return Kind == "bonus" ? pages::Money(Amount) : pages::Money(Amount) + " ₽"; }
// A dash keeps the place of an absent terminal, so the code has its three fields either way:
// "card:-:100.00".
std::string Part::Code() const { return Kind + ":" + (TerminalID.empty() ? "-" : TerminalID) + ":" + Amount; }
std::string Part::Name() const {
  if (Kind == "cash") return "Наличные";
  if (Kind == "bonus") return "Бонусы";
  return Terminal.empty() ? "Карта" : Terminal;
}
std::string Part::Button() const { return TerminalID.empty() ? Kind : Kind + ":" + TerminalID; }

bool Paid::Cash() const {
  for (const Part& p : Parts)
    if (p.Kind == "cash") return true;
  return false;
}
std::vector<Part> Paid::Cards() const {
  std::vector<Part> out;
  for (const Part& p : Parts)
    if (p.Kind == "card") out.push_back(p);
  return out;
}
// Gift parts are left out, and a bill with nothing else reads as zero in cash. The last item is
// joined with "и" and earlier ones with commas: 400 in cash and 290 by card give "400 ₽ наличными
// и 290 ₽ на карту (Проводной)".
std::string Paid::Told() const {
  std::vector<std::string> items;
  for (const Part& p : Parts)
    if (p.Kind != "gift") items.push_back(p.Sum() + " " + p.Back());
  if (items.empty()) return "0 ₽ наличными";
  std::string out = items[0];
  for (std::size_t k = 1; k < items.size(); ++k) out += (k + 1 == items.size() ? " и " : ", ") + items[k];
  return out;
}

// The amount of a lone house part is read as the bill's menu price, so the parts must be the ones
// Pay answers, not the zero part that was pressed.
std::string paidSaid(const std::vector<Part>& parts, const std::string& change) {
  std::string out;
  if (parts.size() == 1 && parts[0].Kind == "house")
    out = "Закрыто за счёт заведения: " + pages::Money(parts[0].Amount) + " ₽ по меню.";
  else if (parts.size() == 1)
    out = "Оплачено " + parts[0].Way() + ": " + parts[0].Sum() + ".";
  else {
    out = "Оплачено: ";
    for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? ", " : "") + parts[k].Sum() + " " + parts[k].Way();
    out += ".";
  }
  // Change is told only when there is some; both "" and "0.00" mean none.
  if (!change.empty() && change != "0.00") out += " Сдача " + pages::Money(change) + " ₽.";
  return out;
}

// The parts returned are those the SQL answers, with the terminal's name filled in and its id left
// blank, so they suit paidSaid but not Code or Button. A refusal by orders.pay surfaces as an
// exception from the query.
std::pair<std::vector<Part>, bool> Service::Pay(const db::Ctx& ctx, const std::string& bill, const std::string& press,
                                                const std::string& till, const std::vector<Part>& parts,
                                                const std::string& comment, const std::string& seller) {
  Arrays a = arraysOf(parts);
  db::Rows rows = pool.Query(
      ctx, "pay",
      "select kind, coalesce(terminal, ''), to_char(amount, 'FM999999990.00'), repeated::text from orders.pay($1::uuid, "
      "$2::uuid, $3::uuid, $4::text[], $5::numeric[], " +
          terminals(6) + ", $7, $8::uuid)",
      {bill, opt(press), opt(till), a.kinds, a.amounts, a.terminals, comment, opt(seller)});
  std::pair<std::vector<Part>, bool> out{{}, false};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    out.first.push_back(Part{rows.Text(k, 0), rows.Text(k, 2), "", rows.Text(k, 1)});
    // The flag describes the whole press and is repeated on each row, so the last row's value will
    // do.
    out.second = rows.At(k, 3) == "true";
  }
  return out;
}

// Nothing is remembered here between presses: the caller passes the parts collected so far and
// gets the new list back. Ordering by ordinality keeps the parts in the order of the SQL's arrays.
Parted Service::PayPart(const db::Ctx& ctx, const std::string& bill, const std::vector<Part>& parts,
                        const std::string& way, const std::string& terminal, const std::string& typed) {
  Arrays a = arraysOf(parts);
  // one row per part after the press (there is always the new one), the remainder and change on each
  db::Rows rows = pool.Query(
      ctx, "pay a part",
      "select u.k, to_char(u.a, 'FM999999990.00'), coalesce(u.t::text, ''), to_char(p.remains, 'FM999999990.00'), "
      "to_char(p.change, 'FM999999990.00') from orders.pay_part($1::uuid, $2::text[], $3::numeric[], " +
          terminals(4) + ", $5, $6::uuid, $7::numeric) p, unnest(p.kinds, p.amounts, p.terminals) with ordinality "
          "as u(k, a, t, n) order by u.n",
      {bill, a.kinds, a.amounts, a.terminals, way, opt(terminal), opt(typed)});
  Parted out;
  // Remains and Change are read from row 0, which must exist.
  if (rows.empty()) return out;
  for (std::size_t k = 0; k < rows.size(); ++k)
    out.Parts.push_back(Part{rows.Text(k, 0), rows.Text(k, 1), rows.Text(k, 2), ""});
  out.Remains = rows.Text(0, 3);
  out.Change = rows.Text(0, 4);
  return out;
}

Paid Service::PaidOf(const db::Ctx& ctx, const std::string& bill) {
  Paid out;
  db::Rows rows = pool.Query(ctx, "payment of a bill",
                             "select id::text, kind, to_char(amount, 'FM999999990.00'), coalesce(terminal_id::text, ''), "
                             "coalesce(terminal, ''), shift_open::text from register.payment_of($1::uuid)",
                             {bill});
  // Summed in whole kopecks to avoid rounding: "400.00" and "290.00" add 40000 and 29000, and
  // 69000 is printed as "690.00".
  long long kop = 0;
  out.Open = !rows.empty();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k == 0) out.ID = rows.Text(k, 0);
    out.Parts.push_back(Part{rows.Text(k, 1), rows.Text(k, 2), rows.Text(k, 3), rows.Text(k, 4)});
    // One payment in a closed shift is enough to clear Open; a bill without payments was already
    // set to not open.
    if (rows.At(k, 5) != "true") out.Open = false;
    if (rows.At(k, 1) == "house") out.House = true;
    std::string a = rows.Text(k, 2);
    std::size_t dot = a.find('.');
    // The to_char mask prints a point and two decimals, so both halves of the split are present.
    kop += std::stoll(a.substr(0, dot)) * 100 + std::stoll(a.substr(dot + 1));
  }
  if (!rows.empty()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", kop / 100, kop % 100);
    out.Amount = buf;
  }
  out.Back = pool.One(ctx, "paid back", "select register.paid_back($1::uuid)::text", {bill}) == "true";
  // Looked up by the first payment's id, which is enough because a treat is the bill's only part.
  // The name of who made it comes first, and an empty name drops the separator with it.
  if (out.House)
    out.Treat = pool.One(ctx, "treat of a bill",
                         "select coalesce(nullif(staff.name_of_shift(t.made_by), '') || ' · ', '') || t.comment "
                         "from orders.treats t where t.payment_id = $1::uuid",
                         {out.ID});
  return out;
}

}  // namespace tarn::orders
