// The network description of a bar's shared directories, and the guard that keeps the
// network's rows from the bar's own writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace tarn::news {

struct Network {
  std::vector<std::string> Tables;                          // laying order
  std::map<std::string, std::vector<std::string>> Parts;    // part columns of a table
  std::vector<std::string> Office;                          // written only by the network office
  std::map<std::string, std::string> New;                   // run after laying, with the new keys
  std::map<std::string, std::string> Refuse;                // run before laying, with the rows
};

// In one transaction: gives every table of `Tables` the row trigger "platform_network_guard"
// with its kind, key columns and part columns (a trigger with the same arguments is left as it
// is), and takes that trigger off every other table. A listed table that the database lacks fails
// with "the base has no table <t> of the network".
void Guard(const db::Ctx& ctx, db::Pool& pool, const Network& n);

}  // namespace tarn::news
