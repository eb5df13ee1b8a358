// The office page "Счастливые часы": the rules of the pricing area drawn with the menu's names of
// their targets, and the window that edits one rule over the menu's groups and positions.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "menu/menu.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/money.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "pricing/pricing.h"

namespace tarn::menu {

namespace {

// Redirects and links back are built on this path. The routes at the end spell the same path out
// in full, so both have to change together.
const char* const at = "/office/settings/happy-hours";

// Days are numbered from 1 for Monday to 7 for Sunday. The empty entry at 0 lets the number serve
// as the index in all three tables.
const char* const shortDays[] = {"", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
// Small letters, for days named inside a phrase by DaysSaid.
const char* const lowDays[] = {"", "пн", "вт", "ср", "чт", "пт", "сб", "вс"};
const char* const longDays[] = {"",        "понедельник", "вторник",  "среда",
                                "четверг", "пятница",     "суббота", "воскресенье"};

// One day box of the window. Week fills it by position, so the order of the fields matters.
struct happyDay {
  int N = 0;
  std::string Short, Long;
  bool On = false;
};
TARN_RECORD(happyDay, N, Short, Long, On);

// A position offered in the window. On means it is ticked itself, ByGroup that a ticked group
// above already covers it; both can be true at once.
struct happyItem {
  std::string ID, Name, Price;
  bool On = false, ByGroup = false;
};
TARN_RECORD(happyItem, ID, Name, Price, On, ByGroup);

// A group with its own positions. In holds the keys of the groups leading to it and its own key
// last, separated by spaces, so a group C under B under A has "A B C".
struct happyGroup {
  std::string ID, Name, Count, In;
  bool On = false, ByGroup = false;
  std::vector<happyItem> Items;
};
TARN_RECORD(happyGroup, ID, Name, Count, In, On, ByGroup, Items);

// A rule as a row of the list, with its values already turned into the text to show. Stamp is kept
// as it came from the pricing area.
struct happyRule {
  std::string ID, Stamp, DaysSaid, HoursSaid, SinceSaid, State, PercentSaid;
  bool Enabled = false, Going = false, Night = false;
  std::vector<std::string> What;
  std::string WhatSaid() const {
    std::string out;
    for (const auto& w : What) out += (out.empty() ? "" : ", ") + w;
    return out;
  }
};
TARN_RECORD(happyRule, ID, Stamp, DaysSaid, HoursSaid, SinceSaid, State, PercentSaid, Enabled, Going, Night, What,
            WhatSaid);

// The window for one rule. It holds the typed values as text, so a refused save can be shown again
// exactly as it was entered; the small methods only pass those values on.
struct happyWindow {
  pricing::HappyTyped Typed;
  bool New = false;
  std::vector<happyGroup> Choice;
  std::string Wrong;  // the field a refusal is about

  std::string ID() const { return Typed.ID; }
  std::string Stamp() const { return Typed.Stamp; }
  std::string Starts() const { return Typed.Starts; }
  std::string Ends() const { return Typed.Ends; }
  std::string Percent() const { return Typed.Percent; }
  std::string Since() const { return Typed.Since; }
  std::string Head() const { return New ? "Новое правило" : "Правило счастливых часов"; }
  bool WrongAt(const std::string& field) const { return Wrong == field; }
  // Typed days are compared as text with "1" to "7", so anything else the form may have sent ticks
  // no box.
  std::vector<happyDay> Week() const {
    std::vector<happyDay> out;
    for (int n = 1; n <= 7; ++n) {
      bool on = std::find(Typed.Days.begin(), Typed.Days.end(), std::to_string(n)) != Typed.Days.end();
      out.push_back({n, shortDays[n], longDays[n], on});
    }
    return out;
  }
  // Sums up the choice, whole groups first and then single positions. What a ticked group above
  // covers is left out: with a group and one of its positions both ticked, only the group is
  // named.
  std::string Picked() const {
    std::string out;
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
    for (const auto& g : Choice)
      if (g.On && !g.ByGroup) add(g.Name + " — вся группа");
    for (const auto& g : Choice)
      for (const auto& i : g.Items)
        if (i.On && !i.ByGroup) add(i.Name);
    return out.empty() ? "ничего" : out;
  }
};
TARN_RECORD(happyWindow, ID, Stamp, Starts, Ends, Percent, Since, New, Choice, Wrong, Head, WrongAt, Week, Picked);

// The rule asked for by key is not in the list.
struct happyGone : Error {
  // A type of its own lets the page's handler catch this case apart from other errors and answer
  // with the plain list and this message.
  happyGone() : Error("Такого правила нет: откройте список заново.") {}
};

// A Moscow day "2026-12-08" said as "08.12.2026".
std::string dotted(const std::string& day) {
  // Text of another length is returned unchanged. Without this check substr would throw on a short
  // or empty day.
  if (day.size() != 10) return day;
  return day.substr(8, 2) + "." + day.substr(5, 2) + "." + day.substr(0, 4);
}

// Picks the Russian plural by the last digit, with 11 to 14 as exceptions: 21 gives "21 позиция",
// 3 gives "3 позиции", but 112 ends in 12 and gives "112 позиций".
std::string positions(int n) {
  if (n == 0) return "в продаже позиций нет";
  int last = n % 10, two = n % 100;
  const char* word = last == 1 && two != 11                             ? "позиция"
                     : last >= 2 && last <= 4 && (two < 12 || two > 14) ? "позиции"
                                                                         : "позиций";
  return std::to_string(n) + " " + word;
}

// Finds names for the targets of all the rules in one query. A target may be a group, named by its
// full path, or a position, named by its own name; one found as neither is absent from the result.
std::map<std::string, std::string> happyNames(Service& s, const db::Ctx& ctx,
                                              const std::vector<pricing::HappyHour>& rules) {
  // Rules may share targets, and the set asks for each key once.
  std::set<std::string> keys;
  for (const auto& r : rules) keys.insert(r.Targets.begin(), r.Targets.end());
  std::map<std::string, std::string> out;
  if (keys.empty()) return out;
  try {
    db::Rows rows = s.pool.Query(ctx, "happy names",
                                 "select t.id::text, coalesce(g.path, l.name) "
                                 "  from unnest($1::uuid[]) t (id) "
                                 "  left join menu.group_tree(null) g on g.id = t.id "
                                 "  left join menu.listing_of($1::uuid[]) l on l.id = t.id "
                                 " where coalesce(g.path, l.name) is not null",
                                 {db::ArrayLiteral({keys.begin(), keys.end()})});
    for (std::size_t i = 0; i < rows.size(); ++i) out[rows.Text(i, 0)] = rows.Text(i, 1);
  } catch (...) {
    throw Error::Wrap("names of happy hours");
  }
  return out;
}

// The current day in Moscow by the database's clock, written year first so that it can be compared
// with a rule's start day as text.
std::string today(Service& s, const db::Ctx& ctx) {
  return s.pool.One(ctx, "today", "select to_char((now() at time zone 'Europe/Moscow')::date, 'YYYY-MM-DD')");
}

// Turns rules into rows of the list and keeps their order. Names and the current day are fetched
// once, before the loop.
std::vector<happyRule> happyOf(Service& s, const db::Ctx& ctx, const std::vector<pricing::HappyHour>& rules) {
  std::map<std::string, std::string> names = happyNames(s, ctx, rules);
  std::string now = today(s, ctx);
  std::vector<happyRule> out;
  for (const auto& h : rules) {
    happyRule r;
    r.ID = h.ID;
    r.Stamp = h.Stamp;
    r.Enabled = h.Enabled;
    r.Going = h.Going;
    r.DaysSaid = DaysSaid(h.Days);
    r.HoursSaid = h.Starts + "–" + h.Ends;
    // An end earlier than the start means the hours run past midnight, as in 22:00–02:00. The
    // times are compared as text, which needs hours written with two digits.
    r.Night = h.Ends < h.Starts;
    r.SinceSaid = dotted(h.Since);
    // The order of the checks matters: a switched-off rule says so even if its day is still ahead.
    // Only a rule that is on and not running is compared with today, to tell one between its hours
    // from one that has not begun.
    r.State = !h.Enabled ? "выключено" : h.Going ? "идёт сейчас" : h.Since <= now ? "сейчас нет" : "начнётся " + r.SinceSaid;
    r.PercentSaid = "\u2212" + h.Percent + " %";
    // Targets without a name are left out of the row, so a rule can show fewer names than it has
    // targets.
    for (const auto& t : h.Targets)
      if (auto n = names.find(t); n != names.end()) r.What.push_back(n->second);
    std::sort(r.What.begin(), r.What.end());
    out.push_back(std::move(r));
  }
  return out;
}

// Builds the tree of choices in two passes: groups first, working out which are covered, then
// positions hung on the groups they belong to. The ticked keys may name either.
std::vector<happyGroup> happyChoice(Service& s, const db::Ctx& ctx, const std::vector<std::string>& ticked) {
  std::set<std::string> on(ticked.begin(), ticked.end());
  std::string keys = db::ArrayLiteral(ticked);
  std::vector<happyGroup> groups;
  // Maps a group's key to its index in groups. An index stays valid while the vector grows, where
  // a pointer would not.
  std::map<std::string, std::size_t> placed;
  std::set<std::string> covered;  // ticked or covered: covers what lies below
  try {
    // Groups with no products are hidden unless they are ticked or hold a ticked position, so what
    // the rule already covers stays visible. The order has to put a parent before its children,
    // because the loop looks the parent up while placing the child.
    db::Rows rows = s.pool.Query(ctx, "happy groups",
                                 "select g.id::text, coalesce(g.parent_id::text, ''), g.path, g.products "
                                 "  from menu.group_tree(null) g "
                                 " where g.products > 0 or g.id = any ($1::uuid[]) "
                                 "    or exists (select 1 from menu.products p "
                                 "                where p.group_id = g.id and p.id = any ($1::uuid[])) "
                                 " order by g.ord",
                                 {keys});
    for (std::size_t i = 0; i < rows.size(); ++i) {
      happyGroup g;
      g.ID = rows.Text(i, 0);
      std::string parent = rows.Text(i, 1);
      g.Name = rows.Text(i, 2);
      g.Count = positions(std::stoi(rows.Text(i, 3)));
      g.On = on.count(g.ID) > 0;
      auto p = placed.find(parent);
      // A group is covered when its parent is ticked or itself covered. With A ticked, B under it
      // is covered by A, and C under B is covered by B.
      g.ByGroup = p != placed.end() && covered.count(parent) > 0;
      g.In = p != placed.end() ? groups[p->second].In + " " + g.ID : g.ID;
      if (g.On || g.ByGroup) covered.insert(g.ID);
      // Must come before the push: the size at this moment is the index the group is about to get.
      placed[g.ID] = groups.size();
      groups.push_back(std::move(g));
    }
  } catch (...) {
    throw Error::Wrap("menu groups for happy hours");
  }
  try {
    // Archived positions appear only when ticked, so an older choice can still be seen and
    // unticked. Those sold only with a parent, and those in no group, are not offered.
    db::Rows rows = s.pool.Query(ctx, "happy positions",
                                 "select l.id::text, l.name, coalesce(l.price::text, ''), l.group_id::text "
                                 "  from menu.listing_of(null) l "
                                 " where not l.with_parent_only and l.group_id is not null "
                                 "   and (not l.archived or l.id = any ($1::uuid[])) "
                                 " order by l.sort_order, l.name collate \"ru-RU-x-icu\", l.id",
                                 {keys});
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto g = placed.find(rows.Text(i, 3));
      // A position whose group was not shown has nowhere to hang and is skipped.
      if (g == placed.end()) continue;
      happyItem it;
      it.ID = rows.Text(i, 0);
      it.Name = rows.Text(i, 1);
      std::string price = rows.Text(i, 2);
      // A position may have no price, and then the text stays empty instead of going through the
      // money format.
      it.Price = price.empty() ? "" : pages::Money(price);
      it.On = on.count(it.ID) > 0;
      it.ByGroup = covered.count(g->first) > 0;
      groups[g->second].Items.push_back(std::move(it));
    }
  } catch (...) {
    throw Error::Wrap("menu positions for happy hours");
  }
  return groups;
}

// The window of the query's rule: none, a new one, or a listed rule (happyGone when it is not).
std::optional<happyWindow> openHappy(Service& s, pricing::Service& p, const db::Ctx& ctx, const std::string& rule,
                                     const std::vector<pricing::HappyHour>& rules) {
  // An empty key means the page is asked for without a window.
  if (rule.empty()) return std::nullopt;
  happyWindow w;
  if (rule == "new") {
    // The starting values of a new rule come from the pricing area, and what follows treats them
    // like those of a stored rule.
    w.Typed = p.NewHappyHour(ctx);
    w.New = true;
  } else {
    // The rule is looked up in the list already read for the page, so the window and the list
    // behind it show the same state.
    auto h = std::find_if(rules.begin(), rules.end(), [&](const pricing::HappyHour& x) { return x.ID == rule; });
    if (h == rules.end()) throw happyGone();
    // Filled by position. The days are left empty here because they are numbers in the rule and
    // text in the form, and the next line converts them.
    w.Typed = {h->ID, {}, h->Starts, h->Ends, h->Percent, h->Since, h->Targets, h->Stamp};
    for (short d : h->Days) w.Typed.Days.push_back(std::to_string(d));
  }
  w.Choice = happyChoice(s, ctx, w.Typed.Targets);
  return w;
}

// Draws the list, with the window over it if there is one. The Window key is set only in that
// case, and focus carries the key of the row to point at, or nothing.
void drawHappy(http::Response& w, http::Request& r, const templates::Set& page, const std::vector<happyRule>& rules,
               const std::optional<happyWindow>& window, const std::string& focus) {
  templates::Map data{{"Title", "Счастливые часы"}, {"Section", "settings/sale"}, {"Rules", rules}, {"AtRow", focus}};
  if (window) data["Window"] = *window;
  pages::Screen(w, r, page, "office", data);
}

}  // namespace

// Says the days in short form, joining neighbours into ranges: 1, 2, 3, 5 gives "пн–ср, пт". The
// days must come in rising order without repeats, since a run is found by comparing neighbours and
// seven entries are taken as the whole week. No days give an empty text.
std::string DaysSaid(const std::vector<short>& days) {
  if (days.size() == 7) return "каждый день";
  std::string out;
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
  for (std::size_t i = 0; i < days.size();) {
    std::size_t j = i;
    while (j + 1 < days.size() && days[j + 1] == days[j] + 1) ++j;
    auto name = [&](std::size_t k) {
      short d = days[k];
      // A number outside 1 to 7 is printed as it is, which keeps the lookup inside the table.
      return d >= 1 && d <= 7 ? std::string(lowDays[d]) : std::to_string(d);
    };
    // A range needs at least three days. Two in a row are listed, so 6 and 7 give "сб, вс".
    if (j - i >= 2) {
      add(name(i) + "–" + name(j));
    } else {
      for (std::size_t k = i; k <= j; ++k) add(name(k));
    }
    i = j + 1;
  }
  return out;
}

// Registers the page, its files and its actions. The handlers keep a reference to s, so it has to
// outlive the mux.
void happyRoutes(Service& s, http::Mux& mux) {
  // The page is prepared once and shared by the two handlers that draw it; each holds its own
  // pointer, which keeps it alive after this function returns.
  auto page = std::make_shared<const templates::Set>(pages::OfficePage(Files(), "web/happy.html"));
  mux.Handle("GET /office/settings/happy-hours/happy.css",
             http::AreaFile(Files(), "web/happy.css", "text/css; charset=utf-8"));
  mux.Handle("GET /office/settings/happy-hours/happy.js",
             http::AreaFile(Files(), "web/happy.js", "text/javascript; charset=utf-8"));
  pages::Words({{"POST /office/settings/happy-hours", "Не сохранено"},
                {"POST /office/settings/happy-hours/{id}/on", "Не включено"},
                {"POST /office/settings/happy-hours/{id}/off", "Не выключено"}});

  mux.Handle("GET /office/settings/happy-hours", [&s, page](http::Response& w, http::Request& r) {
    pricing::Service p{s.pool};
    std::vector<happyRule> rules;
    std::optional<happyWindow> window;
    http::Values q = r.Query();
    try {
      // The list is read once and serves both the rows and the window.
      std::vector<pricing::HappyHour> listed = p.HappyHours(r);
      rules = happyOf(s, r, listed);
      window = openHappy(s, p, r, q.Get("rule"), listed);
    } catch (const happyGone& e) {
      return pages::Saying(w, r, at, e.what());
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // A row is pointed at only when no window is open.
    drawHappy(w, r, *page, rules, window, window ? "" : q.Get("at"));
  });

  mux.Handle("POST /office/settings/happy-hours", [&s, page](http::Response& w, http::Request& r) {
    pricing::HappyTyped t;
    bool isNew = false;
    try {
      http::Values& f = r.Form();
      // The key comes with the form for a new rule too, so sending the same form twice names the
      // same rule.
      t.ID = f.Get("rule");
      t.Stamp = f.Get("stamp");
      t.Days = f.All("day");
      t.Starts = f.Get("starts");
      t.Ends = f.Get("ends");
      t.Percent = f.Get("percent");
      t.Since = f.Get("since");
      isNew = f.Get("new") == "1";
      // Groups and positions arrive as two fields but are stored as one list of targets. Keys that
      // are not uuids are dropped, since happyChoice passes them to the database as uuid[], and so
      // are repeats; the first appearance sets the order.
      std::set<std::string> seen;
      for (const char* name : {"group", "product"})
        for (const auto& k : f.All(name))
          if (IsUuid(k) && seen.insert(k).second) t.Targets.push_back(k);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (!IsUuid(t.ID)) return http::NotFound(w, r);
    std::string back = std::string(at) + "?rule=" + t.ID;
    pricing::Service p{s.pool};
    try {
      p.SaveHappyHour(r, door::Signed(r, door::At(r).Name), t);
    } catch (const std::exception& e) {
      const db::Error* d = db::DbErrorOf(e);
      // Only a refusal about the typed values is answered in place. A stale stamp is sent back to
      // the rule's address instead, because showing the typed form again would carry the same
      // outdated stamp and be refused again.
      if (!d || d->State != "ZB001" || d->Detail == "stale") return pages::Back(w, r, back, std::current_exception());
      pages::Says(r, d->Message);
      std::vector<happyRule> rules;
      // Filled by position: the typed values, whether the rule is new, an empty choice to be
      // filled below, and the field the refusal names.
      happyWindow window{t, isNew, {}, d->Column};
      try {
        rules = happyOf(s, r, p.HappyHours(r));
        // Built from the targets just sent, not from the stored rule, so the ticks stay as the
        // person left them.
        window.Choice = happyChoice(s, r, t.Targets);
      } catch (...) {
        return pages::Fail(w, std::current_exception());
      }
      return drawHappy(w, r, *page, rules, window, "");
    }
    // Returns to the list without the window, with the saved rule named as the row to point at.
    pages::Did(w, r, std::string(at) + "?at=" + t.ID, "Правило сохранено.");
  });

  // Registers both switches from one handler. The flag is captured by value because the loop
  // variable is gone by the time a request arrives.
  for (bool on : {true, false}) {
    mux.Handle(std::string("POST /office/settings/happy-hours/{id}/") + (on ? "on" : "off"),
               [&s, on](http::Response& w, http::Request& r) {
                 std::string id = r.PathValue("id"), stamp;
                 if (!IsUuid(id)) return http::NotFound(w, r);
                 std::string back = std::string(at) + "?at=" + id;
                 try {
                   stamp = r.FormValue("stamp");
                   // The stamp the form was drawn with goes along to the pricing area, together
                   // with the name of the person signed in at this door.
                   pricing::Service{s.pool}.SwitchHappyHour(r, id, on, door::Signed(r, door::At(r).Name), stamp);
                 } catch (...) {
                   return pages::Back(w, r, back, std::current_exception());
                 }
                 pages::Did(w, r, back, on ? "Правило включено." : "Правило выключено.");
               });
  }
}

}  // namespace tarn::menu
