/*
 * Describes the area to the database layer, holds the kind and keeper tables, and judges an item
 * by its decimal texts without parsing them into numbers. The zero tests compare whole strings, so
 * they hold only while Average and Worth carry exactly two decimal places.
 */
#include "stock/stock.h"

namespace tarn::stock {

db::Area Area() {
  db::Area a;
  a.Name = "stock";
  a.Schema = "stock";
  a.Migrations = &Files();
  a.Code = &Files();
  a.Dated = {{"stock.movements", "t.occurred_at", ""}, {"stock.counts", "t.counted_at", ""}};
  return a;
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"draught", "разливное"}, {"packaged", "фасованное"}, {"goods", "товар"},
      {"prep", "заготовка"},    {"ingredient", "ингредиент"}, {"supply", "расходник"},
  };
  return kinds;
}

const std::vector<Keeper>& Keepers() {
  static const std::vector<Keeper> keepers = {{"kitchen", "Кухня"}, {"bar", "Бар"}};
  return keepers;
}

std::string Item::KindName() const {
  for (const auto& k : Kinds())
    if (k.ID == Kind) return k.Name;
  return Kind;
}

bool Item::Sold() const { return Kind == "draught" || Kind == "packaged" || Kind == "goods"; }

bool Item::Priced() const { return Average != "0.00"; }

bool Item::Valued() const {
  // A view, so cutting the sign leaves Worth itself untouched: "-0.00" compares as zero, "-5.00"
  // does not.
  std::string_view worth = Worth;
  if (!worth.empty() && worth.front() == '-') worth.remove_prefix(1);
  return Priced() || worth != "0.00";
}

bool Item::Short() const { return !Balance.empty() && Balance.front() == '-'; }

}  // namespace tarn::stock
