// The shift paper and what it is made of: the report figures, the drawer journal, the refunds and
// the takings, turned into lines whose sums add up to the totals under them; and the till events
// of the office journal.
#include "platform/base/fail.h"
#include "platform/pages/money.h"
#include "register/inside.h"
#include "register/register.h"

namespace tarn::reg {

namespace {

// Amounts are compared as text, so this relies on the database writing two decimals: "0.00" and
// "-0.00" are zero, while "0" or an empty string is not.
bool zero(const std::string& amount) { return (amount.starts_with("-") ? amount.substr(1) : amount) == "0.00"; }

// Prepends the sign without parsing, so the amount must come unsigned: "120.00" gives "-120.00".
// Zero is returned as it is, which keeps "-0.00" off the paper.
std::string minus(const std::string& amount) { return zero(amount) ? amount : "-" + amount; }

// The column order is a contract with ShiftReport, which reads column 0 as the number of checks
// and the 21 columns after it by position. Nulls come out as empty strings, and a gap that is null
// or zero leaves both left_before and the gap empty. The bar is part of the condition, so a shift
// of another bar gives no row.
constexpr const char* reportSql = R"(
select r.checks, r.cash::text, r.card::text, r.certificate::text, r.revenue::text, r.opening_cash::text,
       r.paid_in::text, r.paid_out::text, r.expected::text, coalesce(r.counted::text, ''), coalesce(r.diff::text, ''),
       coalesce(r.taken::text, ''), coalesce(r.left_cash::text, ''),
       coalesce(staff.signed(staff.name_of_shift(s.closed_by), s.close_allowed_by), ''),
       case when coalesce(r.opening_gap, 0) <> 0 then r.left_before::text else '' end,
       coalesce(nullif(r.opening_gap, 0)::text, ''),
       r.refunded_cash::text, r.refunded_card::text, r.refunded_certificate::text, r.refunded::text, r.sold::text,
       r.sold_back::text
  from register.shifts s cross join register.shift_report(s.id) r
 where s.id = $2::uuid and s.bar_id = $1::uuid
)";

}  // namespace

// A kind outside the three named here reads as paid by the house, so a new kind needs a branch of
// its own.
std::string Refund::Way() const {
  if (Kind == "cash") return "наличными";
  if (Kind == "card") return Terminal.empty() ? "на карту" : "на карту (" + Terminal + ")";
  if (Kind == "certificate") return "на сертификат";
  return "за счёт заведения";
}

std::string Refund::Words() const {
  std::string way = Way();
  // A refund of the whole payment gets its own wording in place of Way's. The last branch here is
  // the certificate, whereas Way ends on the house, so a new kind has to be added in both places.
  if (Whole) {
    way = "оплату вернули ";
    if (Kind == "cash") way += "наличными";
    else if (Kind == "card") way += "картой";
    else if (Kind == "house") way += "за счёт заведения";
    else way += "на сертификат";
    if (!Terminal.empty()) way += " (" + Terminal + ")";
  }
  // An empty Who takes its comma with it: "19:05, наличными: reason" instead of "19:05, ,
  // наличными: reason".
  return At + (Who.empty() ? "" : ", " + Who) + ", " + way + ": " + Reason;
}

// The signed lines that bring cash and card down to the revenue. SoldBack is added because a
// refunded certificate is taken off twice otherwise: with Cash, Sold, RefundedCash and SoldBack
// all 1000.00, the column goes 1000.00 - 1000.00 - 1000.00 + 1000.00 and comes to zero.
std::vector<Line> Report::Rest() const {
  std::vector<Line> out;
  // The report holds these figures unsigned; left marks the ones to subtract. Zero figures get no
  // line, which does not change the sum.
  auto add = [&](const char* what, const std::string& amount, bool left) {
    if (!zero(amount)) out.push_back({what, left ? minus(amount) : amount});
  };
  add("Сертификатами", Certificate, false);
  add("Продали сертификатов", Sold, true);
  add("Возвраты наличными", RefundedCash, true);
  add("Возвраты на карту", RefundedCard, true);
  add("Возвраты на сертификат", RefundedCertificate, true);
  add("Из возвратов — за сертификаты", SoldBack, false);
  return out;
}

