// The book of pour measures: a name staff say ("50 мл"), the quantity that leaves the shelf
// when it is poured and the unit it is counted in (schema `portions`). Other areas read it only
// through portions.list().
#pragma once

#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"

namespace tarn::portions {

// The area's migrations and SQL code.
const embed::Tree& Files();

// The area for the migration run: schema `portions`, depending on no other area.
db::Area Area();

// One measure; all texts. Quantity is written as platform.number writes it ("0,05").
struct Portion {
  std::string ID;
  std::string Name;
  std::string Quantity;
  std::string Unit;  // "л" or "кг"
};
TARN_RECORD(Portion, ID, Name, Quantity, Unit);

struct Service {
  db::Pool& pool;

  // The whole book in its order. Throws "portion list: …".
  std::vector<Portion> List(const db::Ctx& ctx);
  // Adds a measure; `quantity` is decimal text with a point. Answers the new key. Throws
  // "add portion "<name>": …".
  std::string Add(const db::Ctx& ctx, const std::string& name, const std::string& quantity, const std::string& unit);
  // Saves the name and the quantity; the unit never changes. Throws "save portion: …".
  void Save(const db::Ctx& ctx, const std::string& id, const std::string& name, const std::string& quantity);
};

}  // namespace tarn::portions
