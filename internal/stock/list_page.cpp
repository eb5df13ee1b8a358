// The list of rests as a page: its routes, the drawing of the page from the address, the rows,
// the facets and the to-dos, and the area's record.
#include <exception>
#include <memory>
#include <mutex>

#include "platform/base/fail.h"
#include "platform/http/shelf.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"
#include "stock/listin.h"

namespace tarn::stocklist {

// The dependency on stock is declared because the list reads the stock store; migrations and code
// come from the same set of files.
db::Area Area() {
  db::Area a;
  a.Name = "stocklist";
  a.Schema = "stocklist";
  a.Deps = {"stock"};
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

namespace {

// Must name the same kinds as the test in list_address.cpp, which decides where the keeper and
// beer filters are cleared.
bool Beer(const std::string& kind) { return kind == "draught" || kind == "packaged"; }

}  // namespace

// Normalises the query first, then reads, then builds the words and columns out of what was read.
// A failure in the reading part gives the error page, with nothing of the list drawn.
void draw(Service& s, http::Response& w, http::Request& r, const templates::Set& page,
          const std::map<std::string, std::string>& ticked) {
  http::Values query = r.Query();
  // These two only steer the drop-down searches. They are not part of the address, so ordinary
  // links on the page lose them.
  std::string open = query.Get("open"), find = query.Get("find");
  stock::Pick pick;
  Address a = narrowed(query, pick, s.sorts.has_value());
  std::string tab = a.Tab();
  bool isLoose = a.Has("loose");

  Low short_;
  Read read;
  std::vector<Facet> facets;
  std::optional<Job> looseJob, alikeJob;
  try {
    // Runs before rows, because with low on it puts the short items into pick and the rows must be
    // read with that pick. keepers comes after, as it counts the rows read.
    short_ = low(s, r, a, pick);
    read = rows(s, r, a, ticked, pick);
    // The same tabs and view on which narrowed clears the keeper.
    if (tab != "goods" && !Beer(tab) && !isLoose)
      if (auto k = keepers(s, r, a, read.rows, pick)) facets.push_back(std::move(*k));
    if (tab.empty() || Beer(tab)) looseJob = loose(s, r, a);
    alikeJob = alike(s, r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  for (Facet& f : read.lists) facets.push_back(std::move(f));
  // Comes after the counting, so a search inside a drop-down changes its entries but not its
  // totals.
  for (Facet& f : facets) searched(f, a, open, find);

  std::vector<std::string> chosen;
  if (!tab.empty()) {
    // A bare item is made just to ask for the kind's display name.
    stock::Item kind;
    kind.Kind = tab;
    chosen.push_back(pill(kind.KindName()));
  }
  // These words form the title and the text for an empty list, in this order: tab, facets, flags.
  // For kind=prep&keeper=kitchen the title is "Остатки · Заготовка · Кухня".
  for (const Facet& f : facets)
    if (f.Picked) chosen.push_back(f.Value);
  if (isLoose) chosen.push_back("Без сорта");
  if (a.Has("near")) chosen.push_back("Срок подходит");
  if (a.Has("low")) chosen.push_back("Заканчивается");

  bool keeps = a.Has("low"), guessed = false;
  for (Line& l : read.rows) {
    if (auto m = short_.minimums.find(l.Item.ID); m != short_.minimums.end()) l.Least = m->second;
    // One row with a minimum is enough to bring the column in, and the low filter brings it in
    // even when no row is left.
    keeps = keeps || l.Least;
    guessed = guessed || (l.Guess && !l.Stood);
  }

  std::string title = s.positions ? "Позиции склада" : "Остатки";
  for (const auto& n : chosen) title += " · " + n;
  bool types = tab.empty() && !isLoose;
  // without the receipts' dates the column would stand empty on every row
  bool dated = Beer(tab) && !s.positions && static_cast<bool>(s.dates);
  std::vector<lists::Column> columns = headings(a, types, a.beer, dated, !s.positions);
  // The minimum goes right after the balance, so a page of positions, which has no balance column,
  // gets none. The loop must stop after the insert, which invalidates the iterator.
  if (keeps)
    for (auto it = columns.begin(); it != columns.end(); ++it)
      if (it->Key == "balance") {
        columns.insert(it + 1, lists::Column{"Минимум", "", "least", false, false, true});
        break;
      }

  std::string q = a.here.Asked("q");
  // Name and value pairs that lift the filters but leave the search word, the order and all. The
  // list below adds the word as well.
  const std::vector<std::string> narrowing = {"kind", "", "keeper", "", "loose", "", "low", "", "producer", "",
                                              "family", "", "style", "", "near", ""};
  std::vector<std::string> whole = narrowing;
  whole.insert(whole.end(), {"q", ""});
  // The link for a new item carries over the chosen kind and keeper, as in
  // /office/stock/new?keeper=kitchen&kind=prep.
  http::Values made;
  for (const char* n : {"kind", "keeper"})
    if (a.Has(n)) made.Set(n, a.here.Asked(n));
  std::optional<lists::Choice> all;
  if (!s.positions) all = a.here.Toggle("all", "1", "Все позиции");

  std::string here = a.Href();
  // Rows, facets and columns are moved in here, so whatever is derived from them must be worked
  // out above.
  templates::Map data{
      {"Title", title},
      {"Section", "stock"},
      {"Rows", std::move(read.rows)},
      {"Summary", read.totals},
      {"Tabs", tabs(a)},
      {"Lists", std::move(facets)},
      {"Loose", looseJob},
      {"Kept", fields(a.Href({"q", ""}))},
      {"Columns", std::move(columns)},
      {"Keeper", a.here.Asked("keeper")},
      {"Query", q},
      {"New", lists::Narrowing("/office/stock/new", made, {"kind", "keeper"}).Href()},
      {"Narrowed", !chosen.empty() || !q.empty()},
      {"Among", among(chosen)},
      {"Types", types},
      {"Clear", a.Href({"q", ""})},
      {"Everywhere", !q.empty() && !chosen.empty() ? a.Href(narrowing) : ""},
      {"Whole", a.Href(whole)},
      {"Beer", a.beer},
      {"Here", here},
      {"Guessed", guessed},
      {"Dated", dated},
      {"Near", read.near},
      {"Low", short_.job},
      {"Keeps", keeps},
      {"All", all},
      {"Positions", s.positions},
      {"Alike", alikeJob},
  };
  pages::Screen(w, pages::Applied(r, here), page, "office", templates::Value(std::move(data)));
}

// The handlers keep a pointer to this service, so it must outlive the mux. In positions mode the
// dates and minimums passed in are not taken, and absent sorts keep the beer flag off.
void Service::OfficeRoutes(http::Mux& mux, std::optional<Sorts> given, Dates d, Least l) {
  sorts = std::move(given);
  if (!positions) {
    dates = std::move(d);
    least = std::move(l);
  }
  // The words are registered once per process, however many services are built in it; the tests
  // build one for each case.
  static std::once_flag worded;
  std::call_once(worded, [] { pages::Words({{"POST /office/stock", "Не сохранено"}}); });
  // The template set is loaded once here and shared by both handlers, not loaded on each request.
  auto page = std::make_shared<const templates::Set>(pages::OfficePage(Files(), "web/stock.html"));
  mux.Handle("GET /office/stock", [this, page](http::Response& w, http::Request& r) { draw(*this, w, r, *page, {}); });
  mux.Handle("POST /office/stock", [this, page](http::Response& w, http::Request& r) { put(*this, *page, w, r); });
  mux.Handle("GET /office/stock/list.css", http::AreaFile(Files(), "web/list.css", "text/css; charset=utf-8"));
}

}  // namespace tarn::stocklist
