// The venue server's task machinery in a program of its own, for the tests of cmd/tarn: the stop
// on a signal, the hold, the tasks and their end by the grace, with a pass of its own.
//   tarn_jobs_fixture <database url> pass|stuck <grace in ms>
// "pass" runs a try-locked pass every 50 ms: it notes "ran" in public.fixture_runs and holds its
// lock until a row is in public.fixture_go; when the lock is taken it notes "skipped" once.
// "stuck" notes "stuck" and then sleeps in the database, deaf to the stop.
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "cmd/tarn/jobs.h"
#include "platform/base/log.h"
#include "platform/db/db.h"
#include "platform/jobs/jobs.h"

using namespace tarn;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string url = argv[1], mode = argv[2];
  auto grace = std::chrono::milliseconds(std::stol(argv[3]));
  app::SignalStop stop;
  auto pool = db::Pool::Open(url);
  std::string pid = std::to_string(getpid());
  auto note = [&](const std::string& what) {
    pool->Exec({}, "note", "insert into public.fixture_runs values ($1::int, $2)", {pid, what});
  };
  {
    app::Tasks tasks(stop.Token());
    app::Hold hold = app::HeldUntilUp(tasks, false);
    if (mode == "pass") {
      hold.later({"test pass", [&](std::stop_token s) {
                    bool skipped = false;
                    jobs::Every(s, 0ms, 50ms, [&] {
                      bool ran = jobs::TryLocked(*pool, {}, "fixture.pass", [&] {
                        note("ran");
                        while (pool->One({}, "go", "select count(*) from public.fixture_go") == "0")
                          if (!jobs::Sleep(s, 20ms)) return;
                      });
                      if (!ran && !skipped) note("skipped");
                      skipped = skipped || !ran;
                    });
                  }});
    } else {
      hold.later({"stuck", [&](std::stop_token) {
                    note("stuck");
                    pool->One({}, "sleep", "select pg_sleep(10)::text");
                  }});
    }
    hold.upNow();
    Log("ready");
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    std::stop_token token = stop.Token();
    cv.wait(lock, token, [] { return false; });
    tasks.EndBy(std::chrono::steady_clock::now() + grace);
  }
  return 0;
}
