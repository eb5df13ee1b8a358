// The person at the door: who stands behind a request, carried from the access gates to every
// handler and to the page frame. It answers the areas' rights questions, signs records, and draws
// the person into every page (the who-strip, the idle refresh, the hiding of shut sections).
// Also the small records through which the till door learns its computer's till shift and ties
// the computer to a till, so that staff and the till register need not know each other.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/templates/templates.h"
#include "platform/http/mux.h"
#include "platform/http/http.h"

namespace tarn::door {

// A rights test: whether a request with this method ("GET", "POST") to this target (the path,
// with "?" and the raw query when there is one; with "#" and a form field's name to test a field
// alone) is allowed.
using Shut = std::function<bool(std::string_view method, std::string_view target)>;

// Asks a senior's allowance of the press that needs the right, answering the request itself.
using Asker = std::function<void(http::Response& w, http::Request& r, const std::string& right)>;

// The senior whose four digits allowed this one press at the till.
struct Senior {
  std::string ID{};
  std::string Name{};
  std::vector<std::string> Rights{};
};
TARN_RECORD(Senior, ID, Name, Rights);

// One per request; the zero value is nobody.
struct Person {
  std::string Name{};  // empty: no one has entered, every step treats the request as anonymous
  int Quiet = 0;     // seconds the screen has left before it falls asleep; 0 = never
  std::string Shift{};  // the personal shift the presses are signed by; empty while none is open
  std::string Since{};  // when that shift began, formatted for display
  bool Till = false;  // entered at a till computer
  std::vector<std::string> Shut{};  // marks of the office sections the person may not see
  door::Shut May{};                 // the rights test of the page lock; empty: everything passes
  std::vector<std::string> Rights{};  // codes of the rights held now ("guests.see")
  door::Senior Senior{};              // the senior who allowed this press; zero when none
  Asker Ask{};                        // the way to ask a senior; empty outside the till
};
// The fields templates read (the functions stay out of the pages).
TARN_RECORD(Person, Name, Quiet, Shift, Since, Till, Shut, Rights, Senior);

// Puts the person into the request (a later With replaces an earlier one).
http::Request& With(http::Request& r, Person person);
// The person the request carries; the zero Person when none.
Person At(const http::Request& r);

// The person holds the right, or the senior who allowed this press does. Nobody holds nothing.
bool May(const http::Request& r, std::string_view right);
// Hands the press to the person's Ask; without one answers 403 "Нет права на это нажатие.".
void Ask(http::Response& w, http::Request& r, const std::string& right);
// The ID of the senior who allowed this press, or "".
std::string AllowedBy(const http::Request& r);
// The author text of a record: "<name>, разрешение: <senior>" when both are set, else name.
std::string Signed(const http::Request& r, const std::string& name);

// Draws the person into a finished page: template "who" of `frame` (with the Person) in place of
// the first `<div data-who></div>`, nothing when anonymous or when it fails; the elements whose
// data-section marks are all shut for the person cut out; the first `<meta data-quiet>` (the
// till) and the first `<meta data-quiet="office">` filled with the idle refresh, or removed.
std::string Draw(std::string page, const templates::Set& frame, const http::Request& r);

// The address the idle refresh goes to: the request's own, without "wrong", "done" and "look"
// (only the path for presses), with look=1 added.
std::string LookAddress(const http::Request& r);

// Registers "GET /door.css", shipping the package's style sheet to the static shelf at "/" (once
// per process, before the shelf is laid).
void Routes(http::Mux& mux);

// The package's style folder as the shelf lays it out at "/": "door.css".
const embed::Tree& Files();

// ---- The till door's view of the till (filled by the wiring) ----

struct Option {
  std::string ID{};
  std::string Name{};
};
TARN_RECORD(Option, ID, Name);

// The till shift state that the till door shows for the computer behind the request.
struct Shift {
  bool Open = false;         // the cash machine's till shift is open
  std::string Said{};          // its state in words, shown bold
  std::string Name{};          // the till's name
  bool Untied = false;       // the computer is tied to no till yet
  std::vector<Option> Tills{};  // the tills it may be tied to
  std::string Left{};          // money text: cash left by the last shift, offered as the float
  std::string Typed{};         // the float typed before a refused opening ("float" of the query)
  std::string Stopped{};       // stop-listed positions, ", "-joined, filled while the shift is closed
};
TARN_RECORD(Shift, Open, Said, Name, Untied, Tills, Left, Typed, Stopped);

// The state above for the request's computer. Throws on failure.
using TillShift = std::function<Shift(http::Request& r)>;
// Ties the request's computer to the till `till` and gives the till's name; a computer that is
// not the main one also gets its browser key in a cookie of the same answer. Throws on failure.
using Tie = std::function<std::string(http::Response& w, http::Request& r, const std::string& till)>;

}  // namespace tarn::door
