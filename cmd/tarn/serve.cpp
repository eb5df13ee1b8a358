#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "cmd/tarn/app.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/door/tries.h"
#include "staff/staff.h"

namespace tarn::app {

void NewPassword(const std::string& url, const std::string& name) {
  auto pool = db::Pool::Open(url);
  door::Tries tries;
  staff::Service people{*pool, tries};
  db::Ctx ctx;
  bool fresh = people.OfficeIsNew(ctx);
  std::string password = people.NewPassword(ctx, name);
  std::string shown = name;
  shown.erase(0, shown.find_first_not_of(" \t"));
  shown.erase(shown.find_last_not_of(" \t") + 1);
  // The password goes to the console only, never to the log.
  if (fresh)
    std::printf("Первый пароль в офис для «%s», управляющего: %s\nПодключите им компьютер кассой, войдите в офис и "
                "замените пароль на свой: «Люди» → «Заменить».\n",
                shown.c_str(), password.c_str());
  else
    std::printf("Новый пароль в офис для «%s»: %s\nПрежний больше не работает. Войдите с новым и замените его на "
                "свой: «Люди» → «Заменить».\n",
                shown.c_str(), password.c_str());
  std::fflush(stdout);
}

void Serve(std::stop_token stop, bool seed, const std::string& forgot) {
  std::string url = Getenv("DATABASE_URL");
  if (url.empty()) throw Error("не сказано, с какой базой работать: переменная DATABASE_URL пуста, см. RUN.md");
  if (!forgot.empty()) return NewPassword(url, forgot);
  if (seed) throw Error("пробный бар положить нельзя: меню и залы в этой сборке ещё не собраны");

  db::Apply(url, Areas());
  auto pool = db::Pool::Open(url);
  db::Ctx ctx;
  EnsureMarked(ctx, *pool);
  news::Guard(ctx, *pool, TheNetwork());

  door::Tries tries;
  staff::Service people{*pool, tries};
  // A new office takes its first password only with this code, unless it is typed on this machine.
  if (std::string code = people.SetupCode(ctx); !code.empty())
    Log("офис ещё новый: код первого входа — " + code);

  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait(lock, stop, [] { return false; });
  Log("останавливаюсь, доигрываю начатые запросы");
}

}  // namespace tarn::app
