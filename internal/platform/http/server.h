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
  // Handlers running at once; requests past them wait their turn in the order they arrived.
  std::size_t Workers = 32;
  // Connections open at once; past it a new one is answered 503 and closed. 0: three quarters of
  // the open-file limit (raised to its hard limit when serving begins), at most 10,000.
  std::size_t MaxConnections = 0;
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
// Throws tarn::Error "listen tcp <addr>: <cause>" when the address is malformed or taken; a
// refusal of the system is a std::system_error cause (std::errc::address_in_use when taken).
Listener Listen(const std::string& addr);

// Connections are read, parsed, timed and written on a few I/O threads, so an idle or slow
// connection holds no thread; each request's handler then runs on a bounded pool of workers, in
// the order the requests arrived. Handlers stay synchronous: they may wait on the database, read
// their bodies only when they ask for them (so links can set the body limit first) and stream
// their answers, a write waiting while the one before it is still going out.
class Server {
 public:
  explicit Server(Handler h, Limits limits = {});
  // Ends at once whatever is left (as Shutdown with no grace) and waits for handlers still running.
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
