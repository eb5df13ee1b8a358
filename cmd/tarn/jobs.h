// The venue server's tasks beside its HTTP server: the stop on a signal, the background jobs of
// the areas, their hold while a new version is on trial, and the catch-up pass at every start.
#pragma once

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarn::app {

// The stop of the venue server: the first Ctrl-C or SIGTERM asks everything to stop. Made before
// any other thread, so that every thread leaves these signals to it.
class SignalStop {
 public:
  SignalStop();
  ~SignalStop();
  std::stop_token Token() { return source_.get_token(); }

 private:
  sigset_t set_;
  std::stop_source source_;
  std::thread watcher_;
};

// A background job: its name for the log, and its body, which runs until the stop token is set.
struct Job {
  std::string Name;
  std::function<void(std::stop_token)> Run;
};

// The server's tasks, each on a thread of its own. They are given the server's stop token, or
// this record's own stop when it is destroyed first (a start-up that failed). A task must hold
// what it uses beyond what was made before this record: a failing start-up destroys whatever
// was made after it before the tasks have ended.
class Tasks {
 public:
  explicit Tasks(std::stop_token server);
  ~Tasks();  // asks every task to stop and waits for it
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // Starts the job now; a failure that escapes it is logged with its name.
  void Start(Job job);
  // The names of the tasks started so far, in the order they were started.
  std::vector<std::string> Started() const;
  // Waits until every task has ended or the deadline has come; answers the names still running.
  std::vector<std::string> Wait(std::chrono::steady_clock::time_point deadline);
  // After the stop: waits for the tasks until the deadline. Those still running then are not
  // waited for: their names are logged and the process ends at once with status 0.
  void EndBy(std::chrono::steady_clock::time_point deadline);

 private:
  std::stop_source own_;
  std::stop_callback<std::function<void()>> link_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> started_;
  std::map<int, std::string> running_;
  std::vector<std::thread> threads_;
};

// How long requests begun and the tasks have, after the stop, to end.
inline constexpr std::chrono::seconds kGrace{10};

// The hold of the background jobs: `later` takes a job, `upNow` lets the held ones go.
struct Hold {
  std::function<void(Job)> later;
  std::function<void()> upNow;
};
// While a new version is on trial (`onTrial`), `later` keeps every job and `upNow` starts them
// in the order they came; otherwise `later` starts a job at once and `upNow` does nothing. Both
// are called only from the starting task.
Hold HeldUntilUp(Tasks& tasks, bool onTrial);

// Hands the areas' background jobs to `later`, in their fixed order.
void GiveJobs(const std::function<void(Job)>& later);

// One operation of the catch-up pass: the words its failure is logged with ("<words>: <failure>")
// and the operation itself; what it counts is not used.
struct Step {
  std::string Words;
  std::function<void(std::stop_token)> Run;
};
// Runs each step once, in order, until the stop; a failing step is logged and the next one still
// runs. Nothing is logged when nothing fails.
void CatchUp(std::stop_token stop, const std::vector<Step>& steps);
// The catch-up pass of every start, a task of its own that is never held.
Job CatchUpPass();

}  // namespace tarn::app
