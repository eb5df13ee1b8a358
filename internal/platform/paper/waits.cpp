// A document that waits while a missing stock item is created elsewhere.
#include "platform/lists/lists.h"
#include "platform/paper/inside.h"
#include "platform/paper/paper.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::paper {

// True for a press that asks for a new item itself (do=new_item) and for one that still carries
// then=new_item, the mark Onward puts into an address so that the wish outlives a step in between.
bool Entering(http::Request& press) {
  const http::Values& f = press.Form();
  return f.Get("do") == "new_item" || f.Get("then") == "new_item";
}

std::string Away(http::Request& press, const std::string& paper, const std::string& line,
                 const std::vector<std::string>& numbers) {
  const http::Values& f = press.Form();
  int row = Ask(press).Row;
  http::Values q;
  q.Add("name", QueryOf(press));
  q.Add("for", paper);
  std::string kind = KindOf(press);
  if (!kind.empty()) q.Add("kind", kind);
  // A stored line goes by its key. A keyless line that holds an item goes by its place, and one
  // that holds none sends neither, which For reads as Row -1.
  if (!line.empty()) {
    q.Add("line", line);
  } else if (auto keys = f.All("item_id"); !At(keys, row).empty()) {
    // The sought line is stored among the lines that hold an item: its place among them.
    int place = 0;
    // Counts the filled lines before the sought one: with item ids "", "k1", "k2" and row 2 the
    // place is 1, not 2.
    for (int i = 0; i < row; ++i) place += At(keys, i).empty() ? 0 : 1;
    q.Add("row", std::to_string(place));
  }
  http::Values typed;
  for (const auto& n : numbers) {
    std::string v = detail::Trim(At(f.All(n), row));
    if (!v.empty()) typed.Add(n, v);
  }
  // The numbers travel as a query inside one value, so they are encoded twice: quantity=2 becomes
  // typed=quantity%3D2, and For parses it back.
  if (typed.size() > 0) q.Add("typed", http::Encode(typed));
  return http::Encode(q);
}

std::string Carry(http::Request& press, const std::string& at) {
  static const std::vector<std::string> picking = {"do", "then", "pick", "focus", "q", "q_was",
                                                   "q_to", "kind", "kind_to", "take_one", "remove"};
  // The address's own values come first, and a form field of the same name then replaces them.
  auto question = at.find('?');
  http::Values typed = question == std::string::npos ? http::Values{} : http::ParseQuery(at.substr(question + 1));
  const http::Values& f = press.Form();
  std::vector<std::string> done;
  for (const auto& [name, value] : f) {
    if (std::find(picking.begin(), picking.end(), name) != picking.end()) continue;
    if (std::find(done.begin(), done.end(), name) != done.end()) continue;
    done.push_back(name);
    typed.Del(name);
    // All values of a name are copied in form order, blanks included, so the repeated fields of
    // the lines still match up by index.
    for (auto& v : f.All(name)) typed.Add(name, v);
  }
  http::Values q;
  q.Add("name", QueryOf(press));
  q.Add("for", at.substr(0, question));
  // Here the row is the plain index on the sheet, unlike the place in Away, because the whole form
  // comes back with its empty lines.
  q.Add("row", std::to_string(Ask(press).Row));
  std::string kind = KindOf(press);
  if (!kind.empty()) q.Add("kind", kind);
  q.Add("typed", http::Encode(typed));
  return http::Encode(q);
}

std::string Onward(http::Request& press) {
  if (!Entering(press)) return "";
  http::Values q;
  q.Add("then", "new_item");
  q.Add("pick", std::to_string(Ask(press).Row));
  std::string query = QueryOf(press), kind = KindOf(press);
  if (!query.empty()) q.Add("q", query);
  if (!kind.empty()) q.Add("kind", kind);
  return "?" + http::Encode(q);
}

std::string Waited::Address() const { return At + "/" + Paper; }

std::string Waited::TypedQuery() const { return http::Encode(Typed); }

std::string Waited::Returning(const std::string& field, const std::string& value) const {
  http::Values v = Typed;
  if (!field.empty()) v.Set(field, value);
  std::string q = http::Encode(v);
  return q.empty() ? Address() : Address() + "?" + q;
}

// A held document exists only in its typed values, so they must go back with it; a stored one is
// reopened by its address alone.
std::string Waited::Back() const { return Held ? Returning("", "") : Address(); }

std::string Waited::Taking(const std::string& item) const {
  http::Values v = Typed;
  // Set replaces what was typed under these names, so a carried do=save turns into do=take.
  v.Set("do", "take");
  v.Set("take_one", item);
  v.Set("pick", std::to_string(Row));
  return Address() + "?" + http::Encode(v);
}

bool Waited::Stands(int at, const std::string& line) const {
  // Both guards matter: a keyless line must not match an empty Line, and index -1 must not match
  // the Row that means "no row".
  return (!Line.empty() && line == Line) || (Row >= 0 && at == Row);
}

void Waits::Await(Waiting waiting) { Kinds.push_back(std::move(waiting)); }

std::optional<Waited> Waits::For(http::Request& press) const {
  const http::Values& f = press.Form();
  std::string wanted = f.Get("for");
  for (const auto& kind : Kinds) {
    // The closing slash keeps /office/stock from claiming /office/stockish/….
    std::string prefix = kind.At + "/";
    if (wanted.rfind(prefix, 0) != 0) continue;
    std::string paper = wanted.substr(prefix.size());
    // A kind may be nested in another's address: under /office/stock a write-off's address leaves
    // "writeoffs/…", which is no key, so the search goes on to the next kind.
    if (!pages::Key(paper) && !(kind.Held && paper == "new")) continue;
    Waited w;
    static_cast<Waiting&>(w) = kind;
    w.Paper = paper;
    w.Line = f.Get("line");
    w.Row = Place(f.Get("row"));
    w.Typed = http::ParseQuery(f.Get("typed"));
    return w;
  }
  return std::nullopt;
}

namespace {

// Returns false, with the response untouched, when nothing waits; the caller then answers. True
// means the answer is written, even when the item could not be put into its line.
bool Return(const Waits& waits, http::Response& w, http::Request& press, const std::string& item, const std::string& done,
            const std::string& failed) {
  auto waited = waits.For(press);
  if (!waited) return false;
  pages::Forget(w, press, press.Path);
  // A held document has no stored line to change, so the item goes back in the address and Put is
  // not called.
  if (waited->Held) {
    pages::Did(w, press, waited->Taking(item), done);
    return true;
  }
  int place = 0;
  try {
    if (!waited->Put) throw Error("put the item into " + waited->Address() + ": the document kind takes none");
    place = waited->Put(press, *waited, item);
  } catch (...) {
    // The item itself exists by now, so the failure is told on the waiting document and names only
    // the line.
    pages::Undone(w, press, waited->Address(), "Не поставлено в строку", failed + pages::Why(std::current_exception()));
    return true;
  }
  pages::Did(w, press, waited->Address() + "?focus=" + std::to_string(place), done);
  return true;
}

}  // namespace

bool Waits::Bring(http::Response& w, http::Request& press, const std::string& item, const std::string& name) const {
  return Return(*this, w, press, item, "Позиция «" + name + "» заведена и стоит в строке, где её искали.",
                "Позиция «" + name + "» заведена, а в строку не встала: ");
}

bool Waits::Take(http::Response& w, http::Request& press, const std::string& item, const std::string& name) const {
  return Return(*this, w, press, item, "Позиция «" + name + "» стоит в строке, где её искали.",
                "Позиция «" + name + "» в строку не встала: ");
}

}  // namespace tarn::paper
