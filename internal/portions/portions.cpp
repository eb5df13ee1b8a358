/*
 * Reads and writes the book of measures through SQL functions of the `portions` schema. Each
 * method runs one statement, and any failure is rethrown with the name of the action in front. The
 * rules on names, units and quantities are left to the database.
 */
#include "portions/portions.h"

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::portions {

db::Area Area() {
  db::Area a;
  a.Name = "portions";
  a.Schema = "portions";
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

std::vector<Portion> Service::List(const db::Ctx& ctx) {
  try {
    db::Rows rows = pool.Query(ctx, "portion list",
                               "select id::text, name, platform.number(quantity), unit from portions.list()");
    std::vector<Portion> out;
    out.reserve(rows.size());
    // Filled by position: the columns in the select must keep the order of Portion's fields.
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3)});
    return out;
  } catch (...) {
    throw Error::Wrap("portion list");
  }
}

std::string Service::Add(const db::Ctx& ctx, const std::string& name, const std::string& quantity,
                         const std::string& unit) {
  try {
    // The quantity travels as text and is cast in the statement, so text that is no number fails
    // in the database and leaves through the wrap below.
    return pool.One(ctx, "add portion", "select portions.add($1, $2::numeric, $3)::text", {name, quantity, unit});
  } catch (...) {
    throw Error::Wrap("add portion " + Quote(name));
  }
}

void Service::Save(const db::Ctx& ctx, const std::string& id, const std::string& name, const std::string& quantity) {
  try {
    pool.One(ctx, "save portion", "select portions.save($1::uuid, $2, $3::numeric)::text", {id, name, quantity});
  } catch (...) {
    throw Error::Wrap("save portion");
  }
}

}  // namespace tarn::portions
