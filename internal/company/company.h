// The firm behind the bar: its requisites, accounts, tax regime and calendar (schema `company`).
#pragma once

#include "platform/db/area.h"
#include "platform/embed/embed.h"

namespace tarn::company {

// The area's migrations and SQL code, carried inside the program.
const embed::Tree& Files();

// The area for the migration run: schema `company`, depending on no other area.
db::Area Area();

}  // namespace tarn::company
