// The rows of the list of rests: the stock shelf and, on the beer tabs, each row's sort face
// (the sort it stands on, or the one guessed from its name), the search over item, producer
// and sort names, the near best-before dates, and the orders the database read cannot do. The
// rows shown and the totals under them are always the same set: what is filtered here narrows
// the final read by keys.
#include <algorithm>
#include <exception>
#include <set>
#include <sstream>

#include "platform/base/fail.h"
#include "platform/db/mark.h"
#include "platform/pages/money.h"
#include "stock/picked.h"
#include "stock/stocklist.h"

namespace tarn::stocklist {
namespace {

bool Beer(const std::string& kind) { return kind == "draught" || kind == "packaged"; }

// What processing the first read gives the final one.
struct Named {
  std::map<std::string, Line> lines;
  std::vector<Facet> lists;
  std::optional<Job> near;
  stock::Pick pick;
};

// Faces of the sorts the items stand on, and guesses for the bar's own items on none.
std::vector<Line> sorted(Service& s, const db::Ctx& ctx, const std::vector<stock::Item>& items,
                         const std::map<std::string, std::string>& ticked) {
  std::set<std::string> networks;
  try {
    networks = db::NetworkKeys(ctx, s.pool, {"stock.items"});
  } catch (...) {
    throw Error::Wrap("network items of the stock list");
  }
  std::vector<std::string> sorts;
  std::vector<Position> guess;
  for (const auto& i : items) {
    if (!i.About.Sort.empty()) {
      if (std::find(sorts.begin(), sorts.end(), i.About.Sort) == sorts.end()) sorts.push_back(i.About.Sort);
    } else if (i.About.Producer.empty() && i.About.Description.empty() && !networks.count(i.ID)) {
      guess.push_back({i.ID, i.Name, i.Kind});
    }
  }
  std::map<std::string, Face> faces, guesses;
  if (!sorts.empty()) faces = s.sorts->Faces(ctx, sorts);
  if (!guess.empty()) guesses = s.sorts->Guesses(ctx, guess);
  std::vector<Line> out;
  for (const auto& i : items) {
    Line l;
    l.Item = i;
    if (!i.About.Sort.empty()) {
      if (auto f = faces.find(i.About.Sort); f != faces.end()) l.Stood = f->second;
    } else if (auto g = guesses.find(i.ID); g != guesses.end()) {
      l.Guess = g->second;
      auto t = ticked.find(i.ID);
      l.Ticked = t != ticked.end() && t->second == g->second.Key;
    }
    out.push_back(std::move(l));
  }
  return out;
}

// Every word of the search in the folded item name, producer and sort name of the row.
void found(std::vector<Line>& rows, const std::string& query) {
  std::vector<std::string> words;
  std::istringstream in(folded(query));
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return;
  std::erase_if(rows, [&](const Line& l) {
    std::string text = l.Item.Name;
    if (auto f = l.Face()) text += " " + f->Producer + " " + f->Name;
    text = folded(text);
    return !std::all_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; });
  });
}

// The best-before of the rows read; the to-do counts them before the search and the facets
// narrow the rows.
std::optional<Job> dated(Service& s, const db::Ctx& ctx, const Address& a, std::vector<Line>& rows) {
  if (!s.dates) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& l : rows) ids.push_back(l.Item.ID);
  std::map<std::string, Left> left = s.dates(ctx, ids);
  Job j;
  for (auto& l : rows)
    if (auto it = left.find(l.Item.ID); it != left.end()) {
      l.Until = it->second;
      if (it->second.Near || it->second.Gone()) ++j.Count;
    }
  j.On = a.Has("near");
  if (a.Has("loose") || (j.Count == 0 && !j.On)) return std::nullopt;
  j.Href = j.On ? a.Href({"near", ""}) : a.Href({"near", "1", "sort", "until", "dir", ""});
  return j;
}

Named named(Service& s, const db::Ctx& ctx, const Address& a, const std::map<std::string, std::string>& ticked,
            const stock::Pick& pick, const std::vector<stock::Item>& items, bool looseByKind, bool dates) {
  Named n;
  n.pick = pick;
  if (a.beer || dates) n.pick.Query.clear();  // matched here, over faces too
  std::vector<stock::Item> kept;
  for (const auto& i : items)
    if (!looseByKind || i.Kind == a.Tab()) kept.push_back(i);
  std::vector<Line> rows;
  if (a.beer) {
    rows = sorted(s, ctx, kept, ticked);
  } else {
    for (const auto& i : kept) rows.push_back(Line{i});
  }
  if (dates) n.near = dated(s, ctx, a, rows);
  if (!pick.Query.empty() && (a.beer || dates)) found(rows, pick.Query);
  bool near = n.near && n.near->On;
  if (near)
    std::erase_if(rows, [](const Line& l) { return !l.Until || !(l.Until->Near || l.Until->Gone()); });
  if (a.beer && pick.Kind != "unsorted") n.lists = faceted(ctx, s.pool, a, rows);
  bool chose = a.Has("producer") || a.Has("family") || a.Has("style");
  if (looseByKind || near || ((a.beer || dates) && (!pick.Query.empty() || chose))) {
    std::vector<std::string> ids;
    for (const auto& l : rows) ids.push_back(l.Item.ID);
    n.pick.Items = ids;  // an empty set reads no rows, never every row
  }
  for (auto& l : rows) n.lines.emplace(l.Item.ID, std::move(l));
  return n;
}

