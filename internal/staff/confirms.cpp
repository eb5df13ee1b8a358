// Four digits of the person who receives cash, and the headcount the tax regime asks about.
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/door/print.h"
#include "platform/door/tries.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {

Confirmation Service::Confirms(const db::Ctx& ctx, const std::string& host, const std::string& personID,
                               std::string_view digits) {
  if (!in::IsKey(personID)) throw Error("confirm: " + Quote(personID) + " is not a person");
  // every confirmation of one computer counts together, apart from its doors
  std::string key = "confirm " + host;
  auto taken = tries.Take(key);
  if (!taken.Allowed) return {false, door::PausedWhy("Программа не принимает цифры", taken.Left)};
  std::string owner;
  try {
    owner = PinOwner(ctx, digits);
    if (owner.empty() && in::FourDigits(digits)) {
      std::string print = pool.One(ctx, "print of a person let go", "select coalesce(staff.left_print($1::uuid), '')",
                                   {personID});
      if (!print.empty() && door::Fits(print, digits)) owner = personID;
    }
  } catch (...) {
    tries.Right(key);
    throw;
  }
  if (owner == personID) {
    tries.Right(key);
    return {true, ""};
  }
  // somebody else's digits are a miss too: the field never tells whose digits were typed
  auto pause = tries.Missed(key);
  return {false, pause.count() > 0 ? door::ShutWhy("программа не принимает цифры", pause) : ""};
}

Headcount Service::PeopleOver(const db::Ctx& ctx, const std::string& from, const std::string& to, int limit) {
  db::Rows r = pool.Query(ctx, "people over",
                          "select trim_scale(people)::text, coalesce(to_char(over_on, 'YYYY-MM-DD'), ''), near, "
                          "coalesce(to_char(known_from, 'YYYY-MM-DD'), '') "
                          "from staff.people_over($1::date, $2::date, $3::integer)",
                          {from, to, std::to_string(limit)});
  if (r.empty()) throw Error("people over: no answer");
  return {r.Text(0, 0), r.Text(0, 1), r.Text(0, 3), in::Truth(r.At(0, 2))};
}

std::vector<std::string> Service::PaidInCash(const db::Ctx& ctx) {
  db::Rows r = pool.Query(ctx, "paid in cash", "select name from staff.paid_in_cash()");
  std::vector<std::string> out;
  for (size_t i = 0; i < r.size(); ++i) out.push_back(r.Text(i, 0));
  return out;
}

}  // namespace tarn::staff
