// The to-dos on the right of the bar above the list of rests, and the list's one writing press.
// A to-do shows how many items wait; its link narrows the list to them, and pressed again lifts
// the narrowing. None keeps state: every page asks again.
#include <exception>

#include "platform/base/fail.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"
#include "stock/listin.h"

namespace tarn::stocklist {

std::optional<Job> loose(Service& s, const db::Ctx& ctx, const Address& a) {
  std::string tab = a.Tab();
  Job j;
  for (const auto& t : s.store.Tallies(ctx, {.Kind = "unsorted", .Assortment = true, .All = a.Has("all")}))
    if (tab.empty() || t.Kind == tab) j.Count += t.Count;
  j.On = a.Has("loose");
  if (j.Count == 0 && !j.On) return std::nullopt;
  std::vector<std::string> on = {"loose", "1", "keeper", ""};
  on.insert(on.end(), unbeered().begin(), unbeered().end());
  j.Href = j.On ? a.Href({"loose", ""}) : a.Href(on);
  return j;
}

Low low(Service& s, const db::Ctx& ctx, const Address& a, stock::Pick& pick) {
  Low out;
  if (!s.least) return out;
  out.minimums = s.least(ctx);
  std::vector<std::string> shortIDs;
  for (const auto& [id, m] : out.minimums)
    if (!m.Short.empty()) shortIDs.push_back(id);
  Job j;
  if (!shortIDs.empty())
    for (const auto& t : s.store.Tallies(ctx, {.Kind = pick.Kind, .Keeper = pick.Keeper, .Items = shortIDs})) j.Count += t.Count;
  j.On = a.Has("low");
  if (j.On) pick.Items = shortIDs;  // nothing short: an empty list
  if (j.Count > 0 || j.On) {
    j.Href = j.On ? a.Href({"low", ""}) : a.Href({"low", "1"});
    out.job = j;
  }
  return out;
}

std::optional<Job> alike(Service& s, const db::Ctx& ctx) {
  if (!s.twins) return std::nullopt;
  std::int64_t n = s.twins(ctx);
  if (n <= 0) return std::nullopt;
  return Job{n, false, "/office/stock/twins"};
}

void put(Service& s, const templates::Set& page, http::Response& w, http::Request& r) {
  try {
    r.Form();
  } catch (...) {
    return http::Plain(w, 400, "Не удалось прочитать форму.");
  }
  http::Values query = r.Query();
  stock::Pick pick;
  Address a = narrowed(query, pick, s.sorts.has_value());
  std::string back = a.Href();
  std::map<std::string, std::string> ticked;
  for (const auto& v : r.PostForm().All("put")) {
    auto eq = v.find('=');
    if (eq == std::string::npos) continue;
    std::string item = v.substr(0, eq), key = v.substr(eq + 1);
    if (!pages::Key(item) || key.empty()) continue;
    ticked[item] = key;  // a later tick of the same item wins
  }
  if (!a.beer || ticked.empty())
    return pages::Saying(w, r, back, "Отметьте галочкой, какие позиции поставить на сорт.");
  // Guessed sorts are settled by the beer sorts service and written by the item sheet's
  // stock.put_on_sorts; until this build carries both, the beer flag is never on and no press
  // gets here.
  (void)page;
  pages::Fail(w, std::make_exception_ptr(Error("put guessed sorts: the beer sorts and the item sheet are not in this build")));
}

}  // namespace tarn::stocklist
