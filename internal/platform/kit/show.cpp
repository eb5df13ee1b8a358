/*
 * Serves the kit's showcase page and its static files under one route. Routes lays the files on
 * the shelf and parses the template set once, and the handler it registers sends parts.html to
 * showParts and every other path to the shelf. showParts turns the request's query into two period
 * pickers, converts them to template values and draws them with the shared set, so Routes has to
 * run before it.
 */
#include "platform/kit/show.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/kit/kit.h"
#include "platform/period/period.h"
#include "platform/pages/page.h"
#include "platform/http/shelf.h"

namespace tarn::kit {
namespace {

// Empty until Routes has parsed the templates; showParts dereferences it without a check.
std::optional<templates::Set>& showcase() {
  static std::optional<templates::Set> set;
  return set;
}

// What the shelf serves under "/kit/": the kit's files but the showcase's template, and the period
// picker's sheet and script as the picker links them.
const embed::Tree& Shipped() {
  static const std::vector<embed::File> files = [] {
    std::vector<embed::File> out;
    for (const auto& f : Files().files)
      if (f.path != "parts.html") out.push_back(f);
    // Dropping the four characters of "web/" turns "web/period.css" into "period.css", which is
    // then served as "/kit/period.css".
    for (const auto& f : period::Files().files)
      if (f.path == "web/period.css" || f.path == "web/period.js") out.push_back({f.path.substr(4), f.body});
    // The picker's two files were appended after the kit's, so the merged list is put back into
    // one order by path.
    std::sort(out.begin(), out.end(), [](const embed::File& a, const embed::File& b) { return a.path < b.path; });
    return out;
  }();
  static const embed::Tree tree{files};
  return tree;
}

templates::Value ChoicesOf(const std::vector<lists::Choice>& choices) {
  templates::List out;
  for (const auto& c : choices) out.push_back(templates::Map{{"Name", c.Name}, {"Href", c.Href}, {"On", c.On}});
  return templates::Value(std::move(out));
}

// What the picker's template reads.
templates::Value PickerValue(const period::Picker& p) {
  templates::List fields;
  for (const auto& f : p.Fields) fields.push_back(templates::Map{{"Name", f.Name}, {"Value", f.Value}});
  return templates::Map{{"Action", p.Action}, {"Label", p.Label}, {"Apply", p.Apply}, {"Group", p.Group},
                        {"FromName", p.FromName}, {"ToName", p.ToName}, {"From", p.From}, {"To", p.To},
                        {"Words", p.Words()}, {"Today", p.Today}, {"Summary", p.Summary}, {"Clear", p.Clear},
                        {"Fields", templates::Value(std::move(fields))}, {"Choices", ChoicesOf(p.Choices)}};
}

}  // namespace

void Routes(http::Mux& mux) {
  static std::once_flag shipped;
  std::call_once(shipped, [] { http::Ship("/kit/", Shipped()); });
  if (!showcase()) {
    // The set is built in a local and stored only after both parses succeed, so a throw leaves
    // showcase() empty and a later call parses again.
    templates::Set set = pages::frame({});
    set.Parse(Files(), {"parts.html"});
    set.Parse(period::Files(), {period::PickerFile});
    showcase() = std::move(set);
  }
  http::Handler files = http::Files("/kit/");
  mux.Handle("GET /kit/", http::StripPrefix("/kit/", [files](http::Response& w, http::Request& r) {
               // Catches the page before the shelf, which was never given parts.html; the path is
               // accepted with or without its leading slash.
               if (r.Path == "parts.html" || r.Path == "/parts.html") return showParts(w, r);
               files(w, r);
             }));
}

void showParts(http::Response& w, http::Request& r) {
  // Both pickers get the same instant, so they agree on what today is even around midnight.
  auto now = std::chrono::system_clock::now();
  http::Values asked = r.Query();
  // Each picker keeps the other's query names in its links and form, so choosing a period in one
  // doesn't reset the other. This one uses the default names from, to and period, which the second
  // lists in its Keep.
  period::Picker delivery = period::NewPicker({.Action = "/kit/parts.html#period",
                                               .Label = "Привезли",
                                               .Apply = "Показать накладные",
                                               .Keep = {"report_from", "report_to", "report_period"}},
                                              asked, now);
  period::Picker report = period::NewPicker({.Action = "/kit/parts.html#period",
                                             .Label = "Период отчёта",
                                             .Apply = "Показать отчёт",
                                             .FromName = "report_from",
                                             .ToName = "report_to",
                                             .PresetName = "report_period",
                                             .Keep = {"from", "to", "period"}},
                                            asked, now);
  templates::Map data{{"Title", "Детали"}, {"Section", ""}, {"Delivery", PickerValue(delivery)},
                      {"Report", PickerValue(report)}};
  pages::Screen(w, r, *showcase(), "parts.html", templates::Value(std::move(data)));
}

}  // namespace tarn::kit
