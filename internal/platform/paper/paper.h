// Office document sheets: the shared form fields of line picking, the item hints and the stock
// window, a document that waits while a missing stock item is created, once-only saving of a new
// sheet, and the words of documents that rows of other areas name by key.
//
// A sheet's every picking press submits the whole sheet; the item of a line travels as a hidden
// key ("item_id") beside its visible name ("item_name"), so a typed name alone never becomes an
// item. The functions that take a press read its form (body and query alike, the first value of
// a name) and parse it first when needed; a form that cannot be read throws.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/http/http.h"

namespace tarn::paper {

// ---- Line picking ----

// The picking state of a press.
struct Asked {
  int Row = -1;       // the line whose stock window is open or being opened; -1 for none
  int Focus = -1;     // the line that gets the cursor; -1 for none
  std::string Query;  // the trimmed name typed in line Row; "" when Row is -1
  bool operator==(const Asked&) const = default;
};

// One typed line of a sheet.
struct Line {
  std::string ID;    // "line_id": the saved line's key, "" for a new line
  std::string Key;   // "item_id": the stock item's key, "" when none is chosen
  std::string Name;  // "item_name", trimmed
  std::vector<std::string> Numbers{};  // the area's number columns, in the order named, untrimmed
  bool Sought = false;                 // the line for which a new item is being created

