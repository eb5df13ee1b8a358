// The list of rests is driven by its address: the query says which tab, keeper, beer filters,
// to-dos, search word and order are in force, and every link on the page is the same address
// with a few names changed. Here the request's query becomes the normalised address, the shelf
// pick and the beer flag, and the address gives the tabs and the column headings.
#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "platform/paper/paper.h"
#include "stock/stocklist.h"

namespace tarn::stocklist {
namespace {

// Names outside this list, such as open and find, stay out of the address, because narrowed copies
// nothing else into it.
const std::array<std::string, 12> names = {"kind", "keeper", "loose", "q",   "producer", "family",
                                           "style", "near",  "low",   "all", "sort",     "dir"};

bool Known(const std::string& kind) {
  const auto& all = stock::Kinds();
  return std::any_of(all.begin(), all.end(), [&](const stock::Kind& k) { return k.ID == kind; });
}

// These two kinds carry the beer filters; list_page.cpp holds its own copy of this test, so a new
// beer kind must be added in both.
bool Beer(const std::string& kind) { return kind == "draught" || kind == "packaged"; }

}  // namespace

// A flat run of name, value, name, value, as Href takes it; an empty value drops the name from the
// link.
const std::vector<std::string>& unbeered() {
  static const std::vector<std::string> changes = {"producer", "", "family", "", "style", "", "near", ""};
  return changes;
}

// Rewrites the query in place, fills pick and returns the address. The steps depend on their
// order: kind is settled first, then loose, then keeper, then the beer filters, since each reads
// the ones before. For kind=draught&keeper=bar the keeper is dropped and the sort filled in,
// giving /office/stock?kind=draught&sort=name.
Address narrowed(http::Values& query, stock::Pick& pick, bool sorts) {
  std::map<std::string, std::string> v;
  for (const auto& n : names) v[n] = query.Get(n);
  // This and the other references point into v, so a change through them is what the loops below
  // read.
  std::string& kind = v["kind"];
  std::string& loose = v["loose"];
  if (kind == "unsorted") {  // an old address of the loose view
    kind.clear();
    loose = "1";
  }
  if (!Known(kind)) kind.clear();
  // Whatever non-empty value arrives counts as on, but only with no tab chosen or on a beer tab:
  // kind=goods&loose=1 loses its loose.
  loose = !loose.empty() && (kind.empty() || Beer(kind)) ? "1" : "";
  bool isLoose = !loose.empty();
  std::string& keeper = v["keeper"];
  if (kind == "goods" || Beer(kind) || isLoose || (keeper != "kitchen" && keeper != "bar")) keeper.clear();
  bool beerTab = Beer(kind) && !isLoose;
  // These three need both a beer tab outside the loose view and the beer sorts; near, below, needs
  // just the tab.
  for (const char* n : {"producer", "family", "style"})
    if (!beerTab || !sorts) v[n].clear();
  if (!beerTab) v["near"].clear();
  for (const char* n : {"near", "low", "all"})
    if (!v[n].empty()) v[n] = "1";
  // A style lies inside a family, so when both arrive the narrower one wins.
  if (!v["style"].empty()) v["family"].clear();

  Address a;
  a.base = "/office/stock";
  // Also true for the loose view with no tab chosen, so it is wider than beerTab. The press in put
  // refuses when it is false.
  a.beer = sorts && (Beer(kind) || isLoose);
  std::string& sort = v["sort"];
  bool shelf = sort == "name" || sort == "balance" || sort == "average" || sort == "worth";
  bool faced = a.beer && (sort == "producer" || sort == "sort" || sort == "style");
  bool dated = Beer(kind) && sort == "until";
  // An order the present tab can't show falls back to name, so kind=goods&sort=until becomes
  // sort=name. The sort is therefore never empty and shows up in every address built here.
  if (!shelf && !faced && !dated) sort = "name";

  http::Values kept;
  for (const auto& n : names) {
    if (!v[n].empty()) kept.Set(n, v[n]);
    // later readers of the raw query see the same kind and keeper
    if (v[n].empty())
      query.Del(n);
    else
      query.Set(n, v[n]);
  }
  a.here = lists::Narrowing(a.base, kept, {names.begin(), names.end()});

  pick = stock::Pick{};
  // In the loose view the tab's own kind does not reach the pick; it stays in the address alone.
  pick.Kind = isLoose ? "unsorted" : kind;
  pick.Keeper = keeper;
  pick.Query = v["q"];
  pick.Sort = sort;
  pick.Desc = v["dir"] == "desc";
  pick.All = !v["all"].empty();
  pick.Assortment = true;
  pick.Fit.Spent = true;  // a supply kept without rests is listed
  if (faced || dated) {  // the list orders these itself after reading
    // Only the pick is reset. With sort=producer&dir=desc the store reads by name ascending, while
    // the address still says producer, descending.
    pick.Sort = "name";
    pick.Desc = false;
  }
  return a;
}

// The links drop what narrowed would clear on the target tab, so the two sets of rules must change
// together. The search word, low and all are carried over.
std::vector<lists::Choice> tabs(const Address& a) {
  std::vector<stock::Kind> entries = {{"", "всё"}};
  for (const auto& k : stock::Kinds()) entries.push_back(k);
  std::string tab = a.Tab();
  std::vector<lists::Choice> out;
  for (const auto& e : entries) {
    std::vector<std::string> changes = {"kind", e.ID};
    // Between draught and packaged the producer and style survive; a step to or from another tab
    // drops them.
    if (!(Beer(e.ID) && Beer(tab))) changes.insert(changes.end(), unbeered().begin(), unbeered().end());
    if (e.ID == "goods" || Beer(e.ID)) changes.insert(changes.end(), {"keeper", ""});
    if (!e.ID.empty() && !Beer(e.ID)) changes.insert(changes.end(), {"loose", ""});
    out.push_back({pill(e.Name), a.Href(changes), e.ID == tab});
  }
  return out;
}

// The sort names given to Sorter must be ones narrowed accepts, or the press falls back to name.
// The kind column has no such order and is a plain heading. draw looks for the key "balance" to
// place one more column.
std::vector<lists::Column> headings(const Address& a, bool types, bool beer, bool dated, bool rests) {
  const lists::Narrow& n = a.here;
  std::vector<lists::Column> out = {n.Sorter("name", "Позиция", false)};
  if (types) out.push_back({"Тип", "", "kind"});
  if (beer) {
    out.push_back(n.Sorter("producer", "Производитель", false));
    out.push_back(n.Sorter("sort", "Сорт", false));
    out.push_back(n.Sorter("style", "Стиль", false));
  }
  if (dated) out.push_back(n.Sorter("until", "Годен до", false));
  if (rests) {
    out.push_back(n.Sorter("balance", "Остаток", true));
    out.push_back(n.Sorter("average", "Средняя цена, ₽", true));
    out.push_back(n.Sorter("worth", "На сумму, ₽", true));
  }
  return out;
}

// Raises the first letter by code point, not by byte: in "всё" the first letter takes two bytes,
// so n is 2 and the result is "В" followed by "сё".
std::string pill(std::string_view word) {
  if (word.empty()) return "";
  utf8proc_int32_t c = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(word.data()),
                            static_cast<utf8proc_ssize_t>(word.size()), &c);
  // Text that does not start with valid UTF-8 goes back unchanged.
  if (n <= 0) return std::string(word);
  utf8proc_uint8_t buf[4];
  auto len = utf8proc_encode_char(utf8proc_toupper(c), buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len)) +
         std::string(word.substr(static_cast<std::size_t>(n)));
}

