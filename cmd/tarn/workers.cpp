/*
 * Turns the staff lists and the identity carried by a request into workers for the till and into
 * an author text. The picker list makes two reads, people first and then open shifts, and joins
 * them by person ID. The other two functions use the request alone and never query the staff
 * service.
 */
#include "cmd/tarn/workers.h"

#include <map>

#include "platform/base/log.h"
#include "platform/door/person.h"
#include "staff/door.h"
#include "staff/staff.h"

namespace tarn::app {

std::vector<Worker> TillWorkers(staff::Service& people, const http::Request& r) {
  std::vector<staff::Person> all;
  std::vector<staff::OnShift> working;
  try {
    all = people.People(r);
  } catch (const std::exception& e) {
    Log(std::string("список сотрудников недоступен: ") + e.what());
    return {};
  }
  try {
    working = people.Working(r);
  } catch (const std::exception& e) {
    Log(std::string("список смен недоступен: ") + e.what());
    return {};
  }
  // The map holds pointers into working, so that vector must not change or go away until the loop
  // below ends. If an ID came twice, emplace would keep the first shift.
  std::map<std::string, const staff::OnShift*> shiftOf;
  for (const auto& o : working) shiftOf.emplace(o.PersonID, &o);
  std::string here = staff::WhoIs(r).PersonID;
  std::vector<Worker> out;
  for (const auto& p : all) {
    // Testing here for empty first means a request with nobody behind it marks no one.
    Worker w{p.ID, "", p.Name, p.Called(), "", p.OnShift, !here.empty() && p.ID == here};
    if (auto it = shiftOf.find(p.ID); it != shiftOf.end()) {
      w.ShiftID = it->second->ShiftID;
      w.Since = it->second->Since;
    }
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<Worker> Seller(const http::Request& r) {
  staff::Who who = staff::WhoIs(r);
  if (who.ShiftID.empty()) return {};
  Worker w;
  w.PersonID = who.PersonID;
  w.ShiftID = who.ShiftID;
  w.Name = who.Name;
  w.OnShift = true;
  return {w};
}

std::string WhoIsBehind(const http::Request& r) { return door::Signed(r, staff::WhoIs(r).Name); }

}  // namespace tarn::app
