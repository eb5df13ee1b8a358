// The shelf as item pickers read it: the selection of stock.picked with balances, and the stock
// window of a document sheet.
#include <algorithm>
#include <map>

#include "platform/base/fail.h"
#include "platform/pages/papers.h"
#include "stock/shelfin.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

std::int64_t Counted(db::Pool& pool, const db::Ctx& ctx, const db::Args& args) {
  try {
    return std::stoll(pool.One(ctx, "count stock", std::string("select count(*)::text from ") + in::picked + " i", args));
  } catch (...) {
    throw Error::Wrap("count stock");
  }
}

db::Args Selection(const std::string& kind, const std::string& query, const Fit& fit, bool joined) {
  return in::Selection({kind, query, fit, joined}, std::nullopt);
}

// The sort columns: the asked name never enters the query text, only an expression of this table.
const std::map<std::string, std::string>& sortColumns() {
  static const std::map<std::string, std::string> columns = {
      {"name", "i.name collate \"ru-RU-x-icu\""},
      {"balance", "coalesce(b.quantity, 0)"},
      {"average", "stock.average(coalesce(b.quantity, 0), coalesce(b.worth, 0), coalesce(b.last_cost, 0))"},
      {"worth", "round(coalesce(b.worth, 0), 4)"},
  };
  return columns;
}

}  // namespace

namespace in {

// A text[] or uuid[] literal of the values, each quoted.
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

std::vector<std::string> Keys(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  std::copy_if(values.begin(), values.end(), std::back_inserter(out), [](const std::string& v) { return pages::Key(v); });
  return out;
}

const char* const picked =
    "stock.picked(p_kind => $1, p_query => $2, p_kinds => $3::text[], p_unit => $4, p_except => $5::uuid[], "
    "p_keeper => $6, p_items => $7::uuid[], p_spent => $8::boolean, p_joined => $9::boolean, p_sorts => $10::uuid[], "
    "p_held => $11::uuid[])";

Held HeldOf(const Pick& pick) {
  // No priced dish holds an item until the menu hands its list to the stock service.
  if (pick.Assortment) return std::vector<std::string>{};
  return std::nullopt;
}

Held KeptOf(const Pick& pick, const Held& held) {
  if (!held || !pick.Query.empty() || pick.All || pick.Items || pick.Fit.Items) return std::nullopt;
  return held;
}

db::Args Selection(const Pick& pick, const Held& kept) {
  const Fit& fit = pick.Fit;
  db::Arg items, sorts, held;
  if (auto keys = pick.Fit.items(pick.Items)) items = ArrayOf(*keys);
  if (pick.Sorts) sorts = ArrayOf(Keys(*pick.Sorts));
  if (kept) held = ArrayOf(Keys(*kept));
  return {pick.Kind,
          pick.Query,
          ArrayOf(fit.Kinds),
          fit.Unit,
          ArrayOf(fit.except()),
          pick.Keeper.empty() ? fit.Keeper : pick.Keeper,
          items,
          fit.Spent ? "true" : "false",
          pick.Joined ? "true" : "false",
          sorts,
          held};
}

std::vector<Item> shelfOn(const Run& run, const Pick& pick, const Held& held) {
  Held kept = KeptOf(pick, held);
  auto column = sortColumns().find(pick.Sort);
  std::string order = column == sortColumns().end() ? sortColumns().at("name") : column->second;
  db::Args args = Selection(pick, kept);
  // Out: the pick was widened past the assortment, and neither a dish holds the item nor did the
  // bar work with it.
  args.push_back(held && !kept ? "true" : "false");
  args.push_back(held ? db::Arg(ArrayOf(Keys(*held))) : db::Arg("{}"));
  db::Rows r;
  try {
    r = run("list stock",
            std::string("select i.id::text, i.name, i.unit, i.kind, platform.number(coalesce(b.quantity, 0)),"
                        "       stock.average(coalesce(b.quantity, 0), coalesce(b.worth, 0), coalesce(b.last_cost, 0))"
                        "         ::numeric(14,2)::text,"
                        "       round(coalesce(b.worth, 0), 4)::numeric(14,2)::text,"
                        "       coalesce(to_char(b.last_receipt_at at time zone 'Europe/Moscow', 'DD.MM.YYYY'), ''),"
                        "       coalesce(b.last_receipt_cost::numeric(14,2)::text, ''),"
                        "       i.keeper, coalesce(i.sort_id::text, ''),"
                        "       ($12::boolean and not exists (select 1 from stock.picked(p_items => array[i.id],"
                        "          p_held => $13::uuid[], p_joined => true, p_spent => true)))::text"
                        "  from ") +
                in::picked + " i left join stock.balances b on b.item_id = i.id order by " + order +
                (pick.Desc ? " desc" : "") + ", i.name collate \"ru-RU-x-icu\", i.id",
            args);
  } catch (...) {
    throw Error::Wrap("list stock");
  }
  std::vector<Item> items;
  for (std::size_t row = 0; row < r.size(); ++row) {
    try {
      if (r.Columns() != 12) throw Error("12 columns expected");
      Item i;
      i.ID = r.Text(row, 0);
      i.Name = r.Text(row, 1);
      i.Unit = r.Text(row, 2);
      i.Kind = r.Text(row, 3);
      i.Balance = r.Text(row, 4);
      i.Average = r.Text(row, 5);
      i.Worth = r.Text(row, 6);
      i.Came = r.Text(row, 7);
      i.CameCost = r.Text(row, 8);
      i.About.Keeper = r.Text(row, 9);
      i.About.Sort = r.Text(row, 10);
      i.Out = r.At(row, 11) == "true";
      items.push_back(std::move(i));
    } catch (...) {
      throw Error::Wrap("scan stock item");
    }
  }
  return items;
}

}  // namespace in

