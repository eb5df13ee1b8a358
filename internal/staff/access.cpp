// Which right an office request needs: fixed tables from office paths to sections, read in
// memory for every link, form and field of every office page.
#include <algorithm>

#include "platform/base/text.h"
#include "staff/staff.h"

namespace tarn::staff {
namespace {

// The table is built at the first call and lives until the program ends, so pointers to its rows
// can be kept in a Need. An empty change right, as in "shifts" and "ledger", means that the
// section has none of its own: need() then asks for "staff.change".
const std::vector<Section>& All() {
  static const std::vector<Section> all = {
      {"menu", "Меню", "menu.see", "menu.change", "/office/menu"},
      {"prices", "Цены и норма фудкоста", "prices.see", "prices.change", "/office/menu/prices"},
      {"stock", "Склад", "stock.see", "stock.change", "/office/stock"},
      {"shifts", "Смены и счета", "shifts.see", "", "/office/shifts"},
      {"bookings", "Брони", "bookings.see", "bookings.change", "/office/bookings"},
      {"guests", "Гости", "guests.see", "guests.change", "/office/guests"},
      {"schedule", "График и табель", "schedule.see", "schedule.change", "/office/schedule"},
      {"payroll", "Зарплата", "payroll.see", "payroll.change", "/office/payroll?tab=pay"},
      {"staff", "Люди и права", "staff.see", "staff.change", "/office/staff"},
      {"money", "Деньги", "money.see", "money.change", "/office/money"},
      {"books", "Для бухгалтерии", "books.see", "books.change", "/office/accounting/months"},
      {"taxes", "Учёт и налоги", "taxes.see", "taxes.change", "/office/settings/taxes"},
      {"ledger", "Финансы", "ledger.see", "", "/office/ledger"},
      {"settings", "Настройки", "settings.see", "settings.change", "/office/settings/halls"},
      {"loyalty", "Бонусы", "bonuses.see", "bonuses.change", "/office/settings/loyalty"},
      {"promos", "Промокоды", "promos.see", "promos.change", "/office/settings/loyalty/promos"},
      {"hand", "Бонусы вручную", "bonuses.hand", "bonuses.hand", "/office/guests"},
  };
  return all;
}

// Gives null for an unknown mark. need() and SeeOf use the result without a check, so a mark
// written in Places, Besides or Fields must also stand in All; the empty mark of an open place is
// handled before the lookup.
const Section* SectionOf(std::string_view mark) {
  for (const auto& s : All())
    if (s.Mark == mark) return &s;
  return nullptr;
}

struct Place {
  // "*" stands for exactly one segment. A pattern also covers the paths below it, unless it ends
  // in "?tab=", which ties it to that very path and that tab.
  std::string_view Pattern;
  std::string_view Mark;  // empty: open to everyone who entered the office
};

// No two rows score the same for one path, so their order changes no answer.
const std::vector<Place>& Places() {
  static const std::vector<Place> all = {
      {"/office/menu", "menu"},
      {"/office/extras", "menu"},
      {"/office/draught", "menu"},
      {"/office/extras/variant/surcharge", "prices"},
      {"/office/menu/item/*/extras/pay", "prices"},
      {"/office/menu/prices", "prices"},
      {"/office/menu/item/*/price", "prices"},
      {"/office/menu/stock-item/*/price", "prices"},
      {"/office/menu/item/*?tab=prices", "prices"},
      {"/office/stock/*?tab=prices", "prices"},
      {"/office/prices", "prices"},
      {"/office/settings/food-cost", "prices"},
      {"/office/settings/happy-hours", "prices"},
      {"/office/stock", "stock"},
      {"/office/stock/rests", "settings"},
      {"/office/settings", "settings"},
      {"/office/shifts", "shifts"},
      {"/office/orders", "shifts"},
      {"/office/bookings", "bookings"},
      {"/office/staff", "staff"},
      {"/office/journal", "staff"},
      {"/office/settings/bonuses", "staff"},
      {"/office/settings/pay", "staff"},
      {"/office/settings/payouts", "staff"},
      {"/office/settings/shifts", "staff"},
      {"/office/settings/time", "staff"},
      {"/office/staff/*/account", "money"},
      {"/office/money", "money"},
      {"/office/settings/accounts", "money"},
      {"/office/settings/articles", "money"},
      {"/office/payroll?tab=payouts", "money"},
      {"/office/payroll/ahead", "money"},
      {"/office/payroll/vacation", "money"},
      {"/office/payroll/*/*", "money"},
      {"/office/staff/*/taxes", "taxes"},
      {"/office/settings/taxes", "taxes"},
      {"/office/settings/book", "taxes"},
      {"/office/settings/rules", "taxes"},
      {"/office/accounting", "taxes"},
      {"/office/settings/vat", "taxes"},
      {"/office/settings/people-taxes", "taxes"},
      {"/office/accounting/months", "books"},
      {"/office/accounting/act", "books"},
      {"/office/ledger", "ledger"},
      {"/office/payroll?tab=pay", "payroll"},
      {"/office/payroll?tab=bonuses", "payroll"},
      {"/office/payroll/bonus", "payroll"},
      {"/office/payroll/bonus-off", "payroll"},
      {"/office/schedule", "schedule"},
      {"/office/guests", "guests"},
      {"/office/guests/*/hand", "hand"},
      {"/office/guests/*/badge", "hand"},
      {"/office/guests/load", "loyalty"},
      {"/office/settings/loyalty", "loyalty"},
      {"/office/settings/programs", "loyalty"},
      {"/office/settings/loyalty/promos", "promos"},
      {"/office/settings/certificates", "promos"},
      {"/office/home", ""},
      {"/office/enter", ""},
      {"/office/exit", ""},
      {"/office/papers", ""},
      {"/office/paper", ""},
      {"/office/pictures", ""},
      {"/office/settings/sale", ""},
      {"/office/settings/company", ""},
      {"/office/settings/policy", ""},
      {"/office/payroll", ""},
      {"/office/guests/badges/picture", ""},
  };
  return all;
}

// The style sheets and scripts the office serves as files: a GET of one needs no right. Any
// other path ending in ".css" or ".js" is placed as every path is, so a name ending a path can
// never open a page.
const std::vector<std::string_view>& Sheets() {
  // Compared with the whole path, with no wildcards.
  static const std::vector<std::string_view> all = {"/office/staff/staff.css", "/office/staff/staff.js",
                                                     "/office/paper/hints.js"};
  return all;
}

// The presses under an open place that everyone who entered the office may make. Any other press
// under an open place changes something, so it is the manager's until a place names its section.
const std::vector<std::string_view>& OpenPresses() {
  static const std::vector<std::string_view> all = {"/office/enter", "/office/exit", "/office/papers/close"};
  return all;
}

// Paths that need a second section's "see" right; the first row that covers the path wins.
const std::vector<Place>& Besides() {
  // These rows add to the answer of need() and do not replace it: "/office/payroll/ahead" needs
  // the money right from Places and "payroll.see" from here.
  static const std::vector<Place> all = {
      {"/office/payroll?tab=payouts", "payroll"}, {"/office/payroll/ahead", "payroll"},
      {"/office/payroll/vacation", "payroll"},    {"/office/payroll/*/*", "payroll"},
      {"/office/guests/*/hand", "guests"},        {"/office/guests/*/badge", "guests"},
      {"/office/guests/load", "guests"},
  };
  return all;
}

// Typed sums that need the prices right when their value was changed on the page.
struct Field {
  // `At` is a pattern for the whole path. `Name` is the typed field and may end in "*". `Was`
  // names the field that carries the value as the page was drawn; when it is empty, the typed
  // value is compared with "". `Mark` is the section whose change right is asked.
  std::string_view At, Name, Was, Mark;
};
const std::vector<Field>& Fields() {
  // What "*" stands for in the name is put into `Was`, so "pay_12" is compared with "paid_12".
  static const std::vector<Field> all = {
      {"/office/menu/item/new", "price", "", "prices"},
      {"/office/stock/receipts/new", "sale_price", "sale_was", "prices"},
      {"/office/stock/receipts/*/save", "sale_price", "sale_was", "prices"},
      {"/office/menu/item/*/extras", "pay_*", "paid_*", "prices"},
  };
  return all;
}

// The bar's own presses, never shared with a network.
const std::vector<std::string_view>& Own() {
  // Matched by whole(), so a path one segment longer is not covered.
  static const std::vector<std::string_view> all = {
      "/office/staff/new", "/office/staff/*/save", "/office/staff/*/password", "/office/staff/*/pin"};
  return all;
}

// The leading slash yields an empty first segment: "/office/menu" gives "", "office" and "menu".
// Patterns and paths are cut alike, so these counts agree in begins(). The pieces are views into
// `path` and must not outlive it.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (size_t d; (d = path.find('/', at)) != std::string_view::npos; at = d + 1) out.push_back(path.substr(at, d - at));
  out.push_back(path.substr(at));
  return out;
}

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Decodes a query's name or value: "+" becomes a space and "%41" becomes "A". A broken escape such
// as "%4" or "%zz" stays as it was typed.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter "A"; the step below then skips the two digits.
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A target cut into its path, the first "tab" of its query and the field name after "#".
struct Cut {
  // The path and the field are views into the target given to CutOf, so that text must outlive the
  // Cut. The tab is a string of its own because it is decoded.
  std::string_view path;
  std::string tab;
  std::string_view field;
  bool get = false;      // GET or HEAD
  bool reading = false;  // GET or HEAD of a path that does not start making something
};

// The field is cut off first and the query second, so a "?" after "#" belongs to the field.
// "/office/payroll?tab=pay#x" gives the path "/office/payroll", the tab "pay" and the field "x".
Cut CutOf(std::string_view method, std::string_view target) {
  Cut c;
  if (size_t h = target.find('#'); h != std::string_view::npos) {
    c.field = target.substr(h + 1);
    target = target.substr(0, h);
  }
  std::string_view query;
  if (size_t q = target.find('?'); q != std::string_view::npos) {
    query = target.substr(q + 1);
    target = target.substr(0, q);
  }
  c.path = target;
  c.get = method == "GET" || method == "HEAD";
  // Opening a form that makes something counts as a press, so GET "/office/stock/receipts/new"
  // asks for "stock.change" and not for "stock.see".
  c.reading = c.get && !EndsWith(c.path, "/new") && !EndsWith(c.path, "/add");
  // Walks the pairs between "&" signs and stops at the first "tab", so a second one has no effect.
  // An empty query passes once with an empty pair and leaves the tab empty.
  for (size_t at = 0; at <= query.size();) {
    size_t amp = query.find('&', at);
    std::string_view pair = query.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
    size_t eq = pair.find('=');
    // The name is decoded before it is compared, so "t%61b=pay" sets the tab as well. Without "=",
    // `eq` is npos and the whole pair is the name.
    if (Unescape(pair.substr(0, eq)) == "tab") {
      c.tab = eq == std::string_view::npos ? "" : Unescape(pair.substr(eq + 1));
      break;
    }
    if (amp == std::string_view::npos) break;
    at = amp + 1;
  }
  return c;
}

// `s` must not be null.
Need SeeOf(const Section* s) { return {s->See, s}; }

}  // namespace

