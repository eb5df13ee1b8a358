// The history of a tech card: every composition, what it changed and what it costs by today's
// prices, and one of them chosen and shown line by line.
#include "platform/base/fail.h"
#include "platform/pages/money.h"
#include "recipes/inside.h"

namespace tarn::recipes {

namespace {
// The small unit an output is written in: millilitres for litres, grams for any other unit, and
// nothing when there is no unit.
std::string OutWord(const std::string& unit) { return unit.empty() ? "" : unit == "л" ? "мл" : "г"; }
std::string Hour(const std::string& day, const std::string& hour) { return hour.empty() ? day : day + ", " + hour; }

// "строка", "строки" or "строк" after the number.
const char* Lines(int n) {
  // The last digit decides, except for the teens: 21 takes the first form and 22 the second, while
  // 11 and 112 take the third.
  int tens = n % 100, ones = n % 10;
  if (ones == 1 && tens != 11) return "строка";
  if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return "строки";
  return "строк";
}

// A figure of the cost sums, with the old one only where it differs.
void Sum(std::vector<Change>& out, const std::string& word, const std::string& was, const std::string& now,
         const std::string& unit, bool over = false) {
  // A figure that is not known now gives no entry at all. The old one is compared as raw text,
  // before formatting, and is left out when it is missing or equal.
  if (now.empty()) return;
  Change c{word, "", unit, pages::Money(now), unit, over, false};
  if (!was.empty() && was != now) c.From = pages::Money(was);
  out.push_back(c);
}
}  // namespace

std::string Row::Card() const { return "/office/stock/" + ItemID + (Prep ? "?tab=card" : ""); }

// An empty From means since the beginning and an empty Last means still open. Hours are added only
// where the composition began or ended within a day.
std::string Past::Span() const {
  if (From.empty()) return Last.empty() ? "с самого начала" : "с самого начала по " + Hour(Last, LastAt);
  if (Last.empty()) return "с " + Hour(From, FromAt);
  // Within a single day the date is said once, followed by whichever of the two hours are known;
  // with neither, the day stands alone.
  if (From == Last) {
    if (!FromAt.empty() && !LastAt.empty()) return From + ", " + FromAt + "–" + LastAt;
    if (!FromAt.empty()) return From + ", с " + FromAt + " до конца дня";
    if (!LastAt.empty()) return From + ", до " + LastAt;
    return From;
  }
  return "с " + Hour(From, FromAt) + " по " + Hour(Last, LastAt);
}

std::string Past::Who() const {
  if (At.empty()) return "Когда и кем сохранено — не записано";
  return By.empty() ? At : By + ", " + At;
}

std::string Past::Saved() const { return At.empty() ? Who() : "Сохранено: " + Who(); }

std::string Past::Started() const {
  if (Lines == 0) return "заведена без строк";
  return "заведена, " + std::to_string(Lines) + " " + recipes::Lines(Lines);
}

// The first composition has nothing to be compared with and tells its number of lines. A later one
// joins the return and the edits, and with neither says that the composition is the same.
std::string Past::Summary() const {
  if (First) return Started();
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : " · ") + part; };
  if (!Restored.empty()) add("вернули состав " + Restored);
  for (const auto& e : Edits) add(e.Said());
  return out.empty() ? "состав тот же" : out;
}

// Empty means there is nothing to show. Two unknown outputs count as equal whatever their units,
// but the same number in another unit is a change. An unknown old output beside a known one is
// told in words.
std::string wasOutput(const Past& before, const Past& now) {
  if (before.Output == now.Output && (now.Output.empty() || before.OutUnit == now.OutUnit)) return "";
  return before.Output.empty() ? "не посчитан" : pages::Money(before.Output) + " " + before.OutUnit;
}

