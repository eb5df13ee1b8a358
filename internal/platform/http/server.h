// The HTTP/1.1 server: listens early, serves a handler once Serve runs, stops gracefully.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/http/http.h"

namespace tarn::http {

struct Limits {
  std::chrono::seconds ReadHeader{5};  // from the first byte of a request to the end of its header
  std::chrono::seconds Read{30};       // from the first byte of a request to the end of its body
  std::chrono::seconds Write{30};      // from the end of the header to the end of the answer
  std::chrono::seconds Idle{120};      // a kept-alive connection waiting for its next request
  std::size_t MaxHeaderBytes = 1 << 20;
};

// A bound, listening TCP socket. Connections that arrive before Serve wait in its backlog.
class Listener {
 public:
  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();  // closes

  // The port bound (the one chosen by the system for ":0").
  int Port() const;
  // Stops listening; a Serve on it returns. Safe from any thread, more than once.
  void Close();

  struct Impl;

 private:
  friend Listener Listen(const std::string& addr);
  friend class Server;
  explicit Listener(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Binds and listens on "host:port": ":8085" is every interface (IPv6 and IPv4), "127.0.0.1:0"
// a port of the system's choice, "[::1]:8080" an IPv6 address, "localhost:8085" a name.
// Throws tarn::Error "listen tcp <addr>: <cause>" when the address is malformed or taken.
Listener Listen(const std::string& addr);

// Each connection has a thread of its own: handlers are synchronous, may wait on the database,
// read their bodies as they need them and stream their answers, and a venue has tens of
// browsers, not thousands, so a thread per connection keeps each request on one stack with no
// hand-offs while a slow handler never holds up another connection. One watchdog thread
// enforces the deadlines of Limits by shutting a late connection's socket.
class Server {
 public:
  explicit Server(Handler h, Limits limits = {});
  // Ends at once whatever is left (as Shutdown with no grace).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Accepts on the listener and serves until Shutdown (or the listener's Close); then returns.
  // Throws tarn::Error "serve: <cause>" when accepting fails for good.
  void Serve(Listener& l);

  // Closes the listener at once and the connections waiting for a request; requests already
  // begun get up to `grace` to finish, then their connections are cut. True when every
  // connection ended within the grace. Safe from any thread.
  bool Shutdown(std::chrono::milliseconds grace = std::chrono::seconds(10));

  struct State;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace tarn::http
