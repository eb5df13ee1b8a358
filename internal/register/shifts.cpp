// Till shifts and the drawer as the pages and other areas read and write them: each operation
// is one call of the register's SQL; money comes back as decimal text with two places.
#include "platform/base/fail.h"
#include "platform/pages/money.h"
#include "register/inside.h"
#include "register/register.h"

namespace tarn::reg {

namespace {

// Runs the till's operations as SQL calls and turns the rows into plain structs of text. Optional
// inputs arrive as empty strings and become null through this helper; most nullable columns come
// back as empty strings. Amounts stay text in C++, and Postgres does the rounding, subtraction and
// comparison. Rows are read by column number, so a select list and the code that reads it must
// change together. Closing a shift and moving cash also call the service's Closed and Moved hooks,
// if set, after the SQL has returned.
db::Arg opt(const std::string& s) { return s.empty() ? db::Arg{} : db::Arg{s}; }

// The list of shifts: the bar's shifts opened within the Moscow days of the span, newest first.
constexpr const char* shiftsSql = R"(
select s.id::text, s.number, register.said_at(s.opened_at, 'DD.MM.YYYY HH24:MI'),
       coalesce(register.said_at(s.closed_at, 'DD.MM.YYYY HH24:MI'), ''),
       register.revenue_in_shift(s.id)::text,
       coalesce(s.expected_cash, register.cash_in_shift(s.id))::numeric(14,2)::text,
       coalesce(s.counted_cash::text, ''), coalesce((s.counted_cash - s.expected_cash)::numeric(14,2)::text, ''),
       s.closed_at is null, s.machine, s.machine_id::text,
       (select count(*) from register.machines m where m.bar_id = $1::uuid) > 1,
       coalesce(nullif(register.opening_gap(s.id), 0)::text, '')
  from register.list_shifts($1::uuid) s
 where ($2::date is null or s.opened_at >= ($2::date::timestamp at time zone 'Europe/Moscow'))
   and ($3::date is null or s.opened_at < (($3::date + 1)::timestamp at time zone 'Europe/Moscow'))
 order by s.opened_at desc, s.id
 limit $4::bigint offset $5::bigint
)";

// Reads the thirteen columns of shiftsSql in their order.
Shift listed(const db::Rows& rows, size_t i) {
  Shift s;
  s.ID = rows.Text(i, 0);
  s.Number = std::stoi(rows.Text(i, 1));
  s.Opened = rows.Text(i, 2);
  s.Closed = rows.Text(i, 3);
  s.Revenue = rows.Text(i, 4);
  // The expected cash stored with the shift wins; while there is none, the SQL works it out from
  // the shift as it stands now.
  s.Expected = rows.Text(i, 5);
  s.Counted = rows.Text(i, 6);
  // Counted minus expected, so 950.00 counted against 1000.00 gives -50.00. It is empty while
  // either amount is missing.
  s.Diff = rows.Text(i, 7);
  s.IsOpen = rows.At(i, 8) == "t";
  s.Machine = rows.Text(i, 9);
  s.MachineID = rows.Text(i, 10);
  // The count includes removed machines, so in this list a bar that has had two tills keeps their
  // names in the titles. The query in one() counts only machines not removed.
  s.Named = rows.At(i, 11) == "t";
  // A gap of zero is turned into an empty string by the SQL, so Unlike then says nothing.
  s.Gap = rows.Text(i, 12);
  return s;
}

// One read shift of the bar, named by the SQL after "where s.id = " with the bar as $1 and the
// other argument as $2: its till, number, moments in the till's short form.
std::optional<Shift> one(db::Pool& pool, const db::Ctx& ctx, const char* what, const std::string& bar,
                         const std::string& which, const db::Arg& arg) {
  // The text in which becomes part of the statement, so it must be fixed SQL, as both callers
  // pass; values go through $1 and $2.
  db::Rows rows = pool.Query(
      ctx, what,
      "select s.id::text, s.number, register.said_at(s.opened_at, 'DD.MM HH24:MI'), "
      "coalesce(register.said_at(s.closed_at, 'DD.MM HH24:MI'), ''), s.machine, s.machine_id::text, "
      "(select count(*) from register.machines m where m.bar_id = $1::uuid and m.removed_at is null) > 1, "
      "s.closed_at is null from register.list_shifts($1::uuid) s where s.id = " + which,
      {bar, arg});
  // When the SQL function named in which gives null, "s.id = null" matches no row, so "no such
  // shift" ends here as well.
  if (rows.empty()) return std::nullopt;
  // Revenue, the cash amounts and the gap are not read here and keep their defaults; only listed()
  // fills them.
  Shift s;
  s.ID = rows.Text(0, 0);
  s.Number = std::stoi(rows.Text(0, 1));
  s.Opened = rows.Text(0, 2);
  s.Closed = rows.Text(0, 3);
  s.Machine = rows.Text(0, 4);
  s.MachineID = rows.Text(0, 5);
  s.Named = rows.At(0, 6) == "t";
  s.IsOpen = rows.At(0, 7) == "t";
  return s;
}

// Needs a first row with five columns: expected, counted, absolute difference, whether cash is
// short, and cash left. Both queries that feed it keep this order.
reg::Count countOf(const db::Rows& rows) {
  reg::Count c;
  c.Expected = rows.Text(0, 0);
  c.Counted = rows.Text(0, 1);
  c.Off = rows.Text(0, 2);
  c.Short = rows.At(0, 3) == "t";
  c.Left = rows.Text(0, 4);
  return c;
}

}  // namespace

