// The staff events of the office journal, and the names behind the journal's till events.
#include <algorithm>
#include <set>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {
namespace {

// Compares whole strings exactly, so a tick counts only when its position prefix and its code both
// match.
bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// What one position gained or lost of a till right or of a section (its "see" right and, when
// it has one, its "change" right), or "".
std::string Item(const std::string& title, bool seeAdded, bool seeRemoved, bool changeAdded, bool changeRemoved,
                 bool hasChange) {
  // The mixed pairs must be tested first. When "chef:prices.see" goes and "chef:prices.change"
  // comes, the position moved up to editing; the plain tests below would call it a bare gain and
  // hide the swap.
  if (changeAdded && seeRemoved) return title + " — правка";
  if (seeAdded && changeRemoved) return title + " — только просмотр";
  // Tested before the gain of "see", so a section gained with both rights is named once, by the
  // wider right.
  if (changeAdded) return "+ " + title + " (правка)";
  if (seeAdded && hasChange) return "+ " + title + " (просмотр)";
  if (seeAdded) return "+ " + title;
  // A loss names the title alone, whichever right of the section went. The sign is U+2212, not the
  // ASCII hyphen, and the tests compare it exactly.
  if (seeRemoved || changeRemoved) return "\u2212 " + title;
  return "";
}

// The ids without empty ones and repeats, in the order they first come.
std::vector<std::string> Distinct(const std::vector<std::string>& ids) {
  // The set only remembers what was met; the vector keeps the order.
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& id : ids)
    if (!id.empty() && seen.insert(id).second) out.push_back(id);
  return out;
}

// Runs an id-to-name lookup. The sql must take one array as $1 and return the id in column 0 and
// the name in column 1. An id without a row is simply missing from the map, so callers must expect
// gaps.
std::map<std::string, std::string> NamesBy(db::Pool& pool, const db::Ctx& ctx, const std::string& what,
                                           const std::string& sql, const std::vector<std::string>& ids) {
  std::vector<std::string> asked = Distinct(ids);
  std::map<std::string, std::string> out;
  // Nothing left to ask means no query at all; the tests count on this.
  if (asked.empty()) return out;
  db::Rows r = pool.Query(ctx, what, sql, {db::ArrayLiteral(asked)});
  for (size_t i = 0; i < r.size(); ++i) out[r.Text(i, 0)] = r.Text(i, 1);
  return out;
}

// An empty day leaves that end of the window open.
db::Arg Day(const std::string& day) { return day.empty() ? db::Arg() : db::Arg(day); }

}  // namespace

// Ticks come as "position:code", like "waiter:guests.see". The walk goes over positions and then
// table rows, so the words follow the table's order, not that of the ticks. A tick whose position
// or code is not in the tables adds no words.
std::string formatRightsChange(const std::vector<std::string>& added, const std::vector<std::string>& removed,
                               const std::vector<RightRow>& table) {
  std::map<std::string, std::string> changeOf;  // a section's "see" code → its "change" code
  for (const auto& r : table)
    if (!r.Sees.empty()) changeOf[r.Sees] = r.Code;
  std::vector<std::string> parts;
  // the manager may everything and is ticked for nothing
  for (size_t p = 1; p < positions().size(); ++p) {
    const Position& at = positions()[p];
    std::vector<std::string> items;
    for (const auto& r : table) {
      // A "change" row is told together with its "see" row; handling it here as well would list
      // the section twice.
      if (!r.Sees.empty()) continue;
      // Keeps the title up to the first ": ". Without one, find gives npos and substr returns the
      // whole title.
      std::string title = r.Title.substr(0, r.Title.find(": "));
      std::string see = at.Code + ":" + r.Code;
      auto paired = changeOf.find(r.Code);
      bool hasChange = paired != changeOf.end();
      std::string change = hasChange ? at.Code + ":" + paired->second : "";
      std::string item = Item(title, Has(added, see), Has(removed, see), hasChange && Has(added, change),
                              hasChange && Has(removed, change), hasChange);
      if (!item.empty()) items.push_back(item);
    }
    if (!items.empty()) parts.push_back(at.Name + ": " + Join(items, ", "));
  }
  // Up to three positions are written out. With five, the first three are joined and the tail says
  // "и ещё 2".
  if (parts.size() <= 3) return Join(parts, "; ");
  std::vector<std::string> first(parts.begin(), parts.begin() + 3);
  return Join(first, "; ") + " и ещё " + std::to_string(parts.size() - 3);
}

