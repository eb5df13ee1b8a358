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

Board Service::board(const db::Ctx& ctx, const std::string& bar, const orders::Screen& screen, bool history) {
  Board b{.Screen = screen, .Settings = Settings(ctx), .History = history};
  if (!screen.Bar()) {
    try {
      b.Stopped = std::stoi(pool.One(ctx, "stopped", "select kitchen.stopped()::text"));
    } catch (...) {
      std::throw_with_nested(std::runtime_error("count the kitchen stop-list"));
    }
  }
  try {
    std::optional<std::string> trouble =
        pool.Maybe(ctx, "printer", "select orders.slip_trouble($1::uuid, $2)", {bar, screen.Place});
    if (trouble && !trouble->empty()) b.Printer = (screen.Bar() ? "Принтер бара " : "Принтер кухни ") + *trouble;
  } catch (...) {
    std::throw_with_nested(std::runtime_error("whether the " + screen.Place + " printer prints"));
  }
  orders::Board q = orders::ReadBoard(ctx, pool, bar, screen, history, {b.Settings.Yellow, b.Settings.Red});
  b.Now = std::move(q.Now);
  b.Cards = std::move(q.Cards);
  b.Alerts = std::move(q.Alerts);
  return b;
}

std::string Sentence(std::string words) {
  words = staff::upperFirst(words);
  if (!words.empty() && !words.ends_with('.') && !words.ends_with('!') && !words.ends_with('?')) words += '.';
  return words;
}

}  // namespace tarn::kitchen
