// The person card: opening it from the request, drawing it with its tabs and figures, saving
// "Кто это" (name, position from a day, phone) and adding a person, and the card part's press.

#include "platform/http/mux.h"
#include "platform/leave/unsaved.h"
#include "platform/pages/marks.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "staff/door.h"
#include "staff/helpers.h"
#include "staff/officein.h"

namespace tarn::staff {

// The order is shared with TabNames, which TabLinks reads by the same index; the empty word is the
// main tab.
const std::vector<std::string>& cardTabs() {
  static const std::vector<std::string> all = {"", "pay", "leave", "taxes", "documents", "shifts", "history"};
  return all;
}

// A word outside the list falls back to the main tab, so what a request puts in "tab" reaches the
// card only as one of the known words.
std::string knownTab(std::string_view word) {
  for (const auto& t : cardTabs())
    if (t == word) return t;
  return "";
}

std::string cardAt(const std::string& person, const std::string& tab) {
  std::string at = "/office/staff/" + person;
  if (!tab.empty()) at += "?tab=" + http::QueryEscape(tab);
  return at;
}

namespace officein {
namespace {

// One name for each word of cardTabs, in the same order: index 1 is "pay" there and "Оплата" here.
// A tab added to one list must be added to the other at the same place.
const char* const TabNames[] = {"Основное", "Оплата", "Отпуск и больничный", "Налоги", "Документы", "Смены", "История"};

// Nobody found is an empty Person, so callers test ID.empty().
staff::Person personOf(const std::vector<staff::Person>& people, const std::string& id) {
  for (const auto& p : people)
    if (p.ID == id) return p;
  return {};
}

// A staff refusal at the field "since", made before anything is asked of the database.
[[noreturn]] void RefuseSince(const std::string& today) {
  // Takes the shape of a database refusal, state ZB001 with column "since", so refusedAt and the
  // redraw in card treat it like one from the server.
  std::string text = "С какого дня — дата, например " + dayWords(today) + ".";
  throw db::Error("ERROR: " + text + " (SQLSTATE ZB001)", "ZB001", text, "", "since", "", "");
}

// The first unpaid day from the card part; "" without one.
std::string unpaid(Office& o, const db::Ctx& ctx, db::Tx* tx) {
  // The card part and its Unpaid are both optional. A save passes its transaction so the day is
  // read inside it; drawing passes null.
  if (!o.part || !o.part->Unpaid) return "";
  return o.part->Unpaid(ctx, tx);
}

void drawTabs(Office& o, http::Request& r, cardData& c) {
  c.Today = o.s.BarDay(r);
  c.Max = c.Today;
  // A day typed in a refused save is kept; only an empty field gets today.
  if (c.Since.empty()) c.Since = c.Max;
  c.From = unpaid(o, r, nullptr);
  c.Last = o.s.lastShift(r, c.Person.ID);
  if (c.Tab == "shifts") {
    c.Months = o.s.ShiftsOf(r, c.Person.ID);
    c.Sheet = WhoIs(r).MayAt("GET", "/office/schedule/sheet");
  }
}

void drawPart(Office& o, http::Request& r, cardData& c) {
  // A view already present was made by keepPart from the typed form, and looking again would
  // replace it with the stored values.
  if (!o.part || !o.part->Look || c.View) return;
  c.View = o.part->Look(r, c.Person.ID, nullptr, "");
}

// Saves "Кто это" of a stored person in one transaction with the first unpaid day.
void saveWho(Office& o, http::Request& r, const cardData& c, const std::string& name, const std::string& role) {
  std::string since = r.FormValue("since");
  // An empty day is allowed and means none was given. A malformed one is refused before a
  // transaction is opened.
  if (!since.empty() && !in::DayOf(since)) RefuseSince(o.s.BarDay(r));
  Move move{since, "", WhoIs(r).PersonID};
  // Optional so that the transaction can be opened inside the WithContext callback and still live
  // until the commit at the end.
  std::optional<db::Tx> tx;
  WithContext("save who", [&] { tx.emplace(o.s.pool, r); });
  move.From = unpaid(o, r, &*tx);
  // A form without the phone field must leave the stored phone alone, so the phone is saved only
  // when the field was sent, even if it came empty.
  if (r.Form().Has("phone"))
    o.s.saveWho(*tx, c.Stamp, c.Person.ID, name, role, r.FormValue("phone"), move);
  else
    WithContext("save who", [&] { o.s.saveMoved(*tx, c.Stamp, c.Person.ID, name, role, move); });
  WithContext("save who", [&] { tx->Commit(); });
}

}  // namespace

std::vector<Tab> cardData::TabLinks() const {
  std::vector<officein::Tab> out;
  if (Person.ID.empty()) return out;
  for (size_t i = 0; i < cardTabs().size(); ++i) {
    const std::string& word = cardTabs()[i];
    // The last flag marks every tab but the main one as belonging to one bar. For "pay" the link
    // ends in "?tab=pay"; the main tab's link has no query.
    out.push_back({cardAt(Person.ID, word), TabNames[i], word == Tab, !word.empty()});
  }
  return out;
}

// A new card has nobody to warn about. The gaps found here come first and those from the card
// part's view last.
std::vector<Gap> cardData::Gaps() const {
  std::vector<Gap> out;
  if (Person.ID.empty()) return out;
  if (!Person.HasPin)
    out.push_back({"Нет цифр для кассы — на кассу не войдёт", "/office/staff/" + Person.ID + "#pin", "Выдать"});
  if (Tabs.Taxes.AccountOnly() && Tabs.Pay.Account.empty())
    out.push_back({"Иностранцу без вида на жительство платят только на счёт, а счёта нет",
                   cardAt(Person.ID, "pay") + "#account", "Вписать счёт"});
  for (const Document& d : Tabs.Documents)
    if (std::string gap = d.Gap(); !gap.empty()) out.push_back({gap, documentsAt(Person.ID, d.Which()), "Продлить"});
  if (View)
    for (const auto& g : View->Gaps) out.push_back(g);
  return out;
}

staff::Facts cardData::Facts() const { return View && View->Known ? *View->Known : staff::Facts{}; }

std::string cardData::HiredFor() const { return hiredFor(Today, Facts().Hired); }

std::string cardData::HiredOn() const { return dayWords(Facts().Hired); }

// Days written "YYYY-MM-DD" sort as text in date order. With Max "2026-11-03", a From of
// "2026-11-01" is returned, while "2026-11-05" gives no lower limit, since it would leave no day
// to pick.
std::string cardData::Lowest() const { return !From.empty() && From <= Max ? From : ""; }

std::string refusedAt(const std::exception_ptr& e) {
  // Rethrowing is the way to look inside an exception_ptr. Anything that is not a ZB001 refusal
  // ends as "", so the caller shows it away from the fields.
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    const db::Error* d = db::DbErrorOf(x);
    if (d && d->State == "ZB001") return d->Column;
  } catch (...) {
  }
  return "";
}

std::optional<Opened> opened(Office& o, http::Response& w, http::Request& r) {
  Opened out;
  std::string id = r.PathValue("id");
  std::string stamp = pages::Stamp(r);
  try {
    // A stamp sent with the request is kept, so a save is compared with what its sender saw. A
    // fresh one is read before the people: if someone changes the card in between, the stamp is
    // older than the data and a later save is refused instead of overwriting.
    if (stamp.empty() && in::IsKey(id)) stamp = o.s.PersonStamp(r, id);
    out.people = o.s.People(r);
  } catch (...) {
    pages::Fail(w, std::current_exception());
    return std::nullopt;
  }
  staff::Person p = personOf(out.people, id);
  // An empty id is the new card and goes on with an empty person; a given id that matches nobody
  // is a 404.
  if (!id.empty() && p.ID.empty()) {
    http::NotFound(w, r);
    return std::nullopt;
  }
  cardData& c = out.card;
  c.Person = p;
  c.Name = p.Name;
  c.Role = p.Role;
  c.Stamp = stamp;
  c.Tab = knownTab(r.Query().Get("tab"));
  return out;
}

void drawCard(Office& o, http::Response& w, http::Request& r, cardData& c) {
  if (!c.Person.ID.empty()) {
    try {
      c.Title = c.Person.Name;
      drawTabs(o, r, c);
      if (!c.PhoneTyped) c.Phone = o.s.PhoneOf(r, c.Person.ID);
      drawPart(o, r, c);
      if (c.View) {
        c.Part = c.View->View;
        // The view may choose the tab only when neither the request nor the caller named one.
        if (c.Tab.empty()) c.Tab = knownTab(c.View->Tab);
      }
      // once the tab is known: the documents window opens only on the documents tab
      fillTabs(o.s, r, c.Person.ID, c.Tab, c.Tabs);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
  }
  pages::Screen(w, r, o.card, "office", templates::Value::View(c));
}

CardHooks cardHooks(const std::shared_ptr<Office>& o) {
  CardHooks h;
  // The callbacks hold their own copy of the shared pointer, so the Office lives as long as the
  // hooks do.
  h.open = [o](http::Response& w, http::Request& r) -> std::optional<staff::Opened> {
    auto got = opened(*o, w, r);
    if (!got) return std::nullopt;
    const cardData& c = got->card;
    return staff::Opened{c.Person.ID, c.Person.Name, c.Person.Role, c.Stamp};
  };
  h.draw = [o](http::Response& w, http::Request& r, const staff::Opened& was, const std::string& tab, CardTabs tabs) {
    auto got = opened(*o, w, r);
    if (!got) return;
    cardData& c = got->card;
    c.Tab = tab;
    // The stamp the press began with replaces the one found by this second opening, so a redraw
    // after a refusal does not make an old card look current.
    c.Stamp = was.Stamp;
    c.Tabs = std::move(tabs);
    drawCard(*o, w, r, c);
  };
  // Copied when the hooks are built, so the card part has to be set before cardHooks is called.
  if (o->part) h.paid = o->part->Paid;
  return h;
}

void toCard(http::Response& w, http::Request& r) {
  // 303 makes the browser follow with a GET, so reloading the card does not repeat the press.
  http::Redirect(w, r, "/office/staff/" + r.PathValue("id"), 303);
}

void card(Office& o, http::Response& w, http::Request& r, bool saving) {
  auto got = opened(o, w, r);
  if (!got) return;
  cardData& c = got->card;
  if (!saving) return drawCard(o, w, r, c);
  std::string typed = r.FormValue("name"), role = r.FormValue("role");
  // The trimmed name is saved and shown in the messages; the text as typed is kept for redrawing
  // the field.
  std::string name(in::Trim(typed));
  std::exception_ptr failure;
  if (!c.Person.ID.empty()) {
    try {
      saveWho(o, r, c, name, role);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      std::string done = "Сохранено: «" + name + "», " + roleName(role) + ".";
      // A manager who has just given up their own position is sent to the office front page,
      // because the staff section is for managers.
      if (WhoIs(r).PersonID == c.Person.ID && role != "manager")
        return pages::Did(w, r, "/office", done + " «Люди» открывает управляющий.");
      return pages::Did(w, r, "/office/staff/" + c.Person.ID, done);
    }
  } else {
    std::string id;
    try {
      id = o.s.AddPerson(r, name, role);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) return pages::Did(w, r, "/office/staff/" + id, "Заведён человек: «" + name + "», " + roleName(role) + ".");
  }
  std::string why = pages::Why(failure);
  bool stale = false, last = false;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    stale = pages::Stale(e);
    last = lastManager(e);
  } catch (...) {
  }
  c.Name = typed;
  // After the last manager's refusal the field returns to the stored position; after others it
  // keeps the one chosen.
  c.Role = last ? c.Person.Role : role;
  c.RoleWrong = last;
  c.Since = r.FormValue("since");
  c.PhoneTyped = r.Form().Has("phone");
  c.Phone = r.FormValue("phone");
  std::string field = refusedAt(failure);
  if (field == "phone") {
    c.PhoneWhy = why;
  } else if (field == "since") {
    // A refusal that names a field is shown at that field. What remains, unless it is a stale card
    // or the last manager, is marked on the name.
    c.SinceWhy = why;
  } else if (!stale && !last) {
    c.Wrong = true;
    // Looks for the other person holding the name, ignoring case and outer spaces: a typed " анна
    // ли" finds "Анна Ли".
    std::string lower = in::Lower(name);
    for (const auto& p : got->people)
      if (p.ID != c.Person.ID && in::Lower(in::Trim(p.Name)) == lower) c.Twin = p;
  }
  // When the reason already stands under the phone or the day, the strip only points there;
  // otherwise it carries the reason itself.
  pages::Says(r, c.PhoneWhy.empty() && c.SinceWhy.empty() ? why : Mend);
  drawCard(o, w, r, c);
}

void keepPart(Office& o, http::Response& w, http::Request& r) {
  std::string id = r.PathValue("id");
  std::string gone;
  try {
    // Asked before opened, which answers 404 for anyone missing from the people list. A repeated
    // press on a person already let go thus gets a clear message instead.
    if (in::IsKey(id)) gone = o.s.pool.One(r, "fired person", "select staff.fired_name($1::uuid)", {id});
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  if (!gone.empty()) return pages::Saying(w, r, "/office/staff", gone + ": увольнение уже записано.");
  auto got = opened(o, w, r);
  if (!got) return;
  cardData& c = got->card;
  std::string at = cardAt(id, knownTab(r.FormValue("tab")));
  CardKept kept = o.part->Keep(r, id);
  // A refusal with a field redraws the card with what was typed; one without a field goes back to
  // the tab the press came from.
  if (kept.Failure && !kept.Field.empty()) {
    pages::Says(r, pages::Why(kept.Failure));
    try {
      // Given the form and the refused field, the part draws the typed values. Setting View here
      // also keeps drawCard from asking for the stored ones.
      c.View = o.part->Look(r, id, &r.Form(), kept.Field);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    return drawCard(o, w, r, c);
  }
  if (kept.Failure) return pages::Back(w, r, at, kept.Failure);
  std::vector<staff::Person> people;
  try {
    // Read again because the press may have taken the person off the list. Their card would then
    // answer 404, so the way leads to the list instead.
    people = o.s.People(r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  pages::Did(w, r, personOf(people, id).ID.empty() ? "/office/staff" : at, kept.Done);
}

}  // namespace officein
}  // namespace tarn::staff