// The cash line is there even at zero. Card money is shown by its separate takings when there are
// some, and by the report's total otherwise; showing both would count it twice.
std::vector<Line> Paper::Paid() const {
  std::vector<Line> out{{"Наличные", Report.Cash}};
  bool card = false;
  for (const Taking& t : Takings)
    if (t.Kind == "card") {
      out.push_back({t.Way(), t.Amount});
      card = true;
    }
  // No card takings in the list: the report's own card figure stands in for them, even when it is
  // zero.
  if (!card) out.push_back({"Карта", Report.Card});
  // test payments are revenue too: without their line the column would not add up to it
  for (const Taking& t : Takings)
    if (t.Kind == "test" && !zero(t.Amount)) out.push_back({"Тестовые оплаты", t.Amount});
  for (Line& l : Report.Rest()) out.push_back(std::move(l));
  return out;
}

std::vector<Line> Paper::Drawer() const {
  std::vector<Line> out{{"Размен", Report.Float}, {"Наличные", Report.Cash}};
  for (const Move& m : Moves) {
    // A move of another kind has no sign to be added with, so it stays out of the column.
    if (m.Kind != "in" && m.Kind != "out") continue;
    std::string words = m.Reason + (m.AllowedBy.empty() ? "" : " (" + m.Who + ")");
    if (m.Kind == "in") out.push_back({"Внесено в " + m.At + ": " + words, m.Amount});
    else out.push_back({"Изъято в " + m.At + ": " + words, minus(m.Amount)});
  }
  // Cash refunds come as one sum from the report, not as one line per refund; Given lists them
  // singly.
  if (!zero(Report.RefundedCash)) out.push_back({"Возвраты наличными", minus(Report.RefundedCash)});
  return out;
}

// An empty Counted means the drawer has not been counted, and then there is nothing to print. The
// sign of Diff picks the word and is dropped from the number: "-150.00" prints as a shortage of
// 150.00.
std::vector<Line> Paper::Closing() const {
  if (Report.Counted.empty()) return {};
  std::vector<Line> out{{"Насчитано", Report.Counted}};
  if (Report.Diff.starts_with("-")) out.push_back({"Недостача", Report.Diff.substr(1)});
  else if (Report.Diff == "0.00") out.push_back({"Расхождение", Report.Diff});
  else out.push_back({"Излишек", Report.Diff});
  out.push_back({"Изъято при закрытии", Report.Taken});
  out.push_back({"Осталось на размен", Report.Left});
  return out;
}

std::vector<Line> Paper::Given() const {
  std::vector<Line> out;
  for (const Refund& r : Refunds) {
    std::string what = r.Words();
    // What is looked up by refund id, and a refund with no entry or an empty one keeps its plain
    // words. PaperOf does not fill What, so a caller that wants these additions has to do it
    // before calling Given.
    if (auto w = What.find(r.ID); w != What.end() && !w->second.empty()) what += " · " + w->second;
    out.push_back({what, r.Amount});
  }
  return out;
}

// Before is filled by reportSql in the same case as Gap, a gap that is neither null nor zero, so
// testing Gap is enough for both.
std::string Paper::Unlike() const {
  if (Report.Gap.empty()) return "";
  return "Размен " + pages::Money(Report.Float) + " ₽, а при закрытии прошлой смены оставили " +
         pages::Money(Report.Before) + " ₽ — " + gapWords(Report.Gap);
}

// The query takes no bar, so the caller has to know that the shift belongs to its own. Amounts are
// cast to two decimals, the form zero() compares with.
std::vector<Refund> Service::RefundsInShift(const db::Ctx& ctx, const std::string& shift) {
  db::Rows rows = pool.Query(ctx, "refunds in shift",
                             "select id::text, order_id::text, kind, amount::numeric(12,2)::text, reason, "
                             "register.said_when(made_at), "
                             "coalesce(staff.signed(staff.name_of_shift(made_by), allowed_by), ''), whole, "
                             "coalesce(terminal, '') from register.refunds_in_shift($1::uuid)",
                             {shift});
  std::vector<Refund> out;
  for (size_t i = 0; i < rows.size(); ++i)
    out.push_back({.ID = rows.Text(i, 0),
                   .OrderID = rows.Text(i, 1),
                   .Kind = rows.Text(i, 2),
                   .Amount = rows.Text(i, 3),
                   .Reason = rows.Text(i, 4),
                   .At = rows.Text(i, 5),
                   .Who = rows.Text(i, 6),
                   .Whole = rows.At(i, 7) == "t",
                   .Terminal = rows.Text(i, 8)});
  return out;
}