// Rows without a face after all others in either direction; then the second key ascending;
// then the read's order.
void ordered(db::Pool& pool, const db::Ctx& ctx, const std::string& by, bool desc, std::vector<Line>& rows) {
  std::vector<std::string> ids, first, second;
  for (const auto& l : rows) {
    auto f = l.Face();
    ids.push_back(l.Item.ID);
    std::string producer = f ? f->Producer : "", name = f ? f->Name : "", style = f ? f->Style : "";
    if (by == "producer") {
      first.push_back(producer), second.push_back(name);
    } else if (by == "sort") {
      first.push_back(name), second.push_back(producer);
    } else {
      first.push_back(style), second.push_back(producer);
    }
  }
  db::Rows r;
  try {
    r = pool.Query(ctx, "order the stock list by sorts",
                   "select u.id::text from unnest(stocklist.ordered($1::uuid[], $2::text[], $3::text[], $4::boolean))"
                   " with ordinality as u(id, o) order by u.o",
                   {stock::inside::ArrayOf(ids), stock::inside::ArrayOf(first), stock::inside::ArrayOf(second), desc ? "true" : "false"});
  } catch (...) {
    throw Error::Wrap("order the stock list by sorts");
  }
  std::map<std::string, Line> by_id;
  for (auto& l : rows) by_id.emplace(l.Item.ID, std::move(l));
  rows.clear();
  for (std::size_t i = 0; i < r.size(); ++i)
    if (auto it = by_id.find(r.Text(i, 0)); it != by_id.end()) rows.push_back(std::move(it->second));
}

// Dated rows first in both directions, by days; ties keep the read's order.
void soonest(std::vector<Line>& rows, bool desc) {
  std::stable_sort(rows.begin(), rows.end(), [desc](const Line& x, const Line& y) {
    if (!x.Until || !y.Until) return x.Until && !y.Until;
    return desc ? x.Until->Days > y.Until->Days : x.Until->Days < y.Until->Days;
  });
}

}  // namespace

Read rows(Service& s, const db::Ctx& ctx, const Address& a, const std::map<std::string, std::string>& ticked,
          stock::Pick pick) {
  bool looseByKind = pick.Kind == "unsorted" && !a.Tab().empty();
  bool faced = a.Has("producer") || a.Has("family") || a.Has("style");
  bool plain = !looseByKind && pick.Query.empty() && !a.Has("near") && !faced;
  bool dates = Beer(a.Tab());
  Read out;
  std::optional<std::pair<std::vector<stock::Item>, stock::Summary>> final;
  std::map<std::string, Line> lines;
  if (a.beer || looseByKind || dates) {
    std::vector<stock::Item> first;
    if (plain) {
      final = s.store.ShelfAndSummary(ctx, pick);
      first = final->first;
    } else {
      stock::Pick wide = pick;
      if (a.beer || dates) {
        // the word is matched below against item and sort names, over every item
        if (!wide.Query.empty()) wide.All = true;
        wide.Query.clear();
      }
      first = s.store.Shelf(ctx, wide);
    }
    Named n = named(s, ctx, a, ticked, pick, first, looseByKind, dates);
    lines = std::move(n.lines);
    out.lists = std::move(n.lists);
    out.near = n.near;
    pick = n.pick;
  }
  if (!final) final = s.store.ShelfAndSummary(ctx, pick);
  for (auto& i : final->first) {
    if (auto it = lines.find(i.ID); it != lines.end()) {
      Line l = it->second;
      l.Item = i;
      out.rows.push_back(std::move(l));
    } else {
      out.rows.push_back(Line{i});
    }
  }
  for (Line& l : out.rows) l.Rest = pages::Number(l.Item.Balance);
  out.totals = final->second;
  std::string sort = a.here.Asked("sort");
  bool desc = a.here.Asked("dir") == "desc";
  if (sort == "producer" || sort == "sort" || sort == "style")
    ordered(s.pool, ctx, sort, desc, out.rows);
  else if (sort == "until")
    soonest(out.rows, desc);
  return out;
}

}  // namespace tarn::stocklist
