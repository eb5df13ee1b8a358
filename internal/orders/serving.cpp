// Dishes at the pass at the till: the reads and «Отнесли», the trips the banner groups them into,
// the banner drawn into every till page, its JSON answer for serving.js and the «Отнесли» route.
#include <nlohmann/json.hpp>

#include <memory>
#include <set>

#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/base/fail.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/marks.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::orders {

namespace {

// Stands in the banner in place of the cards when the read of the pass fails; kStale below answers
// a form whose fields do not hold together.
const char* const kNoLink = "Нет связи: «Забрать» не обновляется.";
const char* const kStale = "Обновите экран и нажмите «Отнесли» ещё раз.";

// A refusal of the form itself, told in its own words.
struct BadServe : Error {
  // Its own type lets the serve route tell it apart from database errors, whose words come from
  // pages::Why.
  BadServe() : Error(kStale) {}
};

}  // namespace

// ---- reads and presses ----

std::vector<DishState> Service::DishProgress(const db::Ctx& ctx, const std::string& bar, const std::string& bill) {
  // An empty bill goes to the database as null, since an empty string does not cast to uuid; the
  // banner asks that way, and GET /orders/ready also asks for one bill. Nullable text columns are
  // coalesced to empty strings.
  return WithContext("dish progress", [&] {
    db::Rows rows = pool.Query(
        ctx, "the pass",
        "select order_id::text, coalesce(table_id::text, ''), stand, number, place, item_id::text, name, quantity, "
        "words, coalesce(to_char(handed_at at time zone 'Europe/Moscow', 'HH24:MI'), ''), "
        "coalesce(to_char(served_at at time zone 'Europe/Moscow', 'HH24:MI'), ''), round, waited, late "
        "from orders.dish_progress($1::uuid, $2::uuid)",
        {bar, bill.empty() ? db::Arg() : db::Arg(bill)});
    std::vector<DishState> out;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      DishState d;
      // The order of these pointers is the order of the first eleven columns of the select (0 to
      // 10); round, waited and late follow as 11, 12 and 13. A column added or moved in the query
      // has to move here too, or fields swap silently.
      std::string* text[] = {&d.Order, &d.Table, &d.Stand,    &d.Number, &d.Place,  &d.Item,
                             &d.Name,  &d.Quantity, &d.Words, &d.Handed, &d.Served};
      for (std::size_t c = 0; c < std::size(text); ++c) *text[c] = rows.Text(k, c);
      d.Round = std::stoi(rows.Text(k, 11));
      d.Waited = std::stoi(rows.Text(k, 12));
      d.Late = rows.Text(k, 13) == "t";
      out.push_back(std::move(d));
    }
    return out;
  });
}

int Service::PassMinutes(const db::Ctx& ctx, const std::string& bar) {
  return std::stoi(pool.One(ctx, "pass minutes", "select orders.pass_minutes($1::uuid)::text", {bar}));
}

void Service::SavePassMinutes(const db::Ctx& ctx, const std::string& bar, const std::string& minutes,
                              const std::string& stamp) {
  // The minutes travel as text and are cast by the database, so input that is not an integer fails
  // there as an error. An empty stamp is sent as null.
  exec(ctx, "save pass minutes", "select orders.save_pass_minutes($1::uuid, $2::integer, $3)",
       {bar, minutes, stamp.empty() ? db::Arg() : db::Arg(stamp)});
}

void Service::ServeDishes(const db::Ctx& ctx, const std::string& bar, const std::string& bill,
                          const std::vector<std::string>& items, const std::vector<int>& rounds) {
  // The two arrays are parallel: rounds[i] belongs to items[i]. Nothing here compares their
  // lengths; the serve route does that before it calls.
  std::vector<std::string> shown;
  for (int n : rounds) shown.push_back(std::to_string(n));
  exec(ctx, "serve dishes", "select orders.serve_dishes($1::uuid, $2::uuid, $3::uuid[], $4::integer[])",
       {bar, bill, arrayOf(items), arrayOf(shown)});
}

// ---- trips and the banner's data ----

