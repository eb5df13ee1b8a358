// The menu tree: the three shelves fixed by code ("Розлив", "Фасовка", "Кухня и прочее") and the
// bar's own groups below them, nested to any depth, with the journal of their moves (schema
// `shelves`; other areas call its SQL functions, never its tables).
#pragma once

#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"

namespace tarn::shelves {

// The area's migrations, SQL code and the page block "branches" (web/parts.html).
const embed::Tree& Files();

// The area for the migration run: schema `shelves`, depending on no other area.
db::Area Area();

// One node of the tree.
struct Branch {
  std::string ID;
  std::string ParentID;  // empty for a shelf
  std::string Name;
  int Depth = 0;         // 0 for a shelf
  std::string Path;      // names from the shelf down, joined by " → "
  std::string Fixed;     // the row's own shelf word ("draught", "packaged", "other"); empty for a group
  std::string Root;      // the shelf word of the shelf the branch lies on
  bool Kitchen = false;  // "Готовит кухня", the row's own flag

  // Four no-break spaces per level of Depth, put before the name in drop-down lists.
  std::string Indent() const;
};
TARN_RECORD(Branch, ID, ParentID, Name, Depth, Path, Fixed, Root, Kitchen, Indent);

// The shared pool; start-up builds it. Every operation takes the request's context, passes an
// empty text to SQL as null and throws the SQL failure wrapped, so that a refusal still reaches
// the page with its words.
struct Service {
  db::Pool& pool;

  // The whole tree in reading order. Throws "shelves tree: …".
  std::vector<Branch> Tree(const db::Ctx& ctx);
  // Makes a group inside `parent`; answers its key. Throws "add group "<name>": …".
  std::string AddGroup(const db::Ctx& ctx, const std::string& name, const std::string& parent);
  // Renames, moves and flags a group in one action. Throws "shelves operation: …".
  void SaveGroup(const db::Ctx& ctx, const std::string& group, const std::string& name, const std::string& parent,
                 bool kitchen);
  // One place up (step below zero) or down among the siblings. Throws "shelves operation: …".
  void ReorderGroup(const db::Ctx& ctx, const std::string& group, int step);
};

}  // namespace tarn::shelves
