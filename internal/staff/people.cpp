/*
 * Turns work on people and their personal shifts into calls of SQL functions in the staff schema.
 * No rule about names, positions or the last manager is checked here: a refusal arrives as an
 * exception and passes through to the caller. A save runs either on the pool or inside the
 * caller's transaction, and both ways share one statement and one argument builder. PersonStamp's
 * text goes out with the card and comes back with the save, which is how the database notices a
 * card changed in between.
 */
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "staff/helpers.h"
#include "staff/staff.h"

namespace tarn::staff {
namespace {

const char* const SavePersonSql =
    "select staff.save_person($1::uuid, $2, $3, $4, $5::date, $6::date, $7::uuid)::text";

// The list follows $1 to $7 of SavePersonSql, not this function's own parameters: the stamp comes
// first here but goes fourth. The optional values pass through in::Null because an empty text
// casts to neither date nor uuid.
db::Args SaveArgs(const std::string& stamp, const std::string& personID, std::string_view name, const std::string& role,
                  const Move& move) {
  return {personID,          std::string(in::Trim(name)), role, in::Null(stamp), in::Null(move.Since),
          in::Null(move.From), in::Null(move.By)};
}

}  // namespace

// ZB001 is shared with other refusals, such as a bad day or a taken name, so the detail must match
// too.
bool lastManager(const std::exception& e) {
  const db::Error* d = db::DbErrorOf(e);
  return d && d->State == "ZB001" && d->Detail == "last_manager";
}

std::vector<Person> Service::People(const db::Ctx& ctx) {
  db::Rows r = pool.Query(ctx, "list people",
                          "select id::text, name, role, on_shift, has_pin, has_password from staff.list_people()");
  std::vector<Person> out;
  for (size_t i = 0; i < r.size(); ++i)
    out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), in::Truth(r.At(i, 3)), in::Truth(r.At(i, 4)),
                   in::Truth(r.At(i, 5))});
  return out;
}

std::string Service::AddPerson(const db::Ctx& ctx, std::string_view name, std::string_view role) {
  return pool.One(ctx, "add person " + Quote(name), "select staff.add_person($1, $2)::text",
                  {std::string(in::Trim(name)), std::string(role)});
}

std::string Service::PersonStamp(const db::Ctx& ctx, const std::string& personID) {
  return pool.One(ctx, "person stamp", "select staff.person_stamp($1::uuid)", {personID});
}

bool Service::SavePerson(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                         std::string_view name, const std::string& role) {
  return SaveMoved(ctx, stamp, personID, name, role, {});
}

bool Service::SaveMoved(const db::Ctx& ctx, const std::string& stamp, const std::string& personID,
                        std::string_view name, const std::string& role, const Move& move) {
  return in::Truth(pool.One(ctx, "save person", SavePersonSql, SaveArgs(stamp, personID, name, role, move)));
}

// Nothing is kept until the caller commits tx, so other writes can stand or fall together with
// this one.
bool Service::saveMoved(db::Tx& tx, const std::string& stamp, const std::string& personID, std::string_view name,
                        const std::string& role, const Move& move) {
  return in::Truth(tx.One("save person", SavePersonSql, SaveArgs(stamp, personID, name, role, move)));
}

std::vector<OnShift> Service::Working(const db::Ctx& ctx) {
  db::Rows r = pool.Query(ctx, "list open shifts",
                          "select shift_id::text, name, role, staff.since(opened_at), person_id::text "
                          "from staff.open_shifts()");
  std::vector<OnShift> out;
  for (size_t i = 0; i < r.size(); ++i)
    out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4)});
  return out;
}

// Opening again while a shift is open returns the key of that same shift.
std::string Service::OpenShift(const db::Ctx& ctx, const std::string& personID) {
  return pool.One(ctx, "open personal shift", "select staff.open_shift($1::uuid)::text", {personID});
}

void Service::CloseShift(const db::Ctx& ctx, const std::string& shiftID, const std::string& by,
                         const std::string& allowed) {
  pool.One(ctx, "close personal shift", "select staff.close_shift($1::uuid, $2::uuid, $3::uuid)::text",
           {shiftID, in::Null(by), in::Null(allowed)});
}

}  // namespace tarn::staff
