#include "platform/base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace tarn {
namespace {
std::mutex mu;
std::function<void(std::string_view)> sink;
}  // namespace

void Log(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line = stamp;
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(mu);
  if (sink) {
    sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void LogTo(std::function<void(std::string_view)> to) {
  std::lock_guard lock(mu);
  sink = std::move(to);
}

}  // namespace tarn
