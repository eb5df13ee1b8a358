// The ledger area: the venue's double-entry management book (schema `ledger`). Other areas'
// SQL writes it through the writer functions of sql/ inside their own transactions; every entry
// has a unique source key (a repeat writes nothing) and postings that sum to zero.
#pragma once

#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"

namespace tarn::ledger {

// The area's migrations and SQL code, carried inside the program.
const embed::Tree& Files();

// The area's record for Apply: depends on `stock`; entries are dated by their moment and
// postings by their entry's.
db::Area Area();

// The book's operations over the shared pool.
struct Service {
  db::Pool& pool;

  // Brings the book's stock to the stock for every document; answers how many entries it
  // wrote. Throws "follow stock: …".
  int FollowStock(const db::Ctx& ctx);
  // The same for the documents touched since the last pass: those of the named stock movements
  // and book entries (keys as text); the whole stock when a named movement is gone. Throws
  // "follow moved stock: …".
  int FollowMoved(const db::Ctx& ctx, const std::vector<std::string>& movements,
                  const std::vector<std::string>& entries);
};

}  // namespace tarn::ledger
