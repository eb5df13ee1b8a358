// The small servers that browser tests drive: a router behind a person at the door and the
// bar's place mark, on a free loopback port.
#pragma once

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "platform/door/person.h"
#include "platform/http/links.h"
#include "platform/http/mux.h"
#include "platform/http/server.h"
#include "platform/http/shelf.h"
#include "platform/pages/marks.h"

namespace tarn::pages::show {

// Serves the router to `person`, prints "listening <port>", and returns once standard input
// closes and the server has stopped.
inline void Serve(http::Mux& mux, const std::string& person) {
  door::Person who{.Name = person};
  http::Handler door = [&](http::Response& w, http::Request& r) {
    door::With(r, who);
    mux(w, r);
  };
  http::Handler placed = Placed(door, [](http::Request&) { return Place{"test", "тестовый бар"}; });
  http::Handler chain = http::Chain({http::Limited(), http::BrowserIcon(), http::Kept()}, placed);

  http::Listener listener = http::Listen("127.0.0.1:0");
  http::Server server(chain);
  std::thread serving([&] { server.Serve(listener); });
  std::cout << "listening " << listener.Port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.Shutdown(std::chrono::seconds(1));
  serving.join();
}

}  // namespace tarn::pages::show