reg::Report Service::ShiftReport(const db::Ctx& ctx, const std::string& bar, const std::string& shift) {
  db::Rows rows = pool.Query(ctx, "shift report", reportSql, {bar, shift});
  // An unknown shift and a shift of another bar end here alike, as a failure and not as an empty
  // report.
  if (rows.empty()) throw Error("shift report: no shift " + shift + " in the bar");
  reg::Report r;
  r.Checks = std::stoll(rows.Text(0, 0));
  // The fields stand in the order of reportSql's columns, beginning with column 1. All are
  // strings, so a swapped pair would still compile and print wrong figures.
  std::string* texts[] = {&r.Cash,    &r.Card,     &r.Certificate, &r.Revenue,      &r.Float,        &r.PaidIn,
                          &r.PaidOut, &r.Expected, &r.Counted,     &r.Diff,         &r.Taken,        &r.Left,
                          &r.Closer,  &r.Before,   &r.Gap,         &r.RefundedCash, &r.RefundedCard, &r.RefundedCertificate,
                          &r.Refunded, &r.Sold,    &r.SoldBack};
  // The count 21 has to change together with the select list and the array above.
  for (int i = 0; i < 21; ++i) *texts[i] = rows.Text(0, i + 1);
  return r;
}

reg::Paper Service::PaperOf(const db::Ctx& ctx, const std::string& bar, const std::string& shift) {
  // The machine counts as Named when the bar has more than one machine that was not removed. The
  // closing time is empty for an open shift.
  db::Rows rows = pool.Query(
      ctx, "shift on paper",
      "select s.id::text, s.number, register.said_at(s.opened_at, 'DD.MM.YYYY HH24:MI'), "
      "coalesce(register.said_at(s.closed_at, 'DD.MM.YYYY HH24:MI'), ''), s.machine, s.machine_id::text, "
      "(select count(*) from register.machines m where m.bar_id = $1::uuid and m.removed_at is null) > 1, "
      "s.closed_at is null, register.said_at(now(), 'DD.MM.YYYY HH24:MI') "
      "from register.list_shifts($1::uuid) s where s.id = $2::uuid",
      {bar, shift});
  if (rows.empty()) throw Error("shift on paper: no shift " + shift + " in the bar");
  reg::Paper p;
  p.Shift.ID = rows.Text(0, 0);
  p.Shift.Number = std::stoi(rows.Text(0, 1));
  p.Shift.Opened = rows.Text(0, 2);
  p.Shift.Closed = rows.Text(0, 3);
  p.Shift.Machine = rows.Text(0, 4);
  p.Shift.MachineID = rows.Text(0, 5);
  // Booleans selected without a cast arrive as "t"; with ::text they would read "true", as in
  // HasScreen.
  p.Shift.Named = rows.At(0, 6) == "t";
  p.Shift.IsOpen = rows.At(0, 7) == "t";
  p.At = rows.Text(0, 8);
  p.Report = ShiftReport(ctx, bar, shift);
  // These three calls pass the shift alone, so they come after the queries above, which throw when
  // the shift is not the bar's.
  p.Moves = MovesInShift(ctx, shift);
  p.Refunds = RefundsInShift(ctx, shift);
  p.Takings = Takings(ctx, shift);
  return p;
}

std::vector<Event> Service::Events(const db::Ctx& ctx, const std::string& bar, const period::Span& span) {
  db::Args args = span.Bounds();
  // The span supplies the two dates, and the bar goes in front of them to become $1. The last day
  // is included whole: for 1 to 2 December the bounds are midnight of the 1st and midnight of the
  // 3rd, Moscow time.
  args.insert(args.begin(), bar);
  db::Rows rows = pool.Query(
      ctx, "register events",
      "select id::text, kind, (extract(epoch from at) * 1000000)::bigint, coalesce(order_id::text, ''), "
      "coalesce(shift_id::text, ''), who, allowed_by, amount, way, reason "
      "from register.events($1::uuid, $2::date::timestamp at time zone 'Europe/Moscow', "
      "($3::date + 1)::timestamp at time zone 'Europe/Moscow')",
      args);
  std::vector<Event> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    Event e;
    e.ID = rows.Text(i, 0);
    e.Kind = rows.Text(i, 1);
    // The time travels as whole microseconds since the epoch, the precision PostgreSQL keeps, so
    // nothing is lost to rounding or to a text format.
    e.At = Moment(std::chrono::microseconds(std::stoll(rows.Text(i, 2))));
    e.OrderID = rows.Text(i, 3);
    e.ShiftID = rows.Text(i, 4);
    e.Who = rows.Text(i, 5);
    e.AllowedBy = rows.Text(i, 6);
    e.Amount = rows.Text(i, 7);
    e.Way = rows.Text(i, 8);
    e.Reason = rows.Text(i, 9);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tarn::reg
