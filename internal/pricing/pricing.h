// The price journal and the sale switches: prices act from a moment and the price of a line is the
// latest entry that has started; whether a line is sold from a moment is a switch of its own
// (schema `pricing`). The area knows nothing of the menu: it keys both by a line key.
//
// The server side here turns the moment choices of the cards into moment texts (Moscow time,
// a fixed zone three hours ahead of UTC) and registers the press that cancels what waits.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/fail.h"
#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"

namespace tarn::http {
class Mux;
}

namespace tarn::pricing {

// The area's migrations and SQL code.
const embed::Tree& Files();

// The area for the migration run: schema `pricing`, depending on no other area.
db::Area Area();

using Clock = std::chrono::system_clock;

// The blank exact moment; callers recognise it (As<ErrNoMoment>) to mark the moment field.
struct ErrNoMoment : Error {
  ErrNoMoment() : Error("Укажите дату и время начала действия цены.") {}
};

// The start of tomorrow and of the next Monday in Moscow, said as "18.12, 00:00".
std::string Tomorrow(Clock::time_point now = Clock::now());
std::string Monday(Clock::time_point now = Clock::now());
// Next Monday is not tomorrow (it is on every day but Sunday): only then is "monday" offered.
bool MondayApart(Clock::time_point now = Clock::now());
// Whether the radio button `choice` is the checked one when the card remembers `when`: "monday"
// counts as "tomorrow" when Monday is not apart; anything but "tomorrow", "monday" or "exact"
// counts as "now".
bool Checked(std::string_view when, std::string_view choice, Clock::time_point now = Clock::now());

// The moment text of a save: "monday" and "tomorrow" their starts ("2026-12-21T00:00"), "exact"
// the typed text as it is (ErrNoMoment when it holds only blanks), anything else "" (now).
std::string Moment(std::string_view choice, std::string_view typed, Clock::time_point now = Clock::now());
// A moment text said for a done message ("2026-12-18T00:00" → "18.12, 00:00", seconds allowed);
// a text that does not read comes back trimmed.
std::string Aloud(std::string_view moment);

// The address a cancel press goes back to: the form's `back` when it begins with "/office/",
// not with "//", and holds no tab, line feed, carriage return, blank or backslash; otherwise
// "/office/menu".
std::string card(std::string_view back);

// What the cancel press is handed: cancel the price entry shown at `shown` (as the card drew it),
// and cancel the sale switch shown as a return (`selling`) or a take-off. `author` is the office
// signature of the person at the door. Each throws its refusal.
using CancelPrice = std::function<void(const db::Ctx&, const std::string& entry, const std::string& shown,
                                       const std::string& author)>;
using CancelSwitch = std::function<void(const db::Ctx&, const std::string& id, bool selling, const std::string& author)>;

// Registers "POST /office/prices/{id}/cancel": the form's `sale` ("on" a return, "off" a
// take-off) cancels a switch, otherwise `cancel` (the shown amount) a price; back to the card
// with the done words or the refusal.
void CancelRoutes(http::Mux& mux, CancelPrice price, CancelSwitch sale);

// ---- happy hours ----

// A rule as listed: days 1 = Monday … 7 = Sunday ascending, times as "16:00", Since as
// "2026-12-08"; Going is enabled and acting now; Targets ascending.
struct HappyHour {
  std::string ID;
  std::vector<short> Days;
  std::string Starts, Ends, Percent, Since;
  bool Enabled = false, Going = false;
  std::vector<std::string> Targets;
  std::string Stamp;
};

// A rule as typed in its window; Days are texts of digits.
struct HappyTyped {
  std::string ID;
  std::vector<std::string> Days;
  std::string Starts, Ends, Percent, Since;
  std::vector<std::string> Targets;
  std::string Stamp;
};

// ---- food-cost norms ----

// A price category's norm and rounding step as number texts ("35", "10,5"); Category is the
// menu kind ("draught", "packaged", "own"), Title its words on the screen.
struct Rule {
  std::string Category, Title, RoundTo, FoodCost;
};

// The pricing operations over the shared pool; each runs one statement and throws its failure
// wrapped with the words given, the SQL refusal reachable inside.
struct Service {
  db::Pool& pool;

  // Throws "happy hours: …".
  std::vector<HappyHour> HappyHours(const db::Ctx& ctx);
  // Saves the window's rule signed by `author`; an empty stamp saves without the stale check.
  // Refusals name their field in the error's column. Throws "save happy hour: …".
  void SaveHappyHour(const db::Ctx& ctx, const std::string& author, const HappyTyped& typed);
  // A blank window: a fresh key, the stamp of a rule that does not exist, Since today in Moscow.
  // Throws "new happy hour: …".
  HappyTyped NewHappyHour(const db::Ctx& ctx);
  // Throws "switch happy hour: …"; an unknown rule is P0002.
  void SwitchHappyHour(const db::Ctx& ctx, const std::string& id, bool on, const std::string& author,
                       const std::string& stamp);

  // The norms in the order of the screen. Throws "pricing rules: …".
  std::vector<Rule> Rules(const db::Ctx& ctx);
  // Saves every rule's typed step and norm at once, or none; a refusal's detail names the cell
  // ("draught:round_to"). Throws "save food cost norms: …".
  void SaveRules(const db::Ctx& ctx, const std::vector<Rule>& rules);
  // Registers GET and POST /office/settings/food-cost and its style sheet over this pool. Throws when the page does
  // not parse; start-up ends with it.
  void OfficeRoutes(http::Mux& mux) const;
};

}  // namespace tarn::pricing
