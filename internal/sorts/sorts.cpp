/*
 * Describes the `sorts` area, whose migrations and code share one tree.
 */
#include "sorts/sorts.h"

namespace tarn::sorts {

db::Area Area() {
  db::Area a;
  a.Name = "sorts";
  a.Schema = "sorts";
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

}  // namespace tarn::sorts
