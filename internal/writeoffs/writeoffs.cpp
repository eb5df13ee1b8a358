/*
 * Describes the write-offs area to the database layer: its schema, the areas it depends on, and
 * the timestamp that dates each listed table's rows, borrowed through a join for line_codes.
 */
#include "writeoffs/writeoffs.h"

namespace tarn::writeoffs {

db::Area Area() {
  db::Area a;
  a.Name = "writeoffs";
  a.Schema = "writeoffs";
  a.Deps = {"stock", "ledger"};
  a.Migrations = &Files();
  a.Code = &Files();
  a.Dated = {{"writeoffs.writeoffs", "t.created_at", ""},
             {"writeoffs.writeoff_lines", "t.created_at", ""},
             {"writeoffs.line_codes", "l.created_at", "left join writeoffs.writeoff_lines l on l.id = t.line_id"},
             {"writeoffs.actions", "t.at", ""}};
  return a;
}

}  // namespace tarn::writeoffs
