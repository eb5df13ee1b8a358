// Figures of the start-up's database work: a cold start on an empty database, a warm start
// (all migrations applied, code loaded again), and the pool's cost per call against plain libpq.
// Needs TARN_TEST_DATABASE_URL. Prints figures; never fails on time.
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>

#include "cmd/tarn/app.h"
#include "platform/dbtest/dbtest.h"

using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int main() {
  using namespace tarn;
  auto areas = app::Areas();
  std::string url = dbtest::EmptyDatabase("tarn_bench");
  auto t0 = Clock::now();
  db::Apply(url, areas);
  auto t1 = Clock::now();
  db::Apply(url, areas);
  auto t2 = Clock::now();
  std::printf("areas: %zu\ncold start (bootstrap, migrations, code): %.1f ms\nwarm start (code reloaded): %.1f ms\n",
              areas.size(), Ms(t0, t1), Ms(t1, t2));

  const int n = 20000;
  auto pool = db::Pool::Open(url);
  db::Ctx ctx;
  pool->One(ctx, "warm", "select 1");
  auto t3 = Clock::now();
  for (int i = 0; i < n; ++i) pool->One(ctx, "select 1", "select 1");
  auto t4 = Clock::now();
  PGconn* c = PQconnectdb(url.c_str());
  auto t5 = Clock::now();
  for (int i = 0; i < n; ++i) PQclear(PQexecParams(c, "select 1", 0, nullptr, nullptr, nullptr, nullptr, 0));
  auto t6 = Clock::now();
  PQfinish(c);
  std::printf("select 1 through the pool: %.2f us per call\nselect 1 through plain libpq: %.2f us per call\n",
              Ms(t3, t4) * 1000 / n, Ms(t5, t6) * 1000 / n);
  return 0;
}