// The query gives one row per change, so a composition with three changes comes three times and
// one without changes once. The ordering keeps these rows together and the newest composition
// first, and the grouping below depends on both.
std::vector<Past> Service::History(const db::Ctx& ctx, const Door& door) {
  return WithContext("tech card history", [&] {
    auto rows = pool.Query(
        ctx, "tech card history",
        "select h.id::text, coalesce(h.day, ''), coalesce(h.at, ''), coalesce(h.last, ''), coalesce(h.until, ''),"
        "       h.ahead, h.current, h.first, coalesce(h.saved_at, ''), coalesce(h.saved_by, ''), h.lines,"
        "       h.cost::text, coalesce(h.per_unit::text, ''), coalesce(platform.number(h.output), ''), h.out_unit,"
        "       coalesce(platform.number(h.batch), ''), h.print, coalesce(h.restored::text, ''), h.retouched,"
        "       coalesce((select s.unit from stock.list_items() s where s.id = $1::uuid), ''),"
        "       coalesce(x.name, ''), coalesce(x.unit, ''), coalesce(x.field, ''), coalesce(platform.number(x.was), ''),"
        "       coalesce(platform.number(x.becomes), ''), coalesce(x.swap, ''), coalesce(x.was_unit, '')"
        "  from recipes.history($1::uuid) with ordinality as h"
        "  left join lateral recipes.changes(h.id) with ordinality as x on not h.first"
        " order by h.ordinality, x.ordinality",
        {door.Line});
    std::vector<Past> list;
    std::vector<std::pair<std::string, bool>> restored;  // per composition: the id it returned, retouched
    std::string unit;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The composition's own fields are repeated on each of its rows, so they are read only where
      // the id changes.
      if (list.empty() || list.back().ID != rows.At(i, 0)) {
        Past p;
        p.ID = rows.Text(i, 0);
        p.From = rows.Text(i, 1);
        p.FromAt = rows.Text(i, 2);
        p.Last = rows.Text(i, 3);
        p.LastAt = rows.Text(i, 4);
        p.Ahead = rows.At(i, 5) == "t";
        p.Now = rows.At(i, 6) == "t";
        p.First = rows.At(i, 7) == "t";
        p.At = rows.Text(i, 8);
        p.By = rows.Text(i, 9);
        p.Lines = std::stoi(rows.Text(i, 10));
        p.Cost = rows.Text(i, 11);
        p.PerUnit = rows.Text(i, 12);
        unit = rows.Text(i, 19);
        // A line found in stock has a unit, and its output is the batch in that unit. One that is
        // not there is a dish, which takes the output and unit of its sheet.
        if (unit.empty()) {
          p.Output = rows.Text(i, 13);
          p.OutUnit = rows.Text(i, 14);
        } else {
          p.Output = rows.Text(i, 15);
          p.OutUnit = unit;
        }
        p.Print = rows.Text(i, 16);
        list.push_back(std::move(p));
        // Kept beside the list, entry for entry: the composition that was returned is usually an
        // older one, further down and not yet read.
        restored.emplace_back(rows.Text(i, 17), rows.At(i, 18) == "t");
      }
      // The left join leaves the field empty for a composition without changes; that row has
      // served its purpose above.
      if (rows.At(i, 22).empty()) continue;
      if (auto e = edited(rows.Text(i, 20), rows.Text(i, 21), rows.Text(i, 22), rows.Text(i, 23), rows.Text(i, 24),
                          rows.Text(i, 25), rows.Text(i, 26)))
        list.back().Edits.push_back(*e);
    }
    // Ids turn into spans only now that the whole list is there. An id that is not in it leaves
    // Restored empty.
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (restored[i].first.empty()) continue;
      for (const auto& other : list)
        if (other.ID == restored[i].first) list[i].Restored = other.Span() + (restored[i].second ? " с правками" : "");
    }
    // The next entry is the composition that came before, so each one's cost is set against it;
    // the oldest has none and shows no old figures.
    for (std::size_t i = 0; i < list.size(); ++i)
      list[i].Sums = sums(ctx, i + 1 < list.size() ? &list[i + 1] : nullptr, unit, door, list[i]);
    return list;
  });
}