std::vector<Pickup> Pickups(const std::vector<DishState>& dishes) {
  // One card per pair of order and place, in the order the pairs first appear. Rows A/kitchen
  // waiting 3, A/bar waiting 5 and A/kitchen waiting 7 give two cards: the kitchen's with two
  // dishes and Waited 7, then the bar's with one. A single late dish makes its whole card late.
  std::vector<Pickup> cards;
  for (const DishState& d : dishes) {
    Pickup* card = nullptr;
    for (Pickup& c : cards)
      if (c.Order == d.Order && c.Place == d.Place) card = &c;
    if (!card) {
      cards.push_back(Pickup{d.Order, d.Table, d.Stand, d.Number, d.Place, d.Place == "bar" ? "с бара" : "с кухни"});
      // Taken after push_back, because growing the vector may move the cards; the pointer is not
      // kept past this dish.
      card = &cards.back();
    }
    card->Dishes.push_back(d);
    card->Waited = std::max(card->Waited, d.Waited);
    card->Late = card->Late || d.Late;
  }
  return cards;
}

pickupData pickupsOf(const std::vector<DishState>& dishes) {
  pickupData d;
  d.Cards = Pickups(dishes);
  std::vector<std::string> numbers;
  // A bill with dishes both at the kitchen and at the bar has two cards, but its number is named
  // once.
  std::set<std::string> seen;
  for (const Pickup& c : d.Cards) {
    d.Late = d.Late || c.Late;
    if (seen.insert(c.Number).second) numbers.push_back(c.Number);
  }
  // At most four numbers are spelled out and the rest are counted: bills 1 to 6 give "1, 2, 3, 4
  // +2".
  for (std::size_t i = 0; i < numbers.size() && i < 4; ++i) d.Tables += (i ? ", " : "") + numbers[i];
  if (numbers.size() > 4) d.Tables += " +" + std::to_string(numbers.size() - 4);
  return d;
}

std::string servingBack(const std::string& address) {
  static const char* const kRoots[] = {"/orders", "/shift", "/stoplist", "/taps", "/bottles", "/writeoff", "/preps"};
  const std::string fallback = "/orders";
  // only a path of this site: no scheme, no host, nothing a header could be split or bent by
  if (address.empty() || address[0] != '/' || address.starts_with("//")) return fallback;
  // Browsers read a backslash as a slash, so "/\host" would lead off the site like "//host";
  // control characters could break the Location header.
  for (unsigned char c : address)
    if (c == '\\' || c < 0x20 || c == 0x7f) return fallback;
  // The fragment is dropped and the query is kept in the result, but only the path is checked
  // below.
  std::string kept = address.substr(0, address.find('#'));
  std::string path = kept.substr(0, kept.find('?'));
  // Each percent sign in the path needs two hex digits after it: "/orders/%41" passes,
  // "/orders/%4" falls back.
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] == '%' && (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
                           !std::isxdigit(static_cast<unsigned char>(path[i + 2]))))
      return fallback;
  // A root matches whole segments only: "/orders" and "/orders/7?x=1" are kept, while "/ordersx"
  // falls back.
  for (const char* root : kRoots) {
    std::string_view r(root);
    if (path == r || (path.starts_with(r) && path.size() > r.size() && path[r.size()] == '/')) return kept;
  }
  return fallback;
}

namespace {

nlohmann::ordered_json dishJSON(const DishState& d) {
  return {{"Order", d.Order},   {"Table", d.Table},     {"Stand", d.Stand}, {"Number", d.Number},
          {"Place", d.Place},   {"Item", d.Item},       {"Name", d.Name},   {"Quantity", d.Quantity},
          {"Words", d.Words},   {"Handed", d.Handed},   {"Served", d.Served}, {"Round", d.Round},
          {"Waited", d.Waited}, {"Late", d.Late}};
}

nlohmann::ordered_json dishesJSON(const std::vector<DishState>& dishes) {
  // Starts as an array so that no dishes is written as [] and not as null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const DishState& d : dishes) list.push_back(dishJSON(d));
  return list;
}

}  // namespace

std::string readyJSON(const pickupData& d) {
  // Cards is null when nothing waits. Lines is null when no bill was asked about and [] when the
  // bill has no dishes, so the reader can tell the two apart.
  nlohmann::ordered_json cards = nullptr;
  if (!d.Cards.empty()) {
    cards = nlohmann::ordered_json::array();
    for (const Pickup& c : d.Cards)
      cards.push_back({{"Order", c.Order}, {"Table", c.Table}, {"Stand", c.Stand}, {"Number", c.Number},
                       {"Place", c.Place}, {"From", c.From}, {"Waited", c.Waited}, {"Late", c.Late},
                       {"Dishes", dishesJSON(c.Dishes)}});
  }
  nlohmann::ordered_json out = {{"Cards", cards},    {"Tables", d.Tables}, {"Late", d.Late},
                                {"Back", d.Back},    {"Error", d.Error},
                                {"Lines", d.Asked ? dishesJSON(d.Lines) : nlohmann::ordered_json(nullptr)}};
  // these three stand only inside strings here, so a page that inlines the answer stays whole
  std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), safe;
  // A JSON parser turns these escapes back into the same characters, so a name like "a<b" reaches
  // the script unchanged. Broken UTF-8 was already replaced by the dump instead of throwing.
  for (char c : text) {
    if (c == '<') safe += "\\u003c";
    else if (c == '>') safe += "\\u003e";
    else if (c == '&') safe += "\\u0026";
    else safe += c;
  }
  return safe;
}

