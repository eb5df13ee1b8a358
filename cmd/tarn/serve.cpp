#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cmd/tarn/app.h"
#include "platform/assets/assets.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/door/tries.h"
#include "platform/kit/kit.h"
#include "platform/leave/leave.h"
#include "platform/place/place.h"
#include "platform/web/links.h"
#include "platform/web/mux.h"
#include "platform/web/server.h"
#include "platform/web/shelf.h"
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

void ShipStatic() {
  static std::once_flag once;
  std::call_once(once, [] {
    web::Ship("/static/", assets::Files());
    web::Ship("/kit/", kit::Files());
    web::Ship("/", leave::Files());
    web::Ship("/", place::Files());
  });
}

void OwnRoutes(web::Mux& mux) {
  mux.Handle("GET /static/", web::StripPrefix("/static/", web::Files("/static/")));
  mux.Handle("GET /kit/", web::StripPrefix("/kit/", web::Files("/kit/")));
  mux.Handle("GET /leave.js", web::Files("/"));
  mux.Handle("GET /place.js", web::Files("/"));
  mux.Handle("GET /{$}", [](web::Response& w, web::Request& r) { web::Redirect(w, r, "/orders", 303); });
}

web::Handler VenueChain(const Hosting& hosting, web::Handler router) {
  return web::Chain({web::Timed(Log), web::FromBrowser(hosting.Proxy), web::Limited(), web::CrossOrigin(),
                     web::BrowserIcon(), web::Kept()},
                    std::move(router));
}

void Serve(std::stop_token stop, bool seed, const std::string& forgot) {
  std::string url = Getenv("DATABASE_URL");
  if (url.empty()) throw Error("не сказано, с какой базой работать: переменная DATABASE_URL пуста, см. RUN.md");
  if (!forgot.empty()) return NewPassword(url, forgot);

  std::string addr = Getenv("ADDR");
  if (addr.empty()) addr = ":8085";
  std::optional<web::Listener> listener;
  try {
    listener.emplace(web::Listen(addr));
  } catch (const std::exception&) {
    throw Error("адрес " + addr +
                " занят: похоже, kelmor уже запущен — закройте прежнее окно программы; другой адрес задаётся "
                "переменной ADDR");
  }
  if (seed) throw Error("пробный бар положить нельзя: меню и залы в этой сборке ещё не собраны");

  db::Apply(url, Areas());
  auto pool = db::Pool::Open(url);
  db::Ctx ctx;
  EnsureMarked(ctx, *pool);
  news::Guard(ctx, *pool, TheNetwork());

  Hosting hosting = Hosted();
  door::Tries tries;
  staff::Service people{*pool, tries};
  // A new office takes its first password only with this code, unless it is typed on this machine.
  if (std::string code = people.SetupCode(ctx); !code.empty()) Log("офис ещё новый: код первого входа — " + code);

  ShipStatic();
  web::Mux mux;
  OwnRoutes(mux);
  web::Server server(VenueChain(hosting, std::ref(mux)));

  std::mutex mu;
  std::condition_variable_any cv;
  bool served = false;
  std::thread stopper([&] {
    std::unique_lock lock(mu);
    cv.wait(lock, stop, [&] { return served; });
    if (served) return;  // the server ended by itself
    lock.unlock();
    Log("останавливаюсь, доигрываю начатые запросы");
    server.Shutdown(std::chrono::seconds(10));
  });
  Log("kelmor слушает http://" + addr);
  std::exception_ptr failure;
  try {
    server.Serve(*listener);
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(mu);
    served = !stop.stop_requested();
  }
  cv.notify_all();
  stopper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarn::app