const std::vector<Section>& sections() { return All(); }
const std::vector<std::string_view>& openSheets() { return Sheets(); }
const std::vector<std::string_view>& openPresses() { return OpenPresses(); }

// Stands for a path that no row of Places covers, and for an unnamed press under an open place.
// Being static, it has one address, so a caller can recognise it by pointer.
const Section& unplaced() {
  static const Section s{"", "Этот экран", "staff.change", "staff.change", ""};
  return s;
}

bool Form::Has(std::string_view name) const {
  return std::any_of(Values.begin(), Values.end(), [&](const auto& v) { return v.first == name; });
}

// An absent name and an empty value both give ""; Has tells them apart.
std::string Form::First(std::string_view name) const {
  for (const auto& [n, v] : Values)
    if (n == name) return v;
  return "";
}

// Values keep the order of the form. touched() relies on that when it pairs a typed sum with the
// drawn one by position.
std::vector<std::string> Form::All(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : Values)
    if (n == name) out.push_back(v);
  return out;
}

// Scores how closely a pattern covers a path: 0 when it does not, otherwise the number of its
// segments, plus one for a matching tab. Whole segments are compared, so "/office/menu" covers
// "/office/menu/item" but not "/office/menus".
int begins(std::string_view pattern, std::string_view path, std::string_view tab) {
  std::string_view wanted;
  if (size_t t = pattern.find("?tab="); t != std::string_view::npos) {
    wanted = pattern.substr(t + 5);
    pattern = pattern.substr(0, t);
  }
  auto want = Segments(pattern), have = Segments(path);
  if (have.size() < want.size()) return 0;
  if (!wanted.empty() && (tab != wanted || have.size() != want.size())) return 0;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != "*" && want[i] != have[i]) return 0;
  // The extra point puts a row with a tab above the same path without one:
  // "/office/payroll?tab=pay" scores 4 against 3 for "/office/payroll".
  return static_cast<int>(want.size()) + (wanted.empty() ? 0 : 1);
}