  // The number column at `at`; "" out of range.
  std::string Number(std::size_t at) const { return at < Numbers.size() ? Numbers[at] : ""; }
  bool operator==(const Line&) const = default;
};

// "pick" and "focus" as non-negative whole numbers (else -1), and the typed name at Row.
Asked Ask(http::Request& press);
// The typed lines: one per "line_id" value, the removed line skipped, trailing blank lines
// (no ID, Key or Name, whatever their numbers) dropped up to a sought line.
std::vector<Line> Typed(http::Request& press, const std::vector<std::string>& numbers);
// The value at `at` of a list of form values; "" out of range.
std::string At(const std::vector<std::string>& values, int at);
// Every value of a form field.
std::vector<std::string> Named(http::Request& press, std::string_view name);
// The "line_id" at `at`; "" out of range.
std::string LineAt(http::Request& press, int at);
// The first complaint about a line with a name or a number but no item; "" when none.
std::string Loose(const std::vector<Line>& lines);
// "«name» — не позиция склада: …" and "«name» — позиция не выбрана." (single item fields).
std::string Unpicked(std::string_view name);
std::string Unchosen(std::string_view name);
// A typed amount for SQL: blanks and no-break spaces dropped, "," as ".", U+2212 as "-"; "1"
// when nothing is left.
std::string Amount(std::string_view typed);
// A fresh random key in UUID text form (version 4). Throws when the system has no randomness.
std::string Key();

// The press is part of picking: "pick" or "focus" at all, or a take, or a narrowing.
bool Picking(http::Request& press);
// A window is being opened: a line is asked and the form has no "q" yet.
bool Opening(http::Request& press);
// When opening, puts the line's typed name into the form as "q".
void Seed(http::Request& press);
// The line whose window was just closed ("pick" = "-1", then the line); -1 otherwise.
int Closed(http::Request& press);
// The press takes: "take_one" is set, or "do" is "take".
bool Took(http::Request& press);
// The press narrows the window: "kind_to" or "q_to" at all, or "do" is "find".
bool Narrowing(http::Request& press);
// The window's search: "q_to" trimmed when sent (even empty), else "q" trimmed.
std::string QueryOf(http::Request& press);
// The window's kind: "kind_to" when sent, else "kind".
std::string KindOf(http::Request& press);
// Enter in a one-item window whose search did not change: take the dotted item.
bool EnterOnDot(http::Request& press);
// The keys the press takes: the ticks when "do" is "take" or an item is being created, then
// "take_one".
std::vector<std::string> Taken(http::Request& press);
// The key that replaces the item of line Row (which holds one when `holds`); "" for none.
std::string Replacing(http::Request& press, bool holds);
// The caption of the window's take button.
std::string Button(http::Request& press, bool holds);
// Rewrites the form so that the page drawn next opens the window of line `at`.
void OpenFor(http::Request& press, int at);
// "remove" as a non-negative whole number, else -1.
int Removed(http::Request& press);
// The place that takes the cursor after a removal, cut to `rows` (the blank line); -1 for none.
int Crossed(http::Request& press, int rows);
// The query ("?…", or "") a saved sheet redirects back with to reopen in the same picking state.
std::string Kept(http::Request& press);

// ---- Item hints and the stock window ----

// One line of a hint list.
struct Hint {
  std::string Key;    // the item's key; may be empty
  std::string Name;   // the item's name, or the text of a note or of the new-item line
  std::string Kind;   // the kind's name; "" when the field takes one kind
  std::string Left;   // balance, a blank and the unit; "" where balances are not shown
  bool New = false;   // offers to create a new item
  bool Note = false;  // a note, not a choice
  std::string Spend{};  // an expense article's key: the line puts an expense
  std::string Group{};  // a caption the line stands under
  bool Whole = false;   // opens the stock window
  std::string Badge{};  // a mark after the name ("не в ассортименте")
  bool operator==(const Hint&) const = default;
};

// The finder of hints: the stock items fitting the words of the request (all its query values),
// expense articles after them when asked. Throws on failure.
using Find = std::function<std::vector<Hint>(const db::Ctx& ctx, const std::string& query, const http::Values& fit)>;

// Registers "GET /office/paper/hints.js" (the hint script) and "GET /office/paper/hints" (the
// hint list as JSON). Throws when the script is missing from the package's files.
void Routes(http::Mux& mux, Find find);

// The code of a barcode: exactly 8 or 12 to 14 digits; or a marking code ("01", optionally in
// parentheses, 14 digits and more that is not blank), which stands for its 14 digits.
std::optional<std::string> Scanned(std::string_view query);

namespace detail {
std::string Trim(std::string_view s);
std::string Lower(std::string_view s);
}  // namespace detail

// Puts the rows whose name starts with the query (trimmed, letter case ignored) first, keeping
// the order otherwise; an empty query changes nothing.
template <class Row, class NameOf>
void StartsFirst(std::vector<Row>& rows, std::string_view query, NameOf name) {
  std::string q = detail::Lower(detail::Trim(query));
  if (q.empty()) return;
  std::stable_partition(rows.begin(), rows.end(),
                        [&](const Row& row) { return detail::Lower(name(row)).starts_with(q); });
}

// The package's files: "web/cell.html", "web/shelf.html", "web/waited.html", "web/hints.js".
const embed::Tree& Files();
// The template blocks a sheet's page adds to its office set: "cell" (an item field), "shelf"
// (the stock window) and "waited" (the fields that carry a waiting document).
pages::Block CellBlock();
pages::Block ShelfBlock();
pages::Block WaitedBlock();

// ---- Creating an item from a document ----

struct Waited;

// A document kind that can wait for an item created elsewhere.
struct Waiting {
  std::string At;       // the address prefix of its documents ("/office/stock/writeoffs")
  std::string Word;     // how the new-item page names it ("Списание")
  std::string Section;  // its office section ("stock/writeoffs")
  // Puts the item into the stored document; gives the place of the line that took it.
  std::function<int(const db::Ctx& ctx, const Waited& waited, const std::string& item)> Put{};
  bool Held = false;   // not stored before leaving: the typed form travels in the address
  bool Spent = false;  // also takes items spent in use
};

// A form waiting for an item, found from a press.
struct Waited : Waiting {
  std::string Paper;   // the document's key, or "new" for a held document not stored yet
  std::string Line;    // the key of the waiting line, when stored
  int Row = -1;        // the place of the waiting line; -1 for none
  http::Values Typed;   // what was typed in the waiting line, or the whole form of a held document

  // At + "/" + Paper.
  std::string Address() const;
  // Typed in the standard form encoding (the "typed" field of the new-item page).
  std::string TypedQuery() const;
  // The document's address with the typed form, `field` set to `value` when field is not empty.
  std::string Returning(const std::string& field, const std::string& value) const;
  // The way back without creating.
  std::string Back() const;
  // The held document's form submitted again, taking the item into the waiting line.
  std::string Taking(const std::string& item) const;
  // The stored line at place `at` with key `line` is the one that waits.
  bool Stands(int at, const std::string& line) const;
};

// The waiting form as the "waited" template draws it.
inline const char* TarnRecordName(const Waited*) { return "Waited"; }
inline void TarnRecordMembers(const Waited*, templates::RecordBuilder<Waited>& b) {
  using S = std::string Waited::*;
  b.Member("At", static_cast<S>(&Waited::At));
  b.Member("Word", static_cast<S>(&Waited::Word));
  b.Member("Section", static_cast<S>(&Waited::Section));
  b.Member("Held", static_cast<bool Waited::*>(&Waited::Held));
  b.Member("Paper", &Waited::Paper);
  b.Member("Line", &Waited::Line);
  b.Member("Row", &Waited::Row);
  b.Member("Address", &Waited::Address);
  b.Member("TypedQuery", &Waited::TypedQuery);
  b.Member("Back", &Waited::Back);
}

// The press asks to create an item: "do" or "then" is "new_item".
bool Entering(http::Request& press);
// The query of the new-item page for a stored document at `paper` (its address).
std::string Away(http::Request& press, const std::string& paper, const std::string& line,
                 const std::vector<std::string>& numbers);
// The query of the new-item page for a held document at `at` (an address, maybe with a query).
std::string Carry(http::Request& press, const std::string& at);
// For a press that is entering, "?then=new_item&pick=…" carrying the search; "" otherwise.
std::string Onward(http::Request& press);

// The document kinds that can wait, in registration order; registered while routes are set up,
// only read afterwards.
struct Waits {
  std::vector<Waiting> Kinds{};

