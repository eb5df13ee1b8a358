// The payment window over an open bill at the till. Everything typed travels in the page's
// address, so a closed window leaves nothing behind; each key is a GET answered with a 303 to the
// next state, and only the press after which nothing is left writes, through Pay.
#include <algorithm>
#include <memory>

#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/http/mux.h"
#include "platform/pages/keys.h"
#include "platform/pages/money.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::orders {

namespace {

// A part taken, with its place for the cross that removes it.
struct Taken {
  orders::Part Part;
  // Position of the part in the list that partsOf returned, as decimal text. payPressed gets it
  // back in `drop` and counts in a list filtered the same way, so both sides must go on using
  // partsOf or the cross would remove the wrong part.
  std::string Drop;
};
TARN_RECORD(Taken, Part, Drop);

// State of the treat text and its letter keys. payWindow fills it only when `house` is in the
// address and no part has been taken; otherwise the defaults stand.
struct Treating {
  std::string Text;
  int Count = 0;
  bool Full = false;
  std::vector<std::vector<std::string>> Rows;  // the till's letter keys
};
TARN_RECORD(Treating, Text, Count, Full, Rows);

// Everything the payment page shows. payWindow fills it in one pass and hands it out as a pointer
// to const, so nothing changes it afterwards.
struct Paying {
  std::string Key, ID, Title;
  int Number = 0;
  bool FromShift = false;
  // The four sums at the end are database texts with exactly two decimals, which is why zero is
  // tested by comparing with "0.00".
  std::string From, How, Total, Remains, Change, Short;
  bool Nothing = false;
  std::vector<std::string> Notes;
  std::string Typed, Shown, Now, NowShown;
  std::vector<Taken> Parts;
  // Codes runs parallel to Parts: entry i is the address form of part i.
  std::vector<std::string> Codes;
  std::vector<Part> Ways;
  bool Wrong = false, CardOff = false, Over = false;
  std::string Back, Here, AtCash, AtParts, AtHouse, Status, Button;
  bool House = false;
  Treating Treat;
  std::vector<std::string> Keys{"7", "8", "9", "4", "5", "6", "1", "2", "3", ",", "0"};
};
TARN_RECORD(Paying, Key, ID, Title, Number, FromShift, From, How, Total, Remains, Change, Short, Nothing, Notes, Typed,
            Shown, Now, NowShown, Parts, Codes, Ways, Wrong, CardOff, Over, Back, Here, AtCash, AtParts, AtHouse, Status,
            Button, House, Treat, Keys);

bool isKey(const std::string& s) { return pages::Key(s); }

// Typed text as a sum of roubles: blanks dropped, commas as points, one trailing point dropped;
// 1 to 7 figures and up to 2 after the point. Empty is a valid empty sum (the whole remainder).
bool sumOf(const std::string& typed, std::string& out) {
  // For example "1 000," becomes "1000." here and "1000" once the trailing point goes.
  std::string s = pages::Number(typed);
  if (!s.empty() && s.back() == '.') s.pop_back();
  // The text is handed out before it is checked, so `out` means something only when the answer is
  // true.
  out = s;
  if (s.empty()) return true;
  std::size_t dot = s.find('.');
  std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  auto digits = [](const std::string& d) {
    for (char c : d)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // A sum such as ".5" has no whole part and is refused, as is an eighth figure. A sign fails the
  // digit check, so negative sums cannot get through.
  if (whole.empty() || whole.size() > 7 || !digits(whole)) return false;
  // Only the first point splits the text, so "1.2.3" leaves "2.3" as the fraction and fails. "1.."
  // loses one point and then fails on an empty fraction.
  if (dot != std::string::npos && (frac.empty() || frac.size() > 2 || !digits(frac))) return false;
  return true;
}

// The parts in the address; anything malformed is dropped silently.
std::vector<Part> partsOf(const std::vector<std::string>& codes) {
  std::vector<Part> out;
  for (const std::string& c : codes) {
    std::size_t a = c.find(':'), b = a == std::string::npos ? a : c.find(':', a + 1);
    // Exactly two colons are required; with one or none `b` is npos, and a third is looked for
    // after `b`.
    if (b == std::string::npos || c.find(':', b + 1) != std::string::npos) continue;
    std::string way = c.substr(0, a), key = c.substr(a + 1, b - a - 1), amount = c.substr(b + 1), sum;
    if (way != "cash" && way != "card") continue;
    // The amount must already be in the form sumOf produces, so "1 000" or "5," is dropped rather
    // than tidied. Later code can then pass the text on as a number without checking it again.
    if (!sumOf(amount, sum) || sum.empty() || sum != amount) continue;
    if (key != "-" && !isKey(key)) continue;
    // Cash never carries a terminal, even if the code names one.
    if (key == "-" || way == "cash") key.clear();
    out.push_back(Part{way, amount, key, ""});
  }
  return out;
}

// The window's address: the key `pay`, the extra keys, the parts and `from`.
std::string payAt(const std::string& bill, const std::vector<Part>& parts, const std::string& from,
                  std::vector<std::pair<std::string, std::string>> extra = {}) {
  http::Values q;
  q.Add("pay", "");
  for (auto& [k, v] : extra) q.Add(k, v);
  for (const Part& p : parts) q.Add("p", p.Code());
  // No other value of `from` is carried on, so an unknown one disappears at the next press.
  if (from == "shift") q.Add("from", from);
  return "/orders/" + bill + "?" + http::Encode(q);
}

// Whole roubles without kopecks, kopecks after a comma.
std::string typedOf(const std::string& amount) {
  std::string s = amount;
  // "1000.00" becomes "1000", while "99.50" keeps its kopecks and becomes "99,50".
  if (s.ends_with(".00")) s.resize(s.size() - 3);
  if (std::size_t dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
  return s;
}

// Compares two sums in whole kopecks, so no rounding is involved. Both must be point-separated
// numbers, as sumOf and the database give them: std::stoll throws on an empty text.
bool above(const std::string& a, const std::string& b) {
  auto kop = [](const std::string& s) {
    std::size_t dot = s.find('.');
    long long w = std::stoll(s.substr(0, dot));
    std::string f = dot == std::string::npos ? "" : s.substr(dot + 1);
    // Pads the fraction to two figures, so "99.5" counts as 9950 kopecks and not 9905.
    f.resize(2, '0');
    return w * 100 + std::stoll(f);
  };
  return kop(a) > kop(b);
}

}  // namespace

// Turns one key press into the address of the next state without touching the database. An empty
// answer means the request holds no press, so it is a window to show or another page. A press that
// cannot apply, such as a second comma, still gets an address, with the sum unchanged.
std::string payPressed(http::Request& r) {
  http::Values q = r.Query();
  if (!q.Has("pay")) return "";
  std::string bill = r.PathValue("id");
  std::vector<Part> parts = partsOf(q.All("p"));
  std::string from = q.Get("from");
  if (q.Has("house")) {
    // The treat has its own keyboard and is handled before the sum keys; its address carries the
    // text but neither `sum` nor `how`.
    std::optional<std::string> text = pages::Keyed(q, q.Get("text"), 100);
    if (!text) return "";
    return payAt(bill, parts, from, {{"house", ""}, {"text", *text}});
  }
  std::string sum = q.Get("sum"), how = q.Get("how");
  if (q.Has("digit")) {
    std::string d = q.Get("digit");
    std::size_t comma = sum.find(',');
    if (d == ",") {
      // A comma is taken once and only after a figure, so a sum cannot begin with it.
      if (comma == std::string::npos && !sum.empty()) sum += ",";
    } else if (d.size() == 1 && d[0] >= '0' && d[0] <= '9') {
      // Keeps to the limits of sumOf: seven figures before the comma and two after. With "12,3"
      // one figure follows the comma, so another fits; with "12,34" the key does nothing.
      if (comma != std::string::npos ? sum.size() - comma - 1 < 2 : sum.size() < 7) sum += d;
    }
  } else if (q.Has("erase")) {
    if (!sum.empty()) sum.pop_back();
  } else if (q.Has("put")) {
    // Replaces the whole sum as given; payWindow checks it through sumOf when the next page is
    // built.
    sum = q.Get("put");
  } else if (q.Has("drop")) {
    std::string i = q.Get("drop");
    // The length and digit checks come before std::stoul, which would otherwise throw on text that
    // is no number. A position past the end, such as a repeated press on an old page, removes
    // nothing.
    if (!i.empty() && i.size() < 4 && std::all_of(i.begin(), i.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        std::stoul(i) < parts.size())
      parts.erase(parts.begin() + std::stoul(i));
  } else
    return "";
  std::vector<std::pair<std::string, std::string>> extra;
  if (!sum.empty()) extra.push_back({"sum", sum});
  if (how == "cash" || how == "parts") extra.push_back({"how", how});
  return payAt(bill, parts, from, extra);
}

// Rebuilds the window from the address alone: the parts and the typed sum are parsed, the database
// works out what is left, and the titles, links and button words follow from its answer. `press`
// goes into the page as Key, and payRoutes expects a key of that kind back in the form.
templates::Value payWindow(Service& s, http::Request& r, const std::string& till, const std::string& bar,
                           const std::string& press, int number) {
  http::Values q = r.Query();
  auto d = std::make_shared<Paying>();
  d->Key = press;
  d->ID = r.PathValue("id");
  d->Number = number;
  d->From = q.Get("from");
  d->FromShift = d->From == "shift";
  std::vector<Part> parts = partsOf(q.All("p"));
  std::string asked = q.Get("how");
  // Once a part has been taken the window stays in parts mode, whatever `how` says.
  d->How = !parts.empty() ? "parts" : (asked == "cash" || asked == "parts") ? asked : "";
  d->Typed = q.Get("sum");
  std::string sum;
  d->Wrong = !sumOf(d->Typed, sum);
  std::vector<std::string> amounts;
  for (const Part& p : parts) amounts.push_back(p.Amount);
  // A wrong or empty sum goes as an empty argument, so the totals are still read and the page can
  // show them beside the message.
  db::Rows left = s.pool.Query(r, "what is left to pay",
                               "select to_char(total, 'FM999999990.00'), to_char(remains, 'FM999999990.00'), "
                               "to_char(change, 'FM999999990.00'), to_char(short, 'FM999999990.00'), nothing::text, "
                               "array_to_string(notes, ',') from orders.payment_left($1::uuid, $2::numeric[], $3::numeric)",
                               {d->ID, arrayOf(amounts), d->Wrong || sum.empty() ? db::Arg() : db::Arg(sum)});
  d->Total = left.Text(0, 0);
  d->Remains = left.Text(0, 1);
  d->Change = left.Text(0, 2);
  d->Short = left.Text(0, 3);
  d->Nothing = left.At(0, 4) == "true";
  // The notes come joined by commas and are split here, so a note must not contain a comma itself.
  for (std::string_view rest = left.At(0, 5); !rest.empty();) {
    std::size_t c = rest.find(',');
    d->Notes.emplace_back(rest.substr(0, c));
    rest = c == std::string_view::npos ? std::string_view() : rest.substr(c + 1);
  }
  db::Rows ways = s.pool.Query(r, "terminals of the till",
                               "select id::text, name from register.terminals_of($1::uuid, $2::uuid)",
                               {bar, till.empty() ? db::Arg() : db::Arg(till)});
  for (std::size_t k = 0; k < ways.size(); ++k) d->Ways.push_back(Part{"card", "", ways.Text(k, 0), ways.Text(k, 1)});
  // With no terminal listed, one nameless card way is still offered, and its empty terminal ID
  // matches no part below.
  if (d->Ways.empty()) d->Ways.push_back(Part{"card", "", "", ""});
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The address holds only the terminal's ID, so its name is looked up again each time; a
    // terminal not among the ways leaves the name empty.
    for (const Part& w : d->Ways)
      if (!w.TerminalID.empty() && w.TerminalID == parts[i].TerminalID) parts[i].Terminal = w.Terminal;
    d->Parts.push_back(Taken{parts[i], std::to_string(i)});
    d->Codes.push_back(parts[i].Code());
  }
  d->Back = "/orders/" + d->ID + (d->FromShift ? "?from=shift" : "");
  d->Here = payAt(d->ID, parts, d->From);
  d->AtCash = payAt(d->ID, parts, d->From, {{"how", "cash"}});
  d->AtParts = payAt(d->ID, parts, d->From, {{"how", "parts"}});
  d->AtHouse = payAt(d->ID, parts, d->From, {{"house", ""}});
  // A typed "12," parses to "12", so the comma is put back to show that the key was taken. In
  // "12,5" the point in the parsed sum shows that nothing needs adding.
  d->Shown = d->Wrong || sum.empty() ? "" : pages::Money(sum) + (d->Typed.find(',') != std::string::npos && sum.find('.') == std::string::npos ? "," : "");
  // With nothing usable typed, the sum on offer is the whole remainder.
  d->Now = d->Wrong || sum.empty() ? typedOf(d->Remains) : d->Typed;
  d->NowShown = pages::Money(d->Wrong || sum.empty() ? d->Remains : sum);
  // The first two tests keep `above` from being called with a text that is not a number.
  d->Over = !d->Wrong && !sum.empty() && above(sum, d->Remains);
  d->CardOff = d->Nothing || d->Over;
  const char* titles[] = {"Оплата заказа № ", "Наличные · заказ № ", "Частями · заказ № "};
  d->Title = std::string(d->How == "cash" ? titles[1] : d->How == "parts" ? titles[2] : titles[0]) + std::to_string(number);
  // The order matters: a wrong sum was never sent to the database, so its message must come before
  // those that rest on the database's answer.
  if (d->Wrong) d->Status = "Наберите сумму в рублях, например 1 000.";
  else if (d->Nothing) d->Status = "Наберите сумму больше нуля.";
  else if (d->How == "parts" && d->Change != "0.00")
    d->Status = "Картой больше остатка нельзя: осталось " + pages::Money(d->Remains) + " ₽.";
  if (d->Nothing) d->Button = "Наберите сумму больше нуля";
  else if (d->Short != "0.00") d->Button = "Взять " + pages::Money(sum) + " ₽ наличными, остальное — другим способом";
  else if (d->Change != "0.00") d->Button = "Принять наличные · сдача " + pages::Money(d->Change) + " ₽";
  else d->Button = "Принять наличные без сдачи";
  // A treat covers the whole bill, so it opens only while no part has been taken.
  if (q.Has("house") && parts.empty()) {
    d->House = true;
    d->Treat.Text = q.Get("text");
    d->Treat.Count = static_cast<int>(pages::Chars(d->Treat.Text));
    d->Treat.Rows = pages::KeyRows();
    // Full from 100 characters on, the same number payPressed hands to pages::Keyed.
    d->Treat.Full = d->Treat.Count > 99;
  }
  return templates::Value(std::shared_ptr<const Paying>(d));
}

void payRoutes(Service& s, http::Mux& mux, const Wiring& wiring) {
  pages::Words({{"POST /orders/{id}/pay", "Не оплачено"}});
  // The handler outlives this call, so it shares a copy of the wiring. The service is captured by
  // reference and must live as long as the mux.
  auto w = std::make_shared<Wiring>(wiring);
  mux.Handle("POST /orders/{id}/pay", [&s, w](http::Response& out, http::Request& r) {
    std::string bill = r.PathValue("id");
    if (!isKey(bill)) return http::NotFound(out, r);
    std::vector<Part> parts = partsOf(r.Form().All("p"));
    std::string from = r.FormValue("from"), how = r.FormValue("how"), way = r.FormValue("way"), key;
    // A card way may arrive with its terminal, as "card:<key>"; the text is split so that `way`
    // keeps only the word before the colon.
    if (std::size_t c = way.find(':'); c != std::string::npos) {
      key = way.substr(c + 1);
      way.resize(c);
    }
    std::vector<std::pair<std::string, std::string>> keep;
    if (how == "cash" || how == "parts") keep.push_back({"how", how});
    // Where a refusal returns to: the same parts and mode, or for a treat the text already typed.
    std::string back = way == "house" ? payAt(bill, parts, from, {{"house", ""}, {"text", r.FormValue("text")}})
                                      : payAt(bill, parts, from, keep);
    std::string done = from == "shift" ? "/shift/unpaid" : "/orders/" + bill;
    std::string till = w->Till ? w->Till(r) : "";
    std::string seller = Seller(w->Working ? w->Working(r) : std::vector<Worker>{});
    // Both keys are checked before anything is paid; a way without a terminal is allowed.
    if (!isKey(r.FormValue("press")) || (!key.empty() && !isKey(key)))
      return pages::Saying(out, r, back, "Откройте оплату заново: страница устарела.");
    std::string press = r.FormValue("press");
    try {
      // A treat needs no sum: it is paid as a single part of "0" with the typed text beside it,
      // and PayPart is skipped.
      if (way == "house") {
        auto paid = s.Pay(r, bill, press, till, {Part{"house", "0", "", ""}}, r.FormValue("text"), seller);
        return pages::Did(out, r, done, paidSaid(paid.first, ""));
      }
    } catch (...) {
      return pages::Back(out, r, back, std::current_exception());
    }
    std::string sum;
    if (!sumOf(r.FormValue("sum"), sum)) return pages::Saying(out, r, back, "Наберите сумму в рублях, например 1 000.");
    if (sum.empty()) {
      // the part is the sum the bartender saw, even when the bill changed meanwhile
      if (!sumOf(r.FormValue("due"), sum) || sum.empty())
        return pages::Saying(out, r, back, "Откройте оплату заново: страница устарела.");
    }
    Parted next;
    try {
      // PayPart answers with the new list of parts and what remains. That list, and not the one
      // from the form, is used from here on.
      next = s.PayPart(r, bill, parts, way, key, sum);
    } catch (...) {
      return pages::Back(out, r, back, std::current_exception());
    }
    // While something remains, the parts live only in the new address. Neither the sum nor `how`
    // is carried: the next window starts with an empty sum, and payWindow picks parts mode from
    // the parts.
    if (next.Remains != "0.00") return http::Redirect(out, r, payAt(bill, next.Parts, from), 303);
    try {
      auto paid = s.Pay(r, bill, press, till, next.Parts, "", seller);
      return pages::Did(out, r, done, paidSaid(paid.first, next.Change));
    } catch (...) {
      // If the final write fails, the window reopens with no parts at all, unlike the refusals
      // above, which keep them.
      return pages::Back(out, r, payAt(bill, {}, from, keep), std::current_exception());
    }
  });
}

}  // namespace tarn::orders
