// The picker over the venue's real memory of periods: the staff area's store, per person and list.
#include <gtest/gtest.h>

#include "company/company.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "platform/period/period.h"
#include "staff/staff.h"

namespace tarn::period {
namespace {

using namespace std::chrono;

// The staff store seen as the picker's memory (start-up's adapter does the same).
struct Staffed : Memory {
  // Bound to one person when built, so Recall and Remember need just the name of the list.
  staff::periods store;
  Staffed(db::Pool& pool, std::string person) : store{pool, std::move(person)} {}
  Chosen Recall(const db::Ctx& ctx, const std::string& list) override {
    staff::Chosen c = store.Recall(ctx, list);
    // The two Chosen types are separate and are filled by position, so the order preset, start,
    // end must match on both sides.
    return {c.Preset, c.From, c.To};
  }
  void Remember(const db::Ctx& ctx, const std::string& list, const Chosen& c) override {
    store.Remember(ctx, list, {c.Preset, c.From, c.To});
  }
};

TEST(StaffMemory, APersonsLastPeriodComesBackOnTheNextVisit) {
  auto pool = db::Pool::Open(dbtest::MigratedDatabase({company::Area(), staff::Area()}));
  door::Tries tries;
  staff::Service people{*pool, tries};
  std::string ann = people.AddPerson({}, "Аня", "accountant");
  std::string bob = people.AddPerson({}, "Боря", "manager");

  // Every visit builds a new request and a new adapter, so a period that comes back has passed
  // through the store. 09:00 UTC is noon in Moscow, which keeps the given day the same in both
  // zones.
  auto visit = [&](const std::string& person, const std::string& query, year_month_day day) {
    http::Request r = http::Request::Make("GET", "/office/stock/receipts" + (query.empty() ? "" : "?" + query));
    Remembering(r, std::make_shared<Staffed>(*pool, person));
    PickerOptions o{.Action = "/office/stock/receipts", .Default = "month", .List = "stock/receipts", .Quarters = true};
    return Pick(r, o, sys_days{day} + hours(9));
  };

  // Nothing is remembered yet, so the picker's Default applies.
  EXPECT_EQ(visit(ann, "", 2026y / November / 14).Chosen, (Chosen{"month", "", ""}));
  visit(ann, "period=quarter", 2026y / November / 14);
  visit(bob, "from=2026-11-01&to=2026-11-10", 2026y / November / 14);

  // A preset is remembered by its word and not by its days: the quarter chosen in November 2026
  // means January to March when opened in February 2027. Bob's typed days come back unchanged, and
  // his later choice on the same list has not replaced Ann's.
  Picker back = visit(ann, "", 2027y / February / 3);
  EXPECT_EQ(back.Chosen, (Chosen{"quarter", "", ""}));
  EXPECT_EQ(back.From, "2027-01-01");
  EXPECT_EQ(back.To, "2027-03-31");
  EXPECT_EQ(visit(bob, "", 2027y / February / 3).Summary, "01.11.2026 — 10.11.2026");

  // both fields cleared: all time, remembered as such
  visit(bob, "from=&to=", 2027y / February / 3);
  EXPECT_EQ(visit(bob, "", 2027y / February / 3).Chosen, (Chosen{"all", "", ""}));
}

}  // namespace
}  // namespace tarn::period
