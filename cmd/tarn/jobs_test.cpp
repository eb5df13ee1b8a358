#include "cmd/tarn/jobs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/fail.h"
#include "platform/base/logged.h"
#include "platform/dbtest/dbtest.h"
#include "platform/jobs/jobs.h"

namespace tarn::app {
namespace {

using namespace std::chrono_literals;


// A job that runs until the stop.
Job Waiting(const std::string& name) {
  return {name, [](std::stop_token s) { jobs::Sleep(s, 24h); }};
}

// While a version is on trial no job starts before upNow, which starts them in the order given;
// otherwise a job starts when it is given. Every one ends at the server's stop.
TEST(Hold, JobsStartAfterTheHold) {
  std::stop_source server;
  Tasks tasks(server.get_token());
  Hold held = HeldUntilUp(tasks, true);
  held.later(Waiting("first"));
  held.later(Waiting("second"));
  EXPECT_TRUE(tasks.Started().empty());
  held.upNow();
  EXPECT_EQ(tasks.Started(), (std::vector<std::string>{"first", "second"}));
  held.upNow();  // nothing is started twice
  EXPECT_EQ(tasks.Started().size(), 2u);

  Hold now = HeldUntilUp(tasks, false);
  now.later(Waiting("third"));
  EXPECT_EQ(tasks.Started().back(), "third");
  now.upNow();
  EXPECT_EQ(tasks.Started().size(), 3u);

  EXPECT_EQ(tasks.Wait(std::chrono::steady_clock::now()).size(), 3u);  // all still running
  server.request_stop();
  EXPECT_TRUE(tasks.Wait(std::chrono::steady_clock::time_point::max()).empty());
}

// A failing job is logged with its name; a start-up that fails ends its tasks by itself, with no
// stop of the server.
TEST(Tasks, FailuresAreLoggedAndAFailedStartEndsThem) {
  Logged log;
  std::stop_source server;
  {
    Tasks tasks(server.get_token());
    tasks.Start({"collect", [](std::stop_token) { throw Error("collect sbis: no answer"); }});
    tasks.Start(Waiting("draw"));
    std::vector<std::string> left;
    for (int i = 0; i < 1000 && (left = tasks.Wait(std::chrono::steady_clock::now() + 10ms)).size() > 1; ++i) {
    }
    EXPECT_EQ(left, std::vector<std::string>{"draw"});
  }  // would hang if "draw" never heard of the end
  EXPECT_FALSE(server.stop_requested());
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("collect: collect sbis: no answer"), std::string::npos) << lines[0];
}

TEST(CatchUp, EveryStepOnceAndAFailureDoesNotStopTheRest) {
  struct Case {
    const char* name;
    std::vector<bool> fails;
    bool stopped;
    std::vector<std::string> runs, logs;
  } cases[] = {
      {"nothing to catch up", {false, false, false, false}, false, {"a", "b", "c", "d"}, {}},
      {"first and third fail",
       {true, false, true, false},
       false,
       {"a", "b", "c", "d"},
       {"a words: a broke", "c words: c broke"}},
      {"stopped before", {false, false, false, false}, true, {}, {}},
  };
  for (const auto& c : cases) {
    Logged log;
    std::vector<std::string> runs;
    std::vector<Step> steps;
    for (size_t i = 0; i < c.fails.size(); ++i) {
      std::string name(1, static_cast<char>('a' + i));
      bool fails = c.fails[i];
      steps.push_back({name + " words", [&runs, name, fails](std::stop_token) {
                         runs.push_back(name);
                         if (fails) throw Error(name + " broke");
                       }});
    }
    std::stop_source stop;
    if (c.stopped) stop.request_stop();
    CatchUp(stop.get_token(), steps);
    EXPECT_EQ(runs, c.runs) << c.name;
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), c.logs.size()) << c.name;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(20), c.logs[i] + "\n") << c.name;  // after the date and time
  }
  // the stop in the middle: the steps after it do not run
  std::stop_source stop;
  std::vector<std::string> runs;
  CatchUp(stop.get_token(), {{"one", [&](std::stop_token) { runs.push_back("one"), stop.request_stop(); }},
                             {"two", [&](std::stop_token) { runs.push_back("two"); }}});
  EXPECT_EQ(runs, std::vector<std::string>{"one"});
}

