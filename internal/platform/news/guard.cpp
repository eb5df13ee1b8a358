/*
 * Brings the database's guard triggers in line with the network's table list, in one transaction:
 * it guards each listed table, then drops the guard from tables no longer listed. Commit comes
 * last and is reached only if every step succeeded.
 */
#include <algorithm>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "platform/news/news.h"

namespace tarn::news {

void Guard(const db::Ctx& ctx, db::Pool& pool, const Network& n) {
  db::Tx tx(pool, ctx);
  for (const auto& table : n.Tables) {
    // to_regclass gives null for an unknown name instead of failing, so the error can name the
    // table.
    if (!tx.Maybe("find " + table, "select to_regclass($1)::text", {table}))
      throw Error("the base has no table " + table + " of the network");
    bool office = std::find(n.Office.begin(), n.Office.end(), table) != n.Office.end();
    std::vector<std::string> parts;
    if (auto it = n.Parts.find(table); it != n.Parts.end()) parts = it->second;
    try {
      tx.Exec("guard", "select platform.guard_network_table($1::regclass, $2, $3)",
              {table, office ? "office" : "table", Join(parts, ",")});
    } catch (...) {
      throw Error::Wrap("guard " + table);
    }
  }
  // The loop has already shown that the listed names resolve. A null in this array would turn the
  // "not ... any" test into null and hide stale guards.
  db::Rows stale = tx.Query("guarded tables",
                            "select t.tgrelid::regclass::text from pg_catalog.pg_trigger t "
                            "where t.tgname = 'platform_network_guard' and not t.tgisinternal "
                            "and not t.tgrelid = any(array(select to_regclass(x) from unnest($1::text[]) x))",
                            {db::ArrayLiteral(n.Tables)});
  for (size_t i = 0; i < stale.size(); ++i) {
    // The name comes from the catalogue as regclass text, already quoted where it needs to be.
    tx.Exec("unguard " + stale.Text(i, 0), "drop trigger platform_network_guard on " + stale.Text(i, 0));
  }
  tx.Commit();
}

}  // namespace tarn::news
