#include "platform/base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/base/text.h"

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
  // Texts carry what browsers send (paths, names); escaped, no text can start a line of its own.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string line = stamp + Visible(text) + '\n';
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