  void Await(Waiting waiting);
  // The waiting form of a press ("for", "line", "row", "typed"), when there is one.
  std::optional<Waited> For(http::Request& press) const;
  // Returns a newly created item to the line where it was sought (a 303 with a one-shot message,
  // the new-item page dropped from the open papers); false when the press waits for nothing (the
  // caller then answers as usual).
  bool Bring(http::Response& w, http::Request& press, const std::string& item, const std::string& name) const;
  // The same for an existing item picked on the way.
  bool Take(http::Response& w, http::Request& press, const std::string& item, const std::string& name) const;
};

// ---- Once-only sheet saving ----

// Puts a fresh sheet key into the form as "sheet" (the GET of a blank sheet, before drawing).
void Opened(http::Request& press);
// The sheet key: "sheet" when it is a key, else a fresh one, which is also put into the form.
std::string Sheet(http::Request& press);

// The presses of new sheets now in flight and the prints of sheets laid lately.
class Laying;

// One laying press: while it lives no other press of the same sheet runs. Done (also called by
// the destructor) ends it; call it once the answer is written.
class Laid {
 public:
  Laid(Laid&&) noexcept;
  Laid& operator=(Laid&&) = delete;
  ~Laid();
  void Done();

 private:
  friend class Laying;
  struct Inside;
  explicit Laid(std::unique_ptr<Inside> in);
  std::unique_ptr<Inside> in_;
};

class Laying {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit Laying(Clock now = std::chrono::steady_clock::now);
  ~Laying();

  // Waits for the presses of the same sheet before it, then marks the request as laying.
  Laid Lay(http::Request& press);
  // True unless the sheet was laid less than 30 seconds ago with exactly the same form (but "do").
  bool Stale(http::Request& press);

 private:
  friend class Laid;
  struct State;
  std::unique_ptr<State> s_;
};

// The process's laying, for Lay and Stale below.
Laying& Sheets();
inline Laid Lay(http::Request& press) { return Sheets().Lay(press); }
inline bool Stale(http::Request& press) { return Sheets().Stale(press); }

// Answers a repeated press of a sheet already stored at `at` (posted or a draft); `said` gives
// the done text of a press word ("save", "post").
void Again(http::Response& w, http::Request& press, const std::string& at, bool posted,
           const std::function<std::string(const std::string& word)>& said, Laying& laying = Sheets());

// ---- Document words ----

// Words of documents by key from the area that owns them.
using AskWords = std::function<std::map<std::string, std::string>(const db::Ctx& ctx, const std::vector<std::string>& keys)>;

// Fills the words of every row from one call of `ask` with the rows' non-empty keys; rows without
// a key, or whose key the answer lacks, get "". No keys or no `ask`: the rows stay as they are.
// A failure of `ask` is thrown and no row is touched.
template <class Row, class KeyOf, class Put>
void Words(const db::Ctx& ctx, std::vector<Row>& rows, const AskWords& ask, KeyOf key, Put put) {
  std::vector<std::string> keys;
  for (const Row& row : rows) {
    std::string k = key(row);
    if (!k.empty()) keys.push_back(std::move(k));
  }
  if (keys.empty() || !ask) return;
  std::map<std::string, std::string> words = ask(ctx, keys);
  for (Row& row : rows) {
    std::string k = key(row);
    auto it = k.empty() ? words.end() : words.find(k);
    put(row, it == words.end() ? std::string() : it->second);
  }
}

}  // namespace tarn::paper