// The score equals the path's segment count only when the pattern is as long as the path. The tab
// passed is empty, so a pattern with "?tab=" scores 0 and is not whole for any path.
bool whole(std::string_view pattern, std::string_view path) {
  return begins(pattern, path, "") == static_cast<int>(Segments(path).size());
}

// Gives what "*" stood for, "" for an exact match, and nullopt for no match. Callers must test the
// optional and not the text: "price" against "price" is a match with an empty result. "*" counts
// only at the end of the rule.
std::optional<std::string> matches(std::string_view rule, std::string_view name) {
  if (!rule.empty() && rule.back() == '*') {
    rule.remove_suffix(1);
    if (name.substr(0, rule.size()) != rule) return std::nullopt;
    return std::string(name.substr(rule.size()));
  }
  if (rule == name) return std::string();
  return std::nullopt;
}

// Brings a typed sum to one spelling without turning it into a number: "1 200,50" becomes
// "1200.50" and then "1200.5". An empty text stays empty and so differs from "0".
std::string bare(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    // The no-break space takes two bytes in UTF-8: one is skipped here, the other by the loop.
    if (text.substr(i, 2) == "\u00A0") {
      ++i;
      continue;
    }
    // The minus sign U+2212 takes three bytes and becomes a plain hyphen, so both ways of typing a
    // minus compare equal.
    if (text.substr(i, 3) == "\u2212") {
      out += '-';
      i += 2;
      continue;
    }
    out += text[i] == ',' ? '.' : text[i];
  }
  // Zeros are dropped only after a point; otherwise "100" would shrink to "1". "100,00" becomes
  // "100." here, and the next step removes the point.
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

