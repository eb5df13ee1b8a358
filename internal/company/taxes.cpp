// The taxes page: the rows by date with their cancel button, the recounts and the journal, the
// catering relief and the AUSN limits blocks, and the new-tax window with its previews.
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "company/pages.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/http/mux.h"
#include "platform/pages/money.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"

namespace tarn::company {

namespace {

// Draws the taxes page and takes its three presses. taxesOf gathers the rows and the optional
// relief and AUSN blocks, openTax adds the new-tax window on top of that result, and the handlers
// render it. After a refusal the page is rebuilt from stored data, the typed values are laid over
// it and markRefused points at the fields; other failures go to pages::Fail. The code relies on
// Service giving the rows newest first: the front row counts as the last one entered, and the
// relief's start is found by walking down.
constexpr const char* nbsp = "\u00a0";

bool ausnCode(std::string_view regime) { return regime == "ausn_income" || regime == "ausn_profit"; }

// These three words are matched against the fits lists of the VAT choices in openTax. Whatever is
// neither osno nor AUSN counts as usn, patent included.
std::string kindOf(std::string_view regime) {
  if (regime == "osno") return "osno";
  if (ausnCode(regime)) return "ausn";
  return "usn";
}

// Gives 0 for a text shorter than four characters; the first four must be digits, since stoi
// throws otherwise.
int yearOf(const std::string& day) { return day.size() >= 4 ? std::stoi(day.substr(0, 4)) : 0; }

// The first day of the day's month, "YYYY-MM-01".
std::string monthOf(const std::string& day) { return day.size() == 10 ? day.substr(0, 8) + "01" : day; }

// A "YYYY-MM-DD" that names a real day, else "".
std::string dayOrNone(const std::string& typed) {
  if (typed.size() != 10 || typed[4] != '-' || typed[7] != '-') return "";
  // Digits are checked before stoi, which would throw on letters and would accept a sign or a
  // leading space.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (typed[i] < '0' || typed[i] > '9') return "";
  std::chrono::year_month_day d{std::chrono::year(std::stoi(typed.substr(0, 4))),
                                std::chrono::month(static_cast<unsigned>(std::stoi(typed.substr(5, 2)))),
                                std::chrono::day(static_cast<unsigned>(std::stoi(typed.substr(8, 2))))};
  // ok() checks the calendar, so "2024-02-29" passes and "2025-02-29" gives "".
  return d.ok() ? typed : "";
}

int numberOr0(const std::string& text) {
  // Nine digits at most keep the value within int, so stoi cannot overflow. Empty, signed or
  // longer texts give 0.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(text);
}

Offered offered(const std::string& day) {
  std::string md = day.size() == 10 ? day.substr(5) : "";
  // The last value tells whether the day starts a quarter: true for 2025-04-01, false for
  // 2025-05-01.
  return {day, dayWords(day), md == "01-01" || md == "04-01" || md == "07-01" || md == "10-01"};
}

struct Sets {
  templates::Set page;
};

}  // namespace

// ---- rows ----

Line Line::Of(const Tax& t) {
  // Filled by position, so a field added to or moved in Line must be added or moved here as well.
  return {t.ID,         t.Since,        t.Regime,      t.RegimeName, t.VAT,        t.VATName,
          t.InsRate,    t.InsBound,     t.InsOver,     t.InsYearBound, t.InsYearOver, t.InjuryRate,
          t.InjuryYear, t.Account,      t.AccountRemoved, t.WrittenBy, t.WrittenOn, t.State, "", ""};
}

Line Line::Of(const CancelledTax& t) {
  // The cast selects the Tax overload; without it this function would call itself without end.
  Line l = Of(static_cast<const Tax&>(t));
  l.CancelledBy = t.CancelledBy;
  l.CancelledOn = t.CancelledOn;
  return l;
}

std::string Line::SinceDay() const { return dayWords(Since); }
std::string Line::WrittenDay() const { return dayWords(WrittenOn); }
std::string Line::CancelledDay() const { return dayWords(CancelledOn); }
bool Line::Ausn() const { return ausnCode(Regime); }

std::string Line::InsWords() const {
  if (Ausn()) return "";
  std::string rate = pages::Money(InsRate) + nbsp + "%";
  // A monthly bound wins over a yearly one, and with neither the plain rate is the whole text.
  if (!InsBound.empty())
    return rate + " до " + pages::Money(InsBound) + nbsp + "₽ в месяц, сверх — " + pages::Money(InsOver) + nbsp + "%";
  if (!InsYearBound.empty())
    return rate + " до " + pages::Money(InsYearBound) + nbsp + "₽ в год, сверх — " + pages::Money(InsYearOver) + nbsp +
           "%";
  return rate;
}

std::string Line::InjuryWords() const {
  // An AUSN row states injury insurance as a yearly sum in roubles, the others as a rate in
  // percent.
  if (Ausn()) return "травматизм " + pages::Money(InjuryYear) + nbsp + "₽ в год";
  return "травматизм " + pages::Money(InjuryRate) + nbsp + "%";
}

std::string AusnData::CashWords() const { return Join(Cash, ", "); }

std::string TaxesData::Bad(const std::string& field) const {
  auto it = Refused.find(field);
  return it == Refused.end() ? "" : it->second;
}

// The page holds two forms, "tax" and "food". Comparing the form name keeps a refusal of one from
// marking fields of the other.
bool TaxesData::WrongAt(const std::string& form, const std::string& field) const {
  return Form == form && (field == Wrong || Refused.count(field) > 0);
}

// ---- the blocks ----

FoodData foodOf(Service& s, const db::Ctx& ctx, const std::string& year, const std::vector<Line>& rows) {
  std::string now = today();
  int thisYear = yearOf(now);
  FoodData f;
  // Only this year or the next can be shown. In 2025, "2026" gives 2026, while "2024", an empty
  // text or letters give 2025.
  f.Year = numberOr0(year) == thisYear + 1 ? thisYear + 1 : thisYear;
  f.Food = s.FoodVAT(ctx, f.Year);
  f.Before = f.Year - 1;
  f.Years = {thisYear, thisYear + 1};
  f.Today = dayWords(now);
  // The relief can be refused from the start of a quarter, so the four quarter starts of the
  // chosen year are offered.
  for (const char* md : {"-01-01", "-04-01", "-07-01", "-10-01"}) f.Refusals.push_back(offered(std::to_string(f.Year) + md));
  f.Now = "Не применяем";
  const Line* acting = nullptr;
  for (const Line& l : rows)
    if (l.State == "now") acting = &l;
  // Judged by the row in force alone: a catering row that starts later still leaves "Не
  // применяем".
  if (acting && acting->VAT == "food") {
    // the start of the unbroken run of catering rows that ends in the row in force
    std::string from = acting->Since;
    for (const Line& l : rows) {
      // Passes over the acting row and later ones, then goes back in time until another VAT breaks
      // the run. With food from 2025-04-01 in force, food from 2025-01-01 and "5" from 2024-01-01,
      // the result is 2025-01-01.
      if (l.Since >= acting->Since) continue;
      if (l.VAT != "food") break;
      from = l.Since;
    }
    f.Now = "Применяем с " + dayWords(from);
  }
  return f;
}

AusnData ausnOf(Service& s, const db::Ctx& ctx, const Facts& facts, const Line& now) {
  auto [incomeLimit, peopleLimit] = s.AusnLimits(ctx);
  std::string day = today();
  // The facts are asked for from 1 January of the current year up to today.
  AusnFacts got = facts(ctx, day.substr(0, 4) + "-01-01", day, peopleLimit, incomeLimit);
  AusnData a;
  a.Income = got.Income;
  a.People = got.People;
  a.Cash = got.Cash;
  a.IncomeLimit = incomeLimit;
  a.PeopleLimit = peopleLimit;
  a.Account = now.Account;
  a.AccountRemoved = now.AccountRemoved;
  a.PeopleNear = got.PeopleNear;
  // An empty day means the limit was not passed, and both texts are left unset. Otherwise the
  // right is lost from the start of that month: 2025-08-17 gives 17.08.2025 for the crossing and
  // 01.08.2025 for the loss.
  if (!got.IncomeOver.empty()) {
    a.IncomeOver = dayWords(got.IncomeOver);
    a.IncomeLost = dayWords(monthOf(got.IncomeOver));
  }
  if (!got.PeopleOver.empty()) {
    a.PeopleOver = dayWords(got.PeopleOver);
    a.PeopleLost = dayWords(monthOf(got.PeopleOver));
  }
  a.IncomeFrom = dayWords(got.IncomeFrom);
  a.PeopleFrom = dayWords(got.PeopleFrom);
  return a;
}

TaxesData taxesOf(Service& s, const db::Ctx& ctx, const std::string& year, const Facts& facts) {
  TaxesData d;
  for (const Tax& t : s.Taxes(ctx)) d.Taxes.push_back(Line::Of(t));
  for (const CancelledTax& t : s.CancelledTaxes(ctx)) d.Cancelled.push_back(Line::Of(t));
  d.Recounts = s.Recounts(ctx);
  const Line* now = nullptr;
  bool vat = false;
  for (const Line& l : d.Taxes) {
    // Points into d.Taxes, so that vector must not grow or be reordered before the pointer's last
    // use below.
    if (l.State == "now") now = &l;
    if (l.VAT != "none") vat = true;
  }
  // One row with VAT other than "none" is enough, whether past, in force or still to come, so the
  // block stays after a change to no VAT.
  if (vat) d.Food = foodOf(s, ctx, year, d.Taxes);
  // ausnOf calls facts without a check, so an empty one has to be stopped here.
  if (now && now->Ausn() && facts) d.Ausn = ausnOf(s, ctx, facts, *now);
  return d;
}

// ---- the window ----

TypedTax lastTyped(const std::vector<Line>& rows, const std::vector<Account>& accounts) {
  TypedTax t;
  // Done before the test for rows, so a firm with no tax rows yet still gets its main account
  // chosen.
  for (const Account& a : accounts)
    if (a.Main) t.Account = a.ID;
  if (rows.empty()) return t;
  t.Regime = rows.front().Regime;
  t.VAT = rows.front().VAT;
  // Rates come from the newest row that has them, not simply from the front one. If the front row
  // is AUSN and the next is osno, the regime is AUSN, the insurance rates come from the osno row
  // and the yearly injury sum from the AUSN row.
  for (const Line& l : rows)
    if (!l.Ausn()) {
      t.InsRate = pages::Money(l.InsRate);
      t.InsBound = pages::Money(l.InsBound);
      t.InsOver = pages::Money(l.InsOver);
      t.InjuryRate = pages::Money(l.InjuryRate);
      t.InsYearBound = pages::Money(l.InsYearBound);
      t.InsYearOver = pages::Money(l.InsYearOver);
      break;
    }
  for (const Line& l : rows)
    if (l.Ausn()) {
      t.InjuryYear = pages::Money(l.InjuryYear);
      break;
    }
  return t;
}

std::vector<Preview> previews(const std::optional<Line>& last) {
  std::vector<Preview> out;
  // The previews describe a change from the last row, so without one there is nothing to say.
  if (!last) return out;
  const std::string& regime = last->Regime;
  const std::string& vat = last->VAT;
  bool ausn = ausnCode(regime);
  bool usn = regime == "usn_income" || regime == "usn_profit";
  // a regime line is for its regimes but the last row's own, and only while one is left
  auto forRegimes = [&](bool when, const std::string& text, std::vector<std::string> codes) {
    if (!when) return;
    // If the last row is usn_income, a line meant for usn_income and usn_profit is kept for
    // usn_profit alone. The codes that remain are joined by spaces into one tag.
    std::vector<std::string> left;
    for (const auto& c : codes)
      if (c != regime) left.push_back(c);
    if (!left.empty()) out.push_back({text, Join(left, " "), ""});
  };
  auto forVat = [&](bool when, const std::string& text, const std::string& word) {
    // A VAT line carries a single VAT word and is dropped when the last row already has that VAT.
    if (when && vat != word) out.push_back({text, "", word});
  };
  forRegimes(ausn, "Зарплату снова можно выдавать наличными.", {"osno", "usn_income", "usn_profit", "patent"});
  forRegimes(!ausn, "Налог считает налоговая по данным банка.", {"ausn_income", "ausn_profit"});
  forRegimes(!ausn, "Зарплата — только на карту.", {"ausn_income", "ausn_profit"});
  forRegimes(!ausn, "Пределы: доход 60 млн ₽ за год, 5 работников.", {"ausn_income", "ausn_profit"});
  forRegimes(!ausn, "Уведомить налоговую — до конца прошлого месяца.", {"ausn_income", "ausn_profit"});
  forRegimes(true, "Авансы по налогу — каждый квартал.", {"usn_income", "usn_profit"});
  forRegimes(true, "В расходы — только оплаченное.", {"usn_profit"});
  // Drawn when the last regime is osno or AUSN; moving between the two УСН regimes or from a
  // patent does not bring it up.
  forRegimes(!usn && regime != "patent", "Уведомить налоговую о переходе на УСН — до 31 декабря.",
             {"usn_income", "usn_profit"});
  forRegimes(usn, "Уведомить налоговую об уходе с УСН — до 15 января.", {"osno"});
  forRegimes(true, "Патент — на зал, остальное — по УСН.", {"patent"});
  forRegimes(true, "Заявление на патент — за 10 рабочих дней до начала.", {"patent"});
  forVat(true, "НДС 5 % без вычетов: НДС поставщиков — в цену товара. Ставку держат три года.", "5");
  forVat(true, "НДС 7 % без вычетов: НДС поставщиков — в цену товара. Ставку держат три года.", "7");
  forVat(true, "НДС 22 % с вычетами, книги покупок и продаж.", "22");
  forVat(true, "Блюда и напитки бара — без НДС, позиции со своей ставкой — по ней: «НДС в меню».", "food");
  forVat(true, "НДС поставщиков по общепиту — в цену, не к вычету.", "food");
  // Restoring deducted VAT matters only after a rate with deductions, so a last row with 5, 7 or
  // none does not get this line.
  forVat(vat == "22" || vat == "20", "НДС, принятый к вычету по остаткам склада и оборудованию, — восстановить в квартале перехода.",
         "food");
  return out;
}

// Must run after taxesOf, because it reads d.Taxes. With typed given, the form keeps those values
// and the three start dates are left for the caller to set; without it, both are proposed here.
void openTax(Service& s, const db::Ctx& ctx, TaxesData& d, const std::optional<TypedTax>& typed) {
  d.Window = true;
  std::optional<Line> last;
  if (!d.Taxes.empty()) last = d.Taxes.front();
  d.Accounts = s.Accounts(ctx);
  d.Typed = typed ? *typed : lastTyped(d.Taxes, d.Accounts);
  for (const std::string& day : s.TaxDates(ctx, "year")) d.Years.push_back(offered(day));
  for (const std::string& day : s.TaxDates(ctx, "month")) d.Months.push_back(offered(day));
  if (!typed) {
    std::string now = today();
    // The first row ever is proposed from 1 January of this year, a later one from today.
    d.SinceDay = last ? now : now.substr(0, 4) + "-01-01";
    // Finds the first day of the next month. On 2025-12-10 the month becomes 13, which rolls over
    // to 2026-01-01.
    int y = yearOf(now), m = std::stoi(now.substr(5, 2)) + 1;
    if (m > 12) {
      m = 1;
      ++y;
    }
    std::string next = fmt::format("{:04}-{:02}-01", y, m);
    // Takes the first offered month that is not before the next one. The strings compare as dates;
    // if none fits, SinceMonth stays unset.
    for (const Offered& o : d.Months)
      if (o.Value >= next) {
        d.SinceMonth = o.Value;
        break;
      }
    if (!d.Years.empty()) d.SinceYear = d.Years.front().Value;
  }
  d.CanLose = last && last->Regime != "osno";
  for (const Regime& r : s.Regimes(ctx)) d.Regimes.push_back({r.Value, r.Name, r.When, r.Lost, kindOf(r.Value), "", false});
  struct Fixed {
    const char *value, *name, *fits;
  };
  // The third word lists the regime kinds a choice fits, in the words kindOf gives: "5" is for usn
  // only, "none" for usn and ausn.
  for (const Fixed& v : {Fixed{"22", "НДС 22 %", "osno usn"}, Fixed{"food", "Общепит без НДС", "osno usn"},
                         Fixed{"5", "НДС 5 %, без вычетов", "usn"}, Fixed{"7", "НДС 7 %, без вычетов", "usn"},
                         Fixed{"none", "Без НДС", "usn ausn"}}) {
    // True when the choice would enter or leave the catering relief. After a "22" row only "food"
    // is marked; after a "food" row the other four are; with no rows, none is.
    bool quarter = last && ((std::string_view(v.value) == "food") != (last->VAT == "food"));
    d.VATs.push_back({v.value, v.name, "", "", "", v.fits, quarter});
  }
  d.Previews = previews(last);
}

namespace {

TypedTax typedTax(Service& s, http::Request& r) {
  TypedTax t;
  t.Regime = r.FormValue("regime");
  t.VAT = r.FormValue("vat");
  t.Lost = r.FormValue("lost") == "on";
  t.InsRate = r.FormValue("ins_rate");
  t.InsBound = r.FormValue("ins_bound");
  t.InsOver = r.FormValue("ins_over");
  t.InjuryRate = r.FormValue("injury_rate");
  t.InsYearBound = r.FormValue("ins_year_bound");
  t.InsYearOver = r.FormValue("ins_year_over");
  t.InjuryYear = r.FormValue("injury_year");
  t.Account = r.FormValue("account");
  // The form has three date fields, and Service decides from the regime, the VAT and the loss mark
  // which one counts. The other two are not read here.
  std::string when = s.TaxWhen(r, t.Regime, t.VAT, t.Lost);
  const char* field = when == "year" ? "since_year" : when == "any" ? "since_day" : "since_month";
  // A text that is not a real day reaches AddTax as an empty date.
  t.Since = dayOrNone(r.FormValue(field));
  return t;
}

// The refusal's fields: its column and detail lines, and a column refusal's own words as that
// field's reason.
void markRefused(TaxesData& d, const std::string& form, const std::exception& e) {
  d.Form = form;
  auto [column, lines] = refused(e);
  d.Wrong = column;
  d.Refused = lines;
  // A detail line for the column wins; only without one does the refusal's own text become the
  // field's reason.
  if (!column.empty() && !d.Refused.count(column)) d.Refused[column] = pages::Explain(e).first;
}

void showTaxes(Service& s, const Sets& p, const Facts& facts, http::Response& w, http::Request& r, bool window) {
  TaxesData d;
  try {
    // taxesOf assigns the whole struct, so opening the window has to come second.
    d = taxesOf(s, r, r.Query().Get("year"), facts);
    if (window) openTax(s, r, d, std::nullopt);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  pages::Screen(w, r, p.page, "office", d);
}

void addTax(Service& s, const Sets& p, const Facts& facts, http::Response& w, http::Request& r) {
  // Declared outside the try so that the catch block can put the typed values back into the
  // window.
  TypedTax typed;
  std::string said;
  try {
    typed = typedTax(s, r);
    said = s.AddTax(r, signedBy(r), typed);
  } catch (const std::exception& e) {
    if (!refusal(e)) return pages::Fail(w, std::current_exception());
    TaxesData d;
    // The page is loaded afresh, which can fail as well. The inner try is needed because an
    // exception leaving a catch block is not caught by its sibling handlers.
    try {
      d = taxesOf(s, r, r.FormValue("year"), facts);
      openTax(s, r, d, typed);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // The raw texts go back as typed, all three of them, even one that dayOrNone turned into an
    // empty date.
    d.SinceYear = r.FormValue("since_year");
    d.SinceMonth = r.FormValue("since_month");
    d.SinceDay = r.FormValue("since_day");
    markRefused(d, "tax", e);
    // The inner try is over by now, so current_exception is the refusal again.
    pages::Says(r, pages::Why(std::current_exception()));
    return pages::screen(w, r, p.page, "office", d, 200);
  }
  pages::Did(w, r, "/office/settings/taxes", "С " + dayWords(typed.Since) + ": " + inSentence(said) + ".");
}

void saveFood(Service& s, const Sets& p, const Facts& facts, http::Response& w, http::Request& r) {
  std::string year = r.FormValue("year");
  int y = numberOr0(year);
  FoodVAT typed;
  typed.Share = r.FormValue("share");
  typed.BarWage = r.FormValue("bar_wage");
  typed.RegionWage = r.FormValue("region_wage");
  typed.Refused = dayOrNone(r.FormValue("refused_from"));
  std::string stamp = r.FormValue("stamp");
  try {
    s.SaveFoodVAT(r, y, signedBy(r), stamp, typed);
  } catch (const std::exception& e) {
    if (!refusal(e)) return pages::Fail(w, std::current_exception());
    TaxesData d;
    try {
      d = taxesOf(s, r, year, facts);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // Food is absent when each row has VAT "none", so it is tested before the typed values are
    // laid over it.
    if (d.Food) {
      d.Food->Food.Share = typed.Share;
      d.Food->Food.BarWage = typed.BarWage;
      d.Food->Food.RegionWage = typed.RegionWage;
      d.Food->Food.Refused = typed.Refused;
      // The posted stamp replaces the one foodOf has just loaded, so the redrawn form stays tied
      // to the state it was opened on.
      d.Food->Food.Stamp = stamp;
      d.Food->Typed = true;
    }
    markRefused(d, "food", e);
    pages::Says(r, pages::Why(std::current_exception()));
    return pages::screen(w, r, p.page, "office", d, 200);
  }
  // The year goes into the path because the GET route reads it, and the page then shows the year
  // just saved, not the current one.
  pages::Did(w, r, "/office/settings/taxes?year=" + std::to_string(y),
             "Условия льготы на " + std::to_string(y) + " год записаны.");
}

// The form carries only the row's key: the database refuses a stale screen by comparing it with
// the last row.
void cancelTax(Service& s, http::Response& w, http::Request& r) {
  std::pair<std::string, std::string> done;
  try {
    // Returns the cancelled row's start day and its description, which the message below puts into
    // words.
    done = s.CancelTax(r, r.PathValue("id"), signedBy(r));
  } catch (const std::exception& e) {
    if (!refusal(e)) return pages::Fail(w, std::current_exception());
    // There are no typed values to keep, so a refusal goes back to the page with its reason and
    // nothing is redrawn here.
    return pages::Back(w, r, "/office/settings/taxes", std::current_exception());
  }
  pages::Did(w, r, "/office/settings/taxes",
             "Отменено: с " + dayWords(done.first) + " — " + inSentence(done.second) + ".");
}

}  // namespace

void TaxRoutes(Service& s, http::Mux& mux, Facts facts) {
  // Works on a clone, so the page and its extra function are added to this copy and not to the
  // common office layout.
  templates::Set page = pages::OfficeLayout().Clone();
  // Registered before Parse, so the name dayWords is known when the page is parsed.
  page.Funcs({{"dayWords", templates::Fn([](std::string day) { return dayWords(day); })}});
  page.Parse(Pages(), {"web/taxes.html"});
  auto p = std::make_shared<const Sets>(Sets{std::move(page)});
  std::map<std::string, std::string> heads;
  // The counterpart of the filter in OfficeRoutes: each heading in words() is registered by
  // exactly one of the two functions.
  for (const auto& [press, head] : words())
    if (press.rfind("POST /office/settings/taxes", 0) == 0) heads.emplace(press, head);
  pages::Words(heads);
  serveFile(mux, "GET /office/settings/taxes/taxes.css", "web/taxes.css", "text/css; charset=utf-8");
  serveFile(mux, "GET /office/settings/taxes/taxes.js", "web/taxes.js", "text/javascript; charset=utf-8");
  mux.Handle("GET /office/settings/taxes",
             [&s, p, facts](http::Response& w, http::Request& r) { showTaxes(s, *p, facts, w, r, false); });
  // The same page with the window open; the last argument makes showTaxes call openTax with
  // nothing typed.
  mux.Handle("GET /office/settings/taxes/new",
             [&s, p, facts](http::Response& w, http::Request& r) { showTaxes(s, *p, facts, w, r, true); });
  mux.Handle("POST /office/settings/taxes",
             [&s, p, facts](http::Response& w, http::Request& r) { addTax(s, *p, facts, w, r); });
  mux.Handle("POST /office/settings/taxes/food",
             [&s, p, facts](http::Response& w, http::Request& r) { saveFood(s, *p, facts, w, r); });
  mux.Handle("POST /office/settings/taxes/{id}/cancel",
             [&s](http::Response& w, http::Request& r) { cancelTax(s, w, r); });
}

}  // namespace tarn::company
