/*
 * Registers the area with migrations and SQL code drawn from one embedded tree, and leaves both
 * stock-following passes to SQL functions, whose count comes back as text and is parsed inside a
 * named error context.
 */
#include "ledger/ledger.h"

#include "platform/base/fail.h"
#include "platform/db/mark.h"

namespace tarn::ledger {

db::Area Area() {
  db::Area a;
  a.Name = "ledger";
  a.Schema = "ledger";
  a.Deps = {"stock"};
  a.Migrations = &Files();
  a.Code = &Files();
  // Here t is the dated table itself; a posting carries no moment, so its date is reached through
  // the join.
  a.Dated = {{"ledger.entries", "t.occurred_at", ""},
             {"ledger.postings", "e.occurred_at", "left join ledger.entries e on e.id = t.entry_id"}};
  return a;
}

int Service::FollowStock(const db::Ctx& ctx) {
  return WithContext("follow stock",
                     [&] { return std::stoi(pool.One(ctx, "follow stock", "select ledger.follow_stock()::text")); });
}

int Service::FollowMoved(const db::Ctx& ctx, const std::vector<std::string>& movements,
                         const std::vector<std::string>& entries) {
  return WithContext("follow moved stock", [&] {
    return std::stoi(pool.One(ctx, "follow moved stock", "select ledger.follow_moved($1::uuid[], $2::uuid[])::text",
                              {db::ArrayLiteral(movements), db::ArrayLiteral(entries)}));
  });
}

}  // namespace tarn::ledger
