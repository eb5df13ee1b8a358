// The doors of the venue: the access gate in front of the router (who stands behind every till
// and office request, and whether they may make it), the till door ("/enter", "/tie", "/exit"),
// the office door ("/office/enter", "/office/exit") and the senior's four digits at the till.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/door/person.h"
#include "platform/http/http.h"
#include "staff/staff.h"

namespace tarn::http {
class Mux;
}

namespace tarn::staff {

// Filled by the wiring from the till register.
using TillShift = door::TillShift;
using Tie = door::Tie;
using TillState = door::Shift;
// The words of a till press for the senior window; may throw.
using Words = std::function<std::string(http::Request&)>;

// What start-up hands the doors.
struct Doors {
  TillShift till;
  Tie tie;
  Words words;
  // Paths that pass the gate with nobody: an entry equal to the path, or ending in "/" and
  // beginning it.
  std::vector<std::string> open;
  // The router's pattern for a request ("" when none would answer): Mux::Lookup.
  std::function<std::string(const http::Request&)> pattern;
  // Served behind a reverse proxy (TARN_PROXY set): nothing is the machine itself, and door
  // cookies are Secure (TARN_ADDRESS is then an https address).
  bool hosted = false;
};

// The access gate: the handler that stands in front of `next` (the rest of the chain and the
// router). Throws at start when a door page fails to parse.
http::Handler Door(Service& s, const Doors& d, http::Handler next);
// "GET /enter", "POST /enter", "POST /tie", "POST /exit", "POST /shift/staff/open",
// "POST /shift/staff/close".
void TillRoutes(Service& s, const Doors& d, http::Mux& mux);
// "GET /office", "GET /office/{$}", "GET /office/enter", "POST /office/enter", "POST /office/exit".
void OfficeRoutes(Service& s, const Doors& d, http::Mux& mux);

// ---- The kitchen screen's door (its pages are the kitchen area's) ----

struct KitchenPress {
  bool Entered = false;
  std::string Why;  // the refusal for the screen; empty when none
};
// One press of the kitchen pad ("POST /kitchen/enter", fields "digit" and "erase"): the digits so
// far ride in the cookie "pad" (path "/kitchen", 60 seconds); the fourth enters the person, whose
// key goes into the cookie "cook" (path "/kitchen"). Throws on a database failure.
KitchenPress EnterKitchen(Service& s, const Doors& d, http::Response& w, http::Request& r);
// Ends the entry of the "cook" key and drops the cookie.
void ExitKitchen(Service& s, const Doors& d, http::Response& w, http::Request& r);
// The person entered at this kitchen screen; a press keeps the entry awake, a look does not.
std::optional<Who> KitchenCook(Service& s, http::Request& r, bool press);
// A kitchen press: the person (none when the entry is over) and the refusal when they lack the
// press's right (the request's pattern).
struct CookPressed {
  std::optional<Who> who;
  std::string Why;
};
CookPressed CookPress(Service& s, http::Request& r);
// The request carries a "cook" key (an entry that may have fallen asleep).
bool CookKeyed(const http::Request& r);
// How many digits the kitchen pad holds now.
int KitchenTyped(const http::Request& r);

// The person the gate put into the request (and, for the frame and other areas, the door::Person
// made of them); the zero Who on door pages and open paths.
Who WhoIs(const http::Request& r);

// The query text that carries a return address: "" for "", "/" and "/orders", else "?then=" and
// the address as one form value.
std::string thenOf(std::string_view at);
// A safe return address for side "office" or "till": the address itself when it is a local path
// of that side and no door page, else the side's home ("/office", "/orders").
std::string backTo(std::string_view then, std::string_view side);
// The host part of the client's address.
std::string remote(const http::Request& r);
// The client as the wrong-try counter keys it: door::Source of remote (an IPv6 network as one).
std::string source(const http::Request& r);
// Whether the gate lets the request by with nobody: a door page or an open path.
bool passes(const http::Request& r, const std::vector<std::string>& open);
// Only the ASCII digits, at most the first four.
std::string typed(std::string_view s);

}  // namespace tarn::staff
