// A sent line is cancelled with a reason, never wiped; a line not yet sent carries the waiter's
// comment for the cook, typed on the till's own keys in a window whose whole state rides in the
// address, so a key press writes nothing until "Сохранить".
#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/keys.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::orders {

namespace {

// An absent id must not reach the SQL as '', which Postgres refuses to cast to uuid; CancelItem
// passes the shift and the permission through here.
db::Arg opt(const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); }

// Cuts plain spaces only, so a tab at the edge stays. Text that is empty or all spaces has no
// first kept character and gives "".
std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The comment's pieces between commas, trimmed, empty ones dropped.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // The last piece has no comma after it, so the end of the text stands in for one. For "a, ,b"
  // the pieces start at 0, 2 and 4, the middle one trims to nothing and is dropped, and from = 6
  // ends the loop.
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    if (std::string p = trimmed(text.substr(from, comma - from)); !p.empty()) out.push_back(p);
    from = comma + 1;
  }
  return out;
}

// Together with pieces this evens out the separators: "a ,b" comes back as "a, b".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Counted in characters through pages::Chars, not in bytes: a hundred Cyrillic letters fit though
// they take 200 bytes.
constexpr std::size_t NoteMost = 100;

// One frequent request offered in the window.
struct Phrase {
  std::string Word;
  // Set when the text already holds Word as a whole piece, letter for letter.
  bool On = false;
  std::string Text;  // what the text becomes when it is pressed
};
TARN_RECORD(Phrase, Word, On, Text);

// The comment window.
struct Noting {
  std::string Item, Name, Text;
  int Count = 0;
  // True once Text has reached NoteMost characters.
  bool Full = false;
  std::vector<std::vector<std::string>> Rows;
  // Where closing the window leads: the bill at its menu place, without the typed text.
  std::string Back;
  std::vector<Phrase> Said;
  std::string Here, Group, Q, Tap, Line;  // the bill and its menu place, carried by every key
};
TARN_RECORD(Noting, Item, Name, Text, Count, Full, Rows, Back, Said, Here, Group, Q, Tap, Line);

