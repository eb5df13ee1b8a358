// Figures of the sale path: per bill, one transaction that issues two stock items
// (stock.issue_for_bill, which calls stock.issue_for_sale per item) and books the sale
// (ledger.record_sale), with 1 and with 16 connections, beside a bare "select 1" round trip on
// the same pool. Bills of 16 connections either share the same two items (they queue on the item
// rows) or each sell their own two. Needs TARN_TEST_DATABASE_URL. Prints figures; never fails on time.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ledger/ledger.h"
#include "platform/dbtest/dbtest.h"
#include "stock/stock.h"

using Clock = std::chrono::steady_clock;

namespace {

const tarn::db::Ctx ctx;

// Runs `body` on `threads` threads for about `seconds`; answers calls per second and the
// average microseconds one call took on its thread.
struct Figure {
  double perSecond;
  double micros;
};

Figure Run(int threads, double seconds, const std::function<void(int thread)>& body) {
  std::atomic<long> calls{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> ts;
  auto t0 = Clock::now();
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      while (!stop) {
        body(t);
        ++calls;
      }
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& th : ts) th.join();
  double took = std::chrono::duration<double>(Clock::now() - t0).count();
  double n = static_cast<double>(calls.load());
  return {n / took, took * threads * 1e6 / n};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarn;
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::string url = dbtest::MigratedDatabase({stock::Area(), ledger::Area()}) + " pool_max_conns=16";
  auto pool = db::Pool::Open(url);

  auto item = [&](const std::string& name) {
    std::string id = pool->One(ctx, "item",
                               "insert into stock.items (id, name, unit, kind, keeper)"
                               " values (gen_random_uuid(), $1, 'л', 'draught', 'bar') returning id::text",
                               {name});
    pool->One(ctx, "receive", "select stock.receive_line($1::uuid, 1000000, 123.4567, gen_random_uuid())::text", {id});
    return id;
  };
  std::string a = item("пиво общее"), b = item("сироп общий");
  std::vector<std::string> own;
  for (int t = 0; t < 16; ++t) own.push_back("{" + item("пиво " + std::to_string(t)) + "," + item("сироп " + std::to_string(t)) + "}");
  std::string shared = "{" + a + "," + b + "}";

  auto sale = [&](const std::string& items) {
    db::Tx tx(*pool, ctx);
    std::string cost = tx.One("issue",
                              "select sum(cost)::text from stock.issue_for_bill(gen_random_uuid(), $1::uuid[],"
                              " '{0.5,0.25}'::numeric[])",
                              {items});
    tx.One("book", "select ledger.record_sale(gen_random_uuid(), 350, $1::numeric, 'card')::text", {cost});
    tx.Commit();
  };
  // warm every connection and the plans of the functions
  Run(16, 0.3, [&](int t) { sale(own[t]); });

  Figure one1 = Run(1, seconds, [&](int) { pool->One(ctx, "select 1", "select 1"); });
  Figure one16 = Run(16, seconds, [&](int) { pool->One(ctx, "select 1", "select 1"); });
  Figure sale1 = Run(1, seconds, [&](int) { sale(shared); });
  Figure sale16shared = Run(16, seconds, [&](int) { sale(shared); });
  Figure sale16own = Run(16, seconds, [&](int t) { sale(own[t]); });

  std::printf("select 1, 1 connection:                 %9.0f per second, %8.1f us each\n", one1.perSecond, one1.micros);
  std::printf("select 1, 16 connections:               %9.0f per second, %8.1f us each\n", one16.perSecond, one16.micros);
  std::printf("sale (issue 2 items + book), 1 conn:    %9.0f per second, %8.1f us each\n", sale1.perSecond, sale1.micros);
  std::printf("sale, 16 conns, the same two items:     %9.0f per second, %8.1f us each\n", sale16shared.perSecond,
              sale16shared.micros);
  std::printf("sale, 16 conns, two items of their own: %9.0f per second, %8.1f us each\n", sale16own.perSecond,
              sale16own.micros);
  std::printf("one sale = %.1f select-1 round trips (1 connection)\n", sale1.micros / one1.micros);
  std::string unbalanced = pool->One(ctx, "check", "select count(*)::text from ledger.unbalanced");
  std::string drift = pool->One(ctx, "check",
                                "select count(*)::text from stock.balances b where b.quantity <>"
                                " (select sum(quantity) from stock.movements m where m.item_id = b.item_id)");
  std::printf("after the run: %s unbalanced entries, %s balances off their movements\n", unbalanced.c_str(), drift.c_str());
  return 0;
}
