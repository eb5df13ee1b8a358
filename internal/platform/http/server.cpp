#include "platform/http/server.h"

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/log.h"
#include "platform/http/inside.h"

namespace tarn::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// What is held back before an answer with no length of its own goes out chunked.
constexpr std::size_t holdBack = 32 * 1024;
// Unread body a finished request may leave and still keep its connection.
constexpr std::int64_t drainCap = 256 * 1024;

// Shuts a connection's socket when its deadline passes, which ends any read or write blocked on
// it and every later one.
class Watch {
 public:
  Watch() : thread_([this] { Run(); }) {}
  ~Watch() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void Set(const void* key, int fd, Clock::time_point when) {
    {
      std::lock_guard lock(mu_);
      due_[key] = {fd, when};
    }
    cv_.notify_all();
  }

  void Drop(const void* key) {
    std::lock_guard lock(mu_);
    due_.erase(key);
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      auto now = Clock::now();
      auto next = Clock::time_point::max();
      for (auto it = due_.begin(); it != due_.end();) {
        if (it->second.second <= now) {
          ::shutdown(it->second.first, SHUT_RDWR);
          it = due_.erase(it);
        } else {
          next = std::min(next, it->second.second);
          ++it;
        }
      }
      if (next == Clock::time_point::max())
        cv_.wait(lock);
      else
        cv_.wait_until(lock, next);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<const void*, std::pair<int, Clock::time_point>> due_;
  bool stop_ = false;
  std::thread thread_;
};

bool HeaderNameOk(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  return true;
}

std::string Reason(int status) {
  auto text = http::obsolete_reason(static_cast<http::status>(status));
  if (text == "<unknown-status>") return "status code " + std::to_string(status);
  return std::string(text);
}

bool BodyAllowed(int status) { return !((status >= 100 && status < 200) || status == 204 || status == 304); }

std::string RemoteOf(const tcp::socket& s) {
  boost::system::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return "";
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  std::string host = a.to_string();
  if (a.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

}  // namespace

struct Listener::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::mutex mu;
  bool closed = false;
  bool serving = false;
};

struct Server::State {
  Handler handler;
  Limits limits;
  Watch watch;
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> closing{false};
  std::shared_ptr<Listener::Impl> listener;
  struct Conn;
  std::set<Conn*> conns;
};

struct Server::State::Conn {
  std::shared_ptr<State> state;
  std::shared_ptr<Listener::Impl> listener;  // keeps the sockets' io_context
  tcp::socket sock;
  int fd;
  std::string remote;
  bool idle = true;  // waiting for a request; guarded by state->mu

  // Deadlines of the request in hand; the watch holds the one that applies.
  Clock::time_point readBy, writeBy;
  bool bodyDone = true;

  Conn(std::shared_ptr<State> s, std::shared_ptr<Listener::Impl> l, tcp::socket so)
      : state(std::move(s)), listener(std::move(l)), sock(std::move(so)), fd(sock.native_handle()) {}

  void Arm() { state->watch.Set(this, fd, bodyDone ? writeBy : std::min(readBy, writeBy)); }
  void Arm(Clock::time_point by) { state->watch.Set(this, fd, by); }

  bool Send(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(sock, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }
};

namespace {

using State = Server::State;
using Conn = Server::State::Conn;

std::string Text(beast::string_view s) { return std::string(s.data(), s.size()); }
using Parser = http::request_parser<http::buffer_body>;

// The body as the handler reads it, straight off the connection.
class ConnBody : public Request::Body {
 public:
  ConnBody(Conn& c, beast::flat_buffer& buf, Parser& p, bool expect) : c_(c), buf_(buf), p_(p), expect_(expect) {}

  std::size_t Read(char* into, std::size_t n) override {
    if (p_.is_done() || n == 0) return 0;
    if (expect_ && !continued_) {
      continued_ = true;
      if (!c_.Send("HTTP/1.1 100 Continue\r\n\r\n")) throw Error("read request body: connection lost");
    }
    for (;;) {
      p_.get().body().data = into;
      p_.get().body().size = n;
      boost::system::error_code ec;
      http::read_some(c_.sock, buf_, p_, ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) throw Error("read request body: " + ec.message());
      std::size_t got = n - p_.get().body().size;
      if (p_.is_done()) {
        c_.bodyDone = true;
        c_.Arm();
      }
      if (got > 0 || p_.is_done()) return got;
    }
  }

