/*
 * Asks the database about rights and builds the Russian sentences that tell a refused person who
 * may enter and whom to ask. The checks and the saving pass straight to staff.* SQL functions, so
 * their rules and failures come from there. The wording methods read the rights table and the
 * managers afresh on each call and keep nothing between calls, so a saved tick shows in the next
 * sentence. Database failures reach the caller, except in the lookup of a right's title.
 */
#include <algorithm>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {
namespace {

bool Has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// What each position holds by the table: its ticks and, for a "меняет" tick, the section's
// "видит"; the manager everything.
bool Holds(const std::vector<RightRow>& table, const std::string& role, const std::string& code) {
  // The manager is answered before the table is read, because the rows do not list that position
  // among their roles.
  if (role == "manager") return true;
  // A chef ticked for menu.change also holds menu.see, since that row's Sees names it. The reverse
  // does not follow: a tick for prices.see gives no prices.change.
  for (const auto& r : table)
    if ((r.Code == code || r.Sees == code) && Has(r.Roles, role)) return true;
  return false;
}

// The titles of the manager and of every other position ticked for some row the test accepts.
std::string PositionsWith(const std::vector<RightRow>& table, const std::function<bool(const RightRow&)>& counts) {
  // Names come out in the order of positions(), each position once however many rows accept it.
  std::vector<std::string> names;
  for (const auto& p : positions()) {
    bool in = p.Code == "manager";
    for (const auto& r : table)
      if (counts(r) && Has(r.Roles, p.Code)) in = true;
    if (in) names.push_back(p.Name);
  }
  return Join(names, ", ");
}

std::string AskManager(const std::vector<std::string>& managers) {
  // The word is in the case that "спросите" needs, and the phrase still reads well when there are
  // no managers to name.
  std::string s = "управляющего";
  if (!managers.empty()) s += ": " + Join(managers, ", ");
  return s;
}

}  // namespace

bool Service::May(const db::Ctx& ctx, const std::string& personID, const std::string& right) {
  // The right is put into the query's label too, so a failure names the right that was asked.
  return in::Truth(pool.One(ctx, "may " + right, "select staff.may($1::uuid, $2)", {personID, right}));
}

std::vector<RightRow> Service::rightsTable(const db::Ctx& ctx) {
  db::Rows r = pool.Query(ctx, "rights table", "select code, place, title, sees, roles from staff.rights_table()");
  std::vector<RightRow> out;
  // Columns are read by number, so the select list and the fields of RightRow must keep the same
  // order.
  for (size_t i = 0; i < r.size(); ++i)
    out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), in::ArrayOf(r.At(i, 4))});
  return out;
}

std::string Service::RightsStamp(const db::Ctx& ctx) {
  return pool.One(ctx, "rights stamp", "select staff.rights_stamp()");
}

// The pairs are "position:right" and form the whole new set: a stored tick left out is removed. An
// empty stamp or name goes as NULL.
void Service::SaveRightsBy(const db::Ctx& ctx, const std::string& stamp, const std::vector<std::string>& pairs,
                           const std::string& by) {
  pool.Query(ctx, "save rights", "select staff.save_rights($1::text[], $2, $3)",
             {db::ArrayLiteral(pairs), stamp.empty() ? db::Arg() : db::Arg(stamp), by.empty() ? db::Arg() : db::Arg(by)});
}

std::vector<std::string> Service::managers(const db::Ctx& ctx) {
  // The ordinality column keeps the order in which list_people gives its rows. The aliases go by
  // position and must follow that function's columns.
  db::Rows r = pool.Query(ctx, "managers",
                          "select p.name from staff.list_people() with ordinality "
                          "as p(id, name, role, on_shift, has_pin, has_password, n) "
                          "where p.role = 'manager' order by p.n");
  std::vector<std::string> out;
  for (size_t i = 0; i < r.size(); ++i) out.push_back(r.Text(i, 0));
  return out;
}

std::string Service::closedOffice(const db::Ctx& ctx) {
  auto table = rightsTable(ctx);
  auto names = managers(ctx);
  return "В офис входят: " + PositionsWith(table, [](const RightRow& r) { return r.Place == "office"; }) +
         ". Если вам туда нужно — спросите " + AskManager(names) + ".";
}

std::string Service::kitchenWho(const db::Ctx& ctx) {
  auto table = rightsTable(ctx);
  auto names = managers(ctx);
  return "На экран кухни входят: " + PositionsWith(table, [](const RightRow& r) { return r.Code == "kitchen"; }) +
         ". Если вам сюда нужно — спросите " + AskManager(names) + ".";
}

// A person is named only when holding every required right; an empty list is met by everybody who
// has a PIN.
std::string Service::allMay(const db::Ctx& ctx, const std::vector<std::string>& required) {
  auto table = rightsTable(ctx);
  std::vector<std::string> names;
  for (const auto& p : People(ctx)) {
    // Somebody without a PIN has no digits to type at the till.
    if (!p.HasPin) continue;
    if (std::all_of(required.begin(), required.end(), [&](const std::string& c) { return Holds(table, p.Role, c); }))
      names.push_back(p.Name);
  }
  return Join(names, ", ");
}

std::string Service::rightName(const db::Ctx& ctx, const std::string& code) {
  if (code == "sell") return "Пробить";
  if (code == "refund") return "Возврат";
  try {
    for (const auto& r : rightsTable(ctx))
      if (r.Code == code) return r.Title;
  } catch (const std::exception&) {
    // the code names the right when its title cannot be read
  }
  return code;
}

}  // namespace tarn::staff
