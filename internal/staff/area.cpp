/*
 * Describes the staff schema to the database layer, with one file set serving as both migrations
 * and code, and turns position codes and names into what is shown.
 */
#include "staff/staff.h"

namespace tarn::staff {

db::Area Area() {
  db::Area a;
  a.Name = "staff";
  a.Schema = "staff";
  a.Deps = {"company"};
  a.Migrations = &Files();
  a.Code = &Files();
  a.Dated = {{"staff.shifts", "t.opened_at", ""}};
  return a;
}

const std::vector<Position>& positions() {
  static const std::vector<Position> all = {
      {"manager", "управляющий"}, {"bar_manager", "бар-менеджер"}, {"chef", "шеф-повар"}, {"accountant", "бухгалтер"},
      {"bartender", "бармен"},    {"waiter", "официант"},          {"cook", "повар"},
  };
  return all;
}

std::string roleName(std::string_view code) {
  for (const auto& p : positions())
    if (p.Code == code) return p.Name;
  // An unlisted code is shown as it stands.
  return std::string(code);
}

std::string Person::Initial() const {
  if (Name.empty()) return "";
  unsigned char c = Name[0];
  // The first byte gives the length of a UTF-8 character: "И" begins with 0xD0, so two bytes are
  // taken.
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  return Name.substr(0, std::min(n, Name.size()));
}

}  // namespace tarn::staff
