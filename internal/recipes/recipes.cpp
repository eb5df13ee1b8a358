/*
 * Describes the area for migration, taking migrations and code from one tree.
 */
#include "recipes/recipes.h"

namespace tarn::recipes {

db::Area Area() {
  db::Area a;
  a.Name = "recipes";
  a.Schema = "recipes";
  a.Deps = {"stock"};
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

}  // namespace tarn::recipes
