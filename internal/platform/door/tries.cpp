/*
 * Counts typed secrets per key and words the refusals. Take charges a try before the secret is
 * tested; then Right gives it back or Missed leaves it charged, so tests running at the same time
 * cannot exceed the limit. Streaks live in one map, and Forgotten and ShutOut are called with mu_
 * held.
 */
#include "platform/door/tries.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <algorithm>

namespace tarn::door {
namespace {

constexpr int Limit = 5;
constexpr auto Quiet = std::chrono::minutes(15);
constexpr auto Longest = std::chrono::minutes(15);

}  // namespace

bool Tries::Forgotten(const Streak& s, Time now) const {
  if (now < s.until) return false;
  // The comparison is strict because a 15-minute shut-out ends exactly 15 minutes after its miss.
  // The streak must still be known then, or the next pause would fall back to one minute.
  if (s.miss) return now - *s.miss > Quiet;
  return s.wrong == 0;
}

Tries::Duration Tries::ShutOut(Streak& s, Time now) const {
  Duration pause = Longest;
  // The count of shut-outs so far gives 1, 2, 4 and 8 minutes for 0 to 3; the bound also keeps the
  // shift small as the count grows.
  if (s.shut < 4) pause = std::chrono::minutes(1 << s.shut);
  s.wrong = 0;
  s.miss = now;
  s.until = now + pause;
  s.shut++;
  return pause;
}

Tries::Taken Tries::Take(const std::string& key) {
  std::lock_guard lock(mu_);
  Time now = now_();
  if (now - swept_ > Quiet) {
    for (auto it = at_.begin(); it != at_.end();) {
      if (Forgotten(it->second, now)) it = at_.erase(it);
      else ++it;
    }
    swept_ = now;
  }
  // Works on a copy: a forgotten streak starts afresh, and a take refused during a shut-out writes
  // nothing back.
  Streak s;
  if (auto it = at_.find(key); it != at_.end() && !Forgotten(it->second, now)) s = it->second;
  if (s.until > now) return {s.until - now, false};
  if (s.wrong < Limit) {
    s.wrong++;
    at_[key] = s;
    return {Duration::zero(), true};
  }
  Duration pause = ShutOut(s, now);
  at_[key] = s;
  return {pause, false};
}

void Tries::Right(const std::string& key) {
  std::lock_guard lock(mu_);
  Streak& s = at_[key];
  // A shut-out may have zeroed the count since the take, so it must not drop below zero.
  if (s.wrong > 0) s.wrong--;
}

Tries::Duration Tries::Missed(const std::string& key) {
  std::lock_guard lock(mu_);
  Time now = now_();
  Streak& s = at_[key];
  s.miss = now;
  // Take has already counted this try. With five out at once, the first miss starts the shut-out
  // and zeroes the count, so the other four answer zero.
  if (s.wrong >= Limit && !(s.until > now)) return ShutOut(s, now);
  return Duration::zero();
}

std::string Source(std::string_view host) {
  std::string ip(host.substr(0, host.find('%')));
  unsigned char b[16];
  if (inet_pton(AF_INET, ip.c_str(), b) == 1) return ip;
  if (inet_pton(AF_INET6, ip.c_str(), b) != 1) return std::string(host);
  char out[INET6_ADDRSTRLEN];
  if (IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(b))) return inet_ntop(AF_INET, b + 12, out, sizeof out);
  // Clears the half that names the device: 2001:db8:1:2:a:b:c:d becomes 2001:db8:1:2::.
  std::fill(b + 8, b + 16, 0);
  return inet_ntop(AF_INET6, b, out, sizeof out);
}

std::string ShutWhy(std::string_view what, Tries::Duration pause) {
  using namespace std::chrono;
  // Rounds to the nearest minute: 89 seconds give 1, 90 give 2.
  long long minutes = duration_cast<seconds>(pause + seconds(30)).count() / 60;
  std::string words;
  if (minutes <= 1) words = "минуту";
  else if (minutes <= 4) words = fmt::format("{} минуты", minutes);
  else words = fmt::format("{} минут", minutes);
  return fmt::format("Пять неверных попыток: {} {}.", what, words);
}

std::string PausedWhy(std::string_view what, Tries::Duration left) {
  // The added second keeps the text from promising too little: 37.4 seconds left read as 38.
  long long seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count() + 1;
  return fmt::format("{} ещё {} с.: было пять неверных попыток.", what, seconds);
}

}  // namespace tarn::door
