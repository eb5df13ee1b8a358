// The device page: where a browser of the bar says once what it is (a till, the kitchen screen,
// the bar screen), proved by the office password of a person who may change the settings, typed
// on the device itself. A till is chosen only after the password: the list of the bar's tills is
// no business of a passer-by.
#include <memory>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/door/permits.h"
#include "platform/door/print.h"
#include "platform/door/tries.h"
#include "platform/http/links.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "platform/templates/templates.h"
#include "register/inside.h"
#include "register/register.h"

namespace tarn::reg {

namespace {

// One instance serves every request to a bar's device page, so a permit given in one answer is
// found again by the next press.
struct DevicePage {
  templates::Set set;
  door::Tries tries;  // the page's own, apart from the doors' counters
  door::Permits permits;
  PasswordOwner owner;
  Holds holds;
};

const std::string settingsRight = "settings.change";

// What the page shows. A non-empty Why is a refusal, and draw turns it into status 409.
struct Drawn {
  std::string Kind, Why, Name, Screen, Permit;
  bool Tied = false, Gone = false, Choosing = false;
};

void tieDevice(Service& s, DevicePage& p, const std::string& bar, http::Response& w, http::Request& r);

void draw(Service& s, DevicePage& p, const std::string& bar, http::Response& w, http::Request& r,
          const Drawn& d) {
  templates::List tills;
  bool none = false;
  // The tills are read only once the password or permit has been accepted.
  if (d.Choosing) {
    std::vector<Machine> all;
    try {
      all = s.Machines(r, bar);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // A till that already has a computer is not offered.
    for (const Machine& m : all)
      if (m.Tied.empty()) tills.emplace_back(m);
    // A hosted bar with no tills yet is offered one made-up entry. Its ID is the word "first",
    // which tieDevice recognises and passes to Tie as an empty till.
    if (all.empty() && s.Hosted) {
      Machine first;
      first.ID = "first";
      first.Name = "Касса 1";
      tills.emplace_back(first);
    }
    none = tills.empty();
  }
  templates::Map data{{"Kind", d.Kind},     {"Why", d.Why},       {"Name", d.Name},       {"Tills", tills},
                      {"Tied", d.Tied},     {"Screen", d.Screen}, {"Gone", d.Gone},       {"Permit", d.Permit},
                      {"Choosing", d.Choosing}, {"NoTill", none}};
  std::string page;
  // The page is rendered in full before any header is set, so a template failure can still be
  // answered as an error.
  try {
    page = p.set.Execute("device.html", data);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  w.Header().Set("Cache-Control", "no-store");
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(d.Why.empty() ? 200 : 409);
  if (r.Method != "HEAD") w.Write(page);
}

// Handles both the view and the press. A GET stops after the state of the device is gathered; a
// POST must first be allowed, by permit or password, and only then is the chosen kind acted on.
void tieDevice(Service& s, DevicePage& p, const std::string& bar, http::Response& w, http::Request& r) {
  Drawn d;
  std::string password, permit, till;
  try {
    d.Kind = r.FormValue("kind");
    d.Name = r.FormValue("name");
    password = r.PostFormValue("password");
    permit = r.PostFormValue("permit");
    till = r.PostFormValue("till");
  } catch (const std::exception&) {
    return http::Plain(w, 400, "Не разобрать, что прислал экран.");
  }
  // An unknown kind is treated as none chosen, and is reported only after the password has been
  // accepted.
  if (d.Kind != "till" && d.Kind != "kitchen" && d.Kind != "bar") d.Kind = "";
  Computer computer = ComputerOf(r);
  d.Tied = !computer.Machine.empty();
  try {
    d.Screen = s.screenOf(r, bar, false);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  // The browser still carries a screen cookie, but no screen answers to it.
  d.Gone = d.Screen.empty() && r.Cookie("kitchen_screen").has_value();
  if (r.Method != "POST") return draw(s, p, bar, w, r, d);

  std::string source = door::Source(http::ClientHost(r.RemoteAddr));
  bool allowed = false;
  // A permit counts only together with the source it was given to. If it is refused, a password in
  // the same request is not looked at, and the page asks for it anew.
  if (!permit.empty()) {
    // the till is being chosen after a right password: no password is typed again
    if (p.permits.Valid(permit, source)) {
      allowed = true;
      d.Permit = permit;
    } else {
      d.Why = "Пароль набран больше пяти минут назад: наберите его ещё раз.";
    }
  } else if (auto taken = p.tries.Take(source); !taken.Allowed) {
    d.Why = door::PausedWhy("Экран не принимает пароль", taken.Left);
  } else {
    std::string person;
    try {
      person = p.owner(r, d.Name, password);
    } catch (...) {
      // Every attempt let through by Take ends in either Right or Missed. A failure of the check
      // itself is settled as Right, so that the person is not held to have mistyped.
      p.tries.Right(source);
      return pages::Fail(w, std::current_exception());
    }
    if (person.empty()) {
      auto pause = p.tries.Missed(source);
      d.Why = pause.count() > 0 ? door::ShutWhy("экран не принимает пароль", pause) : "Имя или пароль не подходят.";
    } else {
      p.tries.Right(source);
      try {
        // A correct password without the right to change settings is refused but does not count as
        // a miss.
        allowed = p.holds(r, person, settingsRight);
      } catch (...) {
        return pages::Fail(w, std::current_exception());
      }
      if (!allowed)
        d.Why = "Подключает тот, кому в офисе можно менять «Настройки»: попросите управляющего набрать свой пароль.";
    }
  }
  if (!allowed) return draw(s, p, bar, w, r, d);

  if (d.Kind.empty()) {
    d.Why = "Выберите, чем работает этот экран.";
    return draw(s, p, bar, w, r, d);
  }
  if (d.Kind == "kitchen" || d.Kind == "bar") {
    try {
      door::BrowserKey key = door::NewKey();
      // Only the print of the new key is stored. The key itself goes to the browser after the
      // query succeeds, so a failure does not leave a cookie that no record matches.
      s.pool.Query(r, "tie the screen", "select register.tie_screen($1::uuid, $2, $3, $4)",
                   {bar, key.Print, d.Kind, keyPrint(r)});
      s.keepScreen(w, key.Key);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    return http::Redirect(w, r, d.Kind == "kitchen" ? "/kitchen" : "/bar", 303);
  }
  // A device already tied to a till skips the choice and only sheds its screen below.
  if (!d.Tied) {
    // An empty permit here means the person came by password. A till sent together with the
    // password is tied at once; otherwise the list is drawn with a fresh permit.
    if (d.Permit.empty()) {
      // the password was right: the tills are shown now, and the choice travels with the permit
      try {
        d.Permit = p.permits.Give(source);
      } catch (...) {
        return pages::Fail(w, std::current_exception());
      }
      d.Choosing = true;
      if (till.empty()) return draw(s, p, bar, w, r, d);
    }
    d.Choosing = true;
    // The word "first" is accepted only on a hosted service, as in draw; any other choice must be
    // a UUID.
    bool first = s.Hosted && till == "first";
    if (!first && !IsUuid(till)) {
      d.Why = "Выберите кассу из списка.";
      return draw(s, p, bar, w, r, d);
    }
    try {
      s.Tie(bar)(w, r, first ? "" : till);
    } catch (...) {
      // The permit is still in force, so after a refused tie another till can be picked without
      // the password.
      d.Why = pages::Why(std::current_exception());
      return draw(s, p, bar, w, r, d);
    }
    // Dropped only after a successful tie, so that one permit does not tie a second till.
    p.permits.Drop(d.Permit);
  }
  // a tablet that becomes a till is no screen any more
  if (r.Cookie("kitchen_screen")) {
    try {
      s.pool.Query(r, "forget the screen", "select register.untie_screen($1::uuid, $2)", {bar, keyPrint(r)});
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
  }
  // A negative age makes the browser delete the cookie. This is sent even when the request carried
  // none.
  http::SetCookie(w, {.Name = "kitchen_screen", .Value = "", .Path = "/", .MaxAge = -1, .HttpOnly = true,
                      .Secure = s.Hosted, .SameSite = http::SameSite::lax});
  http::Redirect(w, r, "/enter", 303);
}

}  // namespace

// Both routes share one handler and one DevicePage, and the template is parsed once, at
// registration. The handler keeps a pointer to the service, which has to outlive the mux.
void Service::ScreenRoutes(http::Mux& mux, const std::string& bar, PasswordOwner owner, Holds holds) {
  shipFiles();
  auto p = std::make_shared<DevicePage>();
  p->set.Parse(Files(), {"web/device.html"});
  p->owner = std::move(owner);
  p->holds = std::move(holds);
  auto h = [this, p, bar](http::Response& w, http::Request& r) { tieDevice(*this, *p, bar, w, r); };
  mux.Handle("GET /device", h);
  mux.Handle("POST /device/tie", h);
}

}  // namespace tarn::reg
