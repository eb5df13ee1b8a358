// Spans of days for dated office lists, their paging, and the period picker: presets, a
// two-month calendar and a plain pair of date fields, with the last choice of each list kept per
// person. Days are calendar days of Moscow time, "YYYY-MM-DD"; span ends are inclusive.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/lists/lists.h"
#include "platform/templates/value.h"
#include "platform/pages/page.h"
#include "platform/http/http.h"

namespace tarn::period {

// ---- Days ----

// The Moscow calendar day of a moment: every day of this package is computed through here.
std::chrono::year_month_day MoscowDay(std::chrono::system_clock::time_point at);
// "YYYY-MM-DD".
std::string DayText(std::chrono::year_month_day day);
// The day of a "YYYY-MM-DD" text with a four-digit year and a day that exists; nullopt otherwise.
std::optional<std::chrono::year_month_day> ReadDay(std::string_view text);

// ---- Spans and paging ----

// A span of days; an empty end is open, both empty is all time.
struct Span {
  std::string From;
  std::string To;

  // The two arguments of an SQL call, From then To; an open end is null.
  db::Args Bounds() const;
  // "С 01.03.2026 по 31.03.2026", "С …", "По …" or "За всё время"; an invalid end counts as open.
  std::string Words() const;
  bool operator==(const Span&) const = default;
};

// The span of the first "from" and "to" values: an invalid day becomes open, reversed ends are
// swapped.
Span Asked(const http::Values& asked);

// Pages of `size` rows (size > 0) for `rows` rows, at least 1.
std::int64_t Count(std::int64_t rows, std::int64_t size);
// The current page: the first "page" of the narrow as a whole number, cut to `pages`, at least 1.
std::int64_t At(const lists::Narrow& narrow, std::int64_t pages);
// The page asked of a list that does not count its pages: at least 1, no upper bound.
std::int64_t Page(const http::Values& asked);
// Rows to skip for a page: (page - 1) × size, never overflowing; 0 below page 2.
std::int64_t Offset(std::int64_t page, std::int64_t size);
// What a dated list carries into its links and redirects: the first non-empty value of "from",
// "to", "period", "page", then of each name in `more`.
http::Values Kept(const http::Values& asked, const std::vector<std::string>& more = {});
// The page strip of page `at` of `of`: "Назад", the first, the last and the neighbours of the
// current page with "…" in the gaps, "Дальше". Empty below two pages.
std::vector<lists::Choice> Pages(const lists::Narrow& narrow, std::int64_t at, std::int64_t of);

// ---- The period picker ----

// What a person chose on a picker, and what is remembered: a preset key, or days.
struct Chosen {
  std::string Preset;
  std::string From;
  std::string To;

  bool Zero() const { return Preset.empty() && From.empty() && To.empty(); }
  bool operator==(const Chosen&) const = default;
};

// The presets in the order offered: "today", "yesterday", "week", "month", "last_month",
// "quarter", "last_quarter", "all", each with its name ("Сегодня" …).
struct Preset {
  std::string Key;
  std::string Name;
};
const std::vector<Preset>& Presets();
// True for the eight preset keys.
bool Known(std::string_view key);

struct PickerOptions {
  std::string Action{};      // the list's address; a "#…" fragment stays at the end of every link
  std::string Label{};       // default "Период"
  std::string Apply{};       // the calendar's submit button, default "Показать"
  std::string Group{};       // drop-downs of one group: only one stays open; "" for none
  std::string FromName{};    // default "from"
  std::string ToName{};      // default "to"
  std::string PresetName{};  // default "period"
  std::string Default{};     // the preset in force when nothing was asked or remembered; else "all"
  std::string List{};        // the list's name in the person's memory ("journal"); "" for none
  std::vector<std::string> Keep{};  // the list's other query names that the picker carries
  bool Quarters = false;          // offer "quarter" and "last_quarter"

  Chosen recalled{};  // the remembered choice; Pick fills it

  // The preset in force when nothing is asked: Default when known, else "all".
  std::string Opening() const;
};

// A hidden field of the date form.
struct Field {
  std::string Name;
  std::string Value;
  bool operator==(const Field&) const = default;
};

// The current page of a dated list and its page strip.
struct Paging {
  std::int64_t At = 1;
  std::vector<lists::Choice> Pages;
};

// What the picker's template draws. The options and the span in force are its bases, so a
// caller reaches Action, Label, From, To, Bounds and Words directly.
struct Picker : PickerOptions, Span {
  period::Chosen Chosen;  // the choice in force
  std::string Today;      // "YYYY-MM-DD" of now
  std::string Summary;    // the words on the closed control
  std::string Clear;      // the address that takes the period off
  std::vector<Field> Fields;           // the list's other values, for the date form
  std::vector<lists::Choice> Choices;  // the presets as links

