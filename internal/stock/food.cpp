// Food values and allergens of an item, saved from its food tab and the tech card's label tab.
#include <algorithm>

#include "platform/base/fail.h"
#include "platform/db/mark.h"
#include "platform/pages/money.h"
#include "stock/stock.h"

namespace tarn::stock {

// Keeps the list of known allergens and saves an item's food values through one SQL call. SaveFood
// passes the numbers through pages::Number, reduces the ticked allergens to known ids and leaves
// the checks on values to the database.
const std::vector<Allergen>& Allergens() {
  static const std::vector<Allergen> all = {
      {"peanuts", "арахис"},    {"aspartame", "аспартам"},
      {"gluten", "глютен"},     {"mustard", "горчица"},
      {"sesame", "кунжут"},     {"lupin", "люпин"},
      {"molluscs", "моллюски"}, {"milk", "молоко"},
      {"nuts", "орехи"},        {"crustaceans", "ракообразные"},
      {"fish", "рыба"},         {"celery", "сельдерей"},
      {"soy", "соя"},           {"sulphites", "сульфиты"},
      {"eggs", "яйца"},
  };
  return all;
}

bool Food::Carries(const std::string& allergen) const {
  return std::find(Allergens.begin(), Allergens.end(), allergen) != Allergens.end();
}

void Service::SaveFood(const db::Ctx& ctx, const std::string& stamp, const std::string& item, const Food& food) {
  std::vector<std::string> allergens;
  // Walking the known list instead of the posted one drops unknown ids and repeats and fixes the
  // order: milk, bogus, gluten, milk becomes gluten, milk. The qualified name is the function, not
  // the field of Food.
  for (const auto& a : stock::Allergens())
    if (food.Carries(a.ID)) allergens.push_back(a.ID);
  try {
    // An empty stamp goes as a default argument, not as empty text, for callers that opened no
    // card.
    pool.Exec(
        ctx, "save food",
        "select stock.save_food($1::uuid, $2, $3, $4, $5, $6::text[], $7::boolean, $8::boolean, $9, $10)",
        {item, pages::Number(food.Protein), pages::Number(food.Fat), pages::Number(food.Carbs),
         pages::Number(food.Kcal), db::ArrayLiteral(allergens), food.Free ? "true" : "false",
         food.Hundred ? "true" : "false", pages::Number(food.Weight), stamp.empty() ? db::Arg() : db::Arg(stamp)});
  } catch (...) {
    throw Error::Wrap("save stock item food");
  }
}

}  // namespace tarn::stock
