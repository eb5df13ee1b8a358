/*
 * Reads and writes the menu through the SQL functions of schema `menu`, sending arguments as text
 * and turning rows, read by column position, back into records. The order of columns in a select
 * and the indexes in the loop that reads it must therefore change together. The rules on what may
 * be written are enforced by the SQL; the code here converts arguments and wraps a failure with
 * words naming the operation. The office list and the row of one line share a path: catalogue runs
 * the query, folded joins the measures of a keg, and LineOf then adds the stop mark.
 */
#include "menu/menu.h"

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "re2/re2.h"

namespace tarn::menu {

db::Area Area() {
  db::Area a;
  a.Name = "menu";
  a.Schema = "menu";
  a.Deps = {"stock", "recipes", "pricing", "portions", "shelves", "company"};
  // Migrations and Code point at the one tree that Files() returns by reference, so that tree has
  // to outlive the Area.
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

// The emptiness check must come first, since front() on an empty vector is undefined. A row
// without measures falls back to its own key, which is empty for a stock item outside the menu.
std::string Product::OrderID() const { return Measures.empty() ? ID : Measures.front().ID; }

std::string Product::Under(const std::string& tab) const {
  if (GroupPath == tab) return "";
  // The arrow is part of the prefix, so a tab matches whole path steps: under "Бар" the path "Бар
  // → Пиво" gives "Пиво", while "Барбекю → Рёбра" stays whole.
  std::string head = tab + " → ";
  if (GroupPath.starts_with(head)) return GroupPath.substr(head.size());
  return GroupPath;
}

std::string Product::Card() const {
  return StockItemID.empty() ? "/office/menu/item/" + ID : "/office/stock/" + StockItemID;
}

const char* TarnRecordName(const Group*) { return "Group"; }

void TarnRecordMembers(const Group*, templates::RecordBuilder<Group>& b) {
  // These members are inherited, so &Group::ID has the type of a pointer into the base that
  // declares it; the cast turns it into a pointer to a member of Group. Products is declared in
  // Group itself and needs none.
  b.Member("ID", static_cast<std::string Group::*>(&Group::ID));
  b.Member("ParentID", static_cast<std::string Group::*>(&Group::ParentID));
  b.Member("Name", static_cast<std::string Group::*>(&Group::Name));
  b.Member("Depth", static_cast<int Group::*>(&Group::Depth));
  b.Member("Path", static_cast<std::string Group::*>(&Group::Path));
  b.Member("Fixed", static_cast<std::string Group::*>(&Group::Fixed));
  b.Member("Root", static_cast<std::string Group::*>(&Group::Root));
  b.Member("Kitchen", static_cast<bool Group::*>(&Group::Kitchen));
  b.Member("Products", &Group::Products);
  b.Member("Indent", static_cast<std::string (Group::*)() const>(&Group::Indent));
}

namespace {

// An empty string cast to ::uuid or ::numeric is an error in PostgreSQL, so optional keys and
// amounts pass through here and arrive as SQL null.
db::Arg orNull(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// PostgreSQL writes a true boolean as "t" when the column is sent as it is and as "true" after a
// ::text cast; both are accepted and other text is false.
bool yes(std::string_view v) { return v == "t" || v == "true"; }

// The rows of one list, read by position into records by the caller.
db::Rows list(db::Pool& pool, const db::Ctx& ctx, const char* what, const char* sql, const db::Args& args = {}) {
  try {
    return pool.Query(ctx, what, sql, args);
  } catch (...) {
    // Wrap is given only the words, so it can reach the cause only as the exception being handled:
    // the call has to stay inside the catch block.
    throw Error::Wrap("menu list");
  }
}

// `sizes` picks between two column layouts. SizesOf selects four columns, 0 to 3, and Sellables
// nine, 0 to 8, so reading column 4 of a sizes row would run past its end; there Look, Sort and
// Stop keep their defaults.
std::vector<Sellable> tiles(const db::Rows& rows, bool sizes) {
  std::vector<Sellable> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Sellable t;
    t.ID = rows.Text(i, 0);
    t.Name = rows.Text(i, 1);
    t.Price = rows.Text(i, 2);
    t.Left = rows.Text(i, 3);
    if (sizes) {
      t.Draught = true;
    } else {
      t.Look = {rows.Text(i, 4), rows.Text(i, 5)};
      t.Sort = rows.Text(i, 6);
      t.Stop = yes(rows.At(i, 7));
      t.Draught = yes(rows.At(i, 8));
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Twenty-two columns, read by folded as 0 to 21. Nullable texts are coalesced to '', and a food
// cost or norm that is null makes the comparison null, which is turned into false. The parameters
// are group, query, state and line, in that order.
const char* const catalogueSql =
    "select coalesce(c.id::text, ''), c.kind, c.name, coalesce(c.price::text, ''), coalesce(c.group_id::text, ''),"
    "       coalesce(c.group_path, ''), c.archived, coalesce(c.stock_item_id::text, ''), coalesce(c.item_name, ''),"
    "       coalesce(c.item_unit, ''), coalesce(c.portion_id::text, ''), coalesce(c.measure, ''),"
    "       coalesce(c.gain::text, ''), coalesce(platform.number(c.percent), ''), coalesce(c.food_cost::text, ''),"
    "       coalesce(platform.number(c.food_cost_limit), ''), coalesce(c.food_cost > c.food_cost_limit, false),"
    "       coalesce(platform.number(c.shelf_left), ''), c.shelf_unit, c.with_parent_only, c.on_stop, c.state"
    "  from menu.catalogue($1::uuid, $2, $3, $4::uuid) c";

// The catalogue's rows folded into records: the measures of one keg, coming one after another,
// become one head row holding them all.
std::vector<Product> folded(const db::Rows& rows) {
  std::vector<Product> out;
  try {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Product p;
      p.ID = rows.Text(i, 0);
      p.Kind = rows.Text(i, 1);
      p.Name = rows.Text(i, 2);
      p.Price = rows.Text(i, 3);
      p.GroupID = rows.Text(i, 4);
      p.GroupPath = rows.Text(i, 5);
      p.Archived = yes(rows.At(i, 6));
      p.StockItemID = rows.Text(i, 7);
      std::string itemName = rows.Text(i, 8);
      p.Unit = rows.Text(i, 9);
      std::string portion = rows.Text(i, 10), measure = rows.Text(i, 11);
      p.Gain = rows.Text(i, 12);
      p.Percent = rows.Text(i, 13);
      p.FoodCost = rows.Text(i, 14);
      p.Limit = rows.Text(i, 15);
      p.Over = yes(rows.At(i, 16));
      p.Left = rows.Text(i, 17);
      p.LeftUnit = rows.Text(i, 18);
      p.WithParentOnly = yes(rows.At(i, 19));
      p.Stop = yes(rows.At(i, 20));
      p.State = rows.Text(i, 21);
      // Rows of other kinds, and a keg that is not in the menu and so has no key, stand as they
      // are with no measures.
      if (!p.Draught() || p.ID.empty()) {
        out.push_back(std::move(p));
        continue;
      }
      // The measure copies the key and price now, because a new head row loses its price below.
      Measure m{p.ID, portion, measure, p.Price};
      // Only the last row written is compared, so the query must return the measures of one keg
      // side by side; a row of another item between them would split the keg into two heads.
      if (!out.empty() && out.back().Draught() && out.back().StockItemID == p.StockItemID) {
        Product& head = out.back();
        head.Measures.push_back(std::move(m));
        // The head counts as archived only while every measure folded so far is. Its state is the
        // first one that is not "archived": "archived", "empty", "on" gives "empty".
        head.Archived = head.Archived && p.Archived;
        if (head.State == "archived") head.State = p.State;
        continue;
      }
      // The head stands for the whole keg, so it takes the stock item's name and drops the figures
      // that belong to a single measure. Its ID remains the key of the first measure.
      p.Name = itemName;
      p.Price.clear();
      p.Gain.clear();
      p.Percent.clear();
      p.FoodCost.clear();
      p.Over = false;
      p.Measures.push_back(std::move(m));
      out.push_back(std::move(p));
    }
  } catch (...) {
    throw Error::Wrap("scan product");
  }
  return out;
}

std::vector<Product> catalogue(db::Pool& pool, const db::Ctx& ctx, const db::Args& args) {
  db::Rows rows;
  try {
    rows = pool.Query(ctx, "catalogue", catalogueSql, args);
  } catch (...) {
    throw Error::Wrap("list catalogue");
  }
  // Called outside the try, so a failure while reading rows keeps the words "scan product" and is
  // not also wrapped as "list catalogue".
  return folded(rows);
}

// A write of the menu as one statement; the SQL refusal stays reachable.
void operation(db::Pool& pool, const db::Ctx& ctx, const char* sql, const db::Args& args) {
  try {
    pool.One(ctx, "menu operation", sql, args);
  } catch (...) {
    throw Error::Wrap("menu operation");
  }
}

}  // namespace

// The keys travel as one array literal, so a list of any length costs one query. The answer may
// hold fewer entries than `lines`: a line with no row gets none, and a repeated key collapses into
// one.
std::map<std::string, std::string> Service::Names(const db::Ctx& ctx, const std::vector<std::string>& lines) {
  std::map<std::string, std::string> out;
  if (lines.empty()) return out;
  try {
    db::Rows rows = pool.Query(ctx, "name menu lines",
                               "select n.product_id::text, n.name from menu.names_of($1::uuid[]) n "
                               "where menu.off_since(n.product_id) is null",
                               {db::ArrayLiteral(lines)});
    for (std::size_t i = 0; i < rows.size(); ++i) out[rows.Text(i, 0)] = rows.Text(i, 1);
  } catch (...) {
    throw Error::Wrap("name menu lines");
  }
  return out;
}

std::string Service::WriteOffText(const db::Ctx& ctx, const std::string& line) {
  try {
    return pool.One(ctx, "write off text", "select menu.write_off_text($1::uuid)", {line});
  } catch (...) {
    throw Error::Wrap("write off of " + line);
  }
}

// The stamp is handed back to SaveProduct, which sends it to the SQL so that a save over a changed
// sheet is refused. Take it when the sheet is opened, not just before saving.
std::string Service::ProductStamp(const db::Ctx& ctx, const std::string& line) {
  try {
    return pool.One(ctx, "product stamp", "select menu.product_stamp($1::uuid)", {line});
  } catch (...) {
    throw Error::Wrap("product stamp");
  }
}

std::vector<std::string> Service::Priced(const db::Ctx& ctx) {
  try {
    db::Rows rows = pool.Query(ctx, "priced items", "select i::text from menu.priced_items() i");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.Text(i, 0));
    return out;
  } catch (...) {
    throw Error::Wrap("positions the priced menu holds");
  }
}

bool Service::Holds(const db::Ctx& ctx, const std::string& table, const std::string& key) {
  // Only these two tables have an answer; any other name, whatever it holds, has none and counts
  // as held without reaching the database.
  if (table != "stock.items" && table != "menu.products") return true;
  try {
    auto held = pool.Maybe(ctx, "holds", "select menu.holds($1::regclass, $2::uuid)::text", {table, key});
    // No value from the function counts as held, as an unknown table does; only an explicit
    // "false" says the row is not held.
    return !held || *held == "true";
  } catch (...) {
    throw Error::Wrap("does the bar hold " + table + " " + key);
  }
}

void Service::SaveProduct(const db::Ctx& ctx, const std::string& stamp, const std::string& line, const std::string& name,
                          const std::string& group, const std::optional<Look>& look) {
  // Without a look both stay SQL null, whereas a look with empty texts sends two empty strings;
  // the SQL can tell the two apart.
  db::Arg paint, picture;
  if (look) paint = look->Paint, picture = look->Picture;
  operation(pool, ctx,
            "select menu.save_product($1::uuid, $2, $3::uuid, $4, $5, $6)::text",
            {line, name, orNull(group), paint, picture, orNull(stamp)});
}

// For a draught line the SQL moves the keg with its other measures, so one call can change the
// places of several lines.
void Service::ReorderProduct(const db::Ctx& ctx, const std::string& line, int step) {
  operation(pool, ctx, "select menu.reorder_product($1::uuid, $2::integer)::text", {line, std::to_string(step)});
}

void Service::RemoveGroup(const db::Ctx& ctx, const std::string& group) {
  operation(pool, ctx, "select menu.remove_group($1::uuid)::text", {group});
}

// A line taken off sale still counts as poured in the measure, so the removal can be refused
// though nothing on sale uses it.
void Service::RemovePortion(const db::Ctx& ctx, const std::string& measure) {
  operation(pool, ctx, "select menu.remove_portion($1::uuid)::text", {measure});
}

void Service::CancelPriceBy(const db::Ctx& ctx, const std::string& entry, const std::string& price,
                            const std::string& by) {
  try {
    // An empty price becomes null, which equals no amount, so the call is refused instead of
    // cancelling whatever price is waiting.
    pool.One(ctx, "cancel price", "select menu.cancel_price($1::uuid, $2::numeric, $3)::text",
             {entry, orNull(price), by});
  } catch (...) {
    throw Error::Wrap("cancel menu price " + entry);
  }
}

void Service::CancelSaleBy(const db::Ctx& ctx, const std::string& id, bool selling, const std::string& by) {
  try {
    pool.One(ctx, "cancel sale", "select menu.cancel_sale($1::uuid, $2::boolean, $3)::text",
             {id, selling ? "true" : "false", by});
  } catch (...) {
    throw Error::Wrap("cancel sale switch " + id);
  }
}

std::vector<Group> Service::Groups(const db::Ctx& ctx) {
  db::Rows rows = list(pool, ctx, "groups",
                       "select id::text, coalesce(parent_id::text, ''), name, depth, path, coalesce(fixed, ''), root, "
                       "kitchen, products from menu.group_tree(null)");
  std::vector<Group> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Group g;
    g.ID = rows.Text(i, 0);
    g.ParentID = rows.Text(i, 1);
    g.Name = rows.Text(i, 2);
    // std::stoi throws on empty text, so depth and products must come from the SQL without nulls.
    // The conversion runs after list has returned and is not covered by its "menu list" words.
    g.Depth = std::stoi(rows.Text(i, 3));
    g.Path = rows.Text(i, 4);
    g.Fixed = rows.Text(i, 5);
    g.Root = rows.Text(i, 6);
    g.Kitchen = yes(rows.At(i, 7));
    g.Products = std::stoi(rows.Text(i, 8));
    out.push_back(std::move(g));
  }
  return out;
}

// The false passed to menu.sellable keeps out lines without a price; with true they are listed
// too.
std::vector<Sellable> Service::Sellables(const db::Ctx& ctx, const std::string& group, const std::string& query) {
  return tiles(list(pool, ctx, "sellables",
                    "select id::text, name, price::text, coalesce(platform.number(portions_left), ''), "
                    "coalesce(paint, ''), coalesce(picture_id::text, ''), coalesce(sort_id::text, ''), on_stop, draught "
                    "from menu.sellable($1::uuid, $2, false)",
                    {orNull(group), query}),
               false);
}

std::vector<Sellable> Service::SizesOf(const db::Ctx& ctx, const std::string& item) {
  return tiles(list(pool, ctx, "sizes",
                    "select id::text, name, price::text, coalesce(platform.number(portions_left), '') "
                    "from menu.sizes_of($1::uuid)",
                    {item}),
               true);
}

std::map<std::string, int> Service::PortionUses(const db::Ctx& ctx) {
  db::Rows rows = list(pool, ctx, "portion uses", "select portion_id::text, used from menu.portion_uses()");
  std::map<std::string, int> out;
  for (std::size_t i = 0; i < rows.size(); ++i) out[rows.Text(i, 0)] = std::stoi(rows.Text(i, 1));
  return out;
}

std::vector<Product> Service::Catalogue(const db::Ctx& ctx, const std::string& group, const std::string& query,
                                        const std::string& state) {
  // An empty query is sent as empty text while an empty group or state becomes null. The last
  // argument is null because no single line is asked for.
  return catalogue(pool, ctx, {orNull(group), query, orNull(state), std::nullopt});
}

std::vector<Product> Service::Products(const db::Ctx& ctx) { return Catalogue(ctx, "", "", "in"); }

Product Service::LineOf(const db::Ctx& ctx, const std::string& line) {
  // The key is checked before it reaches the ::uuid cast, where malformed text would be a database
  // error. Capitals are refused because keys are compared as text below and PostgreSQL prints a
  // uuid in lower case.
  static const RE2 key("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  if (!RE2::FullMatch(line, key)) throw Error("позиция не найдена");
  for (Product& p : catalogue(pool, ctx, {std::nullopt, "", std::nullopt, line})) {
    bool hit = p.ID == line;
    // A keg's head carries the key of its first measure, so a line asked for by its second or
    // third measure is found only in this list.
    for (const Measure& m : p.Measures) hit = hit || m.ID == line;
    if (!hit) continue;
    // The mark costs a second query, made only for a row on the stop list; otherwise Stopped stays
    // empty.
    if (p.Stop) p.Stopped = StopOf(ctx, line, "");
    // `p` is a reference into the vector, so without std::move the whole row and its measures
    // would be copied.
    return std::move(p);
  }
  throw Error("позиция не найдена");
}

}  // namespace tarn::menu