  // Whether the client waits for "100 Continue" that never went out.
  bool Unasked() const { return expect_ && !continued_; }

 private:
  Conn& c_;
  beast::flat_buffer& buf_;
  Parser& p_;
  bool expect_;
  bool continued_ = false;
};

// The answer on the wire. Bytes are held back until holdBack or the handler's end, so a short
// answer goes out whole with its length; a longer one without a declared length goes chunked.
class Writer : public Response {
 public:
  Writer(Conn& c, Request& r, bool closeAfter) : c_(c), r_(r), close_(closeAfter) {}

  Headers& Header() override { return h_; }

  void WriteHeader(int status) override {
    if (status_) return;
    status_ = status < 100 || status > 999 ? 500 : status;
  }

  void Write(std::string_view bytes) override {
    if (!status_) WriteHeader(200);
    if (!BodyAllowed(status_) || bytes.empty()) return;
    if (r_.Method == "HEAD") {
      headCount_ += static_cast<std::int64_t>(bytes.size());
      return;
    }
    pending_.append(bytes);
    if (pending_.size() >= holdBack) {
      Commit(false);
      Send();
    }
  }

  void Flush() override {
    if (!status_) WriteHeader(200);
    Commit(false);
    Send();
  }

  // After the handler: what is held goes out, and the chunked end.
  void Finish() {
    if (!status_) WriteHeader(200);
    Commit(true);
    Send();
    if (framing_ == Framing::chunked && !broken_) broken_ = !c_.Send("0\r\n\r\n");
    if (framing_ == Framing::length && sent_ < declared_) close_ = true;
  }

  // A failed handler that had not begun to answer gets a plain 500.
  bool Restart() {
    if (committed_) return false;
    status_ = 0;
    h_ = Headers();
    pending_.clear();
    headCount_ = 0;
    return true;
  }

  bool Closes() const { return close_ || broken_; }

 private:
  enum class Framing { none, length, chunked, close };

  void Commit(bool final) {
    if (committed_) return;
    committed_ = true;
    bool head = r_.Method == "HEAD";
    if (!h_.Has("Content-Type") && !h_.Has("Content-Encoding") && BodyAllowed(status_) && !pending_.empty())
      h_.Set("Content-Type", Sniff(pending_));
    if (!BodyAllowed(status_)) {
      h_.Del("Content-Length");
      h_.Del("Transfer-Encoding");
      framing_ = Framing::none;
    } else if (h_.Has("Content-Length")) {
      h_.Del("Transfer-Encoding");
      try {
        declared_ = std::stoll(h_.Get("Content-Length"));
      } catch (...) {
        declared_ = -1;
      }
      if (declared_ < 0) {
        h_.Del("Content-Length");
        close_ = true;
        framing_ = head ? Framing::none : Framing::close;
      } else {
        framing_ = head ? Framing::none : Framing::length;
      }
    } else if (final) {
      h_.Del("Transfer-Encoding");
      if (!head || headCount_ > 0)
        h_.Set("Content-Length", std::to_string(head ? headCount_ : static_cast<std::int64_t>(pending_.size())));
      declared_ = static_cast<std::int64_t>(pending_.size());
      framing_ = head ? Framing::none : Framing::length;
    } else if (head) {
      framing_ = Framing::none;
    } else if (r_.Version >= 11) {
      h_.Set("Transfer-Encoding", "chunked");
      framing_ = Framing::chunked;
    } else {
      close_ = true;
      framing_ = Framing::close;
    }
    if (c_.state->closing || r_.BodyTooLarge()) close_ = true;
    if (close_)
      h_.Set("Connection", "close");
    else if (r_.Version < 11)
      h_.Set("Connection", "keep-alive");
    if (!h_.Has("Date")) h_.Set("Date", HttpDate());

    head_ = "HTTP/1." + std::to_string(r_.Version >= 11 ? 1 : 0) + " " + std::to_string(status_) + " " + Reason(status_) + "\r\n";
    for (const auto& f : h_) {
      if (!HeaderNameOk(f.name)) continue;
      std::string v = f.value;
      for (auto& ch : v)
        if (ch == '\r' || ch == '\n') ch = ' ';
      head_ += f.name + ": " + v + "\r\n";
    }
    head_ += "\r\n";
  }

