// Figures of the start-up's database work: a cold start on an empty database, a warm start
// (all migrations applied, code loaded again), and the pool's cost per call against plain libpq
// at 1 and 16 threads. Needs TARN_TEST_DATABASE_URL. Prints figures; never fails on time.
// usage: tarn_start_bench [seconds per run, 2 by default]
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "cmd/tarn/app.h"
#include "platform/dbtest/dbtest.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Calls `call` on each of `threads` threads at once for about `seconds`; answers the average
// microseconds one call took on its thread. Timed by the clock rather than by a count of calls,
// so that one slow thread does not stretch the figure.
double Micros(int threads, double seconds, const std::function<void(int thread)>& call) {
  auto start = Clock::now();
  auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<long> made(threads);
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      long n = 0;
      for (; Clock::now() < end; ++n) call(t);
      made[t] = n;
    });
  for (auto& th : ts) th.join();
  return Ms(start, Clock::now()) * 1000 * threads / static_cast<double>(std::accumulate(made.begin(), made.end(), 0L));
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
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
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
  std::printf("select 1, microseconds per call on its thread (median of 5 runs of %.1f s):\n", seconds);
  for (int threads : {1, 16}) {
    std::vector<double> a, b;
    for (int round = 0; round < 5; ++round) {
      a.push_back(Micros(threads, seconds, pooled));
      b.push_back(Micros(threads, seconds, bare));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("  %2d threads: pool %.2f us, plain libpq %.2f us, pool / plain %.2f\n", threads, a[2], b[2],
                a[2] / b[2]);
  }
  for (PGconn* c : plain) PQfinish(c);
  return 0;
}
