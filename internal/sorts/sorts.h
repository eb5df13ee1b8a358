// The directory of beer sorts (schema `sorts`): which beers the bar sells and who brewed them.
// Other areas refer to a sort by key and read it through the area's SQL functions
// (`sorts.known`, `sorts.card`); a sort's row is never deleted, a merged one leads to the sort it
// was merged into.
#pragma once

#include "platform/db/area.h"
#include "platform/embed/embed.h"

namespace tarn::sorts {

// The area's migrations and SQL code.
const embed::Tree& Files();
// Schema `sorts`; it depends on no other area.
db::Area Area();

}  // namespace tarn::sorts
