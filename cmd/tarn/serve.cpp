#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "cmd/tarn/app.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/base/text.h"

namespace tarn::app {

void Serve(std::stop_token stop, bool seed, const std::string& forgot) {
  std::string url = Getenv("DATABASE_URL");
  if (url.empty()) throw Error("не сказано, с какой базой работать: переменная DATABASE_URL пуста, см. RUN.md");
  if (!forgot.empty()) throw Error("выдать пароль нельзя: раздел людей и входа в этой сборке ещё не собран");
  if (seed) throw Error("пробный бар положить нельзя: меню и залы в этой сборке ещё не собраны");

  db::Apply(url, Areas());
  auto pool = db::Pool::Open(url);
  db::Ctx ctx;
  EnsureMarked(ctx, *pool);
  news::Guard(ctx, *pool, TheNetwork());

  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait(lock, stop, [] { return false; });
  Log("останавливаюсь, доигрываю начатые запросы");
}

}  // namespace tarn::app
