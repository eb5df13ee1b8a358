// The period picker: presets around month, quarter and year ends, the choice from the query and
// from memory, and the links it makes.
#include <gtest/gtest.h>

#include <map>

#include "platform/period/period.h"
#include "platform/templates/templates.h"

namespace tarn::period {
namespace {

using namespace std::chrono;

// Noon in Moscow of the day.
system_clock::time_point Noon(year_month_day d) { return sys_days{d} + hours(9); }
// Ten past midnight in Moscow: still the previous day in UTC.
system_clock::time_point EarlyMorning(year_month_day d) { return sys_days{d} - hours(3) + minutes(10); }

Picker Of(std::string_view query, PickerOptions o, year_month_day day) {
  return NewPicker(std::move(o), http::ParseQuery(query), Noon(day));
}

TEST(Picker, PresetsAroundMonthQuarterAndYearEnds) {
  struct Case {
    std::string preset;
    year_month_day on;
    Span want;
  };
  std::vector<Case> cases = {
      {"today", 2026y / March / 10, {"2026-03-10", "2026-03-10"}},
      {"yesterday", 2026y / March / 1, {"2026-02-28", "2026-02-28"}},
      {"yesterday", 2027y / January / 1, {"2026-12-31", "2026-12-31"}},
      {"week", 2026y / March / 10, {"2026-03-04", "2026-03-10"}},
      {"week", 2027y / January / 3, {"2026-12-28", "2027-01-03"}},
      {"month", 2028y / February / 1, {"2028-02-01", "2028-02-29"}},
      {"month", 2028y / February / 29, {"2028-02-01", "2028-02-29"}},
      {"month", 2026y / December / 31, {"2026-12-01", "2026-12-31"}},
      {"last_month", 2026y / March / 31, {"2026-02-01", "2026-02-28"}},
      {"last_month", 2027y / January / 15, {"2026-12-01", "2026-12-31"}},
      {"quarter", 2026y / November / 15, {"2026-10-01", "2026-12-31"}},
      {"quarter", 2026y / January / 1, {"2026-01-01", "2026-03-31"}},
      {"quarter", 2026y / June / 30, {"2026-04-01", "2026-06-30"}},
      {"last_quarter", 2026y / February / 10, {"2025-10-01", "2025-12-31"}},
      {"last_quarter", 2026y / July / 1, {"2026-04-01", "2026-06-30"}},
      {"all", 2026y / July / 1, {"", ""}},
  };
  for (const auto& c : cases) {
    Picker p = Of("period=" + c.preset, {.Action = "/office/journal", .Quarters = true}, c.on);
    EXPECT_EQ(static_cast<const Span&>(p), c.want) << c.preset << " on " << DayText(c.on);
    EXPECT_EQ(p.Chosen, (Chosen{c.preset, "", ""}));
  }
  // The day is Moscow's: ten past midnight on the 1st of January is already the new year.
  Picker p = NewPicker({.Action = "/l"}, http::ParseQuery("period=month"), EarlyMorning(2027y / January / 1));
  EXPECT_EQ(p.From, "2027-01-01");
  EXPECT_EQ(p.Today, "2027-01-01");
}

TEST(Picker, FirstOpeningShowsTheDefault) {
  Picker p = Of("", {.Action = "/office/journal", .Default = "week"}, 2026y / March / 10);
  EXPECT_EQ(p.From, "2026-03-04");
  EXPECT_EQ(p.To, "2026-03-10");
  EXPECT_EQ(p.Summary, "Последние 7 дней");
  EXPECT_TRUE(p.AsOpened());
  ASSERT_EQ(p.Choices.size(), 6u);  // no quarters on this picker
  for (const auto& c : p.Choices) EXPECT_EQ(c.On, c.Name == "Последние 7 дней") << c.Name;
  EXPECT_EQ(p.Label, "Период");
  EXPECT_EQ(p.Apply, "Показать");

  // an unknown default opens on all time, with the "all" choice in force
  Picker all = Of("", {.Action = "/l", .Default = "fortnight"}, 2026y / March / 10);
  EXPECT_EQ(all.Opening(), "all");
  EXPECT_TRUE(all.Chosen.Zero());
  EXPECT_TRUE(all.AsOpened());
  EXPECT_TRUE(all.Choices.back().On);
  EXPECT_EQ(all.Summary, "Всё время");
  EXPECT_EQ(all.Bounds(), (db::Args{std::nullopt, std::nullopt}));
}

TEST(Picker, ReadsWhatTheQueryAsks) {
  struct Case {
    std::string query;
    Chosen chosen;
    std::string summary;
  };
  std::vector<Case> cases = {
      {"from=2026-03-31&to=2026-03-01", {"", "2026-03-01", "2026-03-31"}, "01.03.2026 — 31.03.2026"},
      {"from=2026-03-01&to=2026-03-01", {"", "2026-03-01", "2026-03-01"}, "01.03.2026"},
      {"to=2026-03-31", {"", "", "2026-03-31"}, "По 31.03.2026"},
      {"from=2026-03-05", {"", "2026-03-05", ""}, "С 05.03.2026"},
      // days win over a preset
      {"period=month&from=2026-01-02", {"", "2026-01-02", ""}, "С 02.01.2026"},
      // both date fields cleared and submitted: all time
      {"from=&to=&period=month", {"month", "", ""}, "Этот месяц"},
      {"from=&to=", {"all", "", ""}, "Всё время"},
      {"from=2026-02-30", {"all", "", ""}, "Всё время"},
      // a preset this picker does not offer is still read; its days are the summary
      {"period=quarter", {"quarter", "", ""}, "01.01.2026 — 31.03.2026"},
      // an unknown preset asks nothing: the default stands
      {"period=fortnight", {"today", "", ""}, "Сегодня"},
  };
  for (const auto& c : cases) {
    Picker p = Of(c.query, {.Action = "/l", .Default = "today"}, 2026y / March / 10);
    EXPECT_EQ(p.Chosen, c.chosen) << c.query;
    EXPECT_EQ(p.Summary, c.summary) << c.query;
  }
}

TEST(Picker, LinksKeepTheListsOtherValuesAndTheFragment) {
  PickerOptions o{.Action = "/kit/parts.html#period",
                  .FromName = "report_from",
                  .ToName = "report_to",
                  .PresetName = "report_period",
                  .Keep = {"from", "to", "period", "page", "kind", "report_to", "from"}};
  Picker p = Of("from=2026-03-01&kind=&report_period=week&page=3&junk=1", o, 2026y / March / 10);
  // the other picker's values travel; "page" and the picker's own names never do
  EXPECT_EQ(p.Fields, (std::vector<Field>{{"from", "2026-03-01"}, {"to", ""}, {"period", ""}, {"kind", ""}}));
  EXPECT_EQ(p.Clear, "/kit/parts.html?from=2026-03-01&report_period=all#period");
  ASSERT_EQ(p.Choices.size(), 6u);
  EXPECT_EQ(p.Choices[2].Href, "/kit/parts.html?from=2026-03-01&report_period=week#period");
  EXPECT_TRUE(p.Choices[2].On);
  EXPECT_FALSE(p.AsOpened());

  // the page strip of the list keeps the period, the list's values and the fragment
  http::Values asked = http::ParseQuery("report_period=week&page=2&kind=goods&junk=1");
  Paging paged = p.Paged(asked, 120, 50);
  EXPECT_EQ(paged.At, 2);
  ASSERT_EQ(paged.Pages.size(), 5u);
  EXPECT_EQ(paged.Pages[0].Href, "/kit/parts.html?kind=goods&report_period=week#period");
  EXPECT_EQ(paged.Pages[4].Href, "/kit/parts.html?kind=goods&page=3&report_period=week#period");
}

TEST(Picker, HiddenAndCarriedKeepTheChoice) {
  PickerOptions o{.Action = "/l"};
  EXPECT_EQ(Of("period=month", o, 2026y / March / 10).Hidden(), (std::vector<Field>{{"period", "month"}}));
  EXPECT_EQ(Of("from=2026-03-01&to=2026-03-02", o, 2026y / March / 10).Hidden(),
            (std::vector<Field>{{"from", "2026-03-01"}, {"to", "2026-03-02"}}));
  EXPECT_EQ(Of("to=2026-03-02", o, 2026y / March / 10).Hidden(), (std::vector<Field>{{"to", "2026-03-02"}}));
  EXPECT_TRUE(Of("", o, 2026y / March / 10).Hidden().empty());

  // a list opened from memory carries the remembered period in its own links
  o.recalled = {"last_month", "", ""};
  Picker p = Of("q=x&from=", o, 2026y / March / 10);
  EXPECT_EQ(p.Chosen, (Chosen{"all", "", ""}));  // the empty date field asked for all time
  Picker recalled = Of("q=x", o, 2026y / March / 10);
  EXPECT_EQ(http::Encode(recalled.Carried(http::ParseQuery("q=x&period=today&to=2026-01-01"))),
            "period=last_month&q=x");
}

TEST(Picker, CrossIsDrawnOnlyForABoundedSpan) {
  // the cross's link sets the preset to "all" and keeps the kept values
  Picker p = Of("period=today&kind=goods", {.Action = "/l", .Keep = {"kind"}}, 2026y / March / 10);
  EXPECT_FALSE(p.From.empty());
  EXPECT_EQ(p.Clear, "/l?kind=goods&period=all");
  Picker open = Of("period=all&kind=goods", {.Action = "/l", .Keep = {"kind"}}, 2026y / March / 10);
  EXPECT_TRUE(open.From.empty() && open.To.empty());
}

// A memory in the test: what a person chose per list, and every call.
struct Notebook : Memory {
  std::map<std::string, Chosen> kept;
  int recalls = 0, remembers = 0;
  bool failing = false;
  Chosen Recall(const db::Ctx&, const std::string& list) override {
    ++recalls;
    if (failing) throw Error("staff list period: no connection");
    auto it = kept.find(list);
    return it == kept.end() ? Chosen{} : it->second;
  }
  void Remember(const db::Ctx&, const std::string& list, const Chosen& chosen) override {
    ++remembers;
    if (failing) throw Error("staff keep list period: no connection");
    kept[list] = chosen;
  }
};

Picker Visit(const std::shared_ptr<Notebook>& memory, std::string_view query, PickerOptions o,
             year_month_day day) {
  http::Request r = http::Request::Make("GET", std::string("/office/journal") + (query.empty() ? "" : "?") +
                                                 std::string(query));
  if (memory) Remembering(r, memory);
  return Pick(r, std::move(o), Noon(day));
}

TEST(Pick, TheLastPeriodComesBackOnTheNextVisit) {
  auto memory = std::make_shared<Notebook>();
  PickerOptions o{.Action = "/office/journal", .Default = "week", .List = "journal"};

  Picker first = Visit(memory, "", o, 2026y / October / 20);
  EXPECT_EQ(first.Chosen, (Chosen{"week", "", ""}));  // nothing remembered yet: the default
  EXPECT_EQ(memory->remembers, 0);

  Visit(memory, "period=month", o, 2026y / October / 20);
  EXPECT_EQ(memory->kept["journal"], (Chosen{"month", "", ""}));

  // "this month" chosen in October is November in November
  Picker back = Visit(memory, "", o, 2026y / November / 3);
  EXPECT_EQ(back.Chosen, (Chosen{"month", "", ""}));
  EXPECT_EQ(back.From, "2026-11-01");
  EXPECT_EQ(back.To, "2026-11-30");
  EXPECT_FALSE(back.AsOpened());

  // own days, then both fields cleared: all time is remembered
  Visit(memory, "from=2026-11-02&to=2026-11-01", o, 2026y / November / 3);
  EXPECT_EQ(memory->kept["journal"], (Chosen{"", "2026-11-01", "2026-11-02"}));
  EXPECT_EQ(Visit(memory, "q=x", o, 2026y / December / 1).Summary, "01.11.2026 — 02.11.2026");
  Visit(memory, "from=&to=", o, 2026y / November / 3);
  EXPECT_EQ(memory->kept["journal"], (Chosen{"all", "", ""}));
  EXPECT_EQ(Visit(memory, "", o, 2026y / November / 3).Summary, "Всё время");

  // quarters are remembered like any preset
  o.Quarters = true;
  Visit(memory, "period=last_quarter", o, 2026y / November / 3);
  Picker q = Visit(memory, "", o, 2027y / January / 10);
  EXPECT_EQ(q.From, "2026-10-01");
  EXPECT_EQ(q.To, "2026-12-31");

  // a remembered preset the program no longer knows is ignored
  memory->kept["journal"] = {"fortnight", "", ""};
  EXPECT_EQ(Visit(memory, "", o, 2026y / November / 3).Chosen, (Chosen{"week", "", ""}));

  // lists are apart
  EXPECT_EQ(Visit(memory, "", {.Action = "/office/stock/writeoffs", .List = "writeoffs"}, 2026y / November / 3).Chosen,
            Chosen{});
}

TEST(Pick, WithoutAMemoryOrAListNothingIsKept) {
  auto memory = std::make_shared<Notebook>();
  Visit(memory, "period=month", {.Action = "/l"}, 2026y / March / 10);  // a list not remembered
  Visit(nullptr, "period=month", {.Action = "/l", .List = "journal"}, 2026y / March / 10);  // no person
  EXPECT_EQ(memory->recalls + memory->remembers, 0);
}

TEST(Pick, FailuresOfTheMemoryReachTheList) {
  auto memory = std::make_shared<Notebook>();
  memory->failing = true;
  PickerOptions o{.Action = "/l", .List = "journal"};
  EXPECT_THROW(Visit(memory, "", o, 2026y / March / 10), Error);
  EXPECT_THROW(Visit(memory, "period=week", o, 2026y / March / 10), Error);
}

}  // namespace
}  // namespace tarn::period