// A prep gets the cost of its batch and of one unit. A dish gets the cost of a portion and, when
// the door can count it, the food cost.
std::vector<Change> Service::sums(const db::Ctx& ctx, const Past* before, const std::string& unit, const Door& door,
                                  const Past& past) {
  std::vector<Change> out;
  if (!unit.empty()) {
    Sum(out, "Себестоимость партии", before ? before->Cost : "", past.Cost, "₽");
    Sum(out, "За 1 " + unit, before ? before->PerUnit : "", past.PerUnit, "₽");
    return out;
  }
  Sum(out, "Себестоимость порции", before ? before->Cost : "", past.Cost, "₽");
  if (!door.Share) return out;
  recipes::Total asked;
  asked.Cost = past.Cost;
  // The first composition passes its own cost as the saved one, so that Share has a figure to work
  // with; the old share it gives is not shown.
  asked.SavedCost = before ? before->Cost : past.Cost;
  recipes::Total t = door.Share(ctx, asked, std::nullopt);
  Sum(out, "Фудкост", before ? t.SavedFoodCost : "", t.FoodCost, "%", t.Over);
  return out;
}

std::vector<Stood> Service::stood(const db::Ctx& ctx, const std::string& id) {
  return WithContext("composition as it stood", [&] {
    auto rows = pool.Query(
        ctx, "composition as it stood",
        "select c.stock_item_id::text, c.name, c.unit, coalesce(platform.number(c.gross), ''),"
        "       coalesce(platform.number(c.net), ''), coalesce(platform.number(c.output), ''), coalesce(c.cost::text, ''),"
        "       coalesce(platform.number(c.was_gross), ''), coalesce(platform.number(c.was_net), ''),"
        "       coalesce(platform.number(c.was_output), ''), coalesce(c.kind, ''), coalesce(c.instead, ''), c.prep"
        "  from recipes.compare($1::uuid) c",
        {id});
    std::vector<Stood> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Stood s;
      s.ItemID = rows.Text(i, 0);
      s.Name = rows.Text(i, 1);
      s.Unit = rows.Text(i, 2);
      s.Small = Small(s.Unit);
      s.OutUnit = OutWord(s.Unit);
      s.Gross = rows.Text(i, 3);
      s.Net = rows.Text(i, 4);
      s.Output = rows.Text(i, 5);
      s.Cost = rows.Text(i, 6);
      s.Kind = rows.Text(i, 10);
      s.Instead = rows.Text(i, 11);
      s.Prep = rows.At(i, 12) == "t";
      s.place = static_cast<int>(i) + 1;
      // Only a line without a kind is set against its earlier self. For the others the old figures
      // stay empty.
      if (s.Kind.empty()) {
        auto differs = [](const std::string& was, const std::string& now) { return was != now ? was : std::string(); };
        s.WasGross = differs(rows.Text(i, 7), s.Gross);
        s.WasNet = differs(rows.Text(i, 8), s.Net);
        s.WasOutput = differs(rows.Text(i, 9), s.Output);
      }
      out.push_back(std::move(s));
    }
    return out;
  });
}

// Answers whether there is a history to show. The list and the chosen composition are filled only
// when the query asks for them, so an ordinary drawing does not pay for these queries.
bool Service::told(const db::Ctx& ctx, const http::Values& query, const Door& door, std::vector<Past>& list,
                   std::optional<recipes::Then>& then) {
  if (!query.Has("history") && query.Get("was").empty()) return false;
  list = History(ctx, door);
  if (list.empty()) return false;
  // The size of the list stands for "not found yet", since no entry has that number.
  std::size_t chosen = list.size();
  const Past* inForce = nullptr;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].ID == query.Get("was")) chosen = i;
    if (list[i].Now) inForce = &list[i];
  }
  // With no id given, or one this line does not have, the composition in force is shown; if none
  // is in force, the first of the list.
  if (chosen == list.size()) {
    chosen = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].Now) chosen = i;
  }
  recipes::Then t;
  static_cast<Past&>(t) = list[chosen];
  // True for an earlier composition whose print equals that of the one in force, so going back to
  // it would change nothing. The one in force itself and those still ahead are left out.
  t.Same = inForce && inForce->ID != t.ID && !t.Ahead && inForce->Print == t.Print;
  t.Rows = stood(ctx, t.ID);
  // The next entry is the composition before the chosen one; the oldest has no earlier output to
  // show.
  if (chosen + 1 < list.size()) t.WasOutput = wasOutput(list[chosen + 1], t);
  then = std::move(t);
  return true;
}

}  // namespace tarn::recipes
