// The routes of the staff section and its small handlers: the people list, the rights table and
// its saving, the till's entry settings, giving digits and passwords on the card, the settings
// landings and the area's script; the card tabs' own routes (tabs.h) are registered with them.
#include <algorithm>
#include <map>
#include <memory>

#include "platform/db/mark.h"
#include "platform/http/mux.h"
#include "platform/leave/unsaved.h"
#include "platform/pages/marks.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "staff/door.h"
#include "staff/doorin.h"
#include "staff/officein.h"

namespace tarn::staff {

// Answers the staff pages by one pattern: a handler reads through the service, fills a record and
// draws it with a page parsed at start, and any exception goes to the shared failure answer.
// Presses end in a redirect when they succeed; refused rights, digits and passwords are drawn
// again from what was sent. The handlers share one Office, which holds the service, the parsed
// pages and the optional card part. OfficeRoutes fills it completely before it hands any handler
// to the mux.
const embed::Tree& Pages();

namespace officein {
namespace {

// ---- the people list ----

struct peopleData {
  std::string Title = "Люди", Section = "staff";
  std::vector<staff::Person> People;
  std::vector<staff::OnShift> Working;
};
TARN_RECORD(peopleData, Title, Section, People, Working);

void showPeople(Office& o, http::Response& w, http::Request& r) {
  peopleData d;
  // Both reads stand in one try and the screen is drawn after it, so a failure of either gives the
  // failure page and never half a list.
  try {
    d.People = o.s.People(r);
    d.Working = o.s.Working(r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  pages::Screen(w, r, o.people, "office", templates::Value::View(d));
}

// ---- the rights table ----

// One position's choice in a row: "" none, "see" or "change".
struct Cell {
  std::string Role, Name, Level, Note;
};
TARN_RECORD(Cell, Role, Name, Level, Note);

// One row of the page: a till or network right, or an office section with its "меняет" code.
struct Right {
  std::string Code, Name, Detail, Change;
  bool Fixed = false;  // "Люди и права": nobody but the manager
  std::vector<Cell> Cells;
};
TARN_RECORD(Right, Code, Name, Detail, Change, Fixed, Cells);

struct rightsData {
  std::string Title = "Права", Section = "staff", Stamp;
  std::vector<Right> Till, Office, Network;
  bool OfNetwork = false;
  // The whole list, the manager included, while a row's Cells leave the manager out: the two do
  // not pair up by index.
  const std::vector<Position>& Positions() const { return positions(); }
};
TARN_RECORD(rightsData, Title, Section, Stamp, Till, Office, Network, OfNetwork, Positions);

// The page's rows. A position holds a code by the table's ticks, or, after a refused save, by
// the pairs sent.
rightsData drawn(const std::vector<RightRow>& rows, const std::vector<std::string>* sent) {
  // A right with Sees set is the "change" half of the right it names. With Code "x.change" and
  // Sees "x.see" the map gets x.see -> x.change, and the loop below draws one row for both.
  std::map<std::string, std::string> changeOf;
  for (const auto& r : rows)
    if (!r.Sees.empty()) changeOf[r.Sees] = r.Code;
  auto holds = [&](const std::string& role, const std::string& code) {
    // After a refused save only the sent pairs count, not the table: with "waiter:sell" sent and
    // cook:kitchen stored, the waiter's tick shows and the cook's does not.
    if (sent) return std::find(sent->begin(), sent->end(), role + ":" + code) != sent->end();
    for (const auto& r : rows)
      if (r.Code == code) return std::find(r.Roles.begin(), r.Roles.end(), role) != r.Roles.end();
    return false;
  };
  rightsData d;
  for (const auto& r : rows) {
    // Already folded into the row of the right it names, through changeOf.
    if (!r.Sees.empty()) continue;
    Right row;
    row.Code = r.Code;
    // "Name: detail" is split at the first colon and space; a title without them goes whole into
    // Name, since substr up to npos takes everything.
    size_t cut = r.Title.find(": ");
    row.Name = r.Title.substr(0, cut);
    if (cut != std::string::npos) row.Detail = r.Title.substr(cut + 2);
    if (auto c = changeOf.find(r.Code); c != changeOf.end()) row.Change = c->second;
    row.Fixed = r.Code == "staff.see";
    for (const auto& p : positions()) {
      // The manager gets no cell, so the table offers no choice for that position.
      if (p.Code == "manager") continue;
      Cell cell{p.Code, p.Name, "", ""};
      // The note depends on the row and the position alone; it is there whether or not the chef
      // holds the right.
      if ((r.Code == "schedule.see" || r.Code == "payroll.see") && p.Code == "chef") cell.Note = "только кухня";
      // "change" is tested first and wins, so a position holding both codes shows the higher
      // level, and one holding only the change code still shows "change".
      if (!row.Change.empty() && holds(p.Code, row.Change))
        cell.Level = "change";
      else if (holds(p.Code, r.Code))
        cell.Level = "see";
      row.Cells.push_back(cell);
    }
    (r.Place == "till" ? d.Till : r.Place == "network" ? d.Network : d.Office).push_back(std::move(row));
  }
  return d;
}

void rights(Office& o, http::Response& w, http::Request& r, bool saving) {
  std::vector<RightRow> rows;
  std::string stamp;
  bool networked = false;
  try {
    // A save keeps the stamp the page was opened with, so a table changed since then is refused.
    // On opening, the stamp is read before the rows: a change landing between the two leaves an
    // old stamp and the later save is refused, where the other order could pair old rows with a
    // new stamp.
    stamp = saving ? pages::Stamp(r) : o.s.RightsStamp(r);
    rows = o.s.rightsTable(r);
    if (!saving) networked = db::Networked(r, o.s.pool);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  std::vector<std::string> pairs;
  if (saving) {
    for (const auto& v : r.Form().All("grant"))
      if (!v.empty()) pairs.push_back(v);
    try {
      // The pairs are the whole table, not a difference: after a save with only "waiter:sell" that
      // is the single grant left.
      o.s.SaveRightsBy(r, stamp, pairs, WhoIs(r).Name);
      return pages::Did(w, r, "/office/staff/rights", "Сохранено.");
    } catch (...) {
      // A refusal does not leave the page: the words are put on the request and the code below
      // draws the sent ticks again.
      pages::Says(r, pages::Why(std::current_exception()));
    }
    try {
      networked = db::Networked(r, o.s.pool);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
  }
  rightsData d = drawn(rows, saving ? &pairs : nullptr);
  // After a refusal this is still the sent stamp, so pressing again over a changed table is
  // refused again until the page is reopened.
  d.Stamp = stamp;
  d.OfNetwork = networked;
  pages::Screen(w, r, o.rights, "office", templates::Value::View(d));
}

// ---- the entry settings ----

struct entryData {
  std::string Title = "Вход", Section = "settings/venue", Minutes;
};
TARN_RECORD(entryData, Title, Section, Minutes);

void showEntry(Office& o, http::Response& w, http::Request& r) {
  entryData d;
  try {
    d.Minutes = o.s.IdleMinutes(r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  pages::Screen(w, r, o.entry, "office", templates::Value::View(d));
}

void saveEntry(Office& o, http::Response& w, http::Request& r) {
  try {
    o.s.SetIdleMinutes(r, r.FormValue("minutes"));
  } catch (...) {
    // The refusal travels with a redirect, so the typed minutes are dropped and the page shows the
    // stored value again.
    return pages::Back(w, r, "/office/settings/entry", std::current_exception());
  }
  pages::Did(w, r, "/office/settings/entry", "Сохранено.");
}

// ---- digits and passwords ----

void setPin(Office& o, http::Response& w, http::Request& r) {
  auto got = opened(o, w, r);
  if (!got) return;
  // A reference into got, which therefore has to live until the card is drawn.
  cardData& c = got->card;
  Who giver = WhoIs(r);
  std::string typed = r.FormValue("pin"), why;
  try {
    // Two kinds of refusal: returned words belong to the field and redraw the card, while an
    // exception leads back to the people list. A giver lacking some right of the person, such as a
    // bar manager giving digits to a manager, gets the second.
    why = o.s.SetPin(r, c.Person.ID, typed, giver.PersonID, &giver.Rights);
  } catch (...) {
    return pages::Back(w, r, "/office/staff", std::current_exception());
  }
  if (why.empty()) return pages::Did(w, r, "/office/staff/" + c.Person.ID, "Цифры выданы. Прежние, если были, больше не работают.");
  pages::Says(r, Mend);
  // The typed digits go back into the field, so "482" can be mended in place.
  c.Pin = typed;
  c.PinWhy = why;
  drawCard(o, w, r, c);
}

void setPassword(Office& o, http::Response& w, http::Request& r) {
  auto got = opened(o, w, r);
  if (!got) return;
  cardData& c = got->card;
  Who giver = WhoIs(r);
  std::string why;
  try {
    why = o.s.SetPassword(r, c.Person.ID, r.FormValue("password"), doorin::keyOf(r, "office"), &giver.Rights);
  } catch (...) {
    return pages::Back(w, r, "/office/staff", std::current_exception());
  }
  if (why.empty()) return pages::Did(w, r, "/office/staff/" + c.Person.ID, "Пароль выдан. Прежний, если был, больше не работает.");
  pages::Says(r, Mend);
  // The typed password is not put back on the card, unlike the digits, so the redrawn page is not
  // marked as holding unsaved input.
  leave::Unsaved(r, false);
  c.PassWhy = why;
  drawCard(o, w, r, c);
}

// ---- the settings landings ----

struct Landing {
  const char* at;
  const char* first;
  const char* second;
};
// The route handlers keep references to these elements, so the table must have static storage; a
// local one would leave them dangling.
const Landing Landings[] = {
    {"/office/settings/sale", "/office/settings/portions", "/office/settings/food-cost"},
    {"/office/settings/company", "/office/settings/requisites", "/office/settings/accounts"},
    {"/office/settings/policy", "/office/settings/reasons", "/office/settings/taxes"},
};

// Picks the first page for whoever may see the settings, and also when the request carries no
// person. Others get the second, so a bar manager opening the company landing comes to the
// accounts. The sale landing has a third way out, to the certificates, for those with "promos.see"
// but not "prices.see". The query of the address is not carried over.
void land(const Landing& l, http::Response& w, http::Request& r) {
  Who who = WhoIs(r);
  std::string to = l.first;
  if (!who.PersonID.empty() && !who.May("settings.see")) {
    to = l.second;
    if (std::string_view(l.at) == "/office/settings/sale" && !who.May("prices.see") && who.May("promos.see"))
      to = "/office/settings/certificates";
  }
  http::Redirect(w, r, to, 303);
}

// ---- the area's files ----

http::Handler fileOf(const std::string& path, const char* kind) {
  // Looked up once, at registration, so a missing file stops the start and not a later request.
  const embed::File* f = Pages().Find(path);
  if (!f) throw Error("staff office routes: " + path + " is missing");
  // The handler holds a view of the tree's bytes and the bare kind pointer, so both must outlive
  // it; a string literal does for kind.
  std::string_view body = f->body;
  return [body, kind](http::Response& w, http::Request&) {
    w.Header().Set("Content-Type", kind);
    w.WriteHeader(200);
    w.Write(body);
  };
}

}  // namespace
}  // namespace officein

void OfficeRoutes(Service& s, http::Mux& mux, const std::vector<CardPart>& part) {
  using namespace officein;
  // Each handler that needs this state captures the shared pointer, which keeps it alive after
  // this function returns.
  auto o = std::make_shared<Office>(Office{s, std::nullopt, templates::Set(), templates::Set(), templates::Set(),
                                           templates::Set()});
  pages::Block tabs{&Pages(), "web/people-tabs.html"};
  o->people = pages::OfficePage(Pages(), "web/people.html", {tabs});
  o->rights = pages::OfficePage(Pages(), "web/rights.html", {tabs});
  std::vector<pages::Block> blocks = tabBlocks();
  if (!part.empty()) {
    o->part = part.front();
    for (const auto& b : part.front().Blocks) blocks.push_back(b);
  }
  o->card = pages::OfficePage(Pages(), "web/person.html", blocks);
  o->entry = pages::OfficePage(Pages(), "web/entry.html");
  // Taken here though its route comes last: a missing script throws before the mux is touched.
  http::Handler js = fileOf("web/staff.js", "text/javascript; charset=utf-8");

  // The words are registered once per process, however many times the routes are built. That is
  // why the "/part" line is there even when this call has no part: a later call may bring one.
  static std::once_flag worded;
  std::call_once(worded, [] {
    std::map<std::string, std::string> words = {{"POST /office/settings/entry", "Не сохранено"},
                                                {"POST /office/staff/{id}/pin", "Не сохранено"},
                                                {"POST /office/staff/{id}/password", "Не сохранено"},
                                                {"POST /office/staff/{id}/part", "Не сохранено"}};
    // merge keeps the entry already present, so on an equal key the words above win over the tabs'
    // own.
    words.merge(tabWords());
    pages::Words(words);
  });

  // The taxes routes parse their pages before they register anything; they serve the area's sheet.
  CardHooks hooks = cardHooks(o);
  taxesRoutes(s, mux, hooks);
  documentRoutes(s, mux, hooks);
  // Fits handlers of the plain three-argument shape; rights and card take a saving flag as well
  // and get their own lambdas.
  auto with = [o](void (*f)(Office&, http::Response&, http::Request&)) {
    return [o, f](http::Response& w, http::Request& r) { f(*o, w, r); };
  };
  // Without a part neither route exists, and its press answers 404.
  if (o->part) {
    mux.Handle("POST /office/staff/{id}/part", with(keepPart));
    mux.Handle("GET /office/staff/{id}/part", toCard);
  }
  for (const Landing& l : Landings)
    mux.Handle(std::string("GET ") + l.at, [&l](http::Response& w, http::Request& r) { land(l, w, r); });
  mux.Handle("GET /office/staff", with(showPeople));
  mux.Handle("GET /office/staff/rights", [o](http::Response& w, http::Request& r) { rights(*o, w, r, false); });
  mux.Handle("POST /office/staff/rights/save", [o](http::Response& w, http::Request& r) { rights(*o, w, r, true); });
  // The address of a press opened by GET, as from the address bar, leads to the page it belongs
  // to.
  mux.Handle("GET /office/staff/rights/save",
             [](http::Response& w, http::Request& r) { http::Redirect(w, r, "/office/staff/rights", 303); });
  // card gets the same arguments for a new person as for a kept one; only the request tells them
  // apart.
  mux.Handle("GET /office/staff/new", [o](http::Response& w, http::Request& r) { card(*o, w, r, false); });
  mux.Handle("POST /office/staff/new", [o](http::Response& w, http::Request& r) { card(*o, w, r, true); });
  mux.Handle("GET /office/staff/{id}", [o](http::Response& w, http::Request& r) { card(*o, w, r, false); });
  mux.Handle("POST /office/staff/{id}/save", [o](http::Response& w, http::Request& r) { card(*o, w, r, true); });
  mux.Handle("POST /office/staff/{id}/pin", with(setPin));
  mux.Handle("POST /office/staff/{id}/password", with(setPassword));
  for (const char* p : {"save", "pin", "password"}) mux.Handle(std::string("GET /office/staff/{id}/") + p, toCard);
  accountRoutes(s, mux, hooks);
  mux.Handle("GET /office/staff/staff.js", js);
  mux.Handle("GET /office/settings/entry", with(showEntry));
  mux.Handle("POST /office/settings/entry", with(saveEntry));
}

}  // namespace tarn::staff
