// Areas: each owns one schema with its migrations (applied once in the life of a database) and
// its SQL code (functions and views, dropped and loaded again at every start).
#pragma once

#include <string>
#include <vector>

#include "platform/embed/embed.h"

namespace tarn::db {

// A table whose rows belong to a day: `Day` dates a row (the row is `t`), `From` holds the
// left joins that reach the dating parent row, empty when the row dates itself.
struct Dated {
  std::string Table;
  std::string Day;
  std::string From;
};

struct Area {
  std::string Name;
  std::string Schema;                // ^[a-z][a-z0-9_]*$
  std::vector<std::string> Deps;     // areas whose code loads before this one's, in order
  const embed::Tree* Migrations = &embed::Empty();  // "migrations/*.sql"
  const embed::Tree* Code = &embed::Empty();        // "sql/*.sql"
  std::vector<db::Dated> Dated;
};

// Brings the database at `url` up to these areas: under the advisory lock 4001, the bootstrap
// schema `platform`, every migration not yet applied (one global order of versions, each once,
// recorded with its hash), then the code of every area in dependency order in one transaction.
// Uses a connection of its own. Throws tarn::Error with the English texts of each step.
void Apply(const std::string& url, const std::vector<Area>& areas);

// The areas, each after those it depends on (depth-first, following list and Deps order).
// Throws on a circle or a dependency that names no area.
std::vector<Area> InDependencyOrder(const std::vector<Area>& areas);

// One digest of everything Apply would put into a database for these areas.
std::string Fingerprint(const std::vector<Area>& areas);

// Every area's dated tables, in area order.
std::vector<Dated> DatedOf(const std::vector<Area>& areas);

// The bootstrap script of schema `platform`.
const std::string& BootstrapScript();

}  // namespace tarn::db