  void Send() {
    std::string out = std::move(head_);
    head_.clear();
    std::string body = std::move(pending_);
    pending_.clear();
    if (!body.empty()) {
      switch (framing_) {
        case Framing::none: break;
        case Framing::length: {
          auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, declared_ - sent_));
          if (body.size() > room) {
            body.resize(room);
            close_ = true;
          }
          sent_ += static_cast<std::int64_t>(body.size());
          out += body;
          break;
        }
        case Framing::chunked: {
          char size[24];
          std::snprintf(size, sizeof size, "%zx\r\n", body.size());
          out += size;
          out += body;
          out += "\r\n";
          break;
        }
        case Framing::close: out += body; break;
      }
    }
    if (out.empty() || broken_) return;
    if (!c_.Send(out)) broken_ = true;
  }

  Conn& c_;
  Request& r_;
  Headers h_;
  int status_ = 0;
  bool committed_ = false;
  bool close_;
  bool broken_ = false;
  Framing framing_ = Framing::none;
  std::int64_t declared_ = -1;
  std::int64_t sent_ = 0;
  std::int64_t headCount_ = 0;
  std::string pending_;
  std::string head_;
};

void Refuse(Conn& c, int status) {
  c.Send("HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + std::to_string(status) + " " +
         Reason(status));
}

// Serves the requests of one connection in turn; returns when it should close.
void Converse(Conn& c) {
  State& s = *c.state;
  const Limits& lim = s.limits;
  beast::flat_buffer buf;
  auto started = Clock::now();
  for (bool first = true;; first = false) {
    {
      std::lock_guard lock(s.mu);
      if (s.closing) return;
      c.idle = true;
    }
    if (buf.size() == 0) {
      c.Arm(first ? started + std::min(lim.ReadHeader, lim.Read) : Clock::now() + lim.Idle);
      boost::system::error_code ec;
      std::size_t n = c.sock.read_some(buf.prepare(8192), ec);
      if (ec) return;
      buf.commit(n);
    }
    {
      std::lock_guard lock(s.mu);
      c.idle = false;
    }
    auto t0 = first ? started : Clock::now();
    c.readBy = t0 + lim.Read;
    c.Arm(std::min(t0 + lim.ReadHeader, c.readBy));

    Parser p;
    p.header_limit(static_cast<std::uint32_t>(lim.MaxHeaderBytes));
    p.body_limit(boost::none);
    p.eager(true);
    boost::system::error_code ec;
    http::read_header(c.sock, buf, p, ec);
    if (ec == http::error::header_limit) return Refuse(c, 431);
    if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::partial_message && ec != http::error::end_of_stream)
      return Refuse(c, 400);
    if (ec) return;

    c.writeBy = Clock::now() + lim.Write;
    const auto& head = p.get();
    Request r;
    r.Method = Text(head.method_string());
    r.Version = head.version() >= 11 ? 11 : 10;
    for (const auto& f : head) r.Header.Add(Text(f.name_string()), Text(f.value()));
    r.Host = r.Header.Get("Host");
    r.RemoteAddr = c.remote;
    if (!FillTarget(r, Text(head.target()))) return Refuse(c, 400);

    bool expect = r.Version >= 11 && SameFold(r.Header.Get("Expect"), "100-continue");
    auto body = std::make_unique<ConnBody>(c, buf, p, expect);
    ConnBody* reader = body.get();
    c.bodyDone = p.is_done();
    if (!c.bodyDone) {
      std::optional<std::int64_t> declared;
      if (auto n = p.content_length()) declared = static_cast<std::int64_t>(*n);
      r.SetBody(std::move(body), declared);
    }
    c.Arm();
    r.OnLongerWrite([&c](std::chrono::seconds d) {
      c.writeBy = Clock::now() + d;
      c.Arm();
    });

    Writer w(c, r, !head.keep_alive());
    try {
      s.handler(w, r);
    } catch (const std::exception& e) {
      Log("web: " + r.Method + " " + r.Path + ": " + e.what());
      if (w.Restart()) Plain(w, 500, "Internal Server Error");
    } catch (...) {
      Log("web: " + r.Method + " " + r.Path + ": unknown failure");
      if (w.Restart()) Plain(w, 500, "Internal Server Error");
    }
    w.Finish();
    if (w.Closes() || r.BodyTooLarge() || !head.keep_alive()) return;

    // Unread body stands between this request and the next; a little of it is read away.
    if (!p.is_done()) {
      if (reader->Unasked()) return;
      char scratch[16 * 1024];
      std::int64_t left = drainCap;
      try {
        while (!p.is_done() && left > 0) left -= static_cast<std::int64_t>(reader->Read(scratch, sizeof scratch));
      } catch (const std::exception&) {
        return;
      }
      if (!p.is_done()) return;
    }
  }
}