std::string gapWords(const std::string& gap) {
  // The sign picks the word and is cut off before formatting: "-50.00" is worded as less by 50.00.
  if (gap.starts_with("-")) return "меньше на " + pages::Money(gap.substr(1)) + " ₽";
  return "больше на " + pages::Money(gap) + " ₽";
}

std::string Shift::Title() const {
  // With Named set, machine "Бар" and number 7 give "Бар: кассовая смена № 7"; otherwise the
  // machine is left out and the title starts with a capital.
  return (Named ? Machine + ": кассовая смена № " : "Кассовая смена № ") + std::to_string(Number);
}

std::string Shift::Unlike() const { return Gap.empty() ? "" : "размен " + gapWords(Gap); }

std::string Count::Said() const {
  // Off has no sign, so Short alone picks the wording. Equal amounts would read as a surplus of
  // zero.
  return std::string(Short ? "Не хватает " : "В ящике больше на ") + pages::Money(Off) + " ₽";
}

std::string Taking::Way() const {
  if (Kind == "certificate") return "Сертификатами";
  if (Kind == "cash") return "Наличные";
  // A card taking goes by its terminal's name when it has one. A kind not listed here is shown as
  // it is stored.
  if (Kind == "card") return Terminal.empty() ? "Карта" : Terminal;
  return Kind;
}

std::optional<Shift> Service::Current(const db::Ctx& ctx, const std::string& bar, const std::string& till) {
  try {
    return one(pool, ctx, "current shift", bar, "register.current_shift($1::uuid, $2::uuid)", opt(till));
  } catch (const std::exception&) {
    // a till page that cannot read its shift behaves as a till without one
    return std::nullopt;
  }
}

std::optional<Shift> Service::Before(const db::Ctx& ctx, const std::string& bar, const std::string& shift) {
  // Unlike Current, this lets a failed read reach the caller, so an empty result means that no
  // earlier shift was found.
  return one(pool, ctx, "shift before", bar, "register.shift_before($2::uuid)", shift);
}

std::string Service::OpenShift(const db::Ctx& ctx, const std::string& bar, const Opening& o) {
  // An empty float opens the shift with 0; an empty machine or person goes in as null. The answer
  // is the new shift's id.
  return pool.One(ctx, "open register shift",
                  "select register.open_shift($1::uuid, $2::uuid, coalesce($3::numeric, 0), $4::uuid, $5::uuid)::text",
                  {bar, opt(o.Machine), opt(o.Float), opt(o.By), opt(o.AllowedBy)});
}