// Splits the query of an address into name and value pairs for a form. The fragment is cut off
// first, and an address without a query, or with one that can't be read, gives an empty list.
std::vector<Field> fields(const std::string& href) {
  std::vector<Field> out;
  auto at = href.find('?');
  if (at == std::string::npos) return out;
  std::string rest = href.substr(at + 1);
  rest = rest.substr(0, rest.find('#'));
  auto values = http::StrictQuery(rest);
  if (!values) return out;
  std::map<std::string, std::string> first;
  // emplace keeps the first value of a repeated name, and the map puts the names in order:
  // ?b=2&a=1&a=3 gives a=1, b=2.
  for (const auto& [name, value] : *values) first.emplace(name, value);
  for (const auto& [name, value] : first) out.push_back({name, value});
  return out;
}

// Three names come out as «a», «b» и «c», two as «a» и «b», and one stands alone in its quotes.
std::string among(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " и " : ", ";
    out += "«" + names[i] + "»";
  }
  return out;
}

// Brings typed words and list entries to one form so that searched can compare them: « Old  Ale»
// becomes "old ale".
std::string folded(std::string_view text) {
  std::string lower = paper::detail::Lower(text);
  std::string out;
  // A blank is remembered and written only before the next kept character, so runs shrink to one
  // space and none is left at either end.
  bool blank = false;
  for (std::size_t i = 0; i < lower.size();) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(lower.data() + i),
                              static_cast<utf8proc_ssize_t>(lower.size() - i), &c);
    // A broken byte is stepped over singly and copied as it is; without this the loop would stand
    // still.
    std::size_t len = n <= 0 ? 1 : static_cast<std::size_t>(n);
    bool quote = c == '"' || c == '\'' || c == '`' || c == 0xAB || c == 0xBB || (c >= 0x2018 && c <= 0x201F);
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x202F ||
                 (c >= 0x2000 && c <= 0x200A);
    if (space) {
      blank = true;
    } else if (!quote) {
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out.append(lower, i, len);
    }
    i += len;
  }
  return out;
}

}  // namespace tarn::stocklist
