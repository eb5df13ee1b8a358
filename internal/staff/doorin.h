// What the gate and the door pages share inside the staff area.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/templates/value.h"
#include "staff/door.h"

namespace tarn::staff::doorin {

inline constexpr const char* unreadable = "Не разобрать, что прислал экран.";

// Parses the door pages once over the frame; throws at start when one does not parse.
void Prepare();
enum class Page { till, senior, office };
// Draws a door page in its frame with the request's message; status 0 = 409 with a wrong
// message, else 200.
void Draw(http::Response& w, http::Request& r, Page page, const templates::Value& data, int status);

std::string keyOf(const http::Request& r, const std::string& cookie);
void setKey(http::Response& w, const Doors& d, const std::string& cookie, const std::string& path,
            const std::string& key);
void dropKey(http::Response& w, const Doors& d, const std::string& cookie, const std::string& path);
// A short-lived cookie of typed digits (never a whole PIN); empty digits drop it.
void keepDigits(http::Response& w, const Doors& d, const std::string& cookie, const std::string& path,
                const std::string& digits);

std::string tillBack(http::Request& r);
std::string officeBack(http::Request& r);
std::string cameFrom(const http::Request& r);
// Values as a query text.
std::string encoded(const http::Values& v);
// Takes "look" out of a GET's query: the page checking on itself is no press.
bool takeLook(http::Request& r);
// Path and query of the request as it stands.
std::string here(const http::Request& r);
// The first typed secret comes from the machine itself: not hosted, from a loopback address, to
// a Host of "localhost" or a loopback literal (a page of a name that resolves to the loopback
// address is no proof).
bool local(const http::Request& r, const Doors& d);

// The person put into a copy of the request's values (the request itself carries them on).
void let(http::Request& r, const Who& who);
// In the office: with the person's remembered list periods.
void remembering(http::Request& r, Service& s, const Who& who);
// At the till: with the senior who allowed this press (may be empty) and the way to ask one.
void atTill(http::Request& r, Service& s, const Doors& d, const Who& who, const Senior& senior);
// An area's handler asks for a right only it knows about: the senior window for that right.
void askSenior(http::Response& w, http::Request& r, Service& s, const Doors& d, const Who& who,
               const std::string& right);

// The form values as the rights rules read them.
Form formOf(http::Request& r);
// The rights check of an office request for the person, at the office gate and the cloud gate:
// answers the refusal sheet, or the failure answer, and true when the request may not go on.
bool refusedTo(http::Response& w, http::Request& r, Service& s, const Who& who);
// "●" for each digit, "○" up to four.
std::string dots(size_t n);
templates::Value keys();
// The posted fields as (Name, Value) pairs in field-name order, each field's values in order,
// without those named in `leave`.
templates::List carried(http::Request& r, const std::vector<std::string>& leave);

// The office door, drawn by its route and by the gate.
void drawOfficeDoor(http::Response& w, http::Request& r, Service& s, const Doors& d, const std::string& name,
                    const std::optional<Who>& owner, const std::string& wrong);
// The till door at a step, with a wrong message when one is given. An untied computer is shown
// its free tills only with the permit of a right password; without one it asks for the password.
void drawTillDoor(http::Response& w, http::Request& r, Service& s, const Doors& d, const std::string& step,
                  const std::optional<TillState>& till, const std::string& wrong, int dotsTyped,
                  const std::string& permit = "");

}  // namespace tarn::staff::doorin
