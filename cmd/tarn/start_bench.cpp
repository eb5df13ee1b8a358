// Figures of the start-up's database work: a cold start on an empty database, a warm start
// (all migrations applied, code loaded again), and the pool's cost per call against plain libpq
// at 1 and 16 threads. Needs TARN_TEST_DATABASE_URL. Prints figures; never fails on time.
// usage: tarn_start_bench [calls per thread and run, 20000 by default]
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "cmd/tarn/app.h"
#include "platform/dbtest/dbtest.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Makes `calls` calls on each of `threads` threads at once; answers the average microseconds one
// call took on its thread.
double Micros(int threads, int calls, const std::function<void(int thread)>& call) {
  std::vector<std::thread> ts;
  auto t0 = Clock::now();
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < calls; ++i) call(t);
    });
  for (auto& th : ts) th.join();
  return Ms(t0, Clock::now()) * 1000 / calls;
}

// A plain libpq connection with the same session settings as a pooled one.
PGconn* Plain(const std::string& url) {
  PGconn* c = PQconnectdb(tarn::db::AddressOf(url).Libpq.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::fprintf(stderr, "connect: %s", PQerrorMessage(c));
    std::exit(1);
  }
  PQclear(PQexec(c, tarn::db::ConnectionSettings));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarn;
  int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  auto areas = app::Areas();
  std::string url = dbtest::EmptyDatabase("tarn_bench");
  auto t0 = Clock::now();
  db::Apply(url, areas);
  auto t1 = Clock::now();
  db::Apply(url, areas);
  auto t2 = Clock::now();
  std::printf("areas: %zu\ncold start (bootstrap, migrations, code): %.1f ms\nwarm start (code reloaded): %.1f ms\n",
              areas.size(), Ms(t0, t1), Ms(t1, t2));

  auto pool = db::Pool::Open(url);
  std::vector<PGconn*> plain;
  for (int t = 0; t < 16; ++t) plain.push_back(Plain(url));
  const db::Ctx ctx;
  auto pooled = [&](int) { pool->One(ctx, "select 1", "select 1"); };
  auto bare = [&](int t) { PQclear(PQexecParams(plain[t], "select 1", 0, nullptr, nullptr, nullptr, nullptr, 0)); };
  // Every pool connection is made before the runs, so none is timed while it connects.
  {
    std::vector<std::thread> ts;
    for (int t = 0; t < 16; ++t)
      ts.emplace_back([&] { pool->With(ctx, [](db::Conn& c) { c.Exec("warm", "select pg_sleep(0.05)"); }); });
    for (auto& th : ts) th.join();
  }

  // Runs alternate between the two so that a busy moment of the machine falls on both; the
  // median of five is shown.
  std::printf("select 1, microseconds per call on its thread (median of 5 runs of %d calls a thread):\n", calls);
  for (int threads : {1, 16}) {
    std::vector<double> a, b;
    for (int round = 0; round < 5; ++round) {
      a.push_back(Micros(threads, calls, pooled));
      b.push_back(Micros(threads, calls, bare));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("  %2d threads: pool %.2f us, plain libpq %.2f us, pool / plain %.2f\n", threads, a[2], b[2],
                a[2] / b[2]);
  }
  for (PGconn* c : plain) PQfinish(c);
  return 0;
}
