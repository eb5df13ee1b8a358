// Who may sign in at the cloud office, and the first manager of an office made there.
#include <algorithm>

#include "platform/base/fail.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {

bool opensOffice(const std::vector<std::string>& rights) {
  return std::any_of(sections().begin(), sections().end(), [&](const Section& s) {
    return std::find(rights.begin(), rights.end(), s.See) != rights.end();
  });
}

std::vector<Officer> Service::Officers(const db::Ctx& ctx) {
  db::Rows r = pool.Query(ctx, "officers", "select id::text, name, print, rights from staff.officers()");
  std::vector<Officer> out;
  for (size_t i = 0; i < r.size(); ++i)
    out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), opensOffice(in::ArrayOf(r.At(i, 3)))});
  return out;
}

std::string Service::ShutOut(const db::Ctx& ctx, const std::string& personID) {
  std::string rights = pool.One(ctx, "rights of " + personID, "select staff.rights_of($1::uuid)", {personID});
  return opensOffice(in::ArrayOf(rights)) ? "" : closedOffice(ctx);
}

std::string Service::FirstManager(const db::Ctx& ctx, std::string_view name) {
  return WithContext("first manager", [&] {
    std::string password = madeUp();
    // made by the cloud's own operation, never typed at a door: no setup code to ask for
    FirstGiven given = FirstPassword(ctx, name, password, password, Proof{"", true, ""});
    if (!given.Why.empty()) throw Error(given.Why);
    return password;
  });
}

}  // namespace tarn::staff
