// The firm behind the bar (schema `company`): its requisites with the checks of its numbers, its
// bank accounts, the working-day calendar, the tax regime and rates by date, the catering VAT
// relief and the AUSN limits. The rules live in the schema's SQL functions, which other areas
// call in their own transactions; the service here reads and writes through them.
//
// Days travel as "YYYY-MM-DD" text, empty for none; numbers as the decimal text the database
// gives. Every operation throws what the database throws, wrapped in the words given with it.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"

namespace tarn::company {

// The area's migrations and SQL code, carried inside the program.
const embed::Tree& Files();

// The area for the migration run: schema `company`, depending on no other area.
db::Area Area();

// ---- requisites ----

struct Requisites {
  std::string Name, INN, KPP, OGRN, LegalAddress, BarAddress;
  std::string CashLimit;  // whole roubles ("120000") or with kopecks ("120000.50"); "" for none
};

// ---- bank accounts ----

struct Account {
  std::string ID, Bank, BIK, Number;
  bool Main = false;
  // The last four characters of the number (the whole number when shorter).
  std::string Tail() const;
  // How pages and messages name the account: the bank, ", № …" and the tail.
  std::string Named() const;
};

// ---- taxes by date ----

// One tax row as the screen reads it. Numbers are texts, empty when absent; State is "later",
// "now", "before" (or "cancelled" in the journal).
struct Tax {
  std::string ID, Since, Regime, RegimeName, VAT, VATName;
  std::string InsRate, InsBound, InsOver, InsYearBound, InsYearOver, InjuryRate, InjuryYear;
  std::string Account;  // "Т-Банк, № …0001", "" without an account
  bool AccountRemoved = false;
  std::string WrittenBy, WrittenOn, State;

  std::string SinceDay() const;  // DD.MM.YYYY
  bool Ausn() const;
};

struct CancelledTax : Tax {
  std::string CancelledBy, CancelledOn;
};

// A row written back into months the accountant had accepted.
struct Recount {
  std::string Since;
  std::string Regime;       // the regime's words
  std::string First, Last;  // first days of the first and the last month to recount
  // "март 2026", or "январь 2026 — март 2026".
  std::string Said() const;
};

// A regime a new row may take, with its start rules (without and with a lost right).
struct Regime {
  std::string Value, Name, When, Lost;
};

// What the new-tax window sends: texts as typed; Since empty when no day was read.
struct TypedTax {
  std::string Since, Regime, VAT, InsRate, InsBound, InsOver, InsYearBound, InsYearOver, InjuryRate, InjuryYear;
  std::string Account;  // a bank account's key, or ""
  bool Lost = false;
};

// ---- catering VAT relief and AUSN limits ----

// A year's relief conditions as read (Share and the wages empty while not typed), its state
// ("unknown", "wrong", "unmet", "refused", "missing", "applied", "free") and words, and the stamp
// a save compares with.
struct FoodVAT {
  std::string Share, BarWage, RegionWage;
  std::string Refused;  // the refusal's first day, "" when none was filed
  std::string WrittenBy, WrittenOn;
  std::string State, Said, Stamp;
  std::string RefusedFrom() const { return Refused; }
};

// What the AUSN limits block is told of the span from 1 January to today. Days are
// "YYYY-MM-DD", "" for none.
struct AusnFacts {
  std::string Income;      // a decimal
  std::string IncomeOver;  // the day the running income first passed the limit
  std::string IncomeFrom;  // the first day the book holds income from, when after 1 January
  std::string People;      // the average headcount, one decimal at most
  std::string PeopleOver;  // the last day of the month from which the average passed the limit
  bool PeopleNear = false;
  std::string PeopleFrom;  // the first day people are known from, when after 1 January
  std::vector<std::string> Cash;  // working people paid in cash by default
};

// Start-up's source of the AUSN facts: (context, first day, last day, people limit, income
// limit as decimal text). Throws on failure.
using Facts = std::function<AusnFacts(const db::Ctx&, const std::string& from, const std::string& to, int people,
                                      const std::string& income)>;
// The keys of the firm's accounts that are linked to a bank for statements. Throws on failure.
using Linked = std::function<std::set<std::string>(const db::Ctx&)>;

// The firm's operations over the shared pool.
struct Service {
  db::Pool& pool;

  // No requisites yet give empty ones. Throws "company requisites: …".
  company::Requisites Requisites(const db::Ctx& ctx);
  // The requisites tab's edit stamp. Throws "company stamp: …".
  std::string Stamp(const db::Ctx& ctx);
  // Saves as typed, or refuses (ZB001, one detail line "field: why" per wrong field; a stale tab
  // with detail "stale"). An empty stamp is no stamp. Throws "save company requisites: …".
  void SaveRequisites(const db::Ctx& ctx, const std::string& stamp, const company::Requisites& typed);

  // The accounts not taken away, in the order they were added. Throws "bank accounts: …".
  std::vector<Account> Accounts(const db::Ctx& ctx);
  // Adds an account as typed (the first open one becomes main), or refuses at "bank", "bik" or
  // "number". Throws "add bank account: …".
  Account AddAccount(const db::Ctx& ctx, const Account& typed);
  // Throws "make bank account main: …".
  void MakeMain(const db::Ctx& ctx, const std::string& id);
  // Throws "remove bank account: …" (an unknown key is P0002).
  void RemoveAccount(const db::Ctx& ctx, const std::string& id);

  // The tax rows, newest first. Throws "taxes: …".
  std::vector<Tax> Taxes(const db::Ctx& ctx);
  // Throws "taxes recount: …".
  std::vector<Recount> Recounts(const db::Ctx& ctx);
  // The journal of cancelled rows, last cancelled first. Throws "cancelled taxes: …".
  std::vector<CancelledTax> CancelledTaxes(const db::Ctx& ctx);
  // Cancels the last row while its day has not come: its day and "regime words, VAT words".
  // Throws "cancel tax <id>: …".
  std::pair<std::string, std::string> CancelTax(const db::Ctx& ctx, const std::string& id, const std::string& by);
  // The VAT word in force on the day, "" when nothing is recorded for it. Throws "vat on <day>: …".
  std::string VATOn(const db::Ctx& ctx, const std::string& day);
  // The start rule of a new row: "any", "month", "quarter" or "year". Throws "tax when: …".
  std::string TaxWhen(const db::Ctx& ctx, const std::string& regime, const std::string& vat, bool lost);
  // The days offered to a new row: "month" or "year". Throws "tax dates: …".
  std::vector<std::string> TaxDates(const db::Ctx& ctx, const std::string& kind);
  // Writes a new row: "regime words, VAT words" of what was typed. Throws "add tax: …".
  std::string AddTax(const db::Ctx& ctx, const std::string& by, const TypedTax& typed);
  // Throws "tax regimes: …".
  std::vector<Regime> Regimes(const db::Ctx& ctx);

  // Throws "food vat <year>: …".
  company::FoodVAT FoodVAT(const db::Ctx& ctx, int year);
  // Saves the year's conditions as typed (a refusal day "" for none). Throws "save food vat
  // <year>: …".
  void SaveFoodVAT(const db::Ctx& ctx, int year, const std::string& by, const std::string& stamp,
                   const company::FoodVAT& typed);
  // The income limit as decimal text and the people limit. Throws "ausn limits: …".
  std::pair<std::string, int> AusnLimits(const db::Ctx& ctx);
};

}  // namespace tarn::company
