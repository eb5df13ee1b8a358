#include "ledger/ledger.h"

namespace tarn::ledger {

db::Area Area() {
  db::Area a;
  a.Name = "ledger";
  a.Schema = "ledger";
  a.Deps = {"stock"};
  a.Migrations = &Files();
  a.Code = &Files();
  a.Dated = {{"ledger.entries", "t.occurred_at", ""},
             {"ledger.postings", "e.occurred_at", "left join ledger.entries e on e.id = t.entry_id"}};
  return a;
}

}  // namespace tarn::ledger
