// The shelf as lists and item pickers read it: the selection of stock.picked with balances, and
// the stock window of a document sheet.
#include <algorithm>
#include <map>

#include "platform/base/fail.h"
#include "platform/pages/papers.h"
#include "stock/picked.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace inside {

// Each value is quoted, and a quote or backslash inside it is escaped, so a comma or brace in a
// value can't split the array: the values a"b and c give {"a\"b","c"}. No values give {}, an empty
// array and not a null.
std::string ArrayOf(const std::vector<std::string>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : values[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// Texts that fail pages::Key are dropped without an error, because one malformed text would make
// the uuid[] cast fail the whole statement. Order and duplicates stay.
std::vector<std::string> Keys(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::copy_if(values.begin(), values.end(), std::back_inserter(out), [](const std::string& v) { return pages::Key(v); });
  return out;
}

// The numbers follow the order of the list Selection returns, so the two change together. A query
// that needs more arguments appends them from $12 on, as Shelf does.
const char* const picked =
    "stock.picked(p_kind => $1, p_query => $2, p_kinds => $3::text[], p_unit => $4, p_except => $5::uuid[], "
    "p_keeper => $6, p_sorts => $7::uuid[], p_items => $8::uuid[], p_spent => $9::boolean, p_held => $10::uuid[], "
    "p_joined => $11::boolean) i";

db::Args Selection(const Pick& pick, const std::optional<std::vector<std::string>>& narrow) {
  // An absent list goes as null and a present but empty one as {}, which keeps "not asked" apart
  // from "nothing matches".
  auto array = [](const std::optional<std::vector<std::string>>& keys) -> db::Arg {
    if (!keys) return std::nullopt;
    return ArrayOf(*keys);
  };
  // A list that was asked stays present even when Keys drops all of it, so malformed sort keys
  // select nothing instead of lifting the restriction.
  std::optional<std::vector<std::string>> sorts;
  if (pick.Sorts) sorts = Keys(*pick.Sorts);
  // A keeper named by the pick replaces the fit's keeper; the two are not intersected.
  return {pick.Kind,
          pick.Query,
          ArrayOf(pick.Fit.kinds()),
          pick.Fit.Unit,
          ArrayOf(pick.Fit.except()),
          pick.Keeper.empty() ? pick.Fit.Keeper : pick.Keeper,
          array(sorts),
          array(pick.Fit.items(pick.Items)),
          pick.Fit.Spent ? "true" : "false",
          array(narrow),
          pick.Joined ? "true" : "false"};
}

// Reads columns 0 to 4, so a query using it must select id, name, unit, kind and balance first, in
// that order.
stock::Item Head(const db::Rows& r, std::size_t row) {
  stock::Item i;
  i.ID = r.Text(row, 0);
  i.Name = r.Text(row, 1);
  i.Unit = r.Text(row, 2);
  i.Kind = r.Text(row, 3);
  i.Balance = r.Text(row, 4);
  return i;
}

// With a transaction set the statement runs inside it and ctx goes unused; otherwise the pool
// takes ctx.
db::Rows Ask(const Service& s, const db::Ctx& ctx, std::string_view what, std::string_view sql, const db::Args& args) {
  return s.run ? s.run->Query(what, sql, args) : s.pool.Query(ctx, what, sql, args);
}

}  // namespace inside

namespace {

using inside::picked;
using inside::Selection;

// The selection of a document's stock window: a kind, a search and the field's fit.
db::Args Window(const std::string& kind, const std::string& query, const Fit& fit) {
  // No narrowing is passed, so pills and the count in other kinds look beyond the assortment.
  return Selection({.Kind = kind, .Query = query, .Fit = fit}, std::nullopt);
}

std::int64_t Counted(db::Pool& pool, const db::Ctx& ctx, const db::Args& args) {
  try {
    return std::stoll(pool.One(ctx, "count stock", std::string("select count(*)::text from ") + picked, args));
  } catch (...) {
    throw Error::Wrap("count stock");
  }
}

// The sort columns: the asked name only chooses an expression, it never enters the query.
const std::map<std::string, std::string>& SortColumns() {
  // A missing balance row is read as zero, so such items sort among the zeros and not as nulls.
  static const std::map<std::string, std::string> columns = {
      {"name", "i.name collate \"ru-RU-x-icu\""},
      {"balance", "coalesce(b.quantity, 0)"},
      {"average", "stock.average(coalesce(b.quantity, 0), coalesce(b.worth, 0), coalesce(b.last_cost, 0))"},
      {"worth", "round(coalesce(b.worth, 0), 4)"},
  };
  return columns;
}

}  // namespace

Fit FitOf(const http::Values& words) {
  Fit f;
  f.Spent = words.Get("spent") == "1";
  f.Except = words.All("not");
  for (const auto& k : words.All("kinds")) {
    const auto& all = Kinds();
    // Unknown and empty kinds are skipped: draught, wine, "" and packaged leave draught and
    // packaged. If none is known the list stays empty, which restricts nothing.
    if (std::any_of(all.begin(), all.end(), [&](const Kind& known) { return known.ID == k; })) f.Kinds.push_back(k);
  }
  std::string unit = words.Get("unit");
  if (unit == "л" || unit == "кг" || unit == "шт") f.Unit = unit;
  std::string keeper = words.Get("keeper");
  if (keeper == "kitchen" || keeper == "bar") f.Keeper = keeper;
  return f;
}

// The ticked set makes the answer sorted and free of duplicates: ticks b and far over rows a and b
// give far.
std::vector<std::string> Shown::Away() const {
  std::vector<std::string> out;
  for (const auto& key : ticked)
    if (std::none_of(Items.begin(), Items.end(), [&](const Item& i) { return i.ID == key; })) out.push_back(key);
  return out;
}

void StartsFirst(std::vector<Item>& items, std::string_view query) {
  paper::StartsFirst(items, query, [](const Item& i) -> const std::string& { return i.Name; });
}

std::vector<Item> Service::Shelf(const db::Ctx& ctx, const Pick& pick) {
  // Stands outside the try, so a failure here keeps its own message and is not wrapped as "list
  // stock".
  stock::Scope sc = scope(ctx, pick);
  auto column = SortColumns().find(pick.Sort);
  std::string order = column == SortColumns().end() ? SortColumns().at("name") : column->second;
  db::Args args = Selection(pick, sc.Narrow);
  // Out: the pick was widened past the assortment, and neither a dish nor the bar's facts keep the item
  args.push_back(inside::ArrayOf(sc.Held.value_or(std::vector<std::string>{})));
  // These two follow the eleven of Selection as $12 and $13. While $13 is false no row is marked
  // Out, whatever $12 holds.
  args.push_back(sc.Held && !sc.Narrow ? "true" : "false");
  try {
    // The left joins keep items that have no balance or bar row. Descending applies to the chosen
    // column only; name and then id settle ties, so equal rows keep one order between reads. The
    // receipt day is taken in Moscow time: 22:30 UTC on 1 March shows as 02.03.
    db::Rows r = inside::Ask(
        *this, ctx, "list stock",
        std::string("select i.id::text, i.name, i.unit, i.kind, platform.number(coalesce(b.quantity, 0)),"
                    "       stock.average(coalesce(b.quantity, 0), coalesce(b.worth, 0), coalesce(b.last_cost, 0))"
                    "         ::numeric(14,2)::text,"
                    "       round(coalesce(b.worth, 0), 4)::numeric(14,2)::text,"
                    "       coalesce(to_char(b.last_receipt_at at time zone 'Europe/Moscow', 'DD.MM.YYYY'), ''),"
                    "       coalesce(b.last_receipt_cost::numeric(14,2)::text, ''),"
                    "       $13::boolean and not (i.id = any ($12::uuid[])) and not stock.kept(i.id),"
                    "       i.keeper, coalesce(i.sort_id::text, ''), coalesce(platform.number(i.volume), ''),"
                    "       coalesce(i.paint, ''), coalesce(i.picture_id::text, ''),"
                    "       coalesce(platform.number(i.protein), ''), coalesce(platform.number(i.fat), ''),"
                    "       coalesce(platform.number(i.carbs), ''), coalesce(platform.number(i.kcal), ''),"
                    "       array_to_string(i.allergens, ','), i.allergen_free,"
                    "       i.unit = 'шт' and i.piece_grams is not null, coalesce(platform.number(i.piece_grams), ''),"
                    "       coalesce((select string_agg(stock.barcode_shown(c.code), E'\\n' order by c.added_at, c.code)"
                    "                   from stock.barcodes c where c.item_id = i.id and c.removed_at is null), ''),"
                    "       coalesce(not bi.stocked, false), coalesce(bi.article, ''), i.producer, i.description"
                    "  from ") +
            picked +
            " left join stock.balances b on b.item_id = i.id"
            " left join stock.bar_items bi on bi.item_id = i.id"
            " order by " + order + (pick.Desc ? " desc" : "") + ", i.name collate \"ru-RU-x-icu\", i.id",
        args);
    std::vector<stock::Item> items;
    for (std::size_t row = 0; row < r.size(); ++row) {
      // Columns are read by position, 0 to 4 in Head and 5 to 27 below, so a column added to the
      // middle of the select shifts every index after it.
      stock::Item i = inside::Head(r, row);
      i.Average = r.Text(row, 5);
      i.Worth = r.Text(row, 6);
      i.Came = r.Text(row, 7);
      i.CameCost = r.Text(row, 8);
      i.Out = r.At(row, 9) == "t";
      About& a = i.About;
      a.Keeper = r.Text(row, 10);
      a.Sort = r.Text(row, 11);
      a.Volume = r.Text(row, 12);
      a.Paint = r.Text(row, 13);
      a.Picture = r.Text(row, 14);
      a.Food.Protein = r.Text(row, 15);
      a.Food.Fat = r.Text(row, 16);
      a.Food.Carbs = r.Text(row, 17);
      a.Food.Kcal = r.Text(row, 18);
      // The ids arrive joined by commas. For "a,b" the first pass takes a and leaves b; the second
      // finds no comma, takes b and empties the rest. An empty text makes no pass.
      for (std::string_view rest = r.At(row, 19); !rest.empty();) {
        std::size_t comma = rest.find(',');
        a.Food.Allergens.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
      a.Food.Free = r.At(row, 20) == "t";
      a.Food.Hundred = r.At(row, 21) == "t";
      a.Food.Weight = r.Text(row, 22);
      a.Barcodes = r.Text(row, 23);
      a.Spent = r.At(row, 24) == "t";
      a.Article = r.Text(row, 25);
      a.Producer = r.Text(row, 26);
      a.Description = r.Text(row, 27);
      items.push_back(std::move(i));
    }
    return items;
  } catch (...) {
    throw Error::Wrap("list stock");
  }
}

// Asks with no pill and no search, so typing in the window doesn't make pills vanish. The distinct
// query promises no order, hence the walk over offered(), which sets it.
std::vector<stock::Kind> Service::kindsFor(const db::Ctx& ctx, const Fit& fit) {
  std::vector<std::string> present;
  try {
    db::Rows r = pool.Query(ctx, "kinds of stock", std::string("select distinct i.kind from ") + picked,
                            Window("", "", fit));
    for (std::size_t row = 0; row < r.size(); ++row) present.push_back(r.Text(row, 0));
  } catch (...) {
    throw Error::Wrap("kinds of stock");
  }
  std::vector<stock::Kind> out;
  for (const auto& k : fit.offered())
    if (std::find(present.begin(), present.end(), k.ID) != present.end()) out.push_back(k);
  return out;
}

Shown Service::ShelfFor(http::Request& press, const std::string& title, const std::string& doing, const Fit& fit) {
  Shown s;
  s.Kinds = kindsFor(press, fit);
  s.Kind = paper::KindOf(press);
  s.Query = paper::QueryOf(press);
  // Runs before the shelf is read: a posted pill that is not among the pills is cleared, and the
  // window shows all kinds instead of an empty list.
  if (!offers(s.Kinds, s.Kind)) s.Kind.clear();

  // the dishes are asked once for the rows, the count and the narrowing
  Service once = Holding(press);
  s.Items = once.Shelf(press, {.Kind = s.Kind, .Query = s.Query, .Fit = fit, .Assortment = true});
  StartsFirst(s.Items, s.Query);
  std::int64_t elsewhere = static_cast<std::int64_t>(s.Items.size());
  // The second count is needed only when a pill and a search together found nothing. With pill
  // ingredient and search "ipa" it counts two beers of other kinds, so Nowhere stays false.
  if (s.Items.empty() && !s.Kind.empty() && !s.Query.empty())
    elsewhere = Counted(pool, press, Window("", s.Query, fit));
  // Asked without the search, since a query widens the pick past the assortment. Whole and
  // Narrowed thus describe the window as it is before anything is typed.
  std::optional<std::vector<std::string>> narrow = once.scope(press, {.Fit = fit, .Assortment = true}).Narrow;
  s.Whole = Counted(pool, press, Selection({.Fit = fit}, narrow));

  for (auto& key : press.Form().All("take")) s.ticked.insert(key);
  s.Title = title;
  s.Doing = doing;
  // The pill and search are tested again because elsewhere is also zero when a plain window has no
  // rows.
  s.Nowhere = elsewhere == 0 && !s.Kind.empty() && !s.Query.empty();
  s.Narrowed = narrow.has_value();
  return s;
}

}  // namespace tarn::stock
