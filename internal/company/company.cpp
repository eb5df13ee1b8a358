/*
 * Passes the company's requisites, bank accounts and taxes between C++ structs and SQL functions
 * in the company schema. The methods hold no rules of their own: each runs one statement inside
 * WithContext, under the name of the operation, and copies the rows out by column position. Checks
 * and refusals happen in the database and come back as exceptions. Forms that can go stale read a
 * stamp together with or beside their values and hand it back on saving. Values mostly stay text
 * in both directions, so the select lists and the reading code must keep the same order.
 */
#include "company/company.h"

#include <fmt/format.h>

#include <utility>

#include "platform/base/fail.h"

namespace tarn::company {

// Both pointers refer to the one set of files returned by Files(), so migrations and code come
// from the same place and the area owns neither.
db::Area Area() {
  db::Area a;
  a.Name = "company";
  a.Schema = "company";
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

namespace {

// Needed where a parameter is cast to date or uuid, since PostgreSQL rejects an empty string
// there. An empty stamp is also sent as null, which a save takes as having no stamp to compare.
db::Arg orNull(const std::string& s) { return s.empty() ? db::Arg{} : db::Arg{s}; }
// PostgreSQL writes a boolean column as "t" but a boolean cast to text as "true"; both count, and
// anything else, including empty text, is false.
bool truth(std::string_view v) { return v == "t" || v == "true"; }

// The columns of company.taxes(), in their order.
void readTax(const db::Rows& rows, std::size_t i, Tax& t) {
  // Fourteen text fields fill columns 0 to 13, the removed flag is column 14, and the last three
  // are 15 to 17. The order must match taxColumns, and a column added to one must be added at the
  // same place in the other.
  std::string* text[] = {&t.ID,           &t.Since,       &t.Regime,     &t.RegimeName, &t.VAT,       &t.VATName,
                         &t.InsRate,      &t.InsBound,    &t.InsOver,    &t.InsYearBound, &t.InsYearOver,
                         &t.InjuryRate,   &t.InjuryYear,  &t.Account};
  int col = 0;
  for (std::string* f : text) *f = rows.Text(i, col++);
  t.AccountRemoved = truth(rows.At(i, col++));
  t.WrittenBy = rows.Text(i, col++);
  t.WrittenOn = rows.Text(i, col++);
  t.State = rows.Text(i, col++);
}

// Shared by the current and the cancelled taxes. It yields eighteen columns, so whatever a query
// appends starts at index 18.
constexpr const char* taxColumns =
    "id::text, since::text, regime, regime_name, vat, vat_name, ins_rate, ins_bound, ins_over, ins_year_bound,"
    " ins_year_over, injury_rate, injury_year, account, account_removed, written_by, written_on::text, state";

}  // namespace

// For 40702810938000000001 this is "0001". The size check keeps the subtraction from wrapping
// round on a number shorter than four characters, which is returned whole.
std::string Account::Tail() const { return Number.size() < 4 ? Number : Number.substr(Number.size() - 4); }
std::string Account::Named() const { return Bank + ", № …" + Tail(); }

std::string Tax::SinceDay() const {
  // Only a text of ten characters is rearranged, "2026-10-01" to "01.10.2026"; an empty or odd one
  // is returned as it is.
  if (Since.size() != 10) return Since;
  return Since.substr(8, 2) + "." + Since.substr(5, 2) + "." + Since.substr(0, 4);
}
bool Tax::Ausn() const { return Regime == "ausn_income" || Regime == "ausn_profit"; }

std::string Recount::Said() const {
  static const char* months[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                 "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
  // "2026-03-01" becomes "март 2026". A text too short to hold a month, or a month outside 1 to
  // 12, is returned unchanged, which also keeps the index inside the table.
  auto words = [](const std::string& day) -> std::string {
    if (day.size() < 7) return day;
    int m = std::stoi(day.substr(5, 2));
    if (m < 1 || m > 12) return day;
    return std::string(months[m - 1]) + " " + day.substr(0, 4);
  };
  // The whole dates are compared, not the months, so one name stands alone only when both ends are
  // the same day.
  if (First == Last) return words(First);
  return words(First) + " — " + words(Last);
}

// The return type needs its namespace because inside the class the method's own name hides the
// type.
company::Requisites Service::Requisites(const db::Ctx& ctx) {
  return WithContext("company requisites", [&] {
    db::Rows r = pool.Query(ctx, "company requisites",
                            "select name, inn, kpp, ogrn, legal_address, bar_address, cash_limit from company.requisites()");
    company::Requisites out;
    // With no row there is nothing to index, so the caller gets a card whose fields are all empty.
    if (r.empty()) return out;
    out = {r.Text(0, 0), r.Text(0, 1), r.Text(0, 2), r.Text(0, 3), r.Text(0, 4), r.Text(0, 5), r.Text(0, 6)};
    return out;
  });
}

std::string Service::Stamp(const db::Ctx& ctx) {
  return WithContext("company stamp", [&] { return pool.One(ctx, "company stamp", "select company.stamp()"); });
}

// The stamp is parameter 7 and the cash limit parameter 8, so the list does not simply follow the
// struct. Empty fields go as empty text, which lets the database name each missing one in its
// refusal.
void Service::SaveRequisites(const db::Ctx& ctx, const std::string& stamp, const company::Requisites& t) {
  WithContext("save company requisites", [&] {
    pool.Query(ctx, "save company requisites",
               "select company.save_requisites($1, $2, $3, $4, $5, $6, $7, $8)",
               {t.Name, t.INN, t.KPP, t.OGRN, t.LegalAddress, t.BarAddress, orNull(stamp), t.CashLimit});
  });
}

std::vector<Account> Service::Accounts(const db::Ctx& ctx) {
  return WithContext("bank accounts", [&] {
    db::Rows r = pool.Query(ctx, "bank accounts", "select id::text, bank, bik, number, main from company.bank_accounts()");
    std::vector<Account> out;
    for (std::size_t i = 0; i < r.size(); ++i)
      out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), truth(r.At(i, 4))});
    return out;
  });
}

