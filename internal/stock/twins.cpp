// Twins of a new item and joins of items, as the item card reads them.
#include <map>

#include "platform/base/fail.h"
#include "platform/db/mark.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

// Fills each record by position, so the selects of both callers below must keep the order key,
// name, day.
std::vector<Joined> JoinedRows(const db::Rows& r) {
  std::vector<Joined> out;
  for (std::size_t row = 0; row < r.size(); ++row) out.push_back({r.Text(row, 0), r.Text(row, 1), r.Text(row, 2)});
  return out;
}

}  // namespace

// Works in two reads: the first gives the keys in rank order with the code flag, the second
// fetches the items through Shelf, and the last loop puts them back into the order of the first.
std::vector<Twin> Service::Twins(const db::Ctx& ctx, const std::vector<std::string>& names,
                                 const std::vector<std::string>& codes) {
  db::Rows r;
  try {
    r = pool.Query(ctx, "find twins", "select item_id::text, coded::text from stock.twins($1::text[], $2::text[])",
                   {db::ArrayLiteral(names), db::ArrayLiteral(codes)});
  } catch (...) {
    throw Error::Wrap("find twins");
  }
  if (r.empty()) return {};
  std::vector<std::string> keys;
  std::map<std::string, bool> coded;
  for (std::size_t row = 0; row < r.size(); ++row) {
    keys.push_back(r.Text(row, 0));
    // PostgreSQL casts a boolean to the text "true" or "false", not "t" or "f".
    coded[keys.back()] = r.At(row, 1) == "true";
  }
  Pick pick;
  pick.Fit.Items = keys;
  pick.Fit.Spent = true;
  pick.Assortment = true;  // the keys widen the pick: every twin shows, marked Out when the bar never worked with it
  // Shelf returns rows in an order of its own, so they are held by key here to let the rank order
  // be restored.
  std::map<std::string, stock::Item> shelf;
  for (auto& i : Shelf(ctx, pick)) shelf.emplace(i.ID, std::move(i));
  std::vector<Twin> out;
  for (const auto& key : keys) {
    auto it = shelf.find(key);
    // A key that Shelf did not return is left out, not shown as an empty twin.
    if (it == shelf.end()) continue;
    Twin t;
    static_cast<stock::Item&>(t) = it->second;
    t.Coded = coded[key];
    out.push_back(std::move(t));
  }
  return out;
}

// Empty when the item was joined into nothing. The day is Moscow's: a join at 21:30 UTC on 31
// December reads 01.01 of the next year.
std::optional<Joined> Service::JoinedInto(const db::Ctx& ctx, const std::string& item) {
  try {
    auto r = JoinedRows(
        pool.Query(ctx, "what was joined",
                   "select into_id::text, name, to_char(joined_at at time zone 'Europe/Moscow', 'DD.MM.YYYY')"
                   "  from stock.joined_into($1::uuid)",
                   {item}));
    if (r.empty()) return std::nullopt;
    return r.front();
  } catch (...) {
    throw Error::Wrap("what " + item + " was joined with");
  }
}

std::vector<Joined> Service::JoinedHere(const db::Ctx& ctx, const std::string& item) {
  try {
    return JoinedRows(
        pool.Query(ctx, "what was joined",
                   "select item_id::text, name, to_char(joined_at at time zone 'Europe/Moscow', 'DD.MM.YYYY')"
                   "  from stock.joined_here($1::uuid)",
                   {item}));
  } catch (...) {
    throw Error::Wrap("what was joined with " + item);
  }
}

}  // namespace tarn::stock
