#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cmd/tarn/app.h"
#include "cmd/tarn/jobs.h"
#include "cmd/tarn/links.h"
#include "cmd/tarn/seed.h"
#include "cmd/tarn/wire.h"
#include "platform/assets/assets.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/db/mark.h"
#include "platform/door/tries.h"
#include "platform/kit/show.h"
#include "platform/pages/marks.h"
#include "platform/pages/say.h"
#include "platform/http/links.h"
#include "platform/http/mux.h"
#include "platform/http/server.h"
#include "platform/http/shelf.h"
#include "register/register.h"
#include "staff/door.h"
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

// The frame's own routes; each package ships its files to the static shelf with its routes.
void OwnRoutes(http::Mux& mux) {
  static std::once_flag once;
  std::call_once(once, [] { http::Ship("/static/", assets::Files()); });
  mux.Handle("GET /static/", http::StripPrefix("/static/", http::Files("/static/")));
  kit::Routes(mux);
  mux.Handle("GET /{$}", [](http::Response& w, http::Request& r) { http::Redirect(w, r, "/orders", 303); });
}

// A setting that counts something: a whole number above zero, or `fallback` when unset.
std::size_t CountSetting(const char* name, std::size_t fallback) {
  std::string v = Getenv(name);
  v.erase(0, v.find_first_not_of(" \t"));
  v.erase(v.find_last_not_of(" \t") + 1);
  if (v.empty()) return fallback;
  std::size_t n = 0;
  bool ok = v.size() <= 9 && v.find_first_not_of("0123456789") == std::string::npos;
  if (ok) n = std::stoul(v);
  if (!ok || n == 0) throw Error(std::string(name) + "=" + Quote(Getenv(name)) + " — нужно целое число больше нуля");
  return n;
}

// The paths that pass the door with nobody behind them.
const std::vector<std::string> pastTheDoor = {"/static/", "/kit/", "/leave.js", "/place.js", "/door.css", "/drawer.css"};

// `title` is the bar's short name; `test` marks every page as the test bar's.
http::Handler VenueChain(const Hosting& hosting, reg::Service& till, staff::Service& people, orders::Service& bills,
                        const staff::Doors& doors,
                        NameOf title, bool test, http::Handler router) {
  http::Handler screens = router;
  return http::Chain({http::Timed(Log), http::FromBrowser(hosting.Proxy), http::Limited(), http::CrossOrigin(hosting.Address),
                     http::BrowserIcon(), http::Kept(), pages::Answered(),
                     [&, title, test](http::Handler next) { return pages::Placed(std::move(next), till.Place(reg::Bar, title, test)); },
                     [title](http::Handler next) { return pages::Named(std::move(next), title); },
                     [&](http::Handler next) { return till.Computers(reg::Bar, std::move(next)); },
                     // a tied screen's own pages and the device page go straight to the router
                     [&, screens](http::Handler next) { return till.Screens(reg::Bar, screens, std::move(next)); },
                     // every till page draws what waits at the pass in its head
                     [&](http::Handler next) { return bills.ReadyBanner(reg::Bar, std::move(next)); },
                     [&](http::Handler next) { return staff::Door(people, doors, std::move(next)); }},
                    std::move(router));
}

void Serve(std::stop_token stop, bool seed, const std::string& forgot) {
  std::string url = Getenv("DATABASE_URL");
  if (url.empty()) throw Error("не сказано, с какой базой работать: переменная DATABASE_URL пуста, см. RUN.md");
  if (!forgot.empty()) return NewPassword(url, forgot);

  std::string addr = Getenv("ADDR");
  if (addr.empty()) addr = ":8085";
  std::optional<http::Listener> listener;
  try {
    listener.emplace(http::Listen(addr));
  } catch (const std::exception& e) {
    if (const auto* sys = As<std::system_error>(e); sys && sys->code() == std::errc::address_in_use)
      throw Error("адрес " + addr +
                  " занят: похоже, kelmor уже запущен — закройте прежнее окно программы; другой адрес задаётся "
                  "переменной ADDR");
    throw Error("адрес " + addr + " не открыть (" + e.what() + "); другой адрес задаётся переменной ADDR");
  }
  db::Apply(url, Areas());
  auto pool = db::Pool::Open(url);
  db::Ctx ctx;
  EnsureMarked(ctx, *pool);
  news::Guard(ctx, *pool, TheNetwork());

  Hosting hosting = Hosted();
  Services areas{*pool, ListenedAt(addr, listener->Port())};
  StartRegister(ctx, areas.reg, hosting);
  areas.orders.EnrolKitchen(ctx, reg::Bar);
  // A new office takes its first password only with this code, unless it is typed on this machine.
  if (std::string code = areas.staff.SetupCode(ctx); !code.empty()) Log("офис ещё новый: код первого входа — " + code);
  Tasks tasks(stop);
  tasks.Start(CatchUpPass());

  http::Mux mux;
  staff::Doors doors;
  RegisterDoors(areas.reg, doors);
  doors.open = pastTheDoor;
  doors.pattern = [&mux](const http::Request& r) { return mux.Lookup(r); };
  doors.hosted = !hosting.Proxy.empty();
  if (seed) SeedBar(stop, ctx, *pool, areas.menu, areas.portions, areas.stock, areas.halls);
  // A console run has no version on trial: the update hand-over lives in the Windows service.
  Hold hold = HeldUntilUp(tasks, false);
  OwnRoutes(mux);
  auto wired = wireScreens(mux, areas.Node(doors));
  // a server behind a proxy and every database but a bar's own show the test bar
  bool test = !hosting.Proxy.empty() || db::Kind(ctx, *pool) != "prod";
  GiveJobs(hold.later);
  http::Limits limits;
  limits.Workers = CountSetting("TARN_WORKERS", limits.Workers);
  limits.MaxConnections = CountSetting("TARN_CONNECTIONS", limits.MaxConnections);
  http::Server server(VenueChain(hosting, areas.reg, areas.staff, areas.orders, doors, barTitle(companyName(areas.company)), test, std::ref(mux)), limits);

  std::mutex mu;
  std::condition_variable_any cv;
  bool served = false;
  auto deadline = std::chrono::steady_clock::time_point::max();
  std::thread stopper([&] {
    std::unique_lock lock(mu);
    cv.wait(lock, stop, [&] { return served; });
    if (served) return;  // the server ended by itself
    deadline = std::chrono::steady_clock::now() + kGrace;
    lock.unlock();
    Log("останавливаюсь, доигрываю начатые запросы");
    server.Shutdown(kGrace);
  });
  hold.upNow();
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
  // The jobs saw the same stop and end within the same grace.
  if (stop.stop_requested()) tasks.EndBy(deadline);
}

}  // namespace tarn::app
