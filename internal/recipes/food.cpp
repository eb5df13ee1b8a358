// The food values and allergens a sheet gives, summed from its products' stock cards.
#include <algorithm>
#include <set>

#include "platform/base/fail.h"
#include "recipes/inside.h"
#include "stock/stock.h"

namespace tarn::recipes {

// Composed is asked first: a prep's figures come from its composition, so the link leads to its
// card even when it has a label of its own. Empty means there is no page to link to.
std::string Line::Food() const {
  if (Composed) return "/office/stock/" + ID + "?tab=card#food";
  if (Labelled) return "/office/stock/" + ID + "?tab=food#food-head";
  return "";
}

std::string Line::Ticks() const {
  if (Composed) return "/office/stock/" + ID + "?tab=card#food";
  if (Labelled) return "/office/stock/" + ID + "?tab=food#allergens-head";
  return "";
}

std::string Food::Per() const { return Unit == "шт" ? "1 шт" : "100 " + Unit; }
// The sums are a lower bound only when some line lacks values and something was still summed. With
// nothing known the calories are empty, and there is no bound to speak of.
bool Food::AtLeast() const { return !Missing.empty() && !Portion.Kcal.empty(); }
// An unmarked line may carry anything, so an empty allergen list alone does not make the sheet
// free.
bool Food::Free() const { return Allergens.empty() && Unmarked.empty(); }

// A "show" in the form wins over "view" even when it is blank, which is how a press leaves the
// food view. Any word other than "food" gives the plain sheet.
std::string viewOf(http::Request& press) {
  std::string v = press.Form().Has("show") ? press.FormValue("show") : press.FormValue("view");
  return v == "food" ? "food" : "";
}

recipes::Food Service::Food(const db::Ctx& ctx, const std::string& line, const Hand& hand) {
  db::Args args = SheetArgs(line, hand);
  // The start is the tenth argument, read as $10 in the shared call; without a start day the call
  // falls back to now().
  args.push_back(hand.Starts());
  const std::string call = std::string(kSheet) + ", coalesce(recipes.start_of($10), now())";

  recipes::Food food;
  WithContext("tech card food", [&] {
    // The batch goes in as $11 for the sums alone. The second query has no such parameter, so it
    // is added to a copy.
    db::Args sums = args;
    sums.push_back(hand.Batch);
    auto r = pool.Query(ctx, "tech card food",
                        std::string("select coalesce(platform.number(f.protein), ''), coalesce(platform.number(f.fat), ''),"
                                    " coalesce(platform.number(f.carbs), ''), coalesce(platform.number(f.kcal), ''), f.unit,"
                                    " coalesce(platform.number(f.per_protein), ''), coalesce(platform.number(f.per_fat), ''),"
                                    " coalesce(platform.number(f.per_carbs), ''), coalesce(platform.number(f.per_kcal), '')"
                                    "  from recipes.food(") + call + ", $11) f",
                        sums);
    // Empty text stands for an unknown figure and differs from "0", which is a known one.
    food.Portion = {r.Text(0, 0), r.Text(0, 1), r.Text(0, 2), r.Text(0, 3)};
    food.Unit = r.Text(0, 4);
    food.Hundred = {r.Text(0, 5), r.Text(0, 6), r.Text(0, 7), r.Text(0, 8)};
  });

  WithContext("tech card lines food", [&] {
    auto rows = pool.Query(
        ctx, "tech card lines food",
        std::string("select p.place, p.item::text, p.name, p.composed,"
                    "       coalesce(platform.number(round(p.protein, 1)), ''), coalesce(platform.number(round(p.fat, 1)), ''),"
                    "       coalesce(platform.number(round(p.carbs, 1)), ''), coalesce(platform.number(round(p.kcal, 0)), ''),"
                    "       p.whole, array_to_string(p.allergens, ','), p.marked, p.labelled"
                    "  from recipes.plate(") + call + ") p order by p.place",
        args);
    std::map<std::string, std::vector<recipes::Line>> carried;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Plate plate;
      plate.Protein = rows.Text(i, 4);
      plate.Fat = rows.Text(i, 5);
      plate.Carbs = rows.Text(i, 6);
      plate.Kcal = rows.Text(i, 7);
      plate.Composed = rows.At(i, 3) == "t";
      plate.Whole = rows.At(i, 8) == "t";
      plate.Marked = rows.At(i, 10) == "t";
      plate.Labelled = rows.At(i, 11) == "t";
      std::set<std::string> ids;
      std::string list = rows.Text(i, 9);
      // Splits the ids at commas: at the last one find gives npos, min turns it into the size, and
      // the next start lies past the end. An empty list never enters the loop.
      for (std::size_t at = 0; at < list.size();) {
        std::size_t comma = std::min(list.find(',', at), list.size());
        ids.insert(list.substr(at, comma - at));
        at = comma + 1;
      }
      recipes::Line named{rows.Text(i, 1), rows.Text(i, 2), plate.Composed, plate.Labelled};
      // Walking the stock's table rather than the ids gives the names in the table's order and
      // passes over an id the table does not have.
      for (const auto& a : stock::Allergens()) {
        if (!ids.count(a.ID)) continue;
        plate.Allergens.push_back(a.Name);
        carried[a.ID].push_back(named);
      }
      if (!plate.Whole) food.Missing.push_back(named);
      if (!plate.Marked) food.Unmarked.push_back(named);
      food.plates[std::stoi(rows.Text(i, 0))] = std::move(plate);
    }
    // Each allergen comes once, with all the lines that carry it, again in the table's order and
    // not in the map's.
    for (const auto& a : stock::Allergens())
      if (auto it = carried.find(a.ID); it != carried.end()) food.Allergens.push_back({a.Name, it->second});
  });
  return food;
}

}  // namespace tarn::recipes
