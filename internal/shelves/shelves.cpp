/*
 * Passes the operations on the menu tree to SQL functions of the shelves schema and turns their
 * text answers into C++ values. The rules of the tree are enforced in the database, so a refusal
 * arrives here as an exception, gets the operation's name in front and goes on to the caller.
 * Nothing is cached: each call of Tree reads the tree again.
 */
#include "shelves/shelves.h"

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::shelves {

db::Area Area() {
  db::Area a;
  a.Name = "shelves";
  a.Schema = "shelves";
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

std::string Branch::Indent() const {
  std::string out;
  for (int i = 0; i < Depth; ++i) out += "\u00a0\u00a0\u00a0\u00a0";
  return out;
}

namespace {

// Form fields arrive as empty texts, and an empty text would fail the cast to uuid, whereas null
// reaches the function and gets its proper refusal.
db::Arg orNull(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

std::vector<Branch> Service::Tree(const db::Ctx& ctx) {
  try {
    db::Rows rows = pool.Query(ctx, "shelves tree",
                               "select id::text, parent_id::text, name, depth::text, path, fixed, root, kitchen::text "
                               "from shelves.tree()");
    std::vector<Branch> out;
    out.reserve(rows.size());
    // Columns are taken by position, so the select list and the fields of Branch must keep the
    // same order; column 7 is the kitchen flag, read as the text "true".
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), std::stoi(rows.Text(i, 3)), rows.Text(i, 4),
                     rows.Text(i, 5), rows.Text(i, 6), rows.At(i, 7) == "true"});
    return out;
  } catch (...) {
    throw Error::Wrap("shelves tree");
  }
}

std::string Service::AddGroup(const db::Ctx& ctx, const std::string& name, const std::string& parent) {
  try {
    return pool.One(ctx, "add group", "select shelves.add_group($1, $2::uuid)::text", {orNull(name), orNull(parent)});
  } catch (...) {
    throw Error::Wrap("add group " + Quote(name));
  }
}

void Service::SaveGroup(const db::Ctx& ctx, const std::string& group, const std::string& name,
                        const std::string& parent, bool kitchen) {
  try {
    pool.One(ctx, "save group", "select shelves.save_group($1::uuid, $2, $3::uuid, $4::boolean)::text",
             {orNull(group), orNull(name), orNull(parent), kitchen ? "true" : "false"});
  } catch (...) {
    throw Error::Wrap("shelves operation");
  }
}

void Service::ReorderGroup(const db::Ctx& ctx, const std::string& group, int step) {
  try {
    pool.One(ctx, "reorder group", "select shelves.reorder_group($1::uuid, $2::integer)::text",
             {orNull(group), std::to_string(step)});
  } catch (...) {
    throw Error::Wrap("shelves operation");
  }
}

}  // namespace tarn::shelves
