// What every background pass of the areas stands on: sleeping that ends at the stop, the loop of
// a pass run at fixed times, and the try-lock that keeps a pass to one run at a time across
// every program on the database.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "platform/db/db.h"

namespace tarn::jobs {

// Waits `d`, or less when `stop` is set meanwhile; answers false when stopped.
bool Sleep(std::stop_token stop, std::chrono::milliseconds d);

// Runs `pass` after `first`, then again `period` after each run ends, until `stop` is set. A
// failure that escapes the pass is logged and the loop goes on at its next turn; a pass that
// works long should look at `stop` between its steps.
void Every(std::stop_token stop, std::chrono::milliseconds first, std::chrono::milliseconds period,
           const std::function<void()>& pass);

// Runs `pass` holding the session advisory lock on hashtext(`name`), taken with a try on one
// connection held for the whole pass and released on it on every way out. Answers false, with
// nothing run, when another pass holds the lock (in this program or any other on the database).
// Throws "try lock <name>: …" when the lock cannot be asked for; the pass's own failure comes
// out as it was, after the release.
bool TryLocked(db::Pool& pool, const db::Ctx& ctx, const std::string& name, const std::function<void()>& pass);

}  // namespace tarn::jobs
