// What screens read of the shelf besides its rows: tallies for a list's tabs, the total under it,
// the rows and total at one snapshot, and one item's movement history.
#include "platform/base/fail.h"
#include "platform/pages/papers.h"
#include "platform/period/period.h"
#include "stock/picked.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

// Above zero as the text reads: not "0" and not negative.
bool Above(const std::string& quantity) { return quantity != "0" && !quantity.starts_with('-'); }

// An empty day goes to the query as null and leaves that end of the period open.
db::Arg Day(const std::string& day) {
  if (day.empty()) return std::nullopt;
  return day;
}

}  // namespace

// The sign is read from the formatted text, where the decimal mark is a comma: "0,5" is above
// zero, "0" and "-0,5" are not. The text must therefore come from platform.number, which writes
// zero as a plain "0"; "0.00" would pass as above zero.
bool Period::Grew() const { return Above(Change); }
bool Period::Found() const { return Above(Counted); }
bool Period::Made() const { return Above(Cooked); }
bool Period::Took() const { return Above(Joined); }
// The 50 here must stay equal to the one in Service::Movements and to the page length of
// stock.movement_page, else the pager and the rows disagree. 51 movements make 2 pages, and none
// still make 1.
std::int64_t Period::Pages() const { return period::Count(Movements, 50); }

bool Movement::Added() const { return Above(Quantity); }

// Spent is set because a plain pick leaves out supplies the bar keeps no balance of.
std::vector<Item> Service::Items(const db::Ctx& ctx) {
  return Shelf(ctx, {.Fit = {.Spent = true}, .Joined = true});
}

