// Four digits of the person who receives cash, and the headcount of a period.
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Confirms = Bar;
using Headcounts = Bar;
using namespace std::chrono_literals;

void LetGo(Bar& b, const std::string& id, const std::string& lastDay = "current_date") {
  b.Run("update staff.people set active = false, left_on = " + lastDay + ", left_at = now() where id = $1::uuid", {id});
}

TEST_F(Confirms, ByTheReceiversOwnDigits) {
  std::string gosha = WithPin("Гоша", "bartender", "2222");
  std::string kira = WithPin("Кира", "cook", "3333");
  std::string gone = WithPin("Ушла", "waiter", "4444");
  std::string dropped = WithPin("Без дня", "waiter", "5555");
  LetGo(*this, gone);
  Run("update staff.people set active = false where id = $1::uuid", {dropped});  // no last working day

  struct Case {
    std::string person, digits;
    bool confirmed;
  } cases[] = {
      {gosha, "2222", true},
      {gone, "4444", true},      // a person let go confirms with the digits they had
      {gosha, "3333", false},    // another working person's digits are no confirmation
      {gone, "2222", false},
      {dropped, "5555", false},  // taken off the list without a last working day
      {kira, "3333", true},
  };
  for (const Case& c : cases) {
    Confirmation got = s.Confirms(ctx, "10.0.0.5", c.person, c.digits);
    EXPECT_EQ(got.Confirmed, c.confirmed) << c.digits;
    EXPECT_EQ(got.Why, "") << c.digits;
  }
  // the digits of a person let go no longer enter anywhere
  EXPECT_EQ(s.PinOwner(ctx, "4444"), "");
  EXPECT_NE(FailureOf([&] { s.Confirms(ctx, "10.0.0.5", "Гоша", "2222"); }).what.find("is not a person"),
            std::string::npos);
}

TEST_F(Confirms, WrongDigitsShutTheComputer) {
  std::string gosha = WithPin("Гоша", "bartender", "2222");
  std::string gone = WithPin("Ушла", "waiter", "4444");
  LetGo(*this, gone);
  // not four ASCII digits: a miss, and nothing is read
  db::Ctx counted = db::Counting();
  for (const char* digits : {"444", "44٤4", "44444"}) EXPECT_FALSE(s.Confirms(counted, "10.0.0.5", gone, digits).Confirmed);
  EXPECT_EQ(db::Asked(counted), 0);
  EXPECT_FALSE(s.Confirms(ctx, "10.0.0.5", gosha, "4444").Confirmed);  // somebody's digits, not his
  Confirmation got = s.Confirms(ctx, "10.0.0.5", gosha, "0000");
  EXPECT_FALSE(got.Confirmed);
  EXPECT_EQ(got.Why, "Пять неверных попыток: программа не принимает цифры минуту.");
  now += 20s;
  got = s.Confirms(counted, "10.0.0.5", gosha, "2222");  // right digits are not even looked at
  EXPECT_FALSE(got.Confirmed);
  EXPECT_EQ(got.Why, "Программа не принимает цифры ещё 41 с.: было пять неверных попыток.");
  EXPECT_EQ(db::Asked(counted), 0);
  // another computer, and the doors of this one, are not shut
  EXPECT_TRUE(s.Confirms(ctx, "10.0.0.6", gosha, "2222").Confirmed);
  EXPECT_TRUE(tries.Take("till 10.0.0.5").Allowed);
  now += 41s;
  EXPECT_TRUE(s.Confirms(ctx, "10.0.0.5", gosha, "2222").Confirmed);
}

// Four people from before the year, a fifth from February, a sixth from March.
TEST_F(Headcounts, RunningMeanOfMonths) {
  for (const char* name : {"А", "Б", "В", "Г"}) Add(name, "waiter");
  Run("update staff.people set created_at = '2025-12-01 12:00+03'");
  Run("update staff.people set created_at = '2026-02-01 00:30+03' where id = $1::uuid", {Add("Д", "waiter")});
  Run("update staff.people set created_at = '2026-03-01 00:30+03' where id = $1::uuid", {Add("Е", "waiter")});
  struct Case {
    std::string from, to;
    int limit;
    Headcount want;
  } cases[] = {
      {"2026-01-01", "2026-03-15", 5, {"5", "", "", true}},
      {"2026-01-01", "2026-03-15", 4, {"5", "2026-02-28", "", true}},
      {"2026-01-01", "2026-03-15", 6, {"5", "", "", false}},
      {"2026-03-10", "2026-03-15", 5, {"6", "2026-03-15", "", true}},
      {"2026-01-10", "2026-01-01", 4, {"4", "", "", true}},  // a period that ends before it starts is its first day
  };
  for (const Case& c : cases) {
    Headcount got = s.PeopleOver(ctx, c.from, c.to, c.limit);
    EXPECT_EQ(got.People, c.want.People) << c.from << " " << c.limit;
    EXPECT_EQ(got.Over, c.want.Over) << c.from << " " << c.limit;
    EXPECT_EQ(got.KnownFrom, c.want.KnownFrom) << c.from << " " << c.limit;
    EXPECT_EQ(got.Near, c.want.Near) << c.from << " " << c.limit;
  }
}

TEST_F(Headcounts, WhoCountsOnADay) {
  // the first person was put in at 01:00 Moscow on 10 February, still the 9th in UTC
  std::string a = Add("А", "waiter"), b = Add("Б", "cook");
  Run("update staff.people set created_at = '2026-02-09 22:00+00'");
  EXPECT_EQ(One("select staff.people_on('2026-02-09')"), "0");
  EXPECT_EQ(One("select staff.people_on('2026-02-10')"), "2");
  Headcount got = s.PeopleOver(ctx, "2026-01-01", "2026-02-28", 100);
  EXPECT_EQ(got.KnownFrom, "2026-02-10");
  EXPECT_EQ(got.People, "0.7");  // January 0, February 19 days of 2 out of 28: (0 + 1.357) / 2
  EXPECT_EQ(s.PeopleOver(ctx, "2026-02-10", "2026-02-28", 100).KnownFrom, "");

  LetGo(*this, a, "'2026-02-20'");
  Run("update staff.people set active = false where id = $1::uuid", {b});  // no last working day: not counted
  EXPECT_EQ(One("select staff.people_on('2026-02-20')"), "1");
  EXPECT_EQ(One("select staff.people_on('2026-02-21')"), "0");
}

TEST_F(Headcounts, PaidInCash) {
  if (One("select coalesce(to_regprocedure('staff.pay_way(uuid)')::text, '')").empty())
    GTEST_SKIP() << "staff.pay_way comes with the payout accounts";
  std::string gosha = Add("Гоша", "bartender");
  Add("Арина", "waiter");
  LetGo(*this, Add("Ушла", "waiter"));
  EXPECT_EQ(s.PaidInCash(ctx), (std::vector<std::string>{"Арина", "Гоша"}));
  Run("insert into staff.pay_accounts (person_id, holder, bik, account) values ($1::uuid, 'Гоша', '044525225', "
      "'40817810099910004312')",
      {gosha});
  EXPECT_EQ(s.PaidInCash(ctx), (std::vector<std::string>{"Арина"}));
}

}  // namespace
}  // namespace tarn::staff
