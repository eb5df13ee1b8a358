/*
 * Checks the till's worker adapters against a real migrated database and against requests built by
 * hand. The picker tests write people and shifts through the staff service, then change names or
 * drop database functions directly to reach states the service does not offer them. The seller and
 * signature tests need no database, because those adapters read just what the request carries.
 */
#include "cmd/tarn/workers.h"

#include <gtest/gtest.h>

#include "cmd/tarn/app.h"
#include "platform/base/logged.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/person.h"
#include "platform/door/tries.h"
#include "platform/http/http.h"
#include "staff/door.h"
#include "staff/staff.h"

namespace tarn::app {
namespace {

// Puts the identity straight into the request, with no sign-in. An empty shiftID stands for a
// person who has entered but has no personal shift open.
http::Request Behind(const std::string& personID, const std::string& name, const std::string& shiftID) {
  http::Request r = http::Request::Make("GET", "/orders");
  staff::Who who;
  who.PersonID = personID;
  who.Name = name;
  who.ShiftID = shiftID;
  r.Set<staff::Who>(who);
  return r;
}

// The result points into the vector passed in, so keep that vector in a variable while using it;
// nullptr means the ID is not listed.
const Worker* Find(const std::vector<Worker>& all, const std::string& id) {
  for (const auto& w : all)
    if (w.PersonID == id) return &w;
  return nullptr;
}

// Two people who share a name each keep their own shift: the open shift is the person's, found
// by key; one with no shift open is listed with none.
TEST(TillWorkers, EachPersonWithTheirOwnShift) {
  auto pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  door::Tries tries;
  staff::Service people{*pool, tries};
  db::Ctx ctx;
  std::string anna = people.AddPerson(ctx, "Анна", "bartender"), twin = people.AddPerson(ctx, "Анна Б", "waiter"),
              boris = people.AddPerson(ctx, "Борис", "cook");
  // names are kept apart today; a shared one is what a later rename or a network of bars may bring
  pool->Exec(ctx, "drop", "drop index staff.people_name_key");
  // The rename goes around the service and works only after the unique index on names is dropped
  // above.
  pool->Exec(ctx, "rename", "update staff.people set name = 'Анна' where id = $1::uuid", {twin});
  std::string shift = people.OpenShift(ctx, anna), borisShift = people.OpenShift(ctx, boris);
  // Boris has a shift that was opened and then closed, which must look the same as never having
  // had one.
  people.CloseShift(ctx, borisShift, "", "");

  // The request belongs to the twin without a shift, so matching by name instead of key would also
  // mark Anna as here or lend her shift to the twin.
  http::Request r = Behind(twin, "Анна", "");
  std::vector<Worker> all = TillWorkers(people, r);
  ASSERT_EQ(all.size(), 3u);
  const Worker *a = Find(all, anna), *t = Find(all, twin), *b = Find(all, boris);
  ASSERT_TRUE(a && t && b);
  EXPECT_EQ(a->ShiftID, shift);
  EXPECT_FALSE(a->Since.empty());
  EXPECT_TRUE(a->OnShift);
  // Role holds the title shown to people, not the stored key: "bartender" comes back as "бармен".
  EXPECT_EQ(a->Role, "бармен");
  EXPECT_FALSE(a->Here);
  EXPECT_EQ(t->Name, "Анна");
  EXPECT_EQ(t->ShiftID, "");
  EXPECT_EQ(t->Since, "");
  EXPECT_FALSE(t->OnShift);
  EXPECT_TRUE(t->Here);
  EXPECT_EQ(t->Role, "официант");
  EXPECT_EQ(b->ShiftID, "");
  EXPECT_FALSE(b->OnShift);

  // nobody behind the request: nobody is here
  http::Request none = http::Request::Make("GET", "/orders");
  for (const auto& w : TillWorkers(people, none)) EXPECT_FALSE(w.Here) << w.Name;
}

// A failed read gives an empty list and one log line, whichever of the two reads failed.
TEST(TillWorkers, FailedReadsGiveNoOne) {
  struct Case {
    const char* drop;
    const char* says;
  } cases[] = {
      {"drop function staff.open_shifts()", "список смен недоступен: list open shifts: "},
      {"drop function staff.list_people()", "список сотрудников недоступен: list people: "},
  };
  auto pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  door::Tries tries;
  staff::Service people{*pool, tries};
  people.AddPerson({}, "Анна", "bartender");
  // The cases share one database and the drops add up, so their order matters. With only
  // open_shifts gone, the people read passes and the shift read fails. Once list_people is gone
  // too, the first read fails and returns before the second, which keeps the log at one line.
  for (const auto& c : cases) {
    pool->Exec({}, "drop", c.drop);
    Logged log;
    http::Request r = http::Request::Make("GET", "/orders");
    EXPECT_TRUE(TillWorkers(people, r).empty()) << c.drop;
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.drop;
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
  }
}

TEST(Seller, OnlyWithAnOpenShift) {
  http::Request open = Behind("p1", "Анна", "s1");
  std::vector<Worker> one = Seller(open);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].PersonID, "p1");
  EXPECT_EQ(one[0].ShiftID, "s1");
  EXPECT_EQ(one[0].Name, "Анна");
  EXPECT_TRUE(one[0].OnShift);
  // Having a person is not enough: the empty shift ID alone makes the list empty.
  http::Request entered = Behind("p1", "Анна", "");
  EXPECT_TRUE(Seller(entered).empty());
  http::Request nobody = http::Request::Make("GET", "/orders");
  EXPECT_TRUE(Seller(nobody).empty());
}

TEST(WhoIsBehind, NameAndTheSeniorWhoAllowed) {
  http::Request r = Behind("p1", "Анна", "s1");
  EXPECT_EQ(WhoIsBehind(r), "Анна");
  door::Person p;
  p.Name = "Анна";
  p.Senior.Name = "Лев";
  // The senior travels in door::Person, beside the staff::Who already set, and the signature joins
  // the two: "Анна" becomes "Анна, разрешение: Лев".
  door::With(r, p);
  EXPECT_EQ(WhoIsBehind(r), "Анна, разрешение: Лев");
  http::Request nobody = http::Request::Make("GET", "/orders");
  EXPECT_EQ(WhoIsBehind(nobody), "");
}

}  // namespace
}  // namespace tarn::app
