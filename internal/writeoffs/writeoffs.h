// Write-offs (schema `writeoffs`): the documents by which breakage, spillage and spoilage, and a
// cancelled dish that was made all the same, leave the shelf. A draft touches no stock; posting
// takes every line off through the stock area's own writer and books the ledger. Other areas
// reach it through its SQL functions (writeoffs.add_writeoff, add_writeoff_line, post_writeoff).
#pragma once

#include "platform/db/area.h"
#include "platform/embed/embed.h"

namespace tarn::writeoffs {

// The area's migrations and SQL code.
const embed::Tree& Files();
// Schema `writeoffs`, after the stock and the ledger it calls.
db::Area Area();

}  // namespace tarn::writeoffs
