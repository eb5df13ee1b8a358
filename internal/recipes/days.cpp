// What a composition changes against the one before it, in words, and the day a sheet acts from.
#include "platform/base/fail.h"
#include "recipes/inside.h"

namespace tarn::recipes {

namespace {
// Besides being shown, the dash marks a missing side: NowUnit and WasUnit compare against it to
// decide where the unit goes.
const std::string kNone = "—";

std::string Joined(const std::string& figure, const std::string& unit) {
  return unit.empty() ? figure : figure + " " + unit;
}
}  // namespace

std::string Change::NowUnit() const { return To == kNone ? "" : ToUnit; }
std::string Change::Now() const { return Joined(To, NowUnit()); }
// The unit is written once where possible. With equal units only the new figure has it, "15 → 25
// г"; with different ones both do, "30 мл → 25 г"; a removed figure keeps its own, "10 г → —"; a
// missing old figure has none, "— → 80 г".
std::string Change::WasUnit() const {
  if (To == kNone) return FromUnit;
  if (From == kNone) return "";
  return FromUnit != ToUnit ? FromUnit : "";
}
std::string Change::Was() const { return Joined(From, WasUnit()); }
std::string Change::Figures() const { return Was() + " → " + Now(); }

// An empty Kind gives the plain "changed" word here, while Said leaves the word out for it because
// the arrow already tells that.
std::string Edit::Done() const {
  if (Kind == "on") return "добавили";
  if (Kind == "off") return "убрали";
  if (Kind == "swap") return "заменили";
  return "изменили";
}

std::string Edit::Said() const { return What + " " + Figures + (Kind.empty() ? "" : ", " + Done()); }

// Gross and net are worded in the small unit. An output is a weight or a volume even for an item
// counted in pieces, so "шт" becomes "г"; a batch yield keeps the full unit, as in "1,1 → 1,2 кг".
Change change(const std::string& name, const std::string& unit, const std::string& field, const std::string& was,
              const std::string& becomes) {
  Change c;
  std::string word = Small(unit);
  if (field == "net") {
    c.Word = name + ", нетто";
  } else if (field == "output") {
    c.Word = name + ", выход";
    word = unit.empty() ? "" : unit == "л" ? "мл" : "г";
  } else if (field == "batch") {
    c.Word = "Выход партии";
    word = unit;
  } else {
    c.Word = name;
  }
  c.From = was.empty() ? kNone : was;
  c.To = becomes.empty() ? kNone : becomes;
  // Both sides start with the same unit; edited replaces the old one when a line took the place of
  // another.
  c.FromUnit = c.ToUnit = word;
  return c;
}

std::optional<Edit> edited(const std::string& name, const std::string& unit, const std::string& field,
                           const std::string& was, const std::string& becomes, const std::string& swap,
                           const std::string& wasUnit) {
  Change c = change(name, unit, field, was, becomes);
  // Only a gross figure tells that a line came or went. A first output has no old figure either,
  // yet it stays a plain change.
  if (field != "gross") return Edit{c.Word, c.Figures(), ""};
  if (!swap.empty()) {
    // A replacement comes as two rows, one for each line. The row of the removed line is dropped,
    // since the row of the new line already names both.
    if (becomes.empty()) return std::nullopt;
    Change pair = c;
    pair.FromUnit = Small(wasUnit);
    // The weight is written once only if figure and unit both match: 30 г for 30 г gives "30 г",
    // but 30 мл for 30 г still shows both.
    bool same = was == becomes && pair.FromUnit == pair.ToUnit;
    return Edit{swap + " → " + name, same ? pair.Now() : pair.Figures(), "swap"};
  }
  if (!was.empty() && !becomes.empty()) return Edit{c.Word, c.Figures(), ""};
  if (!was.empty()) return Edit{name, Joined(c.From, c.FromUnit), "off"};
  return Edit{name, Joined(c.To, c.ToUnit), "on"};
}

// No value means the composition starts now; any unknown choice falls there too, as it does in
// Checked.
db::Arg Choice::Starts() const {
  if (When == "exact") return Day;
  if (When == "tomorrow") return Tomorrow;
  return std::nullopt;
}

bool Days::Checked(const std::string& choice) const {
  std::string chosen = When == "tomorrow" || When == "exact" ? When : "now";
  return choice == chosen;
}

void Service::Dated(const db::Ctx& ctx, const std::string& line, Days& days) {
  auto tomorrow = WithContext("tomorrow", [&] { return pool.Query(ctx, "tomorrow", "select day, said from recipes.tomorrow()"); });
  days.TomorrowSaid = tomorrow.Text(0, 1);
  // A page drawn on 9 March carries 10 March as its tomorrow. Sent after midnight, when tomorrow
  // is the 11th, the choice turns into the exact day 10 March, so the chosen date does not slip.
  // This must run before Tomorrow is overwritten below.
  if (days.When == "tomorrow" && !days.Tomorrow.empty() && days.Tomorrow != tomorrow.Text(0, 0)) {
    days.When = "exact";
    days.Day = days.Tomorrow;
  }
  days.Tomorrow = tomorrow.Text(0, 0);

  WithContext("tech card days", [&] {
    // Changes are computed only for compositions ahead. The left join keeps one row for a
    // composition without changes, and the order keeps the rows of one composition together, which
    // the grouping below relies on.
    auto rows = pool.Query(
        ctx, "tech card days",
        "select c.id::text, coalesce(c.day, ''), c.ahead, c.print, c.id = recipes.card_at($1::uuid),"
        "       coalesce(x.name, ''), coalesce(x.unit, ''), coalesce(x.field, ''), coalesce(platform.number(x.was), ''),"
        "       coalesce(platform.number(x.becomes), ''), coalesce(x.swap, ''), coalesce(x.was_unit, '')"
        "  from recipes.cards_of($1::uuid) c"
        "  left join lateral recipes.changes(c.id) with ordinality as x on c.ahead"
        " order by c.starts_at, x.ordinality",
        {line});
    for (std::size_t i = 0; i < rows.size(); ++i) {
      days.Kept = true;
      if (rows.At(i, 4) == "t") days.Since = rows.Text(i, 1);
      if (rows.At(i, 2) != "t") continue;
      // A new entry opens when the id differs from the last one; further rows of that composition
      // add their edits to it.
      if (days.Waits.empty() || days.Waits.back().ID != rows.At(i, 0))
        days.Waits.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 3), {}});
      // An empty field is the row of a composition that changes nothing: it stays in the list with
      // no edits.
      if (rows.At(i, 7).empty()) continue;
      if (auto e = edited(rows.Text(i, 5), rows.Text(i, 6), rows.Text(i, 7), rows.Text(i, 8), rows.Text(i, 9),
                          rows.Text(i, 10), rows.Text(i, 11)))
        days.Waits.back().Edits.push_back(*e);
    }
  });
}

}  // namespace tarn::recipes
