// The environment mark of a database ("prod", "dev" or "test") and the network-owned rows.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace tarn::db {

// Writes the mark, replacing a present one. Throws "не поставить базе отметку <kind>: …".
void MarkEnvironment(const Ctx& ctx, Pool& pool, const std::string& kind);
// The mark, or "" for an unmarked database. Throws "не прочитать отметку базы: …".
std::string Kind(const Ctx& ctx, Pool& pool);
// Throws unless the database is marked `kind` (an unmarked one counts as a bar's).
void RequireKind(const Ctx& ctx, Pool& pool, const std::string& kind);

// Whether the row of `table` with this key belongs to the network.
bool OfNetwork(const Ctx& ctx, Pool& pool, const std::string& table, const std::vector<std::string>& key);
// Whether the bar is in a network.
bool Networked(const Ctx& ctx, Pool& pool);
// The first key value of every network row of the named tables, in one set.
std::set<std::string> NetworkKeys(const Ctx& ctx, Pool& pool, const std::vector<std::string>& tables);

// A list of texts as a PostgreSQL array literal, for a `$1::text[]` parameter.
std::string ArrayLiteral(const std::vector<std::string>& items);

}  // namespace tarn::db