std::vector<Event> Service::Events(const db::Ctx& ctx, const std::string& from, const std::string& to) {
  // The window runs from Moscow midnight of the first day up to Moscow midnight after the last,
  // hence the + 1: 2026-03-02 for both ends covers that one full day. The moment is read as whole
  // microseconds, which keeps the order of events within one second.
  db::Rows r = pool.Query(
      ctx, "staff events",
      "select id::text, kind, (extract(epoch from at) * 1000000)::bigint::text, coalesce(person_id::text, ''), "
      "person_name, who, allowed_by, was_role, new_role, coalesce(moved_on, ''), added, removed "
      "from staff.events(($1::date)::timestamp at time zone 'Europe/Moscow', "
      "($2::date + 1)::timestamp at time zone 'Europe/Moscow')",
      {Day(from), Day(to)});
  // The rights table is fetched once, and only if some row is a rights change; other kinds don't
  // need it.
  std::vector<RightRow> table;
  for (size_t i = 0; i < r.size(); ++i)
    if (r.At(i, 1) == "rights") {
      table = rightsTable(ctx);
      break;
    }
  return WithContext("scan staff events", [&] {
    std::vector<Event> out;
    for (size_t i = 0; i < r.size(); ++i) {
      Event e;
      e.ID = r.Text(i, 0);
      e.Kind = r.Text(i, 1);
      e.At = std::chrono::system_clock::time_point(std::chrono::microseconds(std::stoll(r.Text(i, 2))));
      e.PersonID = r.Text(i, 3);
      e.PersonName = r.Text(i, 4);
      e.Who = r.Text(i, 5);
      e.AllowedBy = r.Text(i, 6);
      // What these hold depends on the kind: a move uses all three, a firing only the old position
      // and the day.
      std::string was = r.Text(i, 7), now = r.Text(i, 8), day = r.Text(i, 9);
      // A kind not named here, such as "shift_close_senior", keeps an empty summary; its people
      // are already in the other fields.
      if (e.Kind == "rights") {
        e.Summary = formatRightsChange(in::ArrayOf(r.At(i, 10)), in::ArrayOf(r.At(i, 11)), table);
      } else if (e.Kind == "role_move") {
        e.Summary = roleName(was) + " → " + roleName(now) + (day.empty() ? "" : " с " + day);
      } else if (e.Kind == "fired") {
        e.Summary = roleName(was) + (day.empty() ? "" : ", с " + day);
      }
      out.push_back(std::move(e));
    }
    return out;
  });
}

// People who left are included, since there is no filter on active, and namesakes give one entry.
// Grouping is used because PostgreSQL refuses a select distinct ordered by an expression outside
// its list, as the collated name would be.
std::vector<std::string> Service::AllNames(const db::Ctx& ctx) {
  db::Rows r = pool.Query(ctx, "all staff names",
                          "select name from staff.people group by name order by name collate \"ru-RU-x-icu\"");
  std::vector<std::string> out;
  for (size_t i = 0; i < r.size(); ++i) out.push_back(r.Text(i, 0));
  return out;
}

// Keyed by shift id, with the name of the shift's person. The cast to uuid[] makes the whole query
// fail if one non-empty id is not a UUID.
std::map<std::string, std::string> Service::ShiftNames(const db::Ctx& ctx, const std::vector<std::string>& ids) {
  return NamesBy(pool, ctx, "shift names",
                 "select s.id::text, p.name from staff.shifts s join staff.people p on p.id = s.person_id "
                 "where s.id = any($1::uuid[])",
                 ids);
}

std::map<std::string, std::string> Service::PersonNames(const db::Ctx& ctx, const std::vector<std::string>& ids) {
  return NamesBy(pool, ctx, "person names", "select id::text, name from staff.people where id = any($1::uuid[])",
                 ids);
}

}  // namespace tarn::staff
