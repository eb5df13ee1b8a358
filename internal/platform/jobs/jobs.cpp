#include "platform/jobs/jobs.h"

#include <condition_variable>
#include <mutex>

#include "platform/base/fail.h"
#include "platform/base/log.h"

namespace tarn::jobs {

bool Sleep(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

void Every(std::stop_token stop, std::chrono::milliseconds first, std::chrono::milliseconds period,
           const std::function<void()>& pass) {
  for (bool on = Sleep(stop, first); on; on = Sleep(stop, period)) {
    try {
      pass();
    } catch (const std::exception& e) {
      Log(e.what());
    } catch (...) {
      Log("background pass: unknown failure");
    }
  }
}

bool TryLocked(db::Pool& pool, const db::Ctx& ctx, const std::string& name, const std::function<void()>& pass) {
  bool ran = false;
  std::exception_ptr failed;
  WithContext("try lock " + name, [&] {
    pool.With(ctx, [&](db::Conn& c) {
      if (c.One("take", "select pg_try_advisory_lock(hashtext($1))", {name}) != "t") return;
      ran = true;
      try {
        pass();
      } catch (...) {
        failed = std::current_exception();
      }
      try {
        c.One("release", "select pg_advisory_unlock(hashtext($1))", {name});
      } catch (...) {
        // The connection broke: its lock went with it, and the pool does not take a broken
        // connection back. A failure of the pass is the one to tell.
        if (!failed) throw;
      }
    });
  });
  if (failed) std::rethrow_exception(failed);
  return ran;
}

}  // namespace tarn::jobs