bool sameSum(std::string_view a, std::string_view b) { return bare(a) == bare(b); }

// Finds the right for a request; an empty Need means that none is asked. The order matters: the
// office root and the served files come first, then guarded fields, then the best place, and what
// nothing covers falls to unplaced().
Need need(std::string_view method, std::string_view target) {
  Cut c = CutOf(method, target);
  if (c.path == "/office" || c.path == "/office/") return {};
  if (c.get && std::find(Sheets().begin(), Sheets().end(), c.path) != Sheets().end()) return {};
  // Fields come before places because the place would answer with its own section:
  // "/office/stock/receipts/9/save#sale_price" needs "prices.change", while the path alone needs
  // "stock.change". A target without "#" has an empty field, which matches no row.
  if (!c.reading)
    for (const auto& f : Fields())
      if (matches(f.Name, c.field) && whole(f.At, c.path)) {
        const Section* s = SectionOf(f.Mark);
        return {s->Change, s};
      }
  const Place* kept = nullptr;
  int best = 0;
  // A press is placed by its path alone, so adding "?tab=prices" to a POST does not move it to
  // another section.
  std::string_view tab = c.reading ? std::string_view(c.tab) : std::string_view();
  for (const auto& p : Places()) {
    int score = begins(p.Pattern, c.path, tab);
    // `best` starts at 0 and must be exceeded, so a row that does not cover the path is not kept.
    if (score > best) best = score, kept = &p;
  }
  if (!kept) return {unplaced().Change, &unplaced()};
  if (kept->Mark.empty()) {
    if (c.reading || std::find(OpenPresses().begin(), OpenPresses().end(), c.path) != OpenPresses().end()) return {};
    return {unplaced().Change, &unplaced()};
  }
  const Section* s = SectionOf(kept->Mark);
  if (c.reading) return SeeOf(s);
  // The fallback changes the right but keeps the section, so a refusal under "shifts" still bears
  // that section's name.
  return {s->Change.empty() ? "staff.change" : s->Change, s};
}

// Asks for the second section's "see" right even when the request is a press. The tab is used for
// GET and HEAD alone.
Need beside(std::string_view method, std::string_view target) {
  Cut c = CutOf(method, target);
  std::string_view tab = c.get ? std::string_view(c.tab) : std::string_view();
  for (const auto& p : Besides())
    if (begins(p.Pattern, c.path, tab) > 0) return SeeOf(SectionOf(p.Mark));
  return {};
}

// Finds the first guarded sum whose typed value differs from the drawn one and returns the right
// it needs; an empty Need means that no guarded sum was changed. `path` comes without a query,
// since whole() compares it segment by segment.
Need touched(std::string_view method, std::string_view path, const Form& form) {
  if (method != "POST") return {};
  for (const auto& f : Fields()) {
    if (!whole(f.At, path)) continue;
    std::vector<std::string> names;
    // A name repeated in the form is taken once, because All below collects every value under it.
    for (const auto& [name, value] : form.Values)
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    for (const auto& name : names) {
      auto suffix = matches(f.Name, name);
      if (!suffix) continue;
      std::string drawn;
      if (!f.Was.empty()) {
        drawn = std::string(f.Was);
        // For the field "pay_3" the suffix is "3", so "paid_*" becomes "paid_3".
        if (size_t star = drawn.find('*'); star != std::string::npos) drawn.replace(star, 1, *suffix);
      }
      auto typed = form.All(name);
      auto was = f.Was.empty() ? std::vector<std::string>{} : form.All(drawn);
      // Values are paired by position, row by row of the form. A missing drawn value counts as "",
      // so "50" without its pair is a change, while an empty field without one is not.
      for (size_t i = 0; i < typed.size(); ++i)
        if (!sameSum(typed[i], i < was.size() ? was[i] : "")) return need("POST", std::string(path) + "#" + name);
    }
  }
  return {};
}

