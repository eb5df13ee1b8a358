// A right password, kept for the choice that follows it on the next page: for five minutes, for
// the address it was typed at. The page holds only the key; the process keeps its print, so a
// restart forgets every permit.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "platform/door/print.h"

namespace tarn::door {

class Permits {
 public:
  using Clock = std::chrono::steady_clock;

  std::string Give(const std::string& source) {
    BrowserKey key = NewKey();
    std::lock_guard lock(mu_);
    Clock::time_point now = Clock::now();
    for (auto it = held_.begin(); it != held_.end();) it = it->second.until < now ? held_.erase(it) : std::next(it);
    held_[key.Print] = {source, now + std::chrono::minutes(5)};
    return key.Key;
  }
  bool Valid(const std::string& key, const std::string& source) {
    std::lock_guard lock(mu_);
    auto it = held_.find(KeyPrint(key));
    return it != held_.end() && it->second.source == source && it->second.until >= Clock::now();
  }
  void Drop(const std::string& key) {
    std::lock_guard lock(mu_);
    held_.erase(KeyPrint(key));
  }

 private:
  struct Held {
    std::string source;
    Clock::time_point until;
  };
  std::mutex mu_;
  std::map<std::string, Held> held_;
};

}  // namespace tarn::door
