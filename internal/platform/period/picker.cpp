// The period picker and remembered periods.
#include <algorithm>

#include "platform/period/period.h"

namespace tarn::period {

using namespace std::chrono;

// The order here is the order of the choices in the picker. The list is built once on the first
// call and lives as long as the program, so callers may hold the reference.
const std::vector<Preset>& Presets() {
  static const std::vector<Preset> presets = {
      {"today", "Сегодня"},       {"yesterday", "Вчера"},          {"week", "Последние 7 дней"},
      {"month", "Этот месяц"},    {"last_month", "Прошлый месяц"}, {"quarter", "Этот квартал"},
      {"last_quarter", "Прошлый квартал"}, {"all", "Всё время"},
  };
  return presets;
}

// Matches the key exactly. No preset has an empty key, so an empty text is never known.
bool Known(std::string_view key) {
  const auto& all = Presets();
  return std::any_of(all.begin(), all.end(), [&](const Preset& p) { return p.Key == key; });
}

// An unknown or empty default opens on all time, so the result is always a known key.
std::string PickerOptions::Opening() const { return Known(Default) ? Default : "all"; }

namespace {

// The private key under which a request carries the person's memory.
struct Remembered {
  std::shared_ptr<Memory> memory;
};

bool Quarterly(std::string_view key) { return key == "quarter" || key == "last_quarter"; }

// Fills only what is empty, so running it twice changes nothing. Pick relies on that, as NewPicker
// runs it again.
PickerOptions WithDefaults(PickerOptions o) {
  if (o.Label.empty()) o.Label = "Период";
  if (o.Apply.empty()) o.Apply = "Показать";
  if (o.FromName.empty()) o.FromName = "from";
  if (o.ToName.empty()) o.ToName = "to";
  if (o.PresetName.empty()) o.PresetName = "period";
  return o;
}

// What the query asks for, or nothing: days win over a preset; a dated query that names no day
// and no preset (both fields cleared) asks for all time.
std::optional<Chosen> AskedFor(const PickerOptions& o, const http::Values& asked) {
  // Presence counts here, not value: "from=&to=" is dated though both values are empty.
  bool dated = asked.Has(o.FromName) || asked.Has(o.ToName);
  // Asked reads only "from" and "to", so the picker's own field names are mapped onto those before
  // it checks and orders the days.
  http::Values days;
  days.Add("from", asked.Get(o.FromName));
  days.Add("to", asked.Get(o.ToName));
  Span span = Asked(days);
  if (!span.From.empty() || !span.To.empty()) return Chosen{"", span.From, span.To};
  std::string preset = asked.Get(o.PresetName);
  // Tested before the dated case, so "from=&to=&period=month" gives the month and not all time.
  if (Known(preset)) return Chosen{preset, "", ""};
  if (dated) return Chosen{"all", "", ""};
  return std::nullopt;
}

year_month_day FirstOfQuarter(year_month_day d) {
  unsigned m = static_cast<unsigned>(d.month());
  // Integer division rounds the month down to its quarter: November gives (11 - 1) / 3 * 3 + 1 =
  // 10, October.
  return d.year() / month((m - 1) / 3 * 3 + 1) / 1;
}

// The days of a preset on the given day; "all" and unknown keys are open.
Span SpanOf(std::string_view key, year_month_day today) {
  sys_days t{today};
  auto text = [](sys_days d) { return DayText(year_month_day(d)); };
  if (key == "today") return {text(t), text(t)};
  if (key == "yesterday") return {text(t - days(1)), text(t - days(1))};
  // Today is one of the seven days, so the start is six back: 10 March gives 4 to 10 March.
  if (key == "week") return {text(t - days(6)), text(t)};
  year_month ym = today.year() / today.month();
  if (key == "month") return {DayText(ym / 1), DayText(ym / last)};
  if (key == "last_month") {
    // Steps back by whole year and month, not from the day itself: 31 March less one month would
    // be 31 February, which is no date.
    year_month prev = ym - months(1);
    return {DayText(prev / 1), DayText(prev / last)};
  }
  year_month_day first = FirstOfQuarter(today);
  if (key == "quarter") {
    year_month next = first.year() / first.month() + months(3);
    // The end is the day before the next quarter starts: for October that is 1 January less a day,
    // 31 December.
    return {DayText(first), text(sys_days(next / 1) - days(1))};
  }
  if (key == "last_quarter") {
    year_month start = first.year() / first.month() - months(3);
    return {DayText(start / 1), text(sys_days(first) - days(1))};
  }
  return {};
}

// Checks the length alone: "2026-03-01" becomes "01.03.2026", and text of another length passes
// unchanged.
std::string Dotted(const std::string& text) {
  return text.size() == 10 ? text.substr(8, 2) + "." + text.substr(5, 2) + "." + text.substr(0, 4) : text;
}

// Splits an address at its first "#": the part before and the fragment with its "#".
std::pair<std::string, std::string> AtFragment(const std::string& address) {
  auto hash = address.find('#');
  if (hash == std::string::npos) return {address, ""};
  return {address.substr(0, hash), address.substr(hash)};
}

}  // namespace

pages::Block PickerBlock() { return {&Files(), std::string(PickerFile)}; }

// Has to run before Pick, which finds the memory in the request by its type. The request shares
// ownership of it.
void Remembering(http::Request& r, std::shared_ptr<Memory> memory) { r.Set(Remembered{std::move(memory)}); }

Picker NewPicker(PickerOptions options, const http::Values& asked, system_clock::time_point now) {
  Picker p;
  static_cast<PickerOptions&>(p) = WithDefaults(std::move(options));
  year_month_day today = MoscowDay(now);

  // The query wins over the remembered period, and that over the default. If none applies, Chosen
  // stays zero, which counts as all time.
  if (auto a = AskedFor(p, asked))
    p.Chosen = *a;
  else if (!p.recalled.Zero())
    p.Chosen = p.recalled;
  else if (Known(p.Default))
    p.Chosen = {p.Default, "", ""};

  // Picker is itself a Span, so writing through this reference sets its From and To.
  Span& span = p;
  if (!p.Chosen.Preset.empty())
    span = SpanOf(p.Chosen.Preset, today);
  else
    span = {p.Chosen.From, p.Chosen.To};
  p.Today = DayText(today);

  http::Values kept;
  std::vector<std::string> names;
  for (const auto& name : p.Keep) {
    // "page" is dropped because a page number of the old period means nothing in the new one. The
    // picker's own names are set by each link below.
    if (name == "page" || name == p.FromName || name == p.ToName || name == p.PresetName) continue;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    std::string v = asked.Get(name);
    // The form gets a field even for an empty value, while the links carry non-empty values only.
    p.Fields.push_back({name, v});
    if (!v.empty()) kept.Add(name, v);
  }
  // The fragment has to follow the query, so it is cut off here and put back after each link is
  // made.
  auto [base, fragment] = AtFragment(p.Action);
  lists::Narrow narrow = lists::Narrowing(base, kept, names);

  // The day names are passed empty so that old days don't stay in the link and win over the
  // preset.
  p.Clear = narrow.Href({p.PresetName, "all", p.FromName, "", p.ToName, ""}) + fragment;
  for (const auto& preset : Presets()) {
    // This only hides the choice: "period=quarter" in a query is still obeyed.
    if (Quarterly(preset.Key) && !p.Quarters) continue;
    bool on = p.Chosen.Preset == preset.Key || (preset.Key == "all" && p.Chosen.Zero());
    p.Choices.push_back(
        {preset.Name, narrow.Href({p.PresetName, preset.Key, p.FromName, "", p.ToName, ""}) + fragment, on});
    if (on) p.Summary = preset.Name;
  }
  // Still empty for own days and for a preset not offered here: "period=quarter" on 10 March 2026
  // without Quarters reads "01.01.2026 — 31.03.2026".
  if (p.Summary.empty()) {
    if (!p.From.empty() && !p.To.empty())
      p.Summary = p.From == p.To ? Dotted(p.From) : Dotted(p.From) + " — " + Dotted(p.To);
    else
      p.Summary = p.Words();
  }
  return p;
}

Picker Pick(http::Request& r, PickerOptions options, system_clock::time_point now) {
  // Names are needed before AskedFor looks them up in the query.
  options = WithDefaults(std::move(options));
  const Remembered* kept = r.Get<Remembered>();
  http::Values asked = r.Query();
  if (!kept || !kept->memory || options.List.empty()) return NewPicker(std::move(options), asked, now);
  Memory& memory = *kept->memory;
  if (auto a = AskedFor(options, asked)) {
    // Copied first, because the options are moved away on the next line.
    std::string list = options.List;
    Picker p = NewPicker(std::move(options), asked, now);
    // What is kept is the choice, not its days, so a month chosen in October means November in
    // November. A throw from the memory reaches the caller.
    memory.Remember(r, list, *a);
    return p;
  }
  Chosen recalled = memory.Recall(r, options.List);
  // A preset that is no longer known is treated as nothing remembered, so the default applies.
  if (!recalled.Preset.empty() && !Known(recalled.Preset)) recalled = {};
  options.recalled = recalled;
  return NewPicker(std::move(options), asked, now);
}

// Own days leave the preset empty, which never equals the opening key, so they count as changed.
bool Picker::AsOpened() const {
  std::string opening = Opening();
  return Chosen.Preset == opening || (opening == "all" && Chosen.Zero());
}

std::vector<Field> Picker::Hidden() const {
  // The preset goes alone. Sent with its days, it would lose to them in AskedFor and become a
  // fixed span.
  if (!Chosen.Preset.empty()) return {{PresetName, Chosen.Preset}};
  std::vector<Field> out;
  if (!Chosen.From.empty()) out.push_back({FromName, Chosen.From});
  if (!Chosen.To.empty()) out.push_back({ToName, Chosen.To});
  return out;
}

// Old period values are removed before the current ones are set, so a remembered "last_month"
// replaces "period=today&to=2026-01-01" entirely.
http::Values Picker::Carried(const http::Values& asked) const {
  http::Values out;
  for (const auto& [name, value] : asked)
    if (name != FromName && name != ToName && name != PresetName) out.Add(name, value);
  for (const auto& f : Hidden()) out.Set(f.Name, f.Value);
  return out;
}

Paging Picker::Paged(const http::Values& asked, std::int64_t found, std::int64_t size) const {
  // "page" has to be among the names, since At reads the current page through the narrowing.
  std::vector<std::string> names = {FromName, ToName, PresetName, "page"};
  names.insert(names.end(), Keep.begin(), Keep.end());
  auto [base, fragment] = AtFragment(Action);
  lists::Narrow narrow = lists::Narrowing(base, Carried(asked), names);
  Paging out;
  std::int64_t pages = Count(found, size);
  out.At = At(narrow, pages);
  out.Pages = Pages(narrow, out.At, pages);
  // The current page and the gaps have no link, and must not gain one from the fragment alone.
  for (auto& c : out.Pages)
    if (!c.Href.empty()) c.Href += fragment;
  return out;
}

}  // namespace tarn::period
