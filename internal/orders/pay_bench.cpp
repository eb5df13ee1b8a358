// Figures of one press: orders.pay of a 10-line bill (ten bottles shared by every till, so the
// tills queue on the same stock rows as an evening's do) from 20 tills at once, straight over the
// pool, as p50 and p95 of the call. Needs TARN_TEST_DATABASE_URL. Prints figures; never fails on time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "company/company.h"
#include "extras/extras.h"
#include "halls/halls.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "orders/orderstest.h"
#include "platform/dbtest/dbtest.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"

using namespace tarn;
using Clock = std::chrono::steady_clock;

// Everything is set up before the clock starts: one till with an open shift, ten stocked and
// priced products, and 500 open bills. The threads then only pay, so the figures leave out the
// cost of building bills.
int main() {
  const db::Ctx ctx;
  db::Pool& pool = orders::test::Pool();
  orders::Service s{pool};
  // Twenty threads with 25 bills apiece make 500 payments, all in the shift of the single machine
  // below.
  const int tills = 20, each = 25;
  std::string bar = pool.One(ctx, "bar", "select gen_random_uuid()::text");
  std::string till = pool.One(ctx, "till", "select id::text from register.add_machine($1::uuid, 'Касса', null)", {bar});
  pool.One(ctx, "shift", "select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
  std::vector<std::string> lines;
  for (int k = 0; k < 10; ++k) {
    std::string item = pool.One(ctx, "item",
                                "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), "
                                "'Бутылка ' || left(gen_random_uuid()::text, 8), 'шт', 'packaged', 'bar') returning id::text");
    // A bill takes at most two of an item, so 500 bills need 1000 at most and 100000 cannot run
    // out.
    pool.One(ctx, "receive", "select stock.receive_line($1::uuid, 100000, 50, gen_random_uuid())::text", {item});
    std::string line = pool.One(ctx, "line",
                                "insert into menu.products (id, kind, stock_item_id, group_id) values (menu.line_key($1::uuid, "
                                "null), 'packaged', $1::uuid, (select id from shelves.groups where fixed = 'packaged')) "
                                "returning id::text",
                                {item});
    pool.One(ctx, "price", "select pricing.set_price($1::uuid, 150, now() - interval '1 minute')::text", {line});
    lines.push_back(line);
  }
  std::vector<std::string> bills;
  for (int b = 0; b < tills * each; ++b) {
    // The first line has quantity 1 and the other nine have 2, which is 19 bottles at 150, or 2850
    // a bill.
    std::string bill = s.StartOrder(ctx, pool.One(ctx, "key", "select gen_random_uuid()::text"), bar, "", "", lines[0], "1");
    for (int k = 1; k < 10; ++k) s.AddItem(ctx, bill, lines[k], "2");
    bills.push_back(bill);
  }
  std::vector<double> micros;
  std::mutex m;
  std::vector<std::thread> ts;
  auto t0 = Clock::now();
  for (int t = 0; t < tills; ++t)
    ts.emplace_back([&, t] {
      // The ranges do not overlap, so no bill is paid twice: thread 3 takes bills 75 to 99.
      for (int b = t * each; b < (t + 1) * each; ++b) {
        auto a = Clock::now();
        // The parts must equal the bill exactly: 1000 and 1850 make the 2850 built above. Changing
        // a price or a quantity means changing these too.
        s.Pay(ctx, bills[b], "", till, {orders::Part{"cash", "1000.00", "", ""}, orders::Part{"card", "1850.00", "", ""}}, "",
              "");
        double us = std::chrono::duration<double, std::micro>(Clock::now() - a).count();
        // Taken after the time is measured, so waiting for the mutex is not counted in the call.
        std::lock_guard<std::mutex> l(m);
        micros.push_back(us);
      }
    });
  for (auto& t : ts) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::sort(micros.begin(), micros.end());
  // Needs the sorted vector. With 500 samples p50 is element 250 and p95 element 475; the min
  // keeps q near 1 inside the vector. Dividing by 1000 turns microseconds into milliseconds.
  auto at = [&](double q) { return micros[std::min(micros.size() - 1, std::size_t(q * micros.size()))] / 1000; };
  std::printf("orders.pay, 10-line bill, %d tills at once over the pool: %zu payments in %.2f s (%.0f/s); p50 %.1f ms, "
              "p95 %.1f ms\n",
              tills, micros.size(), seconds, micros.size() / seconds, at(0.5), at(0.95));
  return 0;
}
