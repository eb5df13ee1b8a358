// The till register in the venue: what the doors take of it (the till state of a computer and
// the tie) and its start on a hosted server.
#include "cmd/tarn/app.h"
#include "cmd/tarn/links.h"
#include "platform/base/log.h"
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
  doors.till = tillShift(till, reg::Bar);
  doors.tie = till.Tie(reg::Bar);
  // the bills' own press words join these when the bills area gives them
  doors.words = [&till](http::Request& r) { return till.Words(r); };
}

}  // namespace tarn::app
