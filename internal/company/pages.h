// The firm's office pages: the requisites and accounts tabs of "Компания" and the taxes page of
// "Учётная политика" with its new-tax window, the catering relief block and the AUSN limits
// block. What the pages draw is built here as plain data, so that tests can ask for it.
#pragma once

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "company/company.h"
#include "company/routes.h"
#include "platform/http/http.h"
#include "platform/templates/value.h"

namespace tarn::company {

// The area's page files: "web/*.html", the style sheet and the script.
const embed::Tree& Pages();

TARN_RECORD(Requisites, Name, INN, KPP, OGRN, LegalAddress, BarAddress, CashLimit);
TARN_RECORD(Account, ID, Bank, BIK, Number, Main, Tail, Named);
TARN_RECORD(Recount, Since, Regime, First, Last, Said);
TARN_RECORD(TypedTax, Since, Regime, VAT, InsRate, InsBound, InsOver, InsYearBound, InsYearOver, InjuryRate, InjuryYear,
            Account, Lost);
TARN_RECORD(FoodVAT, Share, BarWage, RegionWage, Refused, WrittenBy, WrittenOn, State, Said, Stamp, RefusedFrom);

// ---- shared by the presses of the firm's settings ----

// The person at the door as signed: the name, or the name and the senior who allowed the press.
std::string signedBy(http::Request& r);
// Today's calendar date in Moscow, "YYYY-MM-DD".
std::string today();
// "YYYY-MM-DD" as "DD.MM.YYYY"; anything else unchanged.
std::string dayWords(std::string_view day);
// The failure is, or wraps, a ZB001 refusal.
bool refusal(const std::exception& e);
// The column a database failure names and its detail lines "field: why" as a map; empty for
// other failures.
std::pair<std::string, std::map<std::string, std::string>> refused(const std::exception& e);
// The words in the middle of a sentence: a capital followed by a small letter becomes small
// ("Общий режим" → "общий режим"); "УСН «доходы»" stays.
std::string inSentence(std::string_view words);
// The failure headings of every press of the firm's settings.
std::map<std::string, std::string> words();
// Serves the carried page file at `path` under the route `pattern` with the content type.
void serveFile(http::Mux& mux, const std::string& pattern, const std::string& path, const std::string& type);

// ---- the requisites and accounts tabs ----

struct RequisitesData {
  std::string Title = "Реквизиты", Section = "settings/company";
  company::Requisites Company;
  std::map<std::string, std::string> Refused;  // field → sentence
  std::string Focus, Stamp;
  std::string Bad(const std::string& field) const;
};
TARN_RECORD(RequisitesData, Title, Section, Company, Refused, Focus, Stamp, Bad);

struct AccountsData {
  std::string Title = "Счета", Section = "settings/company";
  std::vector<Account> Accounts;
  std::set<std::string> Linked;
  bool Adding = false;
  Account Typed;
  std::string Wrong, Why;  // the refused field ("bank", "bik", "number") and its sentence
  bool IsLinked(const std::string& id) const { return Linked.count(id) > 0; }
};
TARN_RECORD(AccountsData, Title, Section, Accounts, Adding, Typed, Wrong, Why, IsLinked);

// ---- the taxes page ----

// One row of the list or of the journal as the page shows it.
struct Line {
  std::string ID, Since, Regime, RegimeName, VAT, VATName;
  std::string InsRate, InsBound, InsOver, InsYearBound, InsYearOver, InjuryRate, InjuryYear;
  std::string Account;
  bool AccountRemoved = false;
  std::string WrittenBy, WrittenOn, State, CancelledBy, CancelledOn;

