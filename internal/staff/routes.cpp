// The door pages of the till and the office, and the office side of the gate, which enters a
// person by name and password on the way to the press they made.
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/door/permits.h"
#include "platform/templates/templates.h"
#include "platform/leave/unsaved.h"
#include "platform/pages/lock.h"
#include "platform/http/links.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "staff/door.h"
#include "staff/doorin.h"
#include "staff/helpers.h"

namespace tarn::staff {

const embed::Tree& Pages();

using namespace doorin;

namespace doorin {

namespace {
// The parsed templates of the three kinds of door page; Draw picks one by Page.
struct Sets {
  templates::Set till, senior, office;
};
const Sets& sets() {
  // Parsed once and then only read, so requests can share the sets. The till and senior pages each
  // start from their own Layout(), as each parses its own page into it.
  static const Sets built = [] {
    Sets s{pages::Layout(), pages::Layout(), pages::OfficePage(Pages(), "web/officedoor.html")};
    s.till.Parse(Pages(), {"web/door.html"});
    s.senior.Parse(Pages(), {"web/senior.html"});
    return s;
  }();
  return built;
}
}  // namespace

// Both route functions call this, so the templates are parsed while routes are being registered
// and not during somebody's first request. A second call costs nothing.
void Prepare() { sets(); }

void Draw(http::Response& w, http::Request& r, Page page, const templates::Value& data, int status) {
  const Sets& s = sets();
  if (page == Page::office) return pages::screen(w, r, s.office, "office", data, status);
  pages::screen(w, r, page == Page::till ? s.till : s.senior, "layout", data, status);
}

// Draws the office door in one of two forms. With an owner it carries an interrupted press: the
// form posts back to the same address with the typed fields inside. Without one it posts to
// /office/enter and remembers only where to go afterwards.
void drawOfficeDoor(http::Response& w, http::Request& r, Service& s, const Doors& d, const std::string& name,
                    const std::optional<Who>& owner, const std::string& wrong) {
  bool first = false;
  try {
    first = s.OfficeIsNew(r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  // The code is asked only for the first password, and only from a computer that local() does not
  // accept. Once somebody can enter the office, First is false and so is Code.
  templates::Map data{{"Title", "Вход в офис"}, {"Section", ""},    {"First", first},
                      {"Name", name},          {"Action", "/office/enter"}, {"Then", ""},
                      {"Carried", templates::List{}}, {"Owner", ""}, {"Wrong", wrong},
                      {"Code", first && !local(r, d)}};
  if (owner) {
    data["Action"] = here(r);
    data["Owner"] = owner->Name;
    // The door's own fields are left out of the carried ones. Otherwise a mistyped name or
    // password would travel on beside the new one.
    data["Carried"] = carried(r, {"door_name", "door_pass", "door_again", "door_code"});
  } else {
    data["Then"] = backTo(officeBack(r), "office");
  }
  if (!wrong.empty()) pages::Says(r, wrong);
  // a carried press holds what was typed: leaving the door asks first
  if (r.Method == "POST") leave::Unsaved(r, static_cast<bool>(owner));
  Draw(w, r, Page::office, data, 0);
}

// Draws every step of the till door. The step picks the title, the permit decides whether the
// tills are listed, and the person is taken from the request, so a caller that knows the person
// must attach them first.
void drawTillDoor(http::Response& w, http::Request& r, Service& s, const Doors& d, const std::string& step,
                  const std::optional<TillState>& till, const std::string& wrong, int dotsTyped,
                  const std::string& permit) {
  std::vector<OnShift> working;
  // Stays true until one person with a PIN is found, and so also when there are no people at all.
  bool noPins = true;
  try {
    working = s.Working(r);
    for (const Person& p : s.People(r))
      if (p.HasPin) noPins = false;
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  std::string then = backTo(r.FormValue("then"), "till");
  if (then == "/orders") then = "";
  Who who = WhoIs(r);
  std::string since;
  // Finds when the entered person's shift began. The test for an empty id keeps a person without a
  // shift from matching anything.
  for (const OnShift& o : working)
    if (o.ShiftID == who.ShiftID && !who.ShiftID.empty()) since = o.Since;
  // The title is looked up with at(), which throws for a step not listed here. "work" is not
  // listed, so callers must send that person on instead of drawing the door.
  static const std::map<std::string, std::string> titles = {
      {"untied", "Какая это касса?"}, {"", "Вход"}, {"personal", "Личная смена"}, {"till", "Кассовая смена"}};
  templates::List onShift;
  for (const OnShift& o : working)
    onShift.emplace_back(templates::Map{{"ShiftID", o.ShiftID}, {"Name", o.Name}, {"Role", o.Role}, {"Since", o.Since}});
  templates::List tills;
  TillState t = till.value_or(TillState{});
  if (permit.empty()) t.Tills.clear();  // no business of anybody before the password
  for (const door::Option& o : t.Tills) tills.emplace_back(templates::Map{{"ID", o.ID}, {"Name", o.Name}});
  templates::Map state{{"Open", t.Open},   {"Said", t.Said},   {"Name", t.Name},   {"Untied", t.Untied},
                       {"Tills", tills},   {"Left", t.Left},   {"Typed", t.Typed}, {"Stopped", t.Stopped}};
  std::string chosen, name;
  bool pick = false;
  // Only a refused tie gets its till and name put back into the page. The pick flag is set when
  // the password has already earned a permit but no till was chosen, so the page can tell that
  // case from a wrong password.
  if (step == "untied" && r.Method == "POST" && r.Path == "/tie") {
    chosen = r.PostFormValue("till");
    name = r.PostFormValue("door_name");
    pick = !permit.empty() && !wrong.empty() && !in::IsKey(chosen);
  }
  templates::Map data{{"Title", titles.at(step)}, {"Section", ""},     {"Dots", dots(dotsTyped)},
                      {"Then", then},              {"Working", onShift}, {"NoPins", noPins},
                      {"Step", step},              {"Who", who.Name},    {"Person", who.PersonID},
                      {"Shift", who.ShiftID},      {"Since", since},     {"Till", state},
                      {"Chosen", chosen},          {"Name", name},       {"Pick", pick},
                      {"Keys", keys()},            {"Permit", permit}};
  if (!wrong.empty()) pages::Says(r, wrong);
  if (r.Method == "POST") leave::Unsaved(r, false);
  Draw(w, r, Page::till, data, 0);
}

}  // namespace doorin

namespace {

// Status 303 makes the browser follow with a GET, so reloading the next page does not repeat the
// press.
void seeOther(http::Response& w, http::Request& r, const std::string& to) { http::Redirect(w, r, to, 303); }

// These belong to the door, not to the press it carries; onTheWay removes them before the press
// reaches its handler.
const std::vector<std::string> doorFields = {"door_name", "door_pass", "door_again", "door_code"};

// One typed secret tried at a door under every one of the counter keys: the owner that `find`
// gives, or the refusal. A shut key refuses the try; the try is given back when somebody is found
// or when the test itself fails, and a miss counts under every key.
struct Tried {
  // On success owner is set and why is empty; on a refusal owner is empty and why is the text for
  // the door.
  std::string owner, why;
};
// A try is taken from every key before the secret is tested, and a shut key ends it without
// calling find. Callers must give at least one key, or nothing is counted.
Tried tryAt(door::Tries& t, const std::vector<std::string>& keys, std::string_view paused, std::string_view shut,
            std::string_view wrong, const std::function<std::string()>& find) {
  // Returns the tries of the first n keys, the ones already taken when a later key refuses.
  auto giveBack = [&](size_t n) {
    for (size_t i = 0; i < n; ++i) t.Right(keys[i]);
  };
  for (size_t i = 0; i < keys.size(); ++i)
    if (auto taken = t.Take(keys[i]); !taken.Allowed) {
      giveBack(i);
      return {"", door::PausedWhy(paused, taken.Left)};
    }
  std::string owner;
  try {
    owner = find();
  } catch (...) {
    // A failing database says nothing about the secret typed, so the person does not pay for it
    // with a try.
    giveBack(keys.size());
    throw;
  }
  if (!owner.empty()) {
    giveBack(keys.size());
    return {owner, ""};
  }
  door::Tries::Duration pause{};
  // The miss is recorded under every key, and the longest pause is the one told. With pauses of 0
  // and 60 seconds the person reads that the door is shut for 60; with 0 and 0 they read the plain
  // wrong-entry text.
  for (const auto& k : keys) pause = std::max(pause, t.Missed(k));
  return {"", pause.count() > 0 ? door::ShutWhy(shut, pause) : std::string(wrong)};
}

// The keys of an office password: the client's, and the name typed, trimmed and case-folded, so
// that many addresses do not multiply the tries on one person.
std::vector<std::string> officeKeys(const http::Request& r, std::string_view name) {
  // " ВЕРА " and "вера" share one counter. Composing also joins a letter typed as base and accent
  // with the same letter typed as one character.
  std::string_view typed = in::Trim(name);
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(typed.data()),
                        static_cast<utf8proc_ssize_t>(typed.size()), &out,
                        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // A negative count means the name is not valid UTF-8. It is then counted as typed, so a broken
  // name does not escape the counter.
  std::string folded = n < 0 ? std::string(typed) : std::string(reinterpret_cast<const char*>(out), n);
  // utf8proc_map allocates the result with malloc, so it is freed here once copied. After a
  // failure the pointer is null, which free accepts.
  std::free(out);
  return {"office " + source(r), "office name " + folded};
}

// The entry by name and password: the person, or a refusal for the door.
struct In {
  // When who is empty, why holds the text to show at the door.
  std::optional<Who> who;
  std::string why;
};

// Finds the person by a first password or an ordinary one, opens an office session, and sets the
// cookie only after the person turns out to have a section to see. A refusal comes back as text;
// most database failures are thrown to the caller.
In officeIn(http::Response& w, http::Request& r, Service& s, const Doors& d) {
  http::Values& f = r.Form();
  std::string name = f.Get("door_name"), pass = f.Get("door_pass");
  std::string person;
  // The office's newness, never the form, says which door this is: a first-password form sent
  // to an office somebody can enter is an ordinary entry, counted as every password is.
  if (s.OfficeIsNew(r)) {
    // Failures of a first password are turned into text for the door, so the person can correct
    // the form. In the ordinary branch they go up and end in a failure page.
    try {
      FirstGiven given =
          s.FirstPassword(r, name, pass, f.Get("door_again"), Proof{f.Get("door_code"), local(r, d), source(r)});
      if (!given.Why.empty()) return {{}, given.Why};
      person = given.PersonID;
    } catch (...) {
      return {{}, pages::Why(std::current_exception())};
    }
  } else {
    Tried t = tryAt(s.tries, officeKeys(r, name), "Офис не принимает пароль", "офис не принимает пароль",
                    "Имя или пароль не подходят.", [&] { return s.PasswordOwner(r, name, pass); });
    if (t.owner.empty()) return {{}, t.why};
    person = t.owner;
  }
  // The session remembers whether it was opened on a tied computer. officeGate compares this
  // later, to stop an office opened elsewhere from being used on a till.
  bool atTill = !d.till(r).Untied;
  std::string browser = s.Enter(r, person, "office", atTill);
  std::optional<Who> who = s.Entered(r, browser, "office");
  if (!who) return {{}, "Имя или пароль не подходят."};
  // a person who may see no office section does not enter it
  if (shutFor(*who).size() == sections().size()) {
    // The session already exists by now, so it has to be closed. The cookie has not been set yet,
    // so there is none to remove.
    s.Exit(r, browser);
    return {{}, s.closedOffice(r)};
  }
  setKey(w, d, "office", "/office", browser);
  return {who, ""};
}


// Whether the rights let the request go on; answers the refusal when they do not.
bool allowed(http::Response& w, http::Request& r, Service& s, const Who& who) { return !refusedTo(w, r, s, who); }

// A press that found the office closed, and the door's own "POST /office/enter".
void onTheWay(http::Response& w, http::Request& r, Service& s, const Doors& d, const http::Handler& next) {
  // The owner is the person named by the office cookie, whose typed form this press is. It is not
  // looked up for the door's own form, which carries nobody's work.
  std::optional<Who> owner;
  if (r.Path != "/office/enter") {
    try {
      owner = s.KeyOwner(r, keyOf(r, "office"), "office");
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
  }
  // The form is parsed here first, so a body that cannot be read is answered with 400 before any
  // of its fields is used.
  try {
    r.Form();
  } catch (const std::exception&) {
    return http::Plain(w, 400, unreadable);
  }
  bool typing = !r.FormValue("door_name").empty() || !r.FormValue("door_pass").empty();
  // Without a name or password the door is simply drawn. The same happens to a press whose owner
  // is unknown, even with a password typed: it cannot be told whose press it is, so the password
  // is not tried and the person starts at an empty door.
  if (!typing || (r.Path != "/office/enter" && !owner))
    return drawOfficeDoor(w, r, s, d, owner ? owner->Name : "", owner, "");
  In in;
  try {
    in = officeIn(w, r, s, d);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  if (!in.who) return drawOfficeDoor(w, r, s, d, r.FormValue("door_name"), owner, in.why);
  // The newcomer stays entered, but the press is dropped: it was typed under another name and must
  // not be saved under this one.
  if (owner && owner->PersonID != in.who->PersonID)
    return pages::Did(w, r, "/office/home",
                    "Вы вошли. Набранное — «" + owner->Name +
                        "», и сохранить его может только тот, кто набирал: нажатие не выполнено.");
  // The fields go from both the joined and the posted form, so the handler sees the press as first
  // sent and no password passes on to it.
  for (const auto& n : doorFields) {
    r.Form().Del(n);
    r.PostForm().Del(n);
  }
  // The gate had nobody to check when the press came, so the rights are tested here, before the
  // handler runs.
  if (!allowed(w, r, s, *in.who)) return;
  remembering(r, s, *in.who);
  next(w, r);
}

}  // namespace

// Lets a request through to next only with an open office session and the right for it. Without a
// session a look goes to the till door, a GET or HEAD to the office door, and a press to onTheWay,
// which keeps what was typed.
void officeGate(http::Response& w, http::Request& r, Service& s, const Doors& d, const http::Handler& next) {
  bool look = takeLook(r);
  std::optional<Who> who;
  try {
    std::string key = keyOf(r, "office");
    who = look ? s.Looked(r, key, "office") : s.Entered(r, key, "office");
    // an office entered elsewhere never opens on a till
    if (who && !who->AtTill && !d.till(r).Untied) {
      s.Exit(r, key);
      who.reset();
    }
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  if (who) {
    // Rights may have been taken away while the session was open. When every section is shut the
    // session is closed, and the text is composed first, so a failure there leaves it open.
    if (shutFor(*who).size() == sections().size()) {
      try {
        std::string text = s.closedOffice(r);
        s.Exit(r, keyOf(r, "office"));
        return pages::Saying(w, r, "/office/enter", text);
      } catch (...) {
        return pages::Fail(w, std::current_exception());
      }
    }
    // decided from the cookie and the path alone: an upload is read whole only for a person who
    // may post it
    std::string type = r.Header.Get("Content-Type");
    // Only the start of the type is compared, as a boundary follows it. The larger limit must be
    // set before the body is read, and so before the rights check, which may need the form.
    constexpr std::string_view multipart = "multipart/form-data";
    if (r.Method == "POST" && http::SameFold(std::string_view(type).substr(0, multipart.size()), multipart) &&
        who->MayAt("POST", here(r)))
      r.LimitBody(http::uploadLimit);
    if (!allowed(w, r, s, *who)) return;
    remembering(r, s, *who);
    return next(w, r);
  }
  if (look) return seeOther(w, r, "/enter");
  // The address asked for goes along in the link, so the person lands there after entering.
  if (r.Method == "GET" || r.Method == "HEAD") return seeOther(w, r, "/office/enter" + thenOf(here(r)));
  onTheWay(w, r, s, d, next);
}

// The handlers hold the service by reference, so it must outlive the mux; the doors are copied
// into them.
void OfficeRoutes(Service& s, const Doors& d, http::Mux& mux) {
  Prepare();
  // An entered person goes to the office home, anybody else to the first section's page. The query
  // is kept, so its parameters survive the redirect.
  auto home = [](http::Response& w, http::Request& r) {
    std::string to = r.Get<Who>() ? "/office/home" : sections().front().Home;
    if (!r.RawQuery.empty()) to += "?" + r.RawQuery;
    seeOther(w, r, to);
  };
  mux.Handle("GET /office", home);
  mux.Handle("GET /office/{$}", home);
  mux.Handle("GET /office/enter", [&s, d](http::Response& w, http::Request& r) {
    std::optional<Who> who;
    try {
      // A person already entered has no use for the door and is sent on.
      who = s.Looked(r, keyOf(r, "office"), "office");
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (who) return seeOther(w, r, backTo(r.FormValue("then"), "office"));
    drawOfficeDoor(w, r, s, d, "", std::nullopt, "");
  });
  mux.Handle("POST /office/enter", [](http::Response& w, http::Request& r) {
    const Who* who = r.Get<Who>();
    std::string to = backTo(r.FormValue("then"), "office");
    // The wanted page is used only if the person may open it. Otherwise a successful entry would
    // end at once in a refusal, so it leads to the office home instead.
    if (to == "/office" || !who || !who->MayAt("GET", to)) to = who ? "/office/home" : sections().front().Home;
    seeOther(w, r, to);
  });
  mux.Handle("POST /office/exit", [&s, d](http::Response& w, http::Request& r) {
    std::string then = r.FormValue("then");  // a form that cannot be read leaves the office open
    try {
      s.Exit(r, keyOf(r, "office"));
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // the office cookie stays: for twelve hours it still names whose presses the door carries
    for (const char* c : {"papers", "lists"}) dropKey(w, d, c, "/office");
    // A return address means the person came from the till, so they go back to its door and are
    // told that the office is closed.
    if (!then.empty()) return pages::Did(w, r, "/enter" + thenOf(backTo(then, "till")), "Офис закрыт.");
    seeOther(w, r, "/office/enter");
  });
}

namespace {

// The till state of the computer behind the request; false after answering its failure.
bool stateOf(http::Response& w, http::Request& r, const Doors& d, TillState& out) {
  try {
    out = d.till(r);
    return true;
  } catch (...) {
    pages::Fail(w, std::current_exception());
    return false;
  }
}

// Shows the first step still missing: tying the computer, typing digits, opening a personal shift
// or opening the till. With nothing missing it sends the person back where they came from.
void showTillDoor(http::Response& w, http::Request& r, Service& s, const Doors& d) {
  std::string back = backTo(r.FormValue("then"), "till");
  TillState till;
  std::optional<Who> who;
  try {
    till = d.till(r);
    // On an untied computer nobody is looked up, since the tying step comes first whoever is
    // entered.
    if (!till.Untied) who = s.Looked(r, keyOf(r, "till"), "till");
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  if (till.Untied) {
    // Opening the page afresh forgets half-typed digits, so they do not join those of the next
    // person.
    dropKey(w, d, "pad", "/enter");
    return drawTillDoor(w, r, s, d, "untied", till, "", 0);
  }
  if (!who) {
    dropKey(w, d, "pad", "/enter");
    return drawTillDoor(w, r, s, d, "", std::nullopt, "", 0);
  }
  std::string step = stepOf(*who, false, till.Open);
  if (step == "work") {
    // A message left for this page would be lost in a plain redirect, so it is passed on to the
    // page the person returns to. A refusal goes before a success.
    if (std::string wrong = pages::Wrong(r); !wrong.empty()) return pages::Saying(w, r, back, wrong);
    if (std::string done = pages::Done(r); !done.empty()) return pages::Did(w, r, back, done);
    return seeOther(w, r, back);
  }
  // drawTillDoor reads the person from the request, so they must be attached before it is called.
  let(r, *who);
  drawTillDoor(w, r, s, d, step, till, "", 0);
}

// Each press on the pad is a request of its own, and the digits typed so far travel in the "pad"
// cookie. Once there are four they are tried as a PIN.
void enterTill(http::Response& w, http::Request& r, Service& s, const Doors& d) {
  std::string back = backTo(r.FormValue("then"), "till");
  TillState till;
  if (!stateOf(w, r, d, till)) return;
  if (till.Untied) {
    dropKey(w, d, "pad", "/enter");
    return drawTillDoor(w, r, s, d, "untied", till, "Компьютер не привязан к кассе: нажатие не выполнено.", 0);
  }
  std::string digits = typed(keyOf(r, "pad"));
  bool erase = !r.FormValue("erase").empty();
  std::string digit = r.FormValue("digit");
  // From "123", erase leaves "12" and redraws two dots, while digit 4 makes "1234" and goes on to
  // the try. A form with neither button gives the whole number in "pin".
  if (erase && !digits.empty()) {
    digits.pop_back();
  } else if (digit.size() == 1) {
    digits = typed(digits + digit);
  } else if (!erase) {
    digits = typed(r.FormValue("pin"));
  }
  // An erase never starts a try, even if four digits are left after it.
  if (digits.size() < 4 || erase) {
    keepDigits(w, d, "pad", "/enter", digits);
    return drawTillDoor(w, r, s, d, "", std::nullopt, "", static_cast<int>(digits.size()));
  }
  // Dropped before the try, so a wrong PIN starts again from an empty pad.
  dropKey(w, d, "pad", "/enter");
  Tried t;
  try {
    // Digits come without a name, so the client is the only key to count under.
    t = tryAt(s.tries, {"till " + source(r)}, "Касса не принимает цифры", "касса не принимает цифры",
              "Таких цифр нет. Наберите свои ещё раз.", [&] { return s.PinOwner(r, digits); });
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  if (!t.owner.empty()) {
    std::string browser;
    try {
      browser = s.Enter(r, t.owner, "till", true);
    } catch (...) {
      return pages::Back(w, r, "/enter", std::current_exception());
    }
    setKey(w, d, "till", "/", browser);
    return seeOther(w, r, back);
  }
  std::string why = t.why;
  drawTillDoor(w, r, s, d, "", std::nullopt, why, 0);
}

const std::string settingsRight = "settings.change";

// Tying this computer to a till: first the office password of a person who may change the
// settings, then, under the permit it earns, the choice of a free till.
void tie(http::Response& w, http::Request& r, Service& s, const Doors& d, door::Permits& permits) {
  // A computer that is already tied is sent to the door. Otherwise a form with a permit goes
  // straight to the choice of till, and one without must pass the password first.
  std::string back = backTo(r.FormValue("then"), "till");
  TillState till;
  if (!stateOf(w, r, d, till)) return;
  if (!till.Untied) return seeOther(w, r, "/enter" + thenOf(back));
  std::string chosen = r.PostFormValue("till");
  std::string permit = r.PostFormValue("permit");
  std::string from = source(r);
  // The permit is checked against the computer it was given to, so copying it to another address
  // does not help.
  if (!permit.empty() && !permits.Valid(permit, from))
    return drawTillDoor(w, r, s, d, "untied", till, "Пароль набран больше пяти минут назад: наберите его ещё раз.", 0);
  if (permit.empty()) {
    std::string name = r.PostFormValue("door_name");
    Tried t;
    bool may = false;
    try {
      t = tryAt(s.tries, officeKeys(r, name), "Офис не принимает пароль", "офис не принимает пароль",
                "Имя или пароль не подходят.", [&] { return s.PasswordOwner(r, name, r.PostFormValue("door_pass")); });
      if (!t.owner.empty()) may = s.May(r, t.owner, settingsRight);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (t.owner.empty()) return drawTillDoor(w, r, s, d, "untied", till, t.why, 0);
    // The password was right, so its try has been given back and this refusal does not count as a
    // miss.
    if (!may)
      return drawTillDoor(w, r, s, d, "untied", till,
                          "Подключает тот, кому в офисе можно менять «Настройки»: попросите управляющего набрать свой пароль.", 0);
    // The till may already be chosen in the same form; then the work goes on below without another
    // page.
    permit = permits.Give(from);
    if (chosen.empty()) return drawTillDoor(w, r, s, d, "untied", till, "", 0, permit);
  }
  // The permit goes back into the page, so the password need not be typed again for a missing
  // choice.
  if (!in::IsKey(chosen)) return drawTillDoor(w, r, s, d, "untied", till, "Выберите, какая это касса.", 0, permit);
  std::string why;
  try {
    std::string name = d.tie(w, r, chosen);
    // The permit is used up only by a successful tie. If d.tie throws, it is still there for
    // another choice.
    permits.Drop(permit);
    std::string done = "Этот компьютер — «" + name + "».";
    if (!s.Looked(r, keyOf(r, "till"), "till")) done += " Входите своими цифрами.";
    return pages::Did(w, r, "/enter" + thenOf(back), done);
  } catch (...) {
    why = pages::Why(std::current_exception());
  }
  // The state is read again because the failure may mean the tills have changed, for example when
  // another computer has just taken the chosen one.
  if (!stateOf(w, r, d, till)) return;
  drawTillDoor(w, r, s, d, "untied", till, why, 0, permit);
}

}  // namespace

void TillRoutes(Service& s, const Doors& d, http::Mux& mux) {
  Prepare();
  mux.Handle("GET /enter", [&s, d](http::Response& w, http::Request& r) { showTillDoor(w, r, s, d); });
  mux.Handle("POST /enter", [&s, d](http::Response& w, http::Request& r) { enterTill(w, r, s, d); });
  // One store of permits serves all requests to /tie. The handler shares its ownership, so it
  // lives as long as the route.
  auto permits = std::make_shared<door::Permits>();
  mux.Handle("POST /tie", [&s, d, permits](http::Response& w, http::Request& r) { tie(w, r, s, d, *permits); });
  mux.Handle("POST /exit", [&s, d](http::Response& w, http::Request& r) {
    try {
      // The session is closed before the cookie is dropped, so after a failure the browser still
      // holds the key and can try again.
      s.Exit(r, keyOf(r, "till"));
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    dropKey(w, d, "till", "/");
    seeOther(w, r, "/enter");
  });
  // The person entered at the till opens their own personal shift (reached through the gate).
  mux.Handle("POST /shift/staff/open", [&s](http::Response& w, http::Request& r) {
    Who who = WhoIs(r);
    std::string door = "/enter" + thenOf(backTo(r.FormValue("then"), "till"));
    std::string person = r.FormValue("person");
    // The page may have been drawn for somebody who has since left the till. Comparing the ids
    // keeps the press from opening a shift for whoever is entered now.
    if (!person.empty() && person != who.PersonID) return pages::Saying(w, r, door, "На кассе сейчас " + who.Name + ".");
    try {
      s.OpenShift(r, who.PersonID);
    } catch (...) {
      return pages::Back(w, r, door, std::current_exception());
    }
    seeOther(w, r, door);
  });
  // Closes a personal shift: one's own, or another's (a right the gate asked a senior for).
  mux.Handle("POST /shift/staff/close", [&s, d](http::Response& w, http::Request& r) {
    Who who = WhoIs(r);
    std::string shift = r.FormValue("shift_id");
    // A missing shift_id means one's own shift, and so does one's own id sent openly. If that
    // person has no shift, the id stays empty and the press is answered below without touching the
    // database.
    bool own = shift.empty() || shift == who.ShiftID;
    if (own) shift = who.ShiftID;
    std::string back = backTo(r.FormValue("then"), "till");
    if (shift.empty()) return pages::Saying(w, r, "/enter" + thenOf(back), "Личная смена не открыта.");
    try {
      // The closer's id is passed only for another's shift; an empty one marks the person's own.
      s.CloseShift(r, shift, own ? "" : who.PersonID, door::AllowedBy(r));
    } catch (...) {
      return pages::Back(w, r, own ? "/enter" : "/enter" + thenOf(back), std::current_exception());
    }
    if (!own) return seeOther(w, r, "/enter" + thenOf(back));
    // Closing one's own shift also ends the entry at the till, so the cookie goes and the next
    // person types their digits. Closing another's leaves the closer entered.
    dropKey(w, d, "till", "/");
    pages::Did(w, r, "/enter", who.Name + ": личная смена закрыта.");
  });
}

}  // namespace tarn::staff
