// Remembered periods of office lists, per person and list.
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using Periods = Bar;

TEST_F(Periods, RememberedPerPersonAndList) {
  periods ann{*pool, Add("Аня", "accountant")}, bob{*pool, Add("Боря", "manager")};
  EXPECT_EQ(ann.Recall(ctx, "stock/receipts"), Chosen{});  // never chose: empty, no failure

  ann.Remember(ctx, "stock/receipts", {"month", "", ""});
  bob.Remember(ctx, "stock/receipts", {"quarter", "", ""});
  ann.Remember(ctx, "ledger", {"last_quarter", "", ""});
  EXPECT_EQ(ann.Recall(ctx, "stock/receipts"), (Chosen{"month", "", ""}));
  EXPECT_EQ(bob.Recall(ctx, "stock/receipts"), (Chosen{"quarter", "", ""}));
  EXPECT_EQ(ann.Recall(ctx, "ledger"), (Chosen{"last_quarter", "", ""}));

  // the same choice again writes nothing
  Run("update staff.list_periods set picked_at = now() - interval '1 day'");
  ann.Remember(ctx, "stock/receipts", {"month", "", ""});
  EXPECT_EQ(One("select count(*) from staff.list_periods where picked_at > now() - interval '1 hour'"), "0");

  // own days with an open end, then a preset clears the days
  ann.Remember(ctx, "stock/receipts", {"", "2026-11-01", ""});
  EXPECT_EQ(ann.Recall(ctx, "stock/receipts"), (Chosen{"", "2026-11-01", ""}));
  EXPECT_EQ(One("select count(*) from staff.list_periods where picked_at > now() - interval '1 hour'"), "1");
  ann.Remember(ctx, "stock/receipts", {"week", "", ""});
  EXPECT_EQ(ann.Recall(ctx, "stock/receipts"), (Chosen{"week", "", ""}));

  // choices the table refuses go to the caller as failures and change nothing
  std::vector<std::pair<std::string, Chosen>> bad = {
      {"stock/receipts", {"", "2026-11-02", "2026-11-01"}},
      {"stock/receipts", {"week", "2026-11-01", ""}},
      {"stock/receipts", {"fortnight", "", ""}},
      {"stock/receipts", {"", "", ""}},
      {"Stock", {"week", "", ""}},
      {"stock-receipts", {"week", "", ""}},
  };
  for (const auto& [list, chosen] : bad) {
    Failed f = FailureOf([&] { ann.Remember(ctx, list, chosen); });
    EXPECT_EQ(f.state, "23514") << list << " " << chosen.Preset;
    EXPECT_EQ(f.what.rfind("staff keep list period: ", 0), 0u);
  }
  EXPECT_EQ(ann.Recall(ctx, "stock/receipts"), (Chosen{"week", "", ""}));
}

}  // namespace
}  // namespace tarn::staff