std::string Service::CloseShift(const db::Ctx& ctx, const std::string& shift, const Closing& c) {
  // Counted is passed without opt, so the caller must supply a number: an empty string would fail
  // the cast to numeric. An empty Left counts as 0, and an empty Seen goes in as null.
  db::Rows rows = pool.Query(ctx, "close register shift",
                             "select coalesce(c.diff::numeric(14,2)::text, ''), c.closed "
                             "from register.close_shift_now($1::uuid, $2::numeric, $3::numeric, "
                             "coalesce($4::numeric, 0), $5::uuid, $6::uuid, null) c",
                             {shift, c.Counted, opt(c.Seen), opt(c.Left), opt(c.By), opt(c.AllowedBy)});
  std::string diff = rows.Text(0, 0);
  // The SQL can answer without having closed the shift, and then the hook stays quiet although the
  // difference is still returned. If the query throws, the hook is not reached.
  if (rows.At(0, 1) == "t" && Closed) Closed();
  return diff;
}

std::string Service::Expected(const db::Ctx& ctx, const std::string& shift) {
  return pool.One(ctx, "cash expected", "select register.cash_in_shift($1::uuid)::text", {shift});
}

reg::Count Service::Compare(const db::Ctx& ctx, const std::string& counted, const std::string& expected) {
  // Both amounts are rounded to two places before they are compared, so 100.004 against 100.00
  // gives a difference of 0.00 and is not short. The fifth column is empty because nothing has
  // been left in the drawer yet.
  return countOf(pool.Query(ctx, "count the drawer",
                            "with n as (select round($1::numeric, 2)::numeric(14,2) as c, "
                            "round($2::numeric, 2)::numeric(14,2) as e) "
                            "select e::text, c::text, abs(c - e)::text, c < e, '' from n",
                            {counted, expected}));
}

reg::Count Service::Counted(const db::Ctx& ctx, const std::string& bar, const std::string& shift) {
  // The bar is part of the condition, so another bar's shift is treated like an open or unknown
  // one: no row, and the error below.
  db::Rows rows = pool.Query(ctx, "register shift count",
                             "select s.expected_cash::text, s.counted_cash::text, "
                             "abs(s.counted_cash - s.expected_cash)::text, s.counted_cash < s.expected_cash, "
                             "s.left_cash::text from register.shifts s "
                             "where s.id = $2::uuid and s.bar_id = $1::uuid and s.closed_at is not null",
                             {bar, shift});
  if (rows.empty()) throw Error("register shift count: shift " + shift + " of the bar is not closed");
  return countOf(rows);
}

std::vector<Taking> Service::Takings(const db::Ctx& ctx, const std::string& shift) {
  db::Rows rows = pool.Query(ctx, "shift totals",
                             "select kind, amount::text, orders_count, terminal from register.shift_totals($1::uuid)",
                             {shift});
  std::vector<Taking> out;
  for (size_t i = 0; i < rows.size(); ++i)
    out.push_back({rows.Text(i, 0), rows.Text(i, 1), std::stoll(rows.Text(i, 2)), rows.Text(i, 3)});
  return out;
}

// Both dates of the span are inclusive Moscow days: the SQL adds a day to the end and compares
// with "less than", so a span ending on 5 March runs up to midnight before 6 March.
std::vector<Shift> Service::shifts(const db::Ctx& ctx, const std::string& bar, const period::Span& span,
                                   std::int64_t size, std::int64_t offset) {
  // The order of args is the numbering of the placeholders: the bar goes in front as $1, the
  // span's bounds follow as $2 and $3, then size and offset.
  db::Args args = span.Bounds();
  args.insert(args.begin(), bar);
  // A negative size becomes null, and Postgres reads "limit null" as no limit; Shifts relies on
  // this to get the whole list.
  args.push_back(size < 0 ? db::Arg{} : db::Arg{std::to_string(size)});
  args.push_back(std::to_string(offset));
  db::Rows rows = pool.Query(ctx, "list shifts", shiftsSql, args);
  std::vector<Shift> out;
  for (size_t i = 0; i < rows.size(); ++i) out.push_back(listed(rows, i));
  return out;
}