Fit FitOf(const http::Values& words) {
  Fit f;
  f.Spent = words.Get("spent") == "1";
  f.Except = words.All("not");
  for (const auto& k : words.All("kinds")) {
    const auto& all = Kinds();
    if (std::any_of(all.begin(), all.end(), [&](const Kind& known) { return known.ID == k; })) f.Kinds.push_back(k);
  }
  std::string unit = words.Get("unit");
  if (unit == "л" || unit == "кг" || unit == "шт") f.Unit = unit;
  std::string keeper = words.Get("keeper");
  if (keeper == "kitchen" || keeper == "bar") f.Keeper = keeper;
  return f;
}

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
  in::Run run = [&](std::string_view what, std::string_view sql, const db::Args& args) {
    return pool.Query(ctx, what, sql, args);
  };
  return in::shelfOn(run, pick, in::HeldOf(pick));
}

Shown Service::ShelfFor(http::Request& press, const std::string& title, const std::string& doing, const Fit& fit) {
  Shown s;
  // The pills: the kinds the fit offers that have a fitting item, in the table's order.
  std::vector<std::string> present;
  try {
    db::Rows r = pool.Query(press, "kinds of stock", std::string("select distinct i.kind from ") + in::picked + " i",
                            Selection("", "", fit, false));
    for (std::size_t row = 0; row < r.size(); ++row) present.push_back(r.Text(row, 0));
  } catch (...) {
    throw Error::Wrap("kinds of stock");
  }
  for (const auto& k : Kinds()) {
    bool offered = fit.Kinds.empty() || std::find(fit.Kinds.begin(), fit.Kinds.end(), k.ID) != fit.Kinds.end();
    if (offered && std::find(present.begin(), present.end(), k.ID) != present.end()) s.Kinds.push_back(k);
  }

  s.Kind = paper::KindOf(press);
  s.Query = paper::QueryOf(press);
  if (std::none_of(s.Kinds.begin(), s.Kinds.end(), [&](const stock::Kind& k) { return k.ID == s.Kind; })) s.Kind.clear();

  s.Items = Shelf(press, {s.Kind, s.Query, fit, false});
  StartsFirst(s.Items, s.Query);
  std::int64_t elsewhere = static_cast<std::int64_t>(s.Items.size());
  if (s.Items.empty() && !s.Kind.empty() && !s.Query.empty())
    elsewhere = Counted(pool, press, Selection("", s.Query, fit, false));
  s.Whole = Counted(pool, press, Selection("", "", fit, false));

  for (auto& key : press.Form().All("take")) s.ticked.insert(key);
  s.Title = title;
  s.Doing = doing;
  s.Nowhere = elsewhere == 0 && !s.Kind.empty() && !s.Query.empty();
  return s;
}

}  // namespace tarn::stock
