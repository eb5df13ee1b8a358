/*
 * Stores and reads back the period a person last chose for an office list, as a preset or as days,
 * with empty text here standing for null in the table.
 */
#include "staff/staff.h"

namespace tarn::staff {

Chosen periods::Recall(const db::Ctx& ctx, const std::string& list) {
  db::Rows r = pool.Query(ctx, "staff list period",
                          "select coalesce(preset, ''), coalesce(from_day::text, ''), coalesce(to_day::text, '') "
                          "from staff.list_period($1::uuid, $2)",
                          {person, list});
  // No row means the person never chose a period for this list.
  if (r.empty()) return {};
  return {r.Text(0, 0), r.Text(0, 1), r.Text(0, 2)};
}

void periods::Remember(const db::Ctx& ctx, const std::string& list, const Chosen& chosen) {
  // An empty text would not cast to date, so an open end has to travel as null.
  auto null = [](const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); };
  pool.Query(ctx, "staff keep list period", "select staff.keep_list_period($1::uuid, $2, $3, $4::date, $5::date)",
             {person, list, null(chosen.Preset), null(chosen.From), null(chosen.To)});
}

}  // namespace tarn::staff
