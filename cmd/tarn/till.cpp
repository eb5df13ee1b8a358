// The till register in the venue: what the doors take of it (the till state of a computer and
// the tie), its routes, and its start on a hosted server.
#include "cmd/tarn/app.h"
#include "platform/base/log.h"
#include "platform/pages/money.h"
#include "register/register.h"
#include "staff/door.h"
#include "staff/staff.h"

namespace tarn::app {

std::string ListenedAt(const std::string& addr, int port) {
  std::string host;
  if (addr.starts_with("[")) host = addr.substr(0, addr.find(']') + 1);
  else host = addr.substr(0, addr.rfind(':') == std::string::npos ? addr.size() : addr.rfind(':'));
  return host + ":" + std::to_string(port);
}

void StartRegister(const db::Ctx& ctx, reg::Service& till, const Hosting& hosting) {
  till.Hosted = !hosting.Proxy.empty();
  till.Address = hosting.Address;
  if (!till.Hosted) return;
  if (std::string freed = till.ForgetMain(ctx, reg::Bar); !freed.empty())
    Log("«" + freed +
        "» свободна: на сервере главного компьютера нет, компьютер подключают к ней паролем офиса");
}

void RegisterDoors(reg::Service& till, staff::Doors& doors) {
  doors.till = [&till](http::Request& r) {
    reg::Door d = till.Door(r, reg::Bar, reg::ComputerOf(r));
    door::Shift s;
    s.Open = d.Open;
    s.Said = d.Said;
    s.Name = d.Name;
    s.Untied = d.Untied;
    for (const reg::Machine& m : d.Tills) s.Tills.push_back({m.ID, m.Name});
    s.Left = pages::Money(d.Left);
    s.Typed = r.Query().Get("float");
    return s;
  };
  doors.tie = till.Tie(reg::Bar);
}

void RegisterRoutes(reg::Service& till, staff::Service& people, http::Mux& mux) {
  till.ScreenRoutes(
      mux, reg::Bar,
      [&people](const db::Ctx& ctx, std::string_view name, std::string_view password) {
        return people.PasswordOwner(ctx, name, password);
      },
      [&people](const db::Ctx& ctx, const std::string& person, const std::string& right) {
        return people.May(ctx, person, right);
      });
  till.OfficeRoutes(mux, reg::Bar);
}

}  // namespace tarn::app
