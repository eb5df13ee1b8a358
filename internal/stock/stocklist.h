// The office list of rests ("Остатки", GET /office/stock): every stock item of the bar with its
// rest, average cost and worth, narrowed by a kind tab, keeper, beer producer and style, to-dos
// and a search word, with a totals line under it. The whole view lives in the address; the list
// owns no data and reads everything from the stock area (schema `stocklist` holds only the
// list's SQL code).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/http/mux.h"
#include "platform/lists/lists.h"
#include "platform/templates/value.h"
#include "stock/stock.h"

namespace tarn::stocklist {

// The list's migration, SQL code and web files, carried inside the program.
const embed::Tree& Files();
// The list's record for Apply: depends on `stock`, holds no tables.
db::Area Area();

// ---- What the list asks of other areas ----

// The face of a beer sort: a directory sort, or a catalogue beer ("zymra:" and its number).
struct Face {
  std::string Key{}, Name{}, Producer{}, Style{};
  std::string At{};     // the sort card's address, "" for a catalogue beer
  std::string Image{};  // the card's label address, "" without a label
};
TARN_RECORD(Face, Key, Name, Producer, Style, At, Image);

// A stock item to guess a beer sort for.
struct Position {
  std::string ID, Name, Kind;
};

// The beer sorts service: the faces of sorts, the sorts guessed from item names, and the taking
// of catalogue beers into the directory.
struct Sorts {
  std::function<std::map<std::string, Face>(const db::Ctx&, const std::vector<std::string>& keys)> Faces;
  std::function<std::map<std::string, Face>(const db::Ctx&, const std::vector<Position>& positions)> Guesses;
  // key → directory sort key; or the catalogue's refusal as the text, with no map.
  std::function<std::pair<std::map<std::string, std::string>, std::string>(const db::Ctx&,
                                                                           const std::vector<std::string>& keys)>
      SettleAll;
};

// The soonest best-before of what lies of an item.
struct Left {
  std::string Quantity;  // decimal text
  std::string Until;     // "DD.MM.YYYY"
  std::int64_t Days = 0; // until that day; below 0 it is past
  bool Near = false;     // 0 ≤ Days below the bar's threshold
  bool Gone() const { return Days < 0; }
};
TARN_RECORD(Left, Quantity, Until, Days, Near, Gone);

// The minimum the menu keeps of an item.
struct Minimum {
  std::string Quantity;  // decimal text
  std::string Short;     // how much is missing to reach it; "" when there is enough
};
TARN_RECORD(Minimum, Quantity, Short);

// Per item key; each may throw.
using Dates = std::function<std::map<std::string, Left>(const db::Ctx&, const std::vector<std::string>& items)>;
using Least = std::function<std::map<std::string, Minimum>(const db::Ctx&)>;
using Twins = std::function<std::int64_t(const db::Ctx&)>;

// ---- The list's records ----

// One row: a stock item with its beer face, best-before and minimum.
struct Line {
  stock::Item Item{};
  std::optional<stocklist::Face> Stood{};  // the sort the item stands on
  std::optional<stocklist::Face> Guess{};  // the sort guessed for an item on none
  bool Ticked = false;                     // the guess is ticked in a form drawn again
  std::optional<Left> Until{};
  std::optional<Minimum> Least{};
  std::string Rest{};  // the balance with a decimal point, for figures aligned over the column

  std::optional<stocklist::Face> Face() const { return Stood ? Stood : Guess; }
};
TARN_RECORD(Line, Item, Stood, Guess, Ticked, Until, Least, Rest, Face);

// A hidden field of a form.
struct Field {
  std::string Name, Value;
  bool operator==(const Field&) const = default;
};
TARN_RECORD(Field, Name, Value);

// One choice of a facet.
struct Entry {
  std::string Name{};
  std::string Lead{};  // heard only by screen readers before the name
  std::string Href{};
  std::int64_t Count = 0;
  bool On = false;
  std::string level{};   // "", "family" (a style family's head) or "kin" (a style inside a family)
  std::string family{};  // the style family of the entry

