// Prints what storing and taking one-shot messages costs as the store fills up, and under a
// steady flow where old messages expire while new ones come. Never fails on time.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pages/say.h"

using namespace tarn;
using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point now = Clock::now();

double MicrosEach(Clock::time_point start, size_t n) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / static_cast<double>(n);
}

// Lets every message stored so far expire.
void Empty() {
  now += std::chrono::seconds(121);
  pages::Forget();
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  pages::SetMessageClock([] { return now; });
  std::printf("%10s %16s %16s %16s\n", "held", "store, us", "take, us", "expire all, us");
  for (size_t held : {1000, 10000, 30000}) {
    Empty();
    for (size_t i = 0; i < held; ++i) pages::KeyFor("wrong", "Не сохранено", "Нет цены.");
    const size_t n = 10000;
    std::vector<std::string> keys;
    keys.reserve(n);
    auto start = Clock::now();
    for (size_t i = 0; i < n; ++i) keys.push_back(pages::KeyFor("done", "", "Сохранено."));
    double store = MicrosEach(start, n);
    start = Clock::now();
    for (const auto& key : keys) {
      auto r = http::Request::Make("GET", "/office/x?done=" + key);
      pages::Done(r);
    }
    double take = MicrosEach(start, n);
    now += std::chrono::seconds(121);
    start = Clock::now();
    pages::KeyFor("done", "", "последнее");
    double expire = MicrosEach(start, 1);
    std::printf("%10zu %16.2f %16.2f %16.0f\n", held, store, take, expire);
  }

  // A flood: one message every 10 ms for ten minutes, about 12 000 held at any time.
  Empty();
  const size_t flood = 60000;
  auto start = Clock::now();
  for (size_t i = 0; i < flood; ++i) {
    now += std::chrono::milliseconds(10);
    pages::KeyFor("wrong", "Не выполнено", "Нет прав.");
  }
  std::printf("flood of %zu messages, 10 ms apart: %.2f us a store\n", flood, MicrosEach(start, flood));
  pages::SetMessageClock(nullptr);
}