struct Fixture {
  pid_t pid = 0;
  std::string err;
};

Fixture StartFixture(const std::string& url, const std::string& mode, const std::string& graceMs) {
  Fixture f;
  static int n = 0;
  f.err = std::filesystem::temp_directory_path() /
          ("tarn-jobs-" + std::to_string(getpid()) + "-" + std::to_string(++n) + ".err");
  f.pid = fork();
  if (f.pid == 0) {
    int fd = open(f.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    execl(TARN_JOBS_FIXTURE, TARN_JOBS_FIXTURE, url.c_str(), mode.c_str(), graceMs.c_str(), nullptr);
    _exit(127);
  }
  return f;
}

// Stops the fixture with SIGTERM; answers its exit status and what it logged.
std::pair<int, std::string> Stop(const Fixture& f) {
  kill(f.pid, SIGTERM);
  int st = 0;
  waitpid(f.pid, &st, 0);
  std::ifstream in(f.err);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(f.err);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, err};
}

// Polls until the query answers `want`; false when it never does.
bool Until(db::Pool& pool, const std::string& sql, const std::string& want) {
  for (int i = 0; i < 1200; ++i) {
    if (pool.One({}, "poll", sql) == want) return true;
    usleep(25000);
  }
  return false;
}

// Two programs on one database run the same try-locked pass: one runs it, the other skips it
// while the lock is held and runs it once it is free; SIGTERM ends both, their passes included,
// with status 0 and nothing left behind.
TEST(Jobs, TwoProgramsOnePassAtATime) {
  std::string url = dbtest::EmptyDatabase();
  auto pool = db::Pool::Open(url);
  pool->Exec({}, "tables", "create table public.fixture_runs (pid int, what text)");
  pool->Exec({}, "tables", "create table public.fixture_go (go int)");
  Fixture a = StartFixture(url, "pass", "10000"), b = StartFixture(url, "pass", "10000");
  ASSERT_TRUE(Until(*pool,
                    "select count(distinct pid) filter (where what = 'ran') = 1 and "
                    "count(distinct pid) filter (where what = 'skipped') = 1 from public.fixture_runs",
                    "t"));
  // the skipper is the other program, and only one has run
  EXPECT_EQ(pool->One({}, "who", "select count(*) from public.fixture_runs r join public.fixture_runs s "
                                 "on r.what = 'ran' and s.what = 'skipped' and r.pid = s.pid"),
            "0");
  EXPECT_EQ(pool->One({}, "ran", "select count(*) from public.fixture_runs where what = 'ran'"), "1");
  pool->Exec({}, "go", "insert into public.fixture_go values (1)");
  EXPECT_TRUE(Until(*pool, "select count(distinct pid) from public.fixture_runs where what = 'ran'", "2"));
  pool->Exec({}, "hold again", "delete from public.fixture_go");
  for (const Fixture& f : {a, b}) {
    auto [status, err] = Stop(f);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("не дождался"), std::string::npos) << err;
  }
  EXPECT_EQ(pool->One({}, "held", "select count(*) from pg_locks l join pg_database d on d.oid = l.database "
                                  "where l.locktype = 'advisory' and d.datname = current_database()"),
            "0");
}

// A job deaf to the stop is not waited for past the grace: the program ends with status 0 and
// names it.
TEST(Jobs, AJobDeafToTheStopIsLeftAtTheGrace) {
  std::string url = dbtest::EmptyDatabase();
  auto pool = db::Pool::Open(url);
  pool->Exec({}, "tables", "create table public.fixture_runs (pid int, what text)");
  Fixture f = StartFixture(url, "stuck", "200");
  ASSERT_TRUE(Until(*pool, "select count(*) from public.fixture_runs where what = 'stuck'", "1"));
  auto [status, err] = Stop(f);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("не дождался фоновых задач: stuck"), std::string::npos) << err;
}

}  // namespace
}  // namespace tarn::app
