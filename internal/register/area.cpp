/*
 * Names the register area with its schema, dependencies and files, and tells from a request which
 * computer and till it came from and what kind of device that is.
 */
#include "platform/base/text.h"
#include "register/register.h"

namespace tarn::reg {

db::Area Area() {
  db::Area a;
  a.Name = "register";
  a.Schema = "register";
  a.Deps = {"staff", "ledger"};
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

Computer ComputerOf(const http::Request& r) {
  const Computer* c = r.Get<Computer>();
  // A request on which no Computer was set counts as an unknown one, with no till.
  return c ? *c : Computer{};
}

std::string MachineOf(const http::Request& r) { return ComputerOf(r).Machine; }

// The order matters: an iPhone's header also mentions Mac OS X and an Android one mentions Linux,
// so the broader names are tried last.
std::string deviceOf(const http::Request& r) {
  std::string ua = r.Header.Get("User-Agent");
  auto has = [&](std::string_view part) { return Contains(ua, part); };
  if (has("iPad")) return "iPad";
  if (has("iPhone")) return "iPhone";
  if (has("Android")) return has("Mobile") ? "телефон Android" : "планшет Android";
  if (has("Windows")) return "Windows";
  if (has("CrOS")) return "Chromebook";
  // an iPad's browser calls itself a Mac; the till pages' script tells it by its touch points
  if (has("Macintosh") || has("Mac OS X")) return r.Cookie("device").value_or("") == "ipad" ? "iPad" : "Mac";
  if (has("Linux")) return "Linux";
  return "";
}

}  // namespace tarn::reg