  // The level, with " on" when On, trimmed.
  std::string Class() const;
};
TARN_RECORD(Entry, Name, Lead, Href, Count, On, Class);

// A drop-down filter above the list: keeper, producer or style.
struct Facet {
  std::string Key{}, Label{};
  std::string Value = "Все";
  std::string Off{};  // the link that takes the choice off
  bool Picked = false;
  std::int64_t Total = 0;
  std::vector<Entry> Items{};
  bool Search = false;  // it has a search box
  bool Open = false;    // drawn open: its search was just used
  std::string Find{}, Hint{};
  std::vector<Field> Kept{};
};
TARN_RECORD(Facet, Key, Label, Value, Off, Picked, Total, Items, Search, Open, Find, Hint, Kept);

// A to-do on the right of the bar: how many items wait; its link switches the narrowing.
struct Job {
  std::int64_t Count = 0;
  bool On = false;
  std::string Href{};
};
TARN_RECORD(Job, Count, On, Href);

// The list's service, filled by start-up (and by the cloud's office of a venue or a network).
struct Service {
  db::Pool& pool;
  stock::Service& store;
  std::optional<Sorts> sorts{};  // without it the list has no beer flag
  Dates dates{};                 // best-before of what lies
  Least least{};                 // the menu's minimums
  bool positions = false;        // a network office: the items alone, without rests
  Twins twins{};                 // likely duplicate pairs (network office only)

  // "GET /office/stock", "POST /office/stock" (guessed sorts put on items) and
  // "GET /office/stock/list.css". On a network office the dates and minimums are dropped.
  // Throws at start when the page does not parse.
  void OfficeRoutes(http::Mux& mux, std::optional<Sorts> sorts, Dates dates, Least least);
};

// ---- The steps of the list, for its tests ----

// The normalised address of a request: the base "/office/stock" with at most twelve names, the
// shelf pick and the beer flag.
struct Address {
  std::string base;
  lists::Narrow here;
  bool beer = false;

  std::string Tab() const { return here.Asked("kind"); }
  bool Has(std::string_view name) const { return !here.Asked(name).empty(); }
  std::string Href(const std::vector<std::string>& changes = {}) const { return here.Href(changes); }
};
// Normalises `query` in place (kind, keeper and the other names of the list) and gives the
// address and the pick; `sorts`: the list has the beer sorts service.
Address narrowed(http::Values& query, stock::Pick& pick, bool sorts);
// The changes that clear the beer-only names: producer, family, style, near.
const std::vector<std::string>& unbeered();
// The kind tabs, "Всё" first.
std::vector<lists::Choice> tabs(const Address& a);
// The column headings.
std::vector<lists::Column> headings(const Address& a, bool types, bool beer, bool dated, bool rests);
// The word with its first letter upper-cased.
std::string pill(std::string_view word);
// The query names of the link in alphabetical order, each with its first value.
std::vector<Field> fields(const std::string& href);
// «A», «B» и «C».
std::string among(const std::vector<std::string>& names);
// Lower case, quotes removed, runs of blanks one space: how sort names are compared.
std::string folded(std::string_view text);

// The rows of the list, its producer and style facets, the near to-do and the totals.
struct Read {
  std::vector<Line> rows;
  std::vector<Facet> lists;
  std::optional<Job> near;
  stock::Summary totals;
};
// `ticked`: item key → the guessed sort key a refused press ticked.
Read rows(Service& s, const db::Ctx& ctx, const Address& a, const std::map<std::string, std::string>& ticked,
          stock::Pick pick);
// The producer and style facets over the rows, which lose what lies outside the choices.
std::vector<Facet> faceted(const db::Ctx& ctx, db::Pool& pool, const Address& a, std::vector<Line>& rows);
// The keeper facet; none when it would offer no choice.
std::optional<Facet> keepers(Service& s, const db::Ctx& ctx, const Address& a, const std::vector<Line>& rows,
                             const stock::Pick& pick);
// Gives the facet its search box; `open` and `find` as the raw query has them.
void searched(Facet& f, const Address& a, const std::string& open, const std::string& find);

}  // namespace tarn::stocklist
