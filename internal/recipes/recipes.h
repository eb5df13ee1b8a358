// Tech cards (schema `recipes`): dated compositions of the bar's own positions and preps, with
// gross, net and output of every line, compositions set ahead that keep their own edits, the
// history, food values and the batch yield of preps. The rules live in the schema's SQL
// functions, which the menu, the sale and cooking call in their own transactions.
#pragma once

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"

namespace tarn::recipes {

// The area's migrations and SQL code, carried inside the program.
const embed::Tree& Files();

// The area for the migration run: schema `recipes`, after `stock`; no dated tables.
db::Area Area();

}  // namespace tarn::recipes
