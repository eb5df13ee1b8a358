// A browser for the tests that go through the access gate in process: its address and its
// cookie jar, kept from one answer to the next.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <type_traits>
#include <string>
#include <utility>

#include "platform/http/http.h"

namespace tarn::staff {

struct Browser {
  std::function<void(http::Response&, http::Request&)> call;
  std::string addr, host;
  std::map<std::string, std::string> jar;
  // Any fixture with a `gate` handler; `named` is the name the browser asks for.
  template <class Fixture>
    requires(!std::is_same_v<Fixture, Browser>)
  explicit Browser(Fixture& f, std::string address = "192.0.2.1:1234", std::string named = "192.168.1.10:8085")
      : call([&f](http::Response& w, http::Request& r) { f.gate(w, r); }),
        addr(std::move(address)),
        host(std::move(named)) {}

  http::Recorder Send(const std::string& method, const std::string& target, const std::string& body = "",
                      const std::string& type = "application/x-www-form-urlencoded") {
    http::Request r = http::Request::Make(method, target, body);
    if (!body.empty()) r.Header.Set("Content-Type", type);
    return Serve(r);
  }
  // A request made by the test, sent with this browser's address, name and cookies.
  http::Recorder Serve(http::Request& r) {
    r.RemoteAddr = addr;
    r.Host = host;
    std::string cookies;
    for (const auto& [k, v] : jar) cookies += (cookies.empty() ? "" : "; ") + k + "=" + v;
    if (!cookies.empty()) r.Header.Set("Cookie", cookies);
    http::Recorder w;
    call(w, r);
    for (const std::string& c : w.Head.Values("Set-Cookie")) {
      std::string nv = c.substr(0, c.find(';'));
      std::string name = nv.substr(0, nv.find('=')), value = nv.substr(nv.find('=') + 1);
      if (c.find("Max-Age=0") != std::string::npos) jar.erase(name);
      else jar[name] = value;
    }
    return w;
  }
  http::Recorder Post(const std::string& target, const std::string& body) { return Send("POST", target, body); }
};

// A urlencoded form body.
inline std::string Form(std::initializer_list<std::pair<std::string, std::string>> f) {
  std::string out;
  for (const auto& [k, v] : f) out += (out.empty() ? "" : "&") + http::QueryEscape(k) + "=" + http::QueryEscape(v);
  return out;
}

}  // namespace tarn::staff