std::vector<Shift> Service::Shifts(const db::Ctx& ctx, const std::string& bar) { return shifts(ctx, bar, {}, -1, 0); }

std::int64_t Service::ShiftsCounted(const db::Ctx& ctx, const std::string& bar, const period::Span& span) {
  db::Args args = span.Bounds();
  args.insert(args.begin(), bar);
  // The date conditions repeat those of shiftsSql. Change them together, or the total will not
  // match the pages.
  return std::stoll(pool.One(
      ctx, "count shifts",
      "select count(*) from register.shifts s where s.bar_id = $1::uuid "
      "and ($2::date is null or s.opened_at >= ($2::date::timestamp at time zone 'Europe/Moscow')) "
      "and ($3::date is null or s.opened_at < (($3::date + 1)::timestamp at time zone 'Europe/Moscow'))",
      args));
}

std::vector<Shift> Service::ShiftsPage(const db::Ctx& ctx, const std::string& bar, const period::Span& span,
                                       std::int64_t size, std::int64_t page) {
  // Pages are cut by offset, so they need a fixed order; the id as second sort key settles shifts
  // opened at the same moment.
  return shifts(ctx, bar, span, size, period::Offset(page, size));
}

std::pair<Move, bool> Service::MoveCash(const db::Ctx& ctx, const std::string& bar, const std::string& till,
                                        const Move& m) {
  // The caller chooses m.ID, and the SQL reports through its last column whether this movement is
  // a repeat. Empty optional fields go in as null.
  db::Rows rows = pool.Query(
      ctx, "move cash",
      "select kind, amount::numeric(14,2)::text, reason, register.said_when(made_at), repeated "
      "from register.move_cash($1::uuid, $2::uuid, $3, $4::numeric, $5, $6::uuid, $7::uuid, $8::uuid, $9, $10::uuid)",
      {bar, m.ID, m.Kind, opt(m.Amount), m.Reason, opt(m.By), opt(till), opt(m.AllowedBy), opt(m.Account),
       opt(m.Supplier)});
  // Starts from what was sent and then takes kind, amount, reason and time from the database's
  // answer; the other fields stay as the caller gave them.
  Move out = m;
  out.Kind = rows.Text(0, 0);
  out.Amount = rows.Text(0, 1);
  out.Reason = rows.Text(0, 2);
  out.At = rows.Text(0, 3);
  bool repeated = rows.At(0, 4) == "t";
  // A repeat still returns the movement but does not call the hook, so whatever listens is not
  // told of it a second time.
  if (!repeated && Moved) Moved();
  return {out, repeated};
}

std::vector<Move> Service::MovesInShift(const db::Ctx& ctx, const std::string& shift) {
  // Who is worked out by the staff SQL from both the maker and the one who allowed the move. A
  // missing maker, approver or account comes back as an empty string, not as null.
  db::Rows rows = pool.Query(
      ctx, "moves in shift",
      "select id::text, kind, amount::numeric(14,2)::text, reason, coalesce(made_by::text, ''), "
      "register.said_when(made_at), coalesce(staff.signed(staff.name_of_shift(made_by), allowed_by), ''), "
      "coalesce(allowed_by::text, ''), coalesce(account, '') from register.moves_in_shift($1::uuid)",
      {shift});
  std::vector<Move> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    Move m;
    m.ID = rows.Text(i, 0);
    m.Kind = rows.Text(i, 1);
    m.Amount = rows.Text(i, 2);
    m.Reason = rows.Text(i, 3);
    m.By = rows.Text(i, 4);
    m.At = rows.Text(i, 5);
    m.Who = rows.Text(i, 6);
    m.AllowedBy = rows.Text(i, 7);
    m.Account = rows.Text(i, 8);
    out.push_back(std::move(m));
  }
  return out;
}

// Postgres makes a new random uuid on every call and nothing is stored, so a caller that needs the
// same key again must keep it.
std::string Service::key(const db::Ctx& ctx) { return pool.One(ctx, "press key", "select gen_random_uuid()::text"); }

}  // namespace tarn::reg