  static Line Of(const Tax& t);
  static Line Of(const CancelledTax& t);
  std::string SinceDay() const;
  std::string WrittenDay() const;
  std::string CancelledDay() const;
  bool Ausn() const;
  // The contribution tariff in words ("30 % до 40 639,50 ₽ в месяц, сверх — 15 %"); "" under AUSN.
  std::string InsWords() const;
  // "травматизм 0,2 %", under AUSN "травматизм 2 959 ₽ в год".
  std::string InjuryWords() const;
};
TARN_RECORD(Line, ID, Since, Regime, RegimeName, VAT, VATName, InsRate, InsBound, InsOver, InsYearBound, InsYearOver,
            InjuryRate, InjuryYear, Account, AccountRemoved, WrittenBy, WrittenOn, State, CancelledBy, CancelledOn,
            SinceDay, WrittenDay, CancelledDay, Ausn, InsWords, InjuryWords);

// One radio of the window: a regime with its start rules and family ("osno", "usn", "ausn"), or
// a VAT word with the families that may have it and whether it takes or drops the relief.
struct Choice {
  std::string Value, Name, When, Lost, Kind, Fits;
  bool Quarter = false;
};
TARN_RECORD(Choice, Value, Name, When, Lost, Kind, Fits, Quarter);

// One line of "Что изменится", shown for the regimes listed or the VAT word.
struct Preview {
  std::string Text, Regimes, VATs;
};
TARN_RECORD(Preview, Text, Regimes, VATs);

// A day offered to a new row.
struct Offered {
  std::string Value;  // YYYY-MM-DD
  std::string Shown;  // DD.MM.YYYY
  bool QuarterStart = false;
};
TARN_RECORD(Offered, Value, Shown, QuarterStart);

struct FoodData {
  int Year = 0, Before = 0;
  std::vector<int> Years;
  std::string Now, Today;
  company::FoodVAT Food;
  std::vector<Offered> Refusals;
  bool Typed = false;  // the fields show what a refused save typed
};
TARN_RECORD(FoodData, Year, Before, Years, Now, Today, Food, Refusals, Typed);

struct AusnData {
  std::string Income, IncomeLimit, People;
  int PeopleLimit = 0;
  bool PeopleNear = false;
  std::string IncomeLost, IncomeOver, PeopleLost, PeopleOver, IncomeFrom, PeopleFrom;
  std::vector<std::string> Cash;
  std::string Account;
  bool AccountRemoved = false;
  std::string CashWords() const;  // the names joined by ", "
};
TARN_RECORD(AusnData, Income, IncomeLimit, People, PeopleLimit, PeopleNear, IncomeLost, IncomeOver, PeopleLost,
            PeopleOver, IncomeFrom, PeopleFrom, Cash, Account, AccountRemoved, CashWords);

struct TaxesData {
  std::string Title = "Налоги", Section = "settings/policy";
  std::vector<Line> Taxes, Cancelled;
  std::vector<Recount> Recounts;
  bool Window = false;
  TypedTax Typed;
  std::string SinceYear, SinceMonth, SinceDay;
  std::vector<Offered> Years, Months;
  std::vector<Choice> Regimes, VATs;
  std::vector<Preview> Previews;
  std::vector<Account> Accounts;
  bool CanLose = false;
  std::string Wrong;
  std::map<std::string, std::string> Refused;
  std::string Form;
  std::optional<FoodData> Food;
  std::optional<AusnData> Ausn;

  std::string Bad(const std::string& field) const;
  bool WrongAt(const std::string& form, const std::string& field) const;
};
TARN_RECORD(TaxesData, Title, Section, Taxes, Cancelled, Recounts, Window, Typed, SinceYear, SinceMonth, SinceDay, Years,
            Months, Regimes, VATs, Previews, Accounts, CanLose, Wrong, Refused, Form, Food, Ausn, Bad, WrongAt);

// The page data for one drawing: the rows, the journal, the recounts, and the food block (for
// the year `year` asks) and the AUSN block when they apply. Throws what the reads throw.
TaxesData taxesOf(Service& s, const db::Ctx& ctx, const std::string& year, const Facts& facts);
// Opens the window into the data: with `typed` after a refused write, else with the first values.
void openTax(Service& s, const db::Ctx& ctx, TaxesData& data, const std::optional<TypedTax>& typed);
// The first values of a fresh window.
TypedTax lastTyped(const std::vector<Line>& rows, const std::vector<Account>& accounts);
// The lines of "Что изменится" against the last row.
std::vector<Preview> previews(const std::optional<Line>& last);
// The food block of the year asked (this year unless next year is asked).
FoodData foodOf(Service& s, const db::Ctx& ctx, const std::string& year, const std::vector<Line>& rows);
// The AUSN block; the row in force gives the account.
AusnData ausnOf(Service& s, const db::Ctx& ctx, const Facts& facts, const Line& now);

}  // namespace tarn::company