// ---- the banner ----

http::Handler Service::ReadyBanner(const std::string& bar, http::Handler next) {
  // Parsed once, when the handler is built, and shared by its requests. The handler also keeps a
  // bare pointer to this Service, which must outlive it.
  auto set = std::make_shared<templates::Set>("ready");
  set->Funcs(pages::Funcs()).Parse(Files(), {"web/ready.html"});
  return [this, bar, set, next = std::move(next)](http::Response& w, http::Request& r) {
    pages::WithBanner(r, [this, bar, set](http::Request& r) -> std::string {
      // Without an open shift there is no banner, and the database is not asked.
      if (door::At(r).Shift.empty()) return "";
      pickupData d;
      try {
        d = pickupsOf(DishProgress(r, bar, ""));
      } catch (...) {
        // A failed read must not take the till page down with it: the banner says the link is lost
        // and the cause goes to the journal.
        d = pickupData{};
        d.Error = kNoLink;
        pages::Journal("«Забрать» не обновляется", std::current_exception());
      }
      // Set after the try, because both branches above replace the whole struct.
      d.Back = servingBack(r.Target);
      return set->Execute("pickup", templates::Value::View(d));
    });
    next(w, r);
  };
}

// ---- routes ----

void servingRoutes(Service& s, http::Mux& mux, const Wiring& wiring) {
  // Copied into the handlers, which outlive this call; the Service is held by reference and must
  // outlive the mux.
  std::string bar = wiring.Bar;
  mux.Handle("GET /orders/ready", [&s, bar](http::Response& w, http::Request& r) {
    pickupData d;
    try {
      d = pickupsOf(s.DishProgress(r, bar, ""));
      // A missing or malformed order is not an error: the answer just leaves Lines null.
      if (std::string bill = r.Query().Get("order"); pages::Key(bill)) {
        d.Lines = s.DishProgress(r, bar, bill);
        d.Asked = true;
      }
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    w.Header().Set("Content-Type", "application/json; charset=utf-8");
    w.Header().Set("Cache-Control", "no-store");
    w.WriteHeader(200);
    w.Write(readyJSON(d));
  });
  mux.Handle("POST /orders/{id}/serve", [&s, bar](http::Response& w, http::Request& r) {
    // The script gets 204, or 409 with the reason as plain text; a plain form gets a redirect
    // back, or the refusal through pages::Undone.
    bool script = r.Header.Get("X-Serving") == "1";
    std::string back = servingBack(r.FormValue("back"));
    try {
      std::string bill = r.PathValue("id");
      std::vector<std::string> items = r.Form().All("item"), given = r.Form().All("round");
      // Items and rounds are paired by position, so unequal counts refuse the whole press.
      if (!pages::Key(bill) || items.empty() || given.size() != items.size()) throw BadServe();
      std::vector<int> rounds;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& n = given[i];
        // Digits only and at most nine of them: 999999999 fits an int, while ten digits could make
        // stoi throw. All pairs are checked before ServeDishes runs, so one bad pair marks
        // nothing.
        if (!pages::Key(items[i]) || n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
          throw BadServe();
        rounds.push_back(std::stoi(n));
      }
      s.ServeDishes(r, bar, bill, items, rounds);
    } catch (...) {
      std::exception_ptr e = std::current_exception();
      std::string told;
      try {
        std::rethrow_exception(e);
      } catch (const BadServe&) {
        told = kStale;
      } catch (...) {
        told = pages::Why(e);
      }
      if (!script) return pages::Undone(w, r, back, "Не отмечено как отнесённое", told);
      w.Header().Set("Content-Type", "text/plain; charset=utf-8");
      w.WriteHeader(409);
      w.Write(told);
      return;
    }
    // With 303 the browser fetches the page by GET, so reloading it does not send the form again.
    if (!script) return http::Redirect(w, r, back, 303);
    w.WriteHeader(204);
  });
}

}  // namespace tarn::orders
