/*
 * Runs the operations on additions as single SQL statements against schema `extras` and turns the
 * rows into the header's records. The binding rules are left to the SQL functions: the C++ passes
 * keys as text, reads columns by position and wraps a failure with the operation and, where there
 * is one, its key. Changing a select list therefore means changing the reading loop beside it as
 * well.
 */
#include "extras/extras.h"

#include "platform/base/fail.h"

namespace tarn::extras {

db::Area Area() {
  db::Area a;
  a.Name = "extras";
  a.Schema = "extras";
  a.Deps = {"menu", "stock", "recipes", "pricing", "shelves"};
  // Both fields hold the address of the tree Files() refers to, so that tree has to outlive the
  // Area returned here.
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

namespace {

// An empty key has to travel as SQL NULL: the statements cast it with ::uuid, and an empty string
// does not parse as a uuid.
db::Arg Maybe(const std::string& key) { return key.empty() ? db::Arg() : db::Arg(key); }

// Expects the key in column 0 and the path in column 1, keeps the row order of the query, and
// gives an empty list for no rows.
std::vector<Branch> Branches(db::Rows rows) {
  std::vector<Branch> out;
  for (std::size_t i = 0; i < rows.size(); ++i) out.push_back({rows.Text(i, 0), rows.Text(i, 1)});
  return out;
}

}  // namespace

std::string Service::Attach(const db::Ctx& ctx, const std::string& extra, const std::string& group,
                            const std::string& product) {
  try {
    return pool.One(ctx, "attach extra", "select extras.attach($1::uuid, $2::uuid, $3::uuid)::text",
                    {extra, Maybe(group), Maybe(product)});
  } catch (...) {
    // Wrap is handed only the words, so it must be called inside the handler, while the SQL
    // failure is still the current exception.
    throw Error::Wrap("attach extra " + extra);
  }
}

void Service::Detach(const db::Ctx& ctx, const std::string& extra, const std::string& group,
                     const std::string& product) {
  try {
    pool.One(ctx, "detach extra", "select extras.detach($1::uuid, $2::uuid, $3::uuid)::text",
             {extra, Maybe(group), Maybe(product)});
  } catch (...) {
    throw Error::Wrap("detach extra " + extra);
  }
}

std::vector<Extra> Service::AttachedTo(const db::Ctx& ctx, const std::string& product) {
  try {
    // A null from_group_id becomes an empty string, which Extra reads as bound directly. The flag
    // is selected without a cast because the loop compares it with "t"; PostgreSQL's ::text would
    // give "true" and every addition would look in stock.
    db::Rows rows = pool.Query(ctx, "extras of a product",
                               "select extra_id::text, name, price::text, coalesce(from_group_id::text, ''), "
                               "out_of_stock from extras.attached_to($1::uuid)",
                               {product});
    std::vector<Extra> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3), rows.At(i, 4) == "t"});
    return out;
  } catch (...) {
    throw Error::Wrap("extras of " + product);
  }
}

std::vector<Addition> Service::Additions(const db::Ctx& ctx) {
  try {
    // The flag travels as boolean text and lets the office of a chain see additions without a
    // price; their null price arrives as an empty string.
    db::Rows rows = pool.Query(ctx, "additions",
                               "select extra_id::text, name, coalesce(price::text, ''), menu.on_stop(extra_id) "
                               "from extras.additions($1::boolean)",
                               {common ? "true" : "false"});
    std::vector<Addition> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.At(i, 3) == "t"});
    return out;
  } catch (...) {
    throw Error::Wrap("additions");
  }
}

std::vector<Branch> Service::BranchesOf(const db::Ctx& ctx, const std::string& extra) {
  try {
    return Branches(pool.Query(ctx, "branches of an extra",
                               "select group_id::text, path from extras.branches_of($1::uuid)", {extra}));
  } catch (...) {
    throw Error::Wrap("branches of " + extra);
  }
}

std::vector<Place> Service::ReachOf(const db::Ctx& ctx, const std::string& extra) {
  try {
    // The columns follow the field order of Place, with `detached` landing in Taken, so refused
    // positions are returned and marked, not dropped.
    db::Rows rows = pool.Query(ctx, "reach of an extra",
                               "select product_id::text, name, coalesce(from_group_id::text, ''), from_path, detached "
                               "from extras.reach_of($1::uuid)",
                               {extra});
    std::vector<Place> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3), rows.At(i, 4) == "t"});
    return out;
  } catch (...) {
    throw Error::Wrap("reach of " + extra);
  }
}

}  // namespace tarn::extras