// A text without the key form answers nothing before any query is made, so a mistyped address
// reads as not found and not as a failure. The flags are those of Items, so what that list shows
// can also be opened alone.
std::optional<Item> Service::Item(const db::Ctx& ctx, const std::string& key) {
  if (!pages::Key(key)) return std::nullopt;
  std::vector<stock::Item> found = Shelf(ctx, {.Fit = {.Spent = true}, .Items = std::vector<std::string>{key}, .Joined = true});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<Tally> Service::Tallies(const db::Ctx& ctx, const Pick& pick) {
  // Resolved outside the try, so a failure here keeps its own wording and is not reported as a
  // failed count.
  stock::Scope sc = scope(ctx, pick);
  try {
    // The selection is the same `picked` with the arguments of Selection, in the order it numbers
    // them; the grouping adds no argument of its own. A kind and keeper with no items give no row,
    // so no tally of zero appears.
    db::Rows r = inside::Ask(*this, ctx, "count stock",
                             std::string("select i.kind, i.keeper, count(*)::text from ") + inside::picked +
                                 " group by i.kind, i.keeper order by i.kind, i.keeper",
                             inside::Selection(pick, sc.Narrow));
    std::vector<Tally> out;
    for (std::size_t row = 0; row < r.size(); ++row) out.push_back({r.Text(row, 0), r.Text(row, 1), std::stoll(r.Text(row, 2))});
    return out;
  } catch (...) {
    throw Error::Wrap("count stock");
  }
}

stock::Summary Service::Summary(const db::Ctx& ctx, const Pick& pick) {
  stock::Scope sc = scope(ctx, pick);
  // Null and an empty array differ: items and held stay null when the pick names no list, and
  // become an array, perhaps an empty one, when it does.
  db::Arg items, held;
  // Malformed keys are dropped first, since one of them would make the uuid[] cast fail the whole
  // query.
  if (pick.Items) items = inside::ArrayOf(inside::Keys(*pick.Items));
  if (sc.Narrow) held = inside::ArrayOf(*sc.Narrow);
  try {
    // Of the fit only Spent is sent, so its kinds, unit, items and exceptions do not narrow the
    // total. A balance without a common unit comes back null and is read as an empty text.
    db::Rows r = inside::Ask(
        *this, ctx, "stock summary",
        "select items::text, worth::text, coalesce(platform.number(balance), ''), coalesce(unit, '')"
        "  from stock.summary(p_kind => $1, p_query => $2, p_keeper => $3, p_items => $4::uuid[],"
        "                     p_spent => $5::boolean, p_held => $6::uuid[])",
        {pick.Kind, pick.Query, pick.Keeper, items, pick.Fit.Spent ? "true" : "false", held});
    // Row 0 is read without a check: the function answers one row even for an empty selection,
    // with 0 items and a worth of "0.00".
    return {std::stoll(r.Text(0, 0)), r.Text(0, 1), r.Text(0, 2), r.Text(0, 3)};
  } catch (...) {
    throw Error::Wrap("stock summary");
  }
}

std::pair<std::vector<Item>, stock::Summary> Service::ShelfAndSummary(const db::Ctx& ctx, const Pick& pick) {
  // the dishes are asked once, before the snapshot, so both reads narrow by the same list
  Service s = pick.Assortment ? Holding(ctx) : *this;
  // An optional, so that the transaction begins inside the try but lives on after it, through both
  // reads.
  std::optional<db::Tx> tx;
  try {
    tx.emplace(pool, ctx);
    // Must be the first statement, since the database refuses to change the isolation level after
    // a query has run. Under read committed each read would have its own snapshot, and a sale
    // between them would make the total differ from the rows.
    tx->Exec("read at one moment", "set transaction isolation level repeatable read, read only");
  } catch (...) {
    throw Error::Wrap("begin reading the shelf at one moment");
  }
  // Set on the local copy, so other callers of this service stay on the pool. The pointer is good
  // only while tx lives, and s does not leave this function.
  s.run = &*tx;
  std::vector<stock::Item> items = s.Shelf(ctx, pick);
  stock::Summary total = s.Summary(ctx, pick);
  // Reached only when both reads succeeded; nothing was written, so it just ends the snapshot.
  tx->Commit();
  return {std::move(items), std::move(total)};
}

// Both days are whole Moscow days and belong to the period; an empty one leaves its end open.
// Movements counts within the period, Ever over the item's whole life, which tells a quiet period
// from an item that never moved.
Period Service::MovementsTotal(const db::Ctx& ctx, const std::string& item, const std::string& from,
                               const std::string& to) {
  try {
    db::Rows r = pool.Query(ctx, "stock period total",
                            "select movements::text, ever::text, platform.number(received), platform.number(sold),"
                            "       platform.number(written_off), platform.number(returned), platform.number(counted),"
                            "       platform.number(change), platform.number(cooked), platform.number(joined)"
                            "  from stock.movements_total($1::uuid, $2::date, $3::date)",
                            {item, Day(from), Day(to)});
    // Columns are read by position, so a change to the select list must be repeated here.
    Period p;
    p.Movements = std::stoll(r.Text(0, 0));
    p.Ever = std::stoll(r.Text(0, 1));
    p.Received = r.Text(0, 2);
    p.Sold = r.Text(0, 3);
    p.WrittenOff = r.Text(0, 4);
    p.Returned = r.Text(0, 5);
    p.Counted = r.Text(0, 6);
    p.Change = r.Text(0, 7);
    p.Cooked = r.Text(0, 8);
    p.Joined = r.Text(0, 9);
    return p;
  } catch (...) {
    throw Error::Wrap("stock period total");
  }
}

std::vector<Movement> Service::Movements(const db::Ctx& ctx, const std::string& item, const std::string& from,
                                         const std::string& to, std::int64_t page) {
  // Declared outside the try so that only the query is wrapped as a failed listing, and the rows
  // are read after it.
  db::Rows r;
  try {
    // Page 2 skips 50 rows; page 0 is read as page 1.
    r = pool.Query(ctx, "list movements",
                   "select id::text, kind, platform.number(quantity), coalesce(unit_cost, 0)::numeric(14,2)::text, final,"
                   "       to_char(occurred_at at time zone 'Europe/Moscow', 'HH24:MI'),"
                   "       to_char(occurred_at at time zone 'Europe/Moscow', 'DD.MM.YYYY'),"
                   "       coalesce(receipt_id::text, ''), coalesce(writeoff_id::text, ''), coalesce(stocktake_id::text, ''),"
                   "       coalesce(cooking_id::text, ''), coalesce(order_id::text, ''), coalesce(other_id::text, ''),"
                   "       coalesce(other, '')"
                   "  from stock.movement_page($1::uuid, $2::date, $3::date, $4::bigint)",
                   {item, Day(from), Day(to), std::to_string(period::Offset(page, 50))});
  } catch (...) {
    throw Error::Wrap("list movements");
  }
  std::vector<Movement> out;
  for (std::size_t row = 0; row < r.size(); ++row) {
    Movement m;
    m.ID = r.Text(row, 0);
    m.Kind = r.Text(row, 1);
    m.Quantity = r.Text(row, 2);
    m.Cost = r.Text(row, 3);
    m.Final = r.At(row, 4) == "t";
    m.At = r.Text(row, 5);
    m.Day = r.Text(row, 6);
    // Compares with the previous row, so it must run before push_back. It relies on the rows
    // coming in order of time, and the first row of a page opens its day even when the day began
    // on the page before.
    m.OpensDay = out.empty() || out.back().Day != m.Day;
    // The source keys are empty texts where the movement has no such source.
    m.NoteID = r.Text(row, 7);
    m.PaperID = r.Text(row, 8);
    m.CountID = r.Text(row, 9);
    m.CookID = r.Text(row, 10);
    m.BillID = r.Text(row, 11);
    m.OtherID = r.Text(row, 12);
    m.Other = r.Text(row, 13);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace tarn::stock