// Tells whether a press touches what the network's bars have in common. Opening a "/new" or "/add"
// page counts as a press here too.
bool shared(std::string_view method, std::string_view target) {
  Cut c = CutOf(method, target);
  if (c.reading) return false;
  if (c.path == "/office/staff/rights/save") return true;
  for (auto own : Own())
    if (whole(own, c.path)) return false;
  return true;
}

// True means that the press is refused. Without `Held` the person is refused every shared press;
// with it, only those for which `Held` gives a non-empty reason. The right "network.change" lifts
// the check.
bool unshared(const Who& who, std::string_view method, std::string_view target) {
  if (!who.Network || who.May("network.change")) return false;
  if (!shared(method, target)) return false;
  if (!who.Held) return true;
  return !who.Held(method, target).empty();
}

bool Who::May(std::string_view right) const { return std::find(Rights.begin(), Rights.end(), right) != Rights.end(); }

// Needs both rights and the network's consent. It knows no form, so a changed sum is not seen here
// unless the target names it after "#"; Refuse checks the sums through touched().
bool Who::MayAt(std::string_view method, std::string_view target) const {
  Need right = need(method, target), extra = beside(method, target);
  if (!right.Right.empty() && !May(right.Right)) return false;
  if (!extra.Right.empty() && !May(extra.Right)) return false;
  return !unshared(*this, method, target);
}

// An empty function means that nothing is locked, and the caller must test for that, since calling
// an empty std::function throws. Otherwise the result asks MayAt for the given target.
std::function<bool(std::string_view, std::string_view)> mayFor(const Who& who) {
  bool locks = who.Network && !who.May("network.change");
  // One missing right in one section is enough to need the check. An empty change right is no
  // lock.
  for (const auto& s : All())
    if (!who.May(s.See) || (!s.Change.empty() && !who.May(s.Change))) locks = true;
  if (!locks) return {};
  // The person is copied into the function, so it may outlive `who`.
  return [w = who](std::string_view method, std::string_view target) { return w.MayAt(method, target); };
}

// Looks at the "see" rights alone: a section that can be read but not changed is not listed.
std::vector<std::string> shutFor(const Who& who) {
  std::vector<std::string> out;
  for (const auto& s : All())
    if (!who.May(s.See)) out.push_back(s.Mark);
  return out;
}

// Gives nullopt when the request may go on, otherwise what was refused, why, and who can give the
// right.
std::optional<Refusal> Service::Refuse(const db::Ctx& ctx, std::string_view method, std::string_view path,
                                       std::string_view query, const Form& form, const Who& who) {
  std::string target(path);
  if (!query.empty()) target += "?" + std::string(query);
  // After these steps `n` is the first need that the person lacks, or the answer of touched() when
  // the first two are met. The form is compared last, once the place itself is open.
  Need n = need(method, target);
  if (n.Right.empty() || who.May(n.Right)) {
    n = beside(method, target);
    if (n.Right.empty() || who.May(n.Right)) n = touched(method, path, form);
  }
  Refusal r;
  // Open places have no section, so `What` stays unset until the network check below fills it.
  if (n.Of) {
    r.What = n.Of->Name;
    r.Sees = who.May(n.Of->See);
  }
  std::string position = "управляющий";
  // Reached with every right in hand, so the network check is the one thing left that can refuse.
  // It replaces the section's name, because the refusal is then not about the section.
  if (n.Right.empty() || who.May(n.Right)) {
    if (!unshared(who, method, target)) return std::nullopt;
    r.What = "Общее для сети";
    r.Sees = true;
    if (who.Held) {
      r.Why = who.Held(method, target) + " — правит тот, у кого право «Общее для сети».";
      position = "управляющий офиса сети";
    }
  }
  // Names are read only for a refusal, since an allowed request has already returned.
  std::vector<std::string> names = managers(ctx);
  // `Why` is empty when a plain right is missing; a person with `Held` is then sent to their own
  // givers. For a network refusal the managers stay.
  if (who.Held && r.Why.empty()) names = who.Givers;
  r.Gives = position;
  if (!names.empty()) r.Gives += ": " + Join(names, ", ");
  return r;
}

}  // namespace tarn::staff