namespace tarn::period {
namespace {

std::string Drawn(const Picker& p) {
  templates::Set set("picker");
  set.Parse(*PickerBlock().FS, {PickerBlock().Name});
  return set.Execute("period-picker", templates::Value(p));
}

TEST(PickerTemplate, DrawsTheControlTheScriptAndTheStyleHookOnto) {
  Picker on = NewPicker({.Action = "/office/journal#list", .Group = "tools", .Keep = {"kind"}},
                        http::ParseQuery("period=month&kind=a\"b"), Noon(2026y / March / 10));
  std::string html = Drawn(on);
  for (std::string part : {
           R"(<div class="period-picker period-picker--on">)",
           R"(<details class="combo period-control period-control--on" data-period data-today="2026-03-10" name="tools">)",
           R"(<span class="period-label">Период</span> <span class="period-value" title="С 01.03.2026 по 31.03.2026">Этот месяц</span>)",
           R"(<nav class="date-presets" aria-label="Готовые периоды">)",
           R"(<li class="on"><a href="/office/journal?kind=a%22b&amp;period=month#list" aria-current="true">Этот месяц</a></li>)",
           R"(<form class="date-main" method="get" action="/office/journal#list" aria-label="Период">)",
           R"(<input type="hidden" name="kind" value="a&#34;b">)",
           R"(<div class="period-calendar" hidden>)",
           R"(data-month-step="-1" aria-label="Предыдущий месяц")",
           R"(<select data-month-select aria-label="Месяц календаря">)",
           R"(<button type="submit" class="btn btn--primary btn--sm" data-date-apply disabled>Показать</button>)",
           R"(<details class="date-manual" open>)",
           R"(<span>Период с</span><input type="date" name="from" value="2026-03-01" data-period-from>)",
           R"(<input type="date" name="to" value="2026-03-31" data-period-to>)",
           R"(<a class="period-off" href="/office/journal?kind=a%22b&amp;period=all#list" aria-label="Снять отбор: Период">)",
       })
    EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;

  // no bound: no cross, no "on" marks
  Picker off = NewPicker({.Action = "/l"}, http::ParseQuery("period=all"), Noon(2026y / March / 10));
  html = Drawn(off);
  EXPECT_EQ(html.find("period-off"), std::string::npos);
  EXPECT_EQ(html.find("--on"), std::string::npos);
  EXPECT_EQ(html.find(" name=\""), html.find(" name=\"from\""));  // no group, no hidden fields

  templates::Set set("assets");
  set.Parse(*PickerBlock().FS, {PickerBlock().Name});
  EXPECT_EQ(set.Execute("period-assets", templates::Value(off)),
            R"(<link rel="stylesheet" href="/kit/period.css"><script src="/kit/period.js" defer></script>)");
}

}  // namespace
}  // namespace tarn::period

namespace tarn::period {
namespace {

TEST(PickerTemplate, TheKitFilesLieWhereTheAssetsLinkThem) {
  for (auto name : {"period.css", "period.js"}) {
    const embed::File* f = Files().Find(std::string("web/") + name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_FALSE(f->body.empty());
  }
}

}  // namespace
}  // namespace tarn::period
