// The wrong-secret counter of every door that takes a typed secret: five misses per key, then
// a shut-out of 1, 2, 4, 8 and at most 15 minutes; a key is forgotten 15 quiet minutes after its
// last miss. It lives in memory only, so a restart forgets every streak.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::door {

class Tries {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;
  using Duration = Clock::duration;

  // `now` is the clock; a test gives its own.
  explicit Tries(std::function<Time()> now = [] { return Clock::now(); }) : now_(std::move(now)) {}

  struct Taken {
    Duration Left{};     // how long the key stays shut when not allowed
    bool Allowed = false;
  };

  // Asks for one try before a secret is tested. While the key is shut: the time left and false.
  // With five tries already out, starts a shut-out and answers its pause and false.
  Taken Take(const std::string& key);
  // Gives the taken try back: the secret was right, or the test itself failed.
  void Right(const std::string& key);
  // Records a miss; answers the length of the shut-out it started, or zero.
  Duration Missed(const std::string& key);

 private:
  struct Streak {
    int wrong = 0;
    std::optional<Time> miss;
    Time until{};
    int shut = 0;
  };
  bool Forgotten(const Streak& s, Time now) const;
  Duration ShutOut(Streak& s, Time now) const;

  std::mutex mu_;
  std::map<std::string, Streak> at_;
  Time swept_{};
  std::function<Time()> now_;
};

// The client address as the counter keys it: IPv4 as it is, IPv4-in-IPv6 as plain IPv4, IPv6 cut
// to its first 64 bits (every address of one network is one browser) without its zone; anything
// that is no IP address as it is given.
std::string Source(std::string_view host);

// "Пять неверных попыток: <what> <minutes>." — the refusal of the miss that started a shut-out.
std::string ShutWhy(std::string_view what, Tries::Duration pause);
// "<What> ещё <seconds> с.: было пять неверных попыток." — the refusal while a key is shut.
std::string PausedWhy(std::string_view what, Tries::Duration left);

}  // namespace tarn::door