void Run(std::shared_ptr<Conn> c) {
  try {
    Converse(*c);
  } catch (const std::exception& e) {
    Log(std::string("web: connection ") + c->remote + ": " + e.what());
  }
  State& s = *c->state;
  s.watch.Drop(c.get());
  {
    std::lock_guard lock(s.mu);
    s.conns.erase(c.get());
  }
  s.cv.notify_all();
  // The client may still be sending (a refused body): closing at once would reset the connection
  // and lose the answer, so the socket lingers a little, reading what comes until the client closes.
  boost::system::error_code ec;
  c->sock.shutdown(tcp::socket::shutdown_send, ec);
  if (!ec) {
    s.watch.Set(c.get(), c->fd, Clock::now() + std::chrono::milliseconds(500));
    char sink[4096];
    while (!ec) c->sock.read_some(asio::buffer(sink), ec);
    s.watch.Drop(c.get());
  }
  c->sock.close(ec);
}

std::pair<std::string, std::string> SplitHostPort(const std::string& addr) {
  auto bad = [&] { return Error("listen tcp " + addr + ": missing port in address"); };
  if (!addr.empty() && addr[0] == '[') {
    auto close = addr.find(']');
    if (close == std::string::npos || close + 1 >= addr.size() || addr[close + 1] != ':') throw bad();
    return {addr.substr(1, close - 1), addr.substr(close + 2)};
  }
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) throw bad();
  if (addr.find(':') != colon) throw Error("listen tcp " + addr + ": too many colons in address");
  return {addr.substr(0, colon), addr.substr(colon + 1)};
}

}  // namespace

Listener::Listener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() { Close(); }

