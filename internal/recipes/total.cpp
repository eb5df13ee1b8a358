// The totals under a sheet's columns and the sentence after saving.
#include "platform/base/fail.h"
#include "platform/pages/money.h"
#include "recipes/inside.h"

namespace tarn::recipes {

namespace {
// A figure that moved, as the save bar and the words after saving list it; two empty figures
// never move, equal ones move only when their units differ.
void Candidate(std::vector<Change>& out, const std::string& word, const std::string& was, const std::string& wasUnit,
               const std::string& now, const std::string& nowUnit, bool over = false) {
  if (was.empty() && now.empty()) return;
  if (was == now && wasUnit == nowUnit) return;
  // An empty figure is shown as a dash, so a yield that became unknown reads "15 г → —".
  auto shown = [](const std::string& f) { return f.empty() ? std::string("—") : pages::Money(f); };
  out.push_back({word, shown(was), wasUnit, shown(now), nowUnit, over, false});
}

}  // namespace

// Gives the saved yield only when there is one and it differs from the present text: saved "1,2"
// beside "1,115" returns "1,2", while "1,2" beside "1,2" returns an empty string.
std::string Total::WasBatch() const { return !SavedBatch.empty() && SavedBatch != Batch ? SavedBatch : ""; }

// A non-empty Unit, found when the line is itself a stock item, selects the figures of a batch;
// otherwise the sheet is a dish with output, cost and food cost. The order of the calls here is
// the order of the phrases in Said.
std::vector<Change> Total::Changes() const {
  std::vector<Change> out;
  if (!Unit.empty()) {
    Candidate(out, "Выход партии", SavedBatch, Unit, Batch, Unit);
    Candidate(out, "Себестоимость партии", SavedCost, "₽", Cost, "₽");
    Candidate(out, "За 1 " + Unit, SavedPerUnit, "₽", PerUnit, "₽");
    // Dishes are appended as they are, without the check for movement that Candidate makes.
    out.insert(out.end(), Dishes.begin(), Dishes.end());
  } else {
    Candidate(out, "Выход", SavedOutput, SavedOutUnit, Output, OutUnit);
    Candidate(out, "Себестоимость", SavedCost, "₽", Cost, "₽");
    Candidate(out, "Фудкост", SavedFoodCost, "%", FoodCost, "%", Over);
  }
  return out;
}

std::string Total::Saved() const { return Day.empty() ? "Техкарта сохранена" : "Техкарта с " + Day + " сохранена"; }

std::string Total::Returned() const { return Restored.empty() ? "" : " Вернули состав " + Restored + "."; }

// Changed decides first, whatever the figures say. When the sheet changed but no listed figure
// moved, the list stays empty and the sentence ends after Saved() without a colon.
std::string Total::Said() const {
  if (!Changed) return "Техкарта не изменилась.";
  std::string list;
  for (const auto& c : Changes()) {
    if (!list.empty()) list += ", ";
    list += (c.Proper ? c.Word : paper::detail::Lower(c.Word)) + " " + c.Figures();
  }
  return Saved() + (list.empty() ? "" : ": " + list) + "." + Returned();
}

recipes::Total Service::Total(const db::Ctx& ctx, const std::string& line, const Hand& hand) {
  return WithContext("tech card total", [&] {
    // The query reads the two values pushed below as $10 and $11, so SheetArgs has to fill exactly
    // $1 to $9, with the line as $1.
    db::Args args = SheetArgs(line, hand);
    args.push_back(hand.Starts());
    args.push_back(hand.Batch);
    // Everything is counted at one moment, m.at: the start the hand names, or now when start_of
    // gives null. Day is filled only when that moment lies ahead. A typed yield that is no number
    // arrives as NaN and is returned as typed, so "кило" comes back as "кило".
    auto r = pool.Query(
        ctx, "tech card total",
        "select t.cost::text, coalesce(platform.number(t.output), ''), t.output_unit, t.saved_cost::text,"
        "       coalesce(platform.number(t.saved_output), ''), t.saved_output_unit, t.changed,"
        "       coalesce(case when m.at > now() then recipes.day(m.at) end, ''),"
        "       coalesce(recipes.card_at($1::uuid, m.at)::text, ''),"
        "       coalesce((select s.unit from stock.list_items() s where s.id = $1::uuid), ''),"
        "       coalesce(case when t.batch = 'NaN' then $11 else platform.number(t.batch) end, ''),"
        "       coalesce(platform.number(t.saved_batch), ''), coalesce(t.per_unit::text, ''),"
        "       coalesce(t.saved_per_unit::text, ''), coalesce(t.exact::text, ''), coalesce(t.saved_exact::text, '')"
        "  from (select coalesce(recipes.start_of($10), now()) as at) m"
        " cross join lateral recipes.sheet_total(" + std::string(kSheet) + ", m.at, $11) t",
        args);
    // Fields are filled by column position, so a column added to or moved in the select shifts the
    // numbers below.
    recipes::Total t;
    t.Cost = r.Text(0, 0);
    t.Output = r.Text(0, 1);
    t.OutUnit = r.Text(0, 2);
    t.SavedCost = r.Text(0, 3);
    t.SavedOutput = r.Text(0, 4);
    t.SavedOutUnit = r.Text(0, 5);
    t.Changed = r.At(0, 6) == "t";
    t.Day = r.Text(0, 7);
    t.Against = r.Text(0, 8);
    t.Unit = r.Text(0, 9);
    t.Batch = r.Text(0, 10);
    t.SavedBatch = r.Text(0, 11);
    t.PerUnit = r.Text(0, 12);
    t.SavedPerUnit = r.Text(0, 13);
    t.Exact = r.Text(0, 14);
    t.SavedExact = r.Text(0, 15);
    return t;
  });
}

}  // namespace tarn::recipes
