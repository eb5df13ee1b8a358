#include "platform/jobs/jobs.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/fail.h"
#include "platform/base/logged.h"
#include "platform/dbtest/dbtest.h"

namespace tarn::jobs {
namespace {

using namespace std::chrono_literals;

TEST(Sleep, EndsAtTheStop) {
  std::stop_source already;
  already.request_stop();
  EXPECT_FALSE(Sleep(already.get_token(), 1h));
  EXPECT_TRUE(Sleep(std::stop_source().get_token(), 0ms));

  std::stop_source later;
  std::thread stopper([&] { later.request_stop(); });
  EXPECT_FALSE(Sleep(later.get_token(), 24h));  // would hang the test if the stop were missed
  stopper.join();
}


// A failing turn is logged and the next turn still comes; the stop ends the loop, also before
// the first turn.
TEST(Every, GoesOnAfterAFailureAndEndsAtTheStop) {
  Logged log;
  std::stop_source stop;
  int turns = 0;
  Every(stop.get_token(), 0ms, 0ms, [&] {
    ++turns;
    if (turns == 3) stop.request_stop();
    if (turns < 3) throw Error("collect: turn " + std::to_string(turns));
  });
  EXPECT_EQ(turns, 3);
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("collect: turn 1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("collect: turn 2"), std::string::npos) << lines[1];

  std::stop_source before;
  before.request_stop();
  Every(before.get_token(), 0ms, 0ms, [&] { ++turns; });
  EXPECT_EQ(turns, 3);
}

// Two pools are two programs on one database: while a pass holds its lock, the same pass of the
// same program or of another is skipped; once it ended, by success or failure, the lock is free.
TEST(TryLocked, OnePassAtATimeAcrossPrograms) {
  std::string url = dbtest::EmptyDatabase();
  auto one = db::Pool::Open(url), other = db::Pool::Open(url);
  bool inner = false, again = false, elsewhere = false;
  EXPECT_TRUE(TryLocked(*one, {}, "test.pass", [&] {
    inner = TryLocked(*one, {}, "test.pass", [&] { again = true; });
    elsewhere = TryLocked(*other, {}, "test.pass", [&] { again = true; });
    // another name is another pass
    EXPECT_TRUE(TryLocked(*other, {}, "test.other", [] {}));
  }));
  EXPECT_FALSE(inner);
  EXPECT_FALSE(elsewhere);
  EXPECT_FALSE(again);

  bool ran = false;
  EXPECT_TRUE(TryLocked(*other, {}, "test.pass", [&] { ran = true; }));
  EXPECT_TRUE(ran);

  try {
    TryLocked(*other, {}, "test.pass", [] { throw Error("draw notes: broken"); });
    ADD_FAILURE() << "the pass's failure is lost";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "draw notes: broken");
  }
  EXPECT_TRUE(TryLocked(*one, {}, "test.pass", [] {}));
  EXPECT_EQ(one->One({}, "held", "select count(*) from pg_locks l join pg_database d on d.oid = l.database "
                    "where l.locktype = 'advisory' and d.datname = current_database()"), "0");
}

}  // namespace
}  // namespace tarn::jobs
