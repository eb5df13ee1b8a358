/*
 * Describes the schema's area and the areas it depends on, reads the waiting thresholds by which
 * the board colours its cards, and turns a press's words into a sentence.
 */
#include "kitchen/kitchen.h"

#include <stdexcept>

#include "staff/staff.h"

namespace tarn::kitchen {

db::Area Area() {
  db::Area a;
  a.Name = "kitchen";
  a.Schema = "kitchen";
  a.Deps = {"orders", "extras", "menu"};
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

kitchen::Settings Service::Settings(const db::Ctx& ctx) {
  try {
    db::Rows r = pool.Query(ctx, "thresholds", "select yellow::text, red::text, stamp from kitchen.thresholds()");
    if (r.empty()) throw std::runtime_error("the settings row is missing");
    return {std::stoi(r.Text(0, 0)), std::stoi(r.Text(0, 1)), r.Text(0, 2)};
  } catch (...) {
    std::throw_with_nested(std::runtime_error("read the kitchen settings"));
  }
}

std::string Sentence(std::string words) {
  words = staff::upperFirst(words);
  // Empty words stay empty, and a text already ending in ".", "!" or "?" gets no second mark.
  if (!words.empty() && !words.ends_with('.') && !words.ends_with('!') && !words.ends_with('?')) words += '.';
  return words;
}

}  // namespace tarn::kitchen
