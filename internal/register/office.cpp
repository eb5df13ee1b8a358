// The office page «Кассы»: the bar's tills with their serials, shifts and computers, the
// addresses at which devices open the device page, and the kitchen and bar screens.
#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/db.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "register/inside.h"
#include "register/register.h"

namespace tarn::reg {

const embed::Tree& Static();

void shipFiles() {
  // The flag is set only when the call returns; should Ship throw, the next caller tries again.
  static std::once_flag shipped;
  std::call_once(shipped, [] { http::Ship("/static/", Static()); });
}

namespace {

// The routes and the way back after a press are built from this path. The key given to
// pages::Words below spells it out once more and has to match it.
constexpr const char* page = "/office/settings/machines";

// Brings a name to composed, case-folded form for comparison only, so "КАССА 1" and "касса 1" come
// out equal; the result is not for showing.
std::string folded(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                        &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // A negative n is the library's error, for instance on broken UTF-8: the name is then compared
  // as it was typed. Otherwise n is the length in bytes.
  std::string f = n < 0 ? std::string(s) : std::string(reinterpret_cast<const char*>(out), n);
  // utf8proc_map allocates the buffer with malloc and leaves it to the caller; free takes the null
  // of a failed call too.
  std::free(out);
  return f;
}

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

// One press of the page: the done message of its work, or the refusal carried back to the row
// it came from, with what was typed when the press carries typed values.
using Press = std::function<std::string(http::Request& r)>;

// Wraps the work of a press in a handler that ends in a redirect to the page either way, with "at"
// naming the row. With typed set, a refusal also carries the name and serial back.
http::Handler pressed(Press work, bool typed) {
  return [work = std::move(work), typed](http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    // A malformed id is answered with 404 before the work runs; it would otherwise reach the
    // ::uuid cast and come back as a database error. Adding has no id, and its row is called
    // "new".
    if (!id.empty() && !IsUuid(id)) return http::NotFound(w, r);
    std::string at = id.empty() ? "new" : id;
    std::string done;
    try {
      // The form is read inside the try, so a body that cannot be parsed is answered like any
      // other refusal.
      r.Form();
      done = work(r);
    } catch (...) {
      http::Values q;
      q.Add("at", at);
      if (typed) {
        q.Add("typed", "1");
        // If reading the form is what failed, reading its values may throw again; the typed text
        // is then given up and the first error is still the one reported.
        try {
          q.Add("name", r.PostFormValue("name"));
          q.Add("serial", r.PostFormValue("serial"));
        } catch (const std::exception&) {
        }
        try {
          // Rethrown only to look at its type: the inner catch above is over, so the current
          // exception is again the one from the work.
          std::rethrow_exception(std::current_exception());
        } catch (const std::exception& e) {
          const db::Error* d = db::DbErrorOf(e);
          // Only an error of state ZB001 that names one of the two typed columns marks a field;
          // the page receives it as Wrong.
          if (d && d->State == "ZB001" && (d->Column == "name" || d->Column == "serial")) q.Add("field", d->Column);
        }
      }
      return pages::Back(w, r, std::string(page) + "?" + http::Encode(q), std::current_exception());
    }
    http::Values q;
    q.Add("at", at);
    pages::Did(w, r, std::string(page) + "?" + http::Encode(q), done);
  };
}

}  // namespace

// The suggested name of the next till: the first "Касса N" from the count of tills plus one
// that no listed till carries, letter case aside.
std::string nextName(const std::vector<Machine>& tills) {
  std::set<std::string> taken;
  // Names are folded here and again at the lookup below; both sides must go through the same
  // function or the letter case would count.
  for (const Machine& m : tills) taken.insert(folded(m.Name));
  // "Касса 1" and "Бар" make two tills, so the search starts at 3 and gives "Касса 3", passing
  // over the free 2. It has to end: n tills cannot hold all of n + 1 different names.
  for (size_t n = tills.size() + 1;; ++n) {
    std::string name = "Касса " + std::to_string(n);
    if (!taken.count(folded(name))) return name;
  }
}

void Service::OfficeRoutes(http::Mux& mux, const std::string& bar, Sales sales) {
  shipFiles();
  static std::once_flag worded;
  // The entry goes into a table outside this Service, so it is made once however many times the
  // routes are set up.
  std::call_once(worded, [] { pages::Words({{"POST /office/settings/machines", "Не добавлено"}}); });
  // The templates are put together once, when the routes are made; the handler shares the set, and
  // being const it can serve several requests at a time.
  auto set = std::make_shared<const templates::Set>(pages::OfficePage(Files(), "web/machines.html"));

  mux.Handle(std::string("GET ") + page, [this, bar, set](http::Response& w, http::Request& r) {
    std::vector<Machine> tills;
    std::vector<Screen> screens;
    try {
      // Both lists are read before the page is drawn, so a database error can still be answered
      // with the failure page.
      tills = Machines(r, bar);
      screens = ScreensOf(r, bar);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    templates::List addresses;
    // With Away set the list stays empty and the network interfaces are not asked.
    if (!Away)
      for (const std::string& a : NetworkAddresses()) addresses.emplace_back(a);
    http::Values q = r.Query();
    // At, Name, Serial, Wrong and Typed come from the query that pressed wrote, which is how a
    // refused row is drawn again with its text. On a plain visit they are empty and Typed is
    // false.
    templates::Map data{{"Title", "Кассы"},
                        {"Section", "settings/venue"},
                        {"Machines", tills},
                        {"At", q.Get("at")},
                        {"Name", q.Get("name")},
                        {"Serial", q.Get("serial")},
                        {"Wrong", q.Get("field")},
                        {"Typed", !q.Get("typed").empty()},
                        {"Next", nextName(tills)},
                        {"Addresses", addresses},
                        {"Screens", screens},
                        {"Away", Away},
                        {"Hosted", Hosted}};
    pages::Screen(w, r, *set, "office", data);
  });

  mux.Handle(std::string("POST ") + page, pressed(
                                              [this, bar](http::Request& r) {
                                                std::string name = trim(r.PostFormValue("name"));
                                                // The trimmed name is both saved and shown, so the
                                                // message repeats what the database was given; the
                                                // serial goes on as typed.
                                                if (AddMachine(r, bar, name, r.PostFormValue("serial")))
                                                  return "Касса «" + name +
                                                         "» вернулась: её смены идут дальше со своими номерами.";
                                                return "Заведена касса «" + name + "».";
                                              },
                                              true));
  mux.Handle(std::string("POST ") + page + "/{id}/save", pressed(
                                                             [this](http::Request& r) {
                                                               std::string name = trim(r.PostFormValue("name"));
                                                               SaveMachine(r, r.PathValue("id"), name,
                                                                           r.PostFormValue("serial"));
                                                               // The message is built only after SaveMachine
                                                               // returns; a refusal leaves by exception and never
                                                               // gets here.
                                                               return "Сохранена касса «" + name + "».";
                                                             },
                                                             true));
  mux.Handle(std::string("POST ") + page + "/{id}/remove", pressed(
                                                               [this](http::Request& r) {
                                                                 RemoveMachine(r, r.PathValue("id"));
                                                                 // The name comes from the form and serves the
                                                                 // message only; the till is chosen by the id in the
                                                                 // path. The false below means a refusal brings back
                                                                 // just the row.
                                                                 return "Касса «" + r.PostFormValue("name") +
                                                                        "» убрана: её смены остались в «Сменах».";
                                                               },
                                                               false));
  mux.Handle(std::string("POST ") + page + "/{id}/untie",
             pressed(
                 [this](http::Request& r) {
                   // Untying a till that has no computer gives the same words, so pressing twice
                   // shows no error.
                   UntieComputer(r, r.PathValue("id"));
                   return "Компьютер отвязан от «" + r.PostFormValue("name") +
                          "»: при следующем нажатии он спросит, какая это касса.";
                 },
                 false));
  mux.Handle(std::string("POST ") + page + "/screens/{id}/disconnect",
             pressed(
                 [this, bar](http::Request& r) -> std::string {
                   // The answer is the word for the place, as in "кухни", and goes straight into
                   // the sentence; "" means there was no such screen left to disconnect.
                   std::string of = DisconnectScreen(r, bar, r.PathValue("id"));
                   if (of.empty()) return "Этот экран уже отключён.";
                   return "Экран " + of +
                          " отключён: заказов на нём больше нет, работать он снова будет после подключения паролем "
                          "офиса.";
                 },
                 false));
  // The last use of sales here, so it can be moved on to the shift pages.
  ShiftScreens(mux, bar, std::move(sales));
}

}  // namespace tarn::reg