  // The picker stands as the list opens by itself.
  bool AsOpened() const;
  // The fields that keep the choice in another form: the preset, else the days that are set.
  std::vector<Field> Hidden() const;
  // The asked values without the picker's own, with Hidden set over them: what the list's own
  // links are built from, so a list opened from memory carries its period.
  http::Values Carried(const http::Values& asked) const;
  // The current page and the page strip of `found` rows at `size` a page.
  Paging Paged(const http::Values& asked, std::int64_t found, std::int64_t size) const;
};

// Where a person's last periods are kept (per person in the venue, per venue and person in the
// cloud office).
struct Memory {
  // The stored choice of the list; a zero Chosen when none. Throws on failure.
  virtual Chosen Recall(const db::Ctx& ctx, const std::string& list) = 0;
  // Stores the choice; the same choice again changes nothing. Throws on failure.
  virtual void Remember(const db::Ctx& ctx, const std::string& list, const Chosen& chosen) = 0;
  virtual ~Memory() = default;
};

// Puts the person's memory into the request (at most one; a later one replaces it).
void Remembering(http::Request& r, std::shared_ptr<Memory> memory);

// The picker of a list's GET: from the query, else from the person's memory of the list, else
// the default; a period the query asks for is remembered. Throws the memory's failures.
Picker Pick(http::Request& r, PickerOptions options, std::chrono::system_clock::time_point now);
// The picker from the asked values alone, never remembering.
Picker NewPicker(PickerOptions options, const http::Values& asked, std::chrono::system_clock::time_point now);

TARN_RECORD(Chosen, Preset, From, To, Zero);
TARN_RECORD(Field, Name, Value);
TARN_RECORD(Paging, At, Pages);

// The picker as templates see it: its own fields, those of its options and its span, and its
// methods.
inline const char* TarnRecordName(const Picker*) { return "Picker"; }
inline void TarnRecordMembers(const Picker*, templates::RecordBuilder<Picker>& b) {
  using S = std::string Picker::*;
  b.Member("Action", static_cast<S>(&Picker::Action));
  b.Member("Label", static_cast<S>(&Picker::Label));
  b.Member("Apply", static_cast<S>(&Picker::Apply));
  b.Member("Group", static_cast<S>(&Picker::Group));
  b.Member("FromName", static_cast<S>(&Picker::FromName));
  b.Member("ToName", static_cast<S>(&Picker::ToName));
  b.Member("PresetName", static_cast<S>(&Picker::PresetName));
  b.Member("Default", static_cast<S>(&Picker::Default));
  b.Member("List", static_cast<S>(&Picker::List));
  b.Member("Keep", static_cast<std::vector<std::string> Picker::*>(&Picker::Keep));
  b.Member("Quarters", static_cast<bool Picker::*>(&Picker::Quarters));
  b.Member("From", static_cast<S>(&Picker::From));
  b.Member("To", static_cast<S>(&Picker::To));
  b.Member("Words", static_cast<std::string (Picker::*)() const>(&Picker::Words));
  b.Member("Opening", static_cast<std::string (Picker::*)() const>(&Picker::Opening));
  b.Member("Chosen", &Picker::Chosen);
  b.Member("Today", &Picker::Today);
  b.Member("Summary", &Picker::Summary);
  b.Member("Clear", &Picker::Clear);
  b.Member("Fields", &Picker::Fields);
  b.Member("Choices", &Picker::Choices);
  b.Member("AsOpened", &Picker::AsOpened);
  b.Member("Hidden", &Picker::Hidden);
}

// The package's files: "web/picker.html" (templates "period-assets" and "period-picker"), and
// "web/period.css" and "web/period.js", which the style kit serves as "/kit/period.css" and
// "/kit/period.js".
const embed::Tree& Files();
// The picker's template file, and the same as a block for a list page's office set.
inline constexpr std::string_view PickerFile = "web/picker.html";
pages::Block PickerBlock();

}  // namespace tarn::period