// Only the bank, BIK and number are taken from the typed account. The ID and the main flag are
// decided by the database, so callers should use the returned account and not the one they passed
// in.
Account Service::AddAccount(const db::Ctx& ctx, const Account& typed) {
  return WithContext("add bank account", [&] {
    db::Rows r = pool.Query(ctx, "add bank account",
                            "select id::text, bank, bik, number, main from company.add_bank_account($1, $2, $3)",
                            {typed.Bank, typed.BIK, typed.Number});
    return Account{r.Text(0, 0), r.Text(0, 1), r.Text(0, 2), r.Text(0, 3), truth(r.At(0, 4))};
  });
}

void Service::MakeMain(const db::Ctx& ctx, const std::string& id) {
  WithContext("make bank account main",
              [&] { pool.Query(ctx, "make bank account main", "select company.make_main_account($1::uuid)", {id}); });
}

void Service::RemoveAccount(const db::Ctx& ctx, const std::string& id) {
  WithContext("remove bank account",
              [&] { pool.Query(ctx, "remove bank account", "select company.remove_bank_account($1::uuid)", {id}); });
}

std::vector<Tax> Service::Taxes(const db::Ctx& ctx) {
  return WithContext("taxes", [&] {
    db::Rows r = pool.Query(ctx, "taxes", std::string("select ") + taxColumns + " from company.taxes()");
    // The rows are sized first because readTax fills an existing element in place.
    std::vector<Tax> out(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) readTax(r, i, out[i]);
    return out;
  });
}

std::vector<Recount> Service::Recounts(const db::Ctx& ctx) {
  return WithContext("taxes recount", [&] {
    db::Rows r = pool.Query(ctx, "taxes recount",
                            "select since::text, regime_name, first::text, last::text from company.taxes_recount()");
    std::vector<Recount> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3)});
    return out;
  });
}

std::vector<CancelledTax> Service::CancelledTaxes(const db::Ctx& ctx) {
  return WithContext("cancelled taxes", [&] {
    db::Rows r = pool.Query(ctx, "cancelled taxes",
                            std::string("select ") + taxColumns +
                                ", cancelled_by, cancelled_on::text from company.cancelled_taxes()");
    std::vector<CancelledTax> out(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      // CancelledTax is filled through the same reader as a Tax, and its own two columns follow
      // the shared eighteen. A longer taxColumns would move the indexes 18 and 19 below.
      readTax(r, i, out[i]);
      out[i].CancelledBy = r.Text(i, 18);
      out[i].CancelledOn = r.Text(i, 19);
    }
    return out;
  });
}

// The pair is the day and the text the database gives for the cancellation. The ID is added to the
// context so that a failure tells which tax it was.
std::pair<std::string, std::string> Service::CancelTax(const db::Ctx& ctx, const std::string& id, const std::string& by) {
  return WithContext("cancel tax " + id, [&] {
    db::Rows r = pool.Query(ctx, "cancel tax", "select day::text, said from company.cancel_tax($1::uuid, $2)", {id, by});
    return std::pair{r.Text(0, 0), r.Text(0, 1)};
  });
}

