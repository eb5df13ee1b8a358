// The persons of the office opened from the cloud: on the bar's side the person of a press
// relayed from the cloud office; in the cloud mode, over a venue's copy or a network's own base,
// the person of the cloud's own pages. Each answers a refusal text, or "" once the request
// carries the person; a database failure throws.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/db/db.h"
#include "platform/http/http.h"
#include "staff/staff.h"

namespace tarn::staff {

// What other bars of a network hold of the thing a request changes (Who::Held).
using Held = std::function<std::string(std::string_view method, std::string_view target)>;

// The person of a press relayed from the cloud office, signed in there with the password whose
// mark (door::Mark of its print) came with the press. Refused when the person no longer works
// here or has no password, when the password changed since, or when no office section is open
// to them. Once let, the access gate lets the request into the office only. Throws "person from
// the cloud <id>: …".
std::string FromCloud(Service& s, http::Request& r, const std::string& personID, const std::string& mark);

// For the cloud's own office pages over a venue's copy: the person put in, or the text of who
// enters the office. Throws "rights of <id>: …" (an unknown person too).
std::string Guest(Service& s, http::Request& r, const std::string& personID);
// The same for a person of a network's own base, who acts in the network office.
std::string NetworkGuest(Service& s, http::Request& r, const std::string& personID);
// A bar's person in the network office: name and position from the bar's copy (`bar`), the
// rights of that position from the network's own table (the pool of `s`), and the bar's
// managers as those who give rights. Refused while the copy does not know the person yet.
// Throws "person of the bar <id>: …", "rights of <id>: …", "managers of the bar: …".
std::string BarGuest(Service& s, http::Request& r, db::Pool& bar, const std::string& personID, Held held);

// For a path "/office" or under "/office/": when the person in the request may not make it,
// draws the refusal sheet and answers true. False for any other path.
bool Refused(Service& s, http::Response& w, http::Request& r);
// The person in the request gives rights and passwords ("staff.change").
bool GivesRights(const http::Request& r);
// The banner of a network person without "network.change", naming the managers of the base
// served; "" for everybody else. Throws when the managers cannot be read.
std::string Unshared(Service& s, const http::Request& r);

}  // namespace tarn::staff
