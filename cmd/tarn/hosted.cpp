/*
 * Reads the proxy settings from the environment: a blank TARN_PROXY answers a default Hosting
 * without reading TARN_ADDRESS, otherwise both values must pass their checks or Error is thrown.
 */
#include <arpa/inet.h>


#include "cmd/tarn/app.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::app {
namespace {

std::string Spaceless(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

bool IsIP(const std::string& s) {
  // Sixteen bytes fit an IPv6 address, the longer of the two forms; only the parse result is used.
  unsigned char buf[16];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

}  // namespace

Hosting Hosted() {
  Hosting h;
  h.Proxy = Spaceless(Getenv("TARN_PROXY"));
  if (h.Proxy.empty()) return h;
  if (!IsIP(h.Proxy))
    throw Error("TARN_PROXY=" + Quote(h.Proxy) +
                " — не адрес: назовите адрес распределителя перед программой, например 127.0.0.1");
  std::string address = Spaceless(Getenv("TARN_ADDRESS"));
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.rfind("https://", 0) != 0)
    throw Error("TARN_ADDRESS=" + Quote(address) +
                ": назовите адрес, по которому браузеры находят программу на сервере, например https://bar.example.ru:8443");
  h.Address = address;
  return h;
}

}  // namespace tarn::app
