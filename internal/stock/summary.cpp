// What lists read of the shelf beside its rows: tallies by kind and keeper for tabs and facets,
// the totals line, and both the rows and their totals at one moment.
#include <exception>

#include "platform/base/fail.h"
#include "stock/shelfin.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

// The totals line takes fewer of the pick's conditions than the shelf: kind, query, the pick's
// own keeper and items, the spent supplies and the kept list; never the fit's other parts.
stock::Summary summaryOn(const in::Run& run, const Pick& pick, const in::Held& kept) {
  db::Arg items;
  if (pick.Items) items = in::ArrayOf(in::Keys(*pick.Items));
  db::Arg held;
  if (kept) held = in::ArrayOf(in::Keys(*kept));
  try {
    db::Rows r = run("stock summary",
                     "select items::text, worth::text, coalesce(platform.number(balance), ''), coalesce(unit, '') "
                     "from stock.summary(p_kind => $1, p_query => $2, p_keeper => $3, p_items => $4::uuid[], "
                     "p_spent => $5::boolean, p_held => $6::uuid[])",
                     {pick.Kind, pick.Query, pick.Keeper, items, pick.Fit.Spent ? "true" : "false", held});
    if (r.size() != 1) throw Error("one row expected");
    stock::Summary s;
    s.Items = std::stoll(r.Text(0, 0));
    s.Worth = r.Text(0, 1);
    s.Balance = r.Text(0, 2);
    s.Unit = r.Text(0, 3);
    return s;
  } catch (...) {
    throw Error::Wrap("stock summary");
  }
}

}  // namespace

std::vector<Tally> Service::Tallies(const db::Ctx& ctx, const Pick& pick) {
  try {
    db::Rows r = pool.Query(ctx, "count stock",
                            std::string("select i.kind, i.keeper, count(*)::text from ") + in::picked +
                                " i group by i.kind, i.keeper order by i.kind, i.keeper",
                            in::Selection(pick, in::KeptOf(pick, in::HeldOf(pick))));
    std::vector<Tally> out;
    for (std::size_t row = 0; row < r.size(); ++row) out.push_back({r.Text(row, 0), r.Text(row, 1), std::stoll(r.Text(row, 2))});
    return out;
  } catch (...) {
    throw Error::Wrap("count stock");
  }
}

stock::Summary Service::Summary(const db::Ctx& ctx, const Pick& pick) {
  in::Run run = [&](std::string_view what, std::string_view sql, const db::Args& args) {
    return pool.Query(ctx, what, sql, args);
  };
  return summaryOn(run, pick, in::KeptOf(pick, in::HeldOf(pick)));
}

std::pair<std::vector<Item>, stock::Summary> Service::ShelfAndSummary(const db::Ctx& ctx, const Pick& pick) {
  in::Held held = in::HeldOf(pick);
  std::pair<std::vector<Item>, stock::Summary> out;
  pool.With(ctx, [&](db::Conn& c) {
    try {
      c.Exec("begin reading the shelf at one moment", "begin transaction isolation level repeatable read read only");
    } catch (...) {
      throw Error::Wrap("begin reading the shelf at one moment");
    }
    try {
      in::Run run = [&](std::string_view what, std::string_view sql, const db::Args& args) {
        return c.Query(what, sql, args);
      };
      out.first = in::shelfOn(run, pick, held);
      out.second = summaryOn(run, pick, in::KeptOf(pick, held));
      c.Exec("end reading the shelf", "commit");
    } catch (...) {
      try {
        c.Exec("roll back reading the shelf", "rollback");
      } catch (...) {
      }
      throw;
    }
  });
  return out;
}

}  // namespace tarn::stock