// Each request toggles: pressing one the text holds takes it out, any other is added at the end.
std::vector<Phrase> phrases(const std::vector<std::string>& said, const std::string& text) {
  std::vector<std::string> have = pieces(text);
  std::vector<Phrase> out;
  for (const std::string& word : said) {
    Phrase p{word};
    std::vector<std::string> next;
    // Takes out each piece equal to the word, so a request typed twice goes with one press.
    for (const std::string& h : have)
      if (h == word) p.On = true;
      else next.push_back(h);
    // Both assignments hang on the one `if`. With "без лука, поострее" typed, «без лука» is on and
    // leaves "поострее"; a word not typed starts again from all the pieces and goes last.
    if (!p.On) next = have, next.push_back(word);
    p.Text = joined(next);
    // A request whose press would pass the limit is left out of the window rather than offered and
    // cut short.
    if (pages::Chars(p.Text) <= NoteMost) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

// The reason goes as typed, since trimming and refusing a blank one are done in the database. A
// repeated call for the same line answers with the first cancel's id.
std::string Service::CancelItem(const db::Ctx& ctx, const std::string& line, const std::string& reason,
                                const std::string& shift, const std::string& allowed) {
  return pool.One(ctx, "cancel a line", "select orders.cancel_item($1::uuid, $2, $3::uuid, $4::uuid)::text",
                  {line, reason, opt(shift), opt(allowed)});
}

// The function gives null when there was nothing to write off, as for a position with no card;
// coalesce turns that into "".
std::string Service::CookedAnyway(const db::Ctx& ctx, const std::string& line) {
  return pool.One(ctx, "cooked all the same", "select coalesce(orders.cooked_anyway($1::uuid)::text, '')", {line});
}

void Service::CommentItem(const db::Ctx& ctx, const std::string& line, const std::string& comment) {
  pool.One(ctx, "comment a line", "select orders.comment_item($1::uuid, $2)::text", {line, comment});
}

// Keeps the order in which the database returns the words, which is their rank.
std::vector<std::string> Service::SaidOften(const db::Ctx& ctx, const std::string& bar, const std::string& product) {
  db::Rows rows = pool.Query(ctx, "said often", "select s from orders.said_often($1::uuid, $2::uuid) s", {bar, product});
  std::vector<std::string> out;
  for (std::size_t k = 0; k < rows.size(); ++k) out.push_back(rows.Text(k, 0));
  return out;
}

// An empty answer means no key was pressed and the page is to be drawn; otherwise it is the
// address to go to, with the new text in it.
std::string typedTo(http::Request& r) {
  const http::Values& q = r.Query();
  // Presence decides, not the value, so `title=` with nothing after it still opens its window.
  std::string window = q.Has("note") ? "note" : q.Has("seat") ? "seat" : q.Has("title") ? "title" : "";
  if (window.empty()) return "";
  std::optional<std::string> keyed = pages::Keyed(q, q.Get("text"), window == "note" ? NoteMost : 30);
  // Frequent requests belong to the comment window alone. One of them wins over a key, because
  // `said` already holds the whole new text and not a piece to add.
  bool said = window == "note" && q.Has("said");
  if (!said && !keyed) return "";
  std::string text = said ? q.Get("said") : *keyed;
  http::Values next;
  // Only these names are carried over. The key, erase, clear and said parameters stay behind, so
  // reloading the new address does not repeat the press.
  for (const char* k : {"group", "q", "tap", "line"})
    if (std::string v = q.Get(k); !v.empty()) next.Add(k, v);
  next.Add(window, q.Get(window));
  next.Add("text", text);
  return "/orders/" + r.PathValue("id") + "?" + http::Encode(next);
}

// Opens the window with the saved comment as its starting text, and replaces any `line` of the
// request with this one.
std::string noteAt(http::Request& r, const std::string& bill, const Item& line) {
  http::Values q;
  for (const char* k : {"group", "q", "tap"})
    if (std::string v = r.Query().Get(k); !v.empty()) q.Add(k, v);
  q.Add("line", line.ID);
  q.Add("note", line.ID);
  q.Add("text", line.Comment);
  return "/orders/" + bill + "?" + http::Encode(q);
}

templates::Value noteOn(Service& s, http::Request& r, const std::string& bar, const std::string& bill,
                        const std::vector<Item>& items, bool standing) {
  const http::Values& q = r.Query();
  std::string id = q.Get("note");
  if (standing) return {};
  const Item* line = nullptr;
  for (const Item& it : items)
    if (it.ID == id) line = &it;
  // An extra, a sent line and a cancelled one get no window; an id that is not on this bill is
  // treated the same way.
  if (!line || !line->ParentID.empty() || line->Sent || !line->Cancelled.empty()) return {};
  Noting n;
  n.Item = line->ID;
  n.Name = line->Name;
  // Taken from the address and not from the line, so typing not yet saved survives each redraw.
  n.Text = q.Get("text");
  n.Count = static_cast<int>(pages::Chars(n.Text));
  n.Full = pages::Chars(n.Text) >= NoteMost;
  n.Rows = pages::KeyRows();
  n.Here = bill;
  n.Group = q.Get("group");
  n.Q = q.Get("q");
  n.Tap = q.Get("tap");
  n.Line = q.Get("line");
  http::Values back;
  for (const char* k : {"group", "q", "tap", "line"})
    if (std::string v = q.Get(k); !v.empty()) back.Add(k, v);
  // `note` and `text` are left out, which closes the window and drops what was typed. The question
  // mark appears only when something is carried, and the anchor must come after the query.
  n.Back = "/orders/" + bill + (back.size() ? "?" + http::Encode(back) : "") + "#line-" + line->ID;
  try {
    n.Said = phrases(s.SaidOften(r, bar, line->ProductID), n.Text);
  } catch (...) {
    throw Error::Wrap("often said");
  }
  return templates::Value(std::move(n));
}

void cancelRoutes(Service& s, http::Mux& mux, const Wiring& wiring) {
  // The handlers outlive this call, so they hold copies of these two. The service is held by
  // reference and must outlive the mux.
  Printing printing = wiring.Printing;
  Sellers working = wiring.Working;
  mux.Handle("POST /orders/{id}/items/{item}/cancel", [&s, printing, working](http::Response& w, http::Request& r) {
    std::string bill = r.PathValue("id"), item = r.PathValue("item");
    if (!pages::Key(bill) || !pages::Key(item)) return http::NotFound(w, r);
    std::string cancel;
    try {
      // With no Working function wired, the seller is chosen from an empty list.
      cancel = s.CancelItem(r, item, r.FormValue("reason"), Seller(working ? working(r) : std::vector<Worker>{}),
                            door::AllowedBy(r));
    } catch (...) {
      return pages::Back(w, r, "/orders/" + bill, std::current_exception());
    }
    // the cancel stands whatever the printer does: an unprinted slip waits for «Напечатать ещё раз»
    if (printing.PrintSlips) try {
        printing.PrintSlips(r, bill);
      } catch (...) {
        Log("сервис-чек отмены по счёту " + bill + " не напечатан: " + TextOf(std::current_exception()));
      }
    // 303 makes the browser fetch the cancel's paper with GET, so a reload does not post the
    // cancel again.
    http::Redirect(w, r, "/orders/" + bill + "/cancel/" + cancel, 303);
  });
  mux.Handle("POST /orders/{id}/items/{item}/comment", [&s](http::Response& w, http::Request& r) {
    std::string item = r.PathValue("item");
    if (!pages::Key(r.PathValue("id")) || !pages::Key(item)) return http::NotFound(w, r);
    // Stays null on success; backAt takes both outcomes and leads back to the line's place.
    std::exception_ptr failure;
    try {
      s.CommentItem(r, item, r.FormValue("text"));
    } catch (...) {
      failure = std::current_exception();
    }
    backAt(w, r, failure, item);
  });
  // The keys repeat the route patterns above letter for letter, so change them together. These
  // words head the message when the press is refused.
  pages::Words({{"POST /orders/{id}/items/{item}/cancel", "Не отменено"},
                {"POST /orders/{id}/items/{item}/comment", "Не сохранено"}});
}

}  // namespace tarn::orders