int Listener::Port() const {
  boost::system::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

namespace {

void CloseListener(const std::shared_ptr<Listener::Impl>& impl) {
  std::lock_guard lock(impl->mu);
  if (impl->closed) return;
  impl->closed = true;
  // While Serve runs, the acceptor belongs to its thread.
  if (impl->serving) {
    asio::post(impl->io, [impl] {
      boost::system::error_code ec;
      impl->acceptor.close(ec);
    });
  } else {
    boost::system::error_code ec;
    impl->acceptor.close(ec);
  }
}

}  // namespace

void Listener::Close() {
  if (impl_) CloseListener(impl_);
}

Listener Listen(const std::string& addr) {
  auto [host, port] = SplitHostPort(addr);
  auto impl = std::make_shared<Listener::Impl>();
  auto fail = [&](const boost::system::error_code& ec) { return Error("listen tcp " + addr + ": " + ec.message()); };
  std::vector<tcp::endpoint> tries;
  boost::system::error_code ec;
  if (host.empty()) {
    unsigned long n = 0;
    try {
      n = std::stoul(port);
    } catch (...) {
      throw Error("listen tcp " + addr + ": bad port");
    }
    if (n > 65535) throw Error("listen tcp " + addr + ": bad port");
    tries.emplace_back(tcp::v6(), static_cast<unsigned short>(n));
    tries.emplace_back(tcp::v4(), static_cast<unsigned short>(n));
  } else {
    tcp::resolver resolver(impl->io);
    auto found = resolver.resolve(host, port, tcp::resolver::passive, ec);
    if (ec) throw fail(ec);
    for (const auto& e : found)
      if (e.endpoint().address().is_v4()) tries.push_back(e.endpoint());
    for (const auto& e : found)
      if (e.endpoint().address().is_v6()) tries.push_back(e.endpoint());
  }
  for (std::size_t i = 0; i < tries.size(); ++i) {
    auto& a = impl->acceptor;
    a.open(tries[i].protocol(), ec);
    if (ec) continue;
    a.set_option(asio::socket_base::reuse_address(true), ec);
    if (tries[i].address().is_v6() && host.empty()) a.set_option(asio::ip::v6_only(false), ec);
    a.bind(tries[i], ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return Listener(impl);
    boost::system::error_code ignored;
    a.close(ignored);
    // Only a system without IPv6 falls back to IPv4 for every interface.
    if (host.empty() && ec != asio::error::address_family_not_supported) break;
  }
  if (!ec) ec = asio::error::host_not_found;
  throw fail(ec);
}

Server::Server(Handler h, Limits limits) : s_(std::make_shared<State>()) {
  s_->handler = std::move(h);
  s_->limits = limits;
}

Server::~Server() { Shutdown(std::chrono::milliseconds(0)); }

void Server::Serve(Listener& l) {
  auto impl = l.impl_;
  {
    std::lock_guard lock(s_->mu);
    if (s_->closing) return;
    s_->listener = impl;
  }
  {
    std::lock_guard lock(impl->mu);
    if (impl->closed) return;
    impl->serving = true;
  }
  std::exception_ptr failure;
  asio::steady_timer pause(impl->io);
  std::function<void()> accept = [&] {
    impl->acceptor.async_accept([&](const boost::system::error_code& ec, tcp::socket sock) {
      if (ec == asio::error::operation_aborted || !impl->acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors or memory passes; anything else ends serving.
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
            ec == asio::error::connection_aborted) {
          pause.expires_after(std::chrono::milliseconds(100));
          pause.async_wait([&](const boost::system::error_code&) {
            if (impl->acceptor.is_open()) accept();
          });
          return;
        }
        failure = std::make_exception_ptr(Error("serve: " + ec.message()));
        return;
      }
      boost::system::error_code ignored;
      sock.set_option(tcp::no_delay(true), ignored);
      auto c = std::make_shared<Conn>(s_, impl, std::move(sock));
      c->remote = RemoteOf(c->sock);
      bool open;
      {
        std::lock_guard lock(s_->mu);
        open = !s_->closing;
        if (open) s_->conns.insert(c.get());
      }
      if (open) {
        try {
          std::thread([c] { Run(c); }).detach();
        } catch (const std::exception& e) {
          Log(std::string("web: no thread for a connection: ") + e.what());
          std::lock_guard lock(s_->mu);
          s_->conns.erase(c.get());
        }
      }
      accept();
    });
  };
  accept();
  impl->io.run();
  {
    std::lock_guard lock(impl->mu);
    impl->serving = false;
  }
  if (failure) std::rethrow_exception(failure);
}

bool Server::Shutdown(std::chrono::milliseconds grace) {
  std::shared_ptr<Listener::Impl> l;
  {
    std::lock_guard lock(s_->mu);
    s_->closing = true;
    l = s_->listener;
  }
  if (l) CloseListener(l);
  auto until = Clock::now() + grace;
  std::unique_lock lock(s_->mu);
  for (auto* c : s_->conns)
    if (c->idle) ::shutdown(c->fd, SHUT_RDWR);
  if (s_->cv.wait_until(lock, until, [&] { return s_->conns.empty(); })) return true;
  for (auto* c : s_->conns) ::shutdown(c->fd, SHUT_RDWR);
  return false;
}

}  // namespace tarn::http
