#include "company/company.h"

namespace tarn::company {

db::Area Area() {
  db::Area a;
  a.Name = "company";
  a.Schema = "company";
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

}  // namespace tarn::company
