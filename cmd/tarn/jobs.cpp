#include "cmd/tarn/jobs.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/log.h"

namespace tarn::app {

SignalStop::SignalStop() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGUSR1);  // our own wake-up when the server ended by itself
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);  // threads made later inherit the mask
  watcher_ = std::thread([this] {
    int sig = 0;
    sigwait(&set_, &sig);
    if (sig != SIGUSR1) source_.request_stop();
  });
}

SignalStop::~SignalStop() {
  pthread_kill(watcher_.native_handle(), SIGUSR1);
  watcher_.join();
  pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
}

namespace {

// Runs f; a failure that escapes it is logged after the words.
template <class F>
void Logging(const std::string& words, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log(words + ": " + e.what());
  } catch (...) {
    Log(words + ": unknown failure");
  }
}

}  // namespace

Tasks::Tasks(std::stop_token server) : link_(std::move(server), [this] { own_.request_stop(); }) {}

Tasks::~Tasks() {
  own_.request_stop();
  for (auto& t : threads_) t.join();
}

void Tasks::Start(Job job) {
  std::lock_guard lock(mu_);
  int id = static_cast<int>(threads_.size());
  started_.push_back(job.Name);
  running_[id] = job.Name;
  threads_.emplace_back([this, id, job = std::move(job), stop = own_.get_token()] {
    Logging(job.Name, [&] { job.Run(stop); });
    std::lock_guard lock(mu_);
    running_.erase(id);
    cv_.notify_all();
  });
}

std::vector<std::string> Tasks::Started() const {
  std::lock_guard lock(mu_);
  return started_;
}

std::vector<std::string> Tasks::Wait(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [this] { return running_.empty(); });
  std::vector<std::string> left;
  for (const auto& [id, name] : running_) left.push_back(name);
  return left;
}

void Tasks::EndBy(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> left = Wait(deadline);
  if (left.empty()) return;
  std::string names;
  for (const auto& n : left) names += (names.empty() ? "" : ", ") + n;
  // Their threads use the pool and the services that ending normally would destroy under them;
  // the database rolls back whatever they left unfinished.
  Log("не дождался фоновых задач: " + names);
  std::fflush(nullptr);
  std::_Exit(0);
}

Hold HeldUntilUp(Tasks& tasks, bool onTrial) {
  if (!onTrial) return {[&tasks](Job job) { tasks.Start(std::move(job)); }, [] {}};
  auto held = std::make_shared<std::vector<Job>>();
  return {[held](Job job) { held->push_back(std::move(job)); },
          [held, &tasks] {
            for (auto& job : *held) tasks.Start(std::move(job));
            held->clear();
          }};
}

// The jobs of sorts, EDO, Chestny ZNAK, the money and pay areas, EGAIS, receipts, the bills,
// guests, certificates and accounting join here, in that order, as those areas are built.
void GiveJobs(const std::function<void(Job)>&) {}

void CatchUp(std::stop_token stop, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (stop.stop_requested()) return;
    Logging(s.Words, [&] { s.Run(stop); });
  }
}

// The receipts' barcodes, EGAIS alcohol codes and supplier debt, then the write-offs' booking,
// join here when the receipts and write-offs areas are built.
Job CatchUpPass() {
  return {"catch-up", [](std::stop_token stop) { CatchUp(stop, {}); }};
}

}  // namespace tarn::app