std::string Service::VATOn(const db::Ctx& ctx, const std::string& day) {
  return WithContext("vat on " + day,
                     [&] { return pool.One(ctx, "vat on", "select company.vat_on($1::date)", {day}); });
}

// The flag is sent as the word "true" or "false" and cast in the statement, as AddTax does.
std::string Service::TaxWhen(const db::Ctx& ctx, const std::string& regime, const std::string& vat, bool lost) {
  return WithContext("tax when", [&] {
    return pool.One(ctx, "tax when", "select company.tax_when($1, $2, $3::boolean)",
                    {regime, vat, std::string(lost ? "true" : "false")});
  });
}

std::vector<std::string> Service::TaxDates(const db::Ctx& ctx, const std::string& kind) {
  return WithContext("tax dates", [&] {
    db::Rows r = pool.Query(ctx, "tax dates", "select day::text from company.tax_dates($1)", {kind});
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back(r.Text(i, 0));
    return out;
  });
}

// Parameters 2 and 3 are used twice, once to add the tax and once to build the returned text, the
// regime's name and the VAT's name joined by a comma. The yearly insurance values are parameters
// 12 and 13, after the author and the flag, although the struct's other insurance fields are 4 to
// 6. An empty start day or account becomes null.
std::string Service::AddTax(const db::Ctx& ctx, const std::string& by, const TypedTax& t) {
  return WithContext("add tax", [&] {
    return pool.One(ctx, "add tax",
                    "select company.regime_name($2) || ', ' || company.vat_name($3)"
                    " from company.add_tax($1::date, $2, $3, $4, $5, $6, $7, $8, $9::uuid, $10, $11::boolean, $12, $13)",
                    {orNull(t.Since), t.Regime, t.VAT, t.InsRate, t.InsBound, t.InsOver, t.InjuryRate, t.InjuryYear,
                     orNull(t.Account), by, std::string(t.Lost ? "true" : "false"), t.InsYearBound, t.InsYearOver});
  });
}

std::vector<Regime> Service::Regimes(const db::Ctx& ctx) {
  return WithContext("tax regimes", [&] {
    db::Rows r = pool.Query(ctx, "tax regimes", "select regime, name, starts, lost from company.tax_regimes()");
    std::vector<Regime> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3)});
    return out;
  });
}

// The year is used twice so that the values and their stamp come from one statement, ready to be
// handed back together to SaveFoodVAT. The dates and the author may be null, and coalesce turns
// them into empty text.
company::FoodVAT Service::FoodVAT(const db::Ctx& ctx, int year) {
  return WithContext(fmt::format("food vat {}", year), [&] {
    db::Rows r = pool.Query(ctx, "food vat",
                            "select share, bar_wage, region_wage, coalesce(refused_from::text, ''),"
                            " coalesce(written_by, ''), coalesce(written_on::text, ''), state, said,"
                            " company.food_vat_stamp($1::integer) from company.food_vat($1::integer)",
                            {std::to_string(year)});
    company::FoodVAT f;
    f.Share = r.Text(0, 0);
    f.BarWage = r.Text(0, 1);
    f.RegionWage = r.Text(0, 2);
    f.Refused = r.Text(0, 3);
    f.WrittenBy = r.Text(0, 4);
    f.WrittenOn = r.Text(0, 5);
    f.State = r.Text(0, 6);
    f.Said = r.Text(0, 7);
    f.Stamp = r.Text(0, 8);
    return f;
  });
}

// Reverses the reading: an empty refusal date becomes null again before the cast. The state, the
// message and the written-by fields of the struct are ignored, and the author comes from the by
// argument.
void Service::SaveFoodVAT(const db::Ctx& ctx, int year, const std::string& by, const std::string& stamp,
                          const company::FoodVAT& t) {
  WithContext(fmt::format("save food vat {}", year), [&] {
    pool.Query(ctx, "save food vat", "select company.save_food_vat($1::integer, $2, $3, $4, $5::date, $6, $7)",
               {std::to_string(year), t.Share, t.BarWage, t.RegionWage, orNull(t.Refused), by, orNull(stamp)});
  });
}

// The income limit stays text, so no digits are lost to a floating-point number, while the head
// count becomes an int.
std::pair<std::string, int> Service::AusnLimits(const db::Ctx& ctx) {
  return WithContext("ausn limits", [&] {
    db::Rows r = pool.Query(ctx, "ausn limits", "select income::text, people from company.ausn_limits()");
    return std::pair{r.Text(0, 0), std::stoi(r.Text(0, 1))};
  });
}

}  // namespace tarn::company
