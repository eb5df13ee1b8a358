#include "platform/http/server.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/log.h"
#include "platform/http/inside.h"

namespace tarn::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// What is held back before an answer with no length of its own goes out chunked.
constexpr std::size_t holdBack = 32 * 1024;
// Unread body a finished request may leave and still keep its connection.
constexpr std::int64_t drainCap = 256 * 1024;
// One read from a connection.
constexpr std::size_t readStep = 8 * 1024;
// A chunk-size line of a chunked body, extensions included.
constexpr std::size_t chunkLineCap = 4 * 1024;
// How long a closing connection reads what the client still sends, so it gets the answer.
constexpr auto linger = std::chrono::milliseconds(500);

bool HeaderNameOk(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  return true;
}

std::string Reason(int status) {
  auto text = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  if (text == "<unknown-status>") return "status code " + std::to_string(status);
  return std::string(text);
}

bool BodyAllowed(int status) { return !((status >= 100 && status < 200) || status == 204 || status == 304); }

std::string RemoteOf(const tcp::socket& s) {
  error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return "";
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  std::string host = a.to_string();
  if (a.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

std::string Canned(int status, std::string_view extra = {}) {
  std::string body = std::to_string(status) + " " + Reason(status);
  return "HTTP/1.1 " + body + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + std::string(extra) + "Connection: close\r\n\r\n" + body;
}

// The open-file limit raised to its hard limit, once for the process; the soft limit in force.
std::size_t FileLimit() {
  static const std::size_t limit = [] {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return std::size_t{1024};
    if (l.rlim_cur < l.rlim_max) {
      rlimit raised = l;
      raised.rlim_cur = l.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) l = raised;
    }
    return l.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(l.rlim_cur);
  }();
  return limit;
}

// The end of a header (just past its empty line) in `d`, searched from `from`; npos while it has
// not all come. A bare line feed ends it too, so the parser can refuse it.
std::size_t HeaderEnd(std::string_view d, std::size_t& from) {
  for (std::size_t i = d.find('\n', from); i != std::string_view::npos; i = d.find('\n', i + 1)) {
    if (i + 1 < d.size() && d[i + 1] == '\n') return i + 2;
    if (i + 2 < d.size() && d[i + 1] == '\r' && d[i + 2] == '\n') return i + 3;
    if (i + 2 >= d.size()) {
      from = i;
      return std::string_view::npos;
    }
  }
  from = d.size();
  return std::string_view::npos;
}

// A header line that begins with a blank continues the one before (obsolete line folding).
bool Folded(std::string_view header) {
  for (std::size_t i = header.find('\n'); i != std::string_view::npos && i + 1 < header.size();
       i = header.find('\n', i + 1))
    if (header[i + 1] == ' ' || header[i + 1] == '\t') return true;
  return false;
}

// The request line and fields, straight into a Request; the body is read apart from Beast.
class HeadParser : public bhttp::basic_parser<true> {
 public:
  explicit HeadParser(Request& r) : r_(r) {}
  std::string target;

 private:
  void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view t, int version,
                       error_code&) override {
    r_.Method.assign(method.data(), method.size());
    target.assign(t.data(), t.size());
    r_.Version = version >= 11 ? 11 : 10;
  }
  void on_response_impl(int, beast::string_view, int, error_code&) override {}
  void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value, error_code&) override {
    r_.Header.Add(std::string(name.data(), name.size()), std::string(value.data(), value.size()));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(boost::optional<std::uint64_t> const&, error_code&) override {}
  std::size_t on_body_impl(beast::string_view, error_code&) override { return 0; }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view, error_code&) override { return 0; }
  void on_finish_impl(error_code&) override {}

  Request& r_;
};

// The status a request's framing earns before any handler sees it: 0 when it is sound.
int FramingFault(const Request& r, bool chunked, bool hasLength) {
  auto hosts = r.Header.Values("Host");
  if (hosts.size() > 1 || (r.Version >= 11 && hosts.empty())) return 400;
  auto coded = r.Header.Values("Transfer-Encoding");
  if (coded.empty()) return 0;
  if (hasLength || r.Version < 11) return 400;
  std::vector<std::string> codings;
  for (const auto& v : coded) {
    std::string_view rest = v;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto one = TrimBlanks(rest.substr(0, comma));
      if (!one.empty()) codings.emplace_back(one);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  }
  if (codings.empty() || !SameFold(codings.back(), "chunked") || !chunked) return 400;
  // Only chunked is decoded here.
  if (codings.size() > 1) return 501;
  return 0;
}

// Handlers run here in the order their requests arrived. Threads start as the load needs them, up
// to the limit, and stay. A request finds an idle worker and goes to it directly (the one idle
// last, whose stack is warm); only with none idle does it queue.
class Workers {
 public:
  explicit Workers(std::size_t max) : max_(std::max<std::size_t>(1, max)) {}
  ~Workers() { Stop(); }

  void Push(std::function<void()> job) {
    std::unique_lock lock(mu_);
    if (stop_) return;
    if (!idle_.empty()) {
      Slot* w = idle_.back();
      idle_.pop_back();
      w->job = std::move(job);
      lock.unlock();
      w->cv.notify_one();
      return;
    }
    jobs_.push_back(std::move(job));
    if (threads_.size() < max_) {
      try {
        auto slot = std::make_unique<Slot>();
        Slot* w = slot.get();
        slots_.push_back(std::move(slot));
        threads_.emplace_back([this, w] { Run(*w); });
      } catch (const std::system_error& e) {
        Log(std::string("web: no thread for a handler: ") + e.what());
      }
    }
  }

  // Lets running handlers end and drops the requests still waiting.
  void Stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      stop_ = true;
      dropped.swap(jobs_);
    }
    for (auto& w : slots_) w->cv.notify_one();
    for (auto& t : threads_) t.join();
  }

 private:
  struct Slot {
    std::condition_variable cv;
    std::function<void()> job;
  };

  void Run(Slot& w) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (stop_) return;
      std::function<void()> job;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      } else {
        idle_.push_back(&w);
        w.cv.wait(lock, [&] { return stop_ || w.job; });
        if (!w.job) {
          std::erase(idle_, &w);
          return;
        }
        job = std::move(w.job);
        w.job = nullptr;
      }
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;
  std::deque<std::function<void()>> jobs_;
  std::vector<Slot*> idle_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::thread> threads_;
  std::size_t max_;
  bool stop_ = false;
};

struct Conn;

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
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> ioThreads;
  Workers workers;
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> closing{false};
  std::shared_ptr<Listener::Impl> listener;
  std::unordered_map<Conn*, std::weak_ptr<Conn>> conns;
  // Connections refused past the cap since the last log line about them.
  std::size_t refused = 0;
  Clock::time_point refusedSaid{};
  bool stopped = false;

  State(Handler h, Limits l) : handler(std::move(h)), limits(l), workers(l.Workers) {
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned i = 0; i < n; ++i) ioThreads.emplace_back([this] { io.run(); });
  }
  ~State() { Stop(); }

  std::vector<std::shared_ptr<Conn>> Open() {
    std::vector<std::shared_ptr<Conn>> out;
    std::lock_guard lock(mu);
    for (auto& [_, w] : conns)
      if (auto c = w.lock()) out.push_back(std::move(c));
    return out;
  }

  void Forget(Conn* c) {
    std::lock_guard lock(mu);
    conns.erase(c);
    if (conns.empty()) cv.notify_all();
  }

  // Handlers first (they may wait on their connections), then the I/O threads.
  void Stop() {
    workers.Stop();
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      stopped = true;
    }
    work.reset();
    io.stop();
    for (auto& t : ioThreads) t.join();
  }
};

namespace {

using State = Server::State;

// One connection. Its mutex guards all of it, the socket's use included: I/O completions take it,
// and so does the worker while its handler reads the body and writes the answer, and at the end,
// when the worker itself sets the connection waiting for the next request (no hop back to an I/O
// thread). While a handler runs nothing closes the socket under it: a deadline only shuts it.
struct Conn : std::enable_shared_from_this<Conn> {
  State& s;
  std::mutex m;
  std::condition_variable cv;
  tcp::socket sock;
  asio::steady_timer timer;
  beast::flat_buffer buf;
  std::string remote;
  Clock::time_point accepted;

  enum class Phase { idle, head, busy, drain, closing };
  Phase phase = Phase::idle;
  bool first = true;
  bool gone = false;
  std::atomic<bool> dead{false};  // cut by a deadline or a stop; read by the worker too

  // Deadlines: `due` applies now; the timer waits for `timerAt`, at most as late as due.
  Clock::time_point due, timerAt, readBy, writeBy;
  bool timerSet = false;
  unsigned timerGen = 0;

  // The request in hand: parsed on an I/O thread, then the worker's until it calls Answered.
  std::optional<Request> req;
  std::optional<HeadParser> parser;
  std::size_t scanned = 0;
  bool keepAlive = true;
  bool closeAfter = false;
  bool answered = false;
  int writes = 0;  // hand-offs still being written

  // The body as it comes off the wire.
  enum class Mode { none, length, chunked };
  enum class Chunk { size, data, crlf, trailer };
  Mode mode = Mode::none;
  Chunk chunk = Chunk::size;
  std::uint64_t left = 0;
  std::size_t trailer = 0;
  bool bodyDone = true;
  bool badBody = false;
  bool expect = false;
  bool continued = false;
  std::atomic<bool> answerStarted{false};
  std::int64_t drained = 0;
  std::string scratch;

  // Hand-off between the worker and the I/O side.
  bool handing = false;  // a write handed to the I/O side is under way
  std::string tail;      // the end of an answer, to follow that write
  bool broken = false;   // writing failed: the rest of the answer is dropped
  bool readDone = false;
  std::size_t readGot = 0;
  std::string readErr;

  explicit Conn(State& st)
      : s(st), sock(st.io), timer(st.io) {}

  int Fd() { return sock.native_handle(); }

  // Deadlines

  void SetDue(Clock::time_point t) {
    due = t;
    if (!timerSet || t < timerAt) Wait(t);
  }

  void Wait(Clock::time_point t) {
    timerAt = t;
    timerSet = true;
    unsigned gen = ++timerGen;
    timer.expires_at(t);
    timer.async_wait([self = shared_from_this(), gen](const error_code&) {
      std::lock_guard lock(self->m);
      if (gen != self->timerGen || self->gone) return;
      self->timerSet = false;
      if (Clock::now() < self->due) return self->Wait(self->due);
      self->Cut();
    });
  }

  // Ends every read and write on the socket, now and later; the operation under way closes it.
  void Cut() {
    dead = true;
    error_code ec;
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.cancel(ec);
  }

  void BusyDue() { SetDue(bodyDone ? writeBy : std::min(readBy, writeBy)); }

  // Reading requests

  void Start() {
    SetDue(accepted + std::min(s.limits.ReadHeader, s.limits.Read));
    if (s.closing) return Linger();
    ReadIdle();
  }

  void Next() {
    first = false;
    if (s.closing) return Linger();
    phase = Phase::idle;
    SetDue(Clock::now() + s.limits.Idle);
    if (buf.size() > 0) return BeginHead();
    if (buf.capacity() > 4 * readStep) buf.shrink_to_fit();
    ReadIdle();
  }

  void ReadIdle() {
    sock.async_read_some(buf.prepare(readStep), [self = shared_from_this()](const error_code& ec, std::size_t n) {
      std::lock_guard lock(self->m);
      self->buf.commit(n);
      if (ec) return self->Close();
      self->BeginHead();
    });
  }

  void BeginHead() {
    phase = Phase::head;
    auto t0 = first ? accepted : Clock::now();
    readBy = t0 + s.limits.Read;
    SetDue(std::min(t0 + s.limits.ReadHeader, readBy));
    req.emplace();
    parser.emplace(*req);
    parser->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(s.limits.MaxHeaderBytes, UINT32_MAX)));
    parser->eager(false);
    parser->body_limit(boost::none);  // the request's own limit applies when its body is read
    scanned = 0;
    TryHead();
  }

  void TryHead() {
    std::string_view d(static_cast<const char*>(buf.data().data()), buf.size());
    std::size_t end = HeaderEnd(d, scanned);
    if (end == std::string_view::npos) {
      if (d.size() > s.limits.MaxHeaderBytes) return Refuse(431);
      sock.async_read_some(buf.prepare(readStep), [self = shared_from_this()](const error_code& ec, std::size_t n) {
        std::lock_guard lock(self->m);
        self->buf.commit(n);
        if (ec) return self->Close();
        self->TryHead();
      });
      return;
    }
    if (end > s.limits.MaxHeaderBytes) return Refuse(431);
    error_code ec;
    std::size_t used = parser->put(asio::buffer(d.data(), end), ec);
    if (ec == bhttp::error::header_limit) return Refuse(431);
    if (ec || !parser->is_header_done() || used != end || Folded(d.substr(0, used))) return Refuse(400);
    buf.consume(used);
    Dispatch();
  }

  void Dispatch() {
    Request& r = *req;
    auto length = parser->content_length();
    if (int status = FramingFault(r, parser->chunked(), length.has_value())) return Refuse(status);
    r.Host = r.Header.Get("Host");
    r.RemoteAddr = remote;
    if (!FillTarget(r, parser->target)) return Refuse(400);
    keepAlive = parser->keep_alive();
    mode = parser->chunked() ? Mode::chunked : length && *length > 0 ? Mode::length : Mode::none;
    left = mode == Mode::length ? *length : 0;
    chunk = Chunk::size;
    bodyDone = mode == Mode::none;
    badBody = false;
    parser.reset();
    expect = !bodyDone && r.Version >= 11 && SameFold(r.Header.Get("Expect"), "100-continue");
    continued = false;
    answerStarted = false;
    if (!bodyDone) {
      std::optional<std::int64_t> declared;
      if (mode == Mode::length) declared = static_cast<std::int64_t>(left);
      r.SetBody(MakeBody(), declared);
    }
    r.OnLongerWrite([this](std::chrono::seconds d) {
      std::lock_guard lock(m);
      writeBy = Clock::now() + d;
      if (phase == Phase::busy) BusyDue();
    });
    handing = broken = false;
    tail.clear();
    phase = Phase::busy;
    writeBy = Clock::now() + s.limits.Write;
    BusyDue();
    s.workers.Push([self = shared_from_this()] { self->Answer(); });
  }

  // The body

  // Moves body bytes already read into `into`; `err` tells a malformed body.
  std::size_t Decode(char* into, std::size_t n, std::string& err) {
    std::size_t got = 0;
    while (got < n && !bodyDone) {
      const char* d = static_cast<const char*>(buf.data().data());
      std::size_t have = buf.size();
      if (mode == Mode::length || chunk == Chunk::data) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::min(n - got, have)));
        if (k == 0) break;
        std::memcpy(into + got, d, k);
        buf.consume(k);
        got += k;
        left -= k;
        if (left == 0) {
          if (mode == Mode::length)
            bodyDone = true;
          else
            chunk = Chunk::crlf;
        }
        continue;
      }
      if (chunk == Chunk::crlf) {
        if (have < 2) {
          if (have == 1 && d[0] != '\r') err = "malformed chunk";
          break;
        }
        if (d[0] != '\r' || d[1] != '\n') {
          err = "malformed chunk";
          break;
        }
        buf.consume(2);
        chunk = Chunk::size;
        continue;
      }
      // A chunk-size line, or a trailer line after the last chunk; trailers are read and dropped.
      const void* nl = std::memchr(d, '\n', have);
      std::size_t cap = chunk == Chunk::size ? chunkLineCap : s.limits.MaxHeaderBytes - std::min(trailer, s.limits.MaxHeaderBytes);
      if (!nl) {
        if (have > cap) err = chunk == Chunk::size ? "chunk size line too long" : "chunk trailer too long";
        break;
      }
      std::size_t len = static_cast<const char*>(nl) - d;
      if (len == 0 || d[len - 1] != '\r' || len + 1 > cap) {
        err = "malformed chunk";
        break;
      }
      std::string_view line(d, len - 1);
      if (chunk == Chunk::trailer) {
        trailer += len + 1;
        buf.consume(len + 1);
        if (line.empty()) bodyDone = true;
        continue;
      }
      std::uint64_t size = 0;
      std::size_t i = 0;
      for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
        if (size >> 60) {
          err = "chunk too large";
          return got;
        }
        char c = line[i];
        size = size * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      std::string_view ext = TrimBlanks(line.substr(i));
      bool extOk = ext.empty() || ext[0] == ';';
      for (unsigned char c : ext)
        if ((c < 0x20 && c != '\t') || c == 0x7f) extOk = false;
      if (i == 0 || !extOk) {
        err = "malformed chunk size";
        break;
      }
      buf.consume(len + 1);
      if (size == 0) {
        chunk = Chunk::trailer;
        trailer = 0;
      } else {
        chunk = Chunk::data;
        left = size;
      }
    }
    return got;
  }

  // Up to n body bytes into `into`, reading from the socket as needed; `done` gets the count, or
  // the failure. Both run under the mutex.
  void Pull(char* into, std::size_t n, std::function<void(std::size_t, std::string)> done) {
    std::string err;
    std::size_t got = Decode(into, n, err);
    if (!err.empty()) {
      badBody = true;
      return done(0, "read request body: " + err);
    }
    if (bodyDone && phase == Phase::busy) BusyDue();
    if (got > 0 || bodyDone) return done(got, "");
    sock.async_read_some(buf.prepare(readStep), [self = shared_from_this(), into, n, done = std::move(done)](
                                                    const error_code& ec, std::size_t k) mutable {
      std::lock_guard lock(self->m);
      self->buf.commit(k);
      if (ec) return done(0, "read request body: " + ec.message());
      self->Pull(into, n, std::move(done));
    });
  }

  // From the worker: up to n bytes of body, waiting for them.
  std::size_t ReadBody(char* into, std::size_t n) {
    std::unique_lock lock(m);
    readDone = false;
    auto give = [this](std::size_t got, std::string err) {
      readGot = got;
      readErr = std::move(err);
      readDone = true;
      cv.notify_all();
    };
    // A client that waits for leave to send its body gets it now, unless the answer has begun.
    if (expect && !continued && !answerStarted) {
      continued = true;
      static const std::string_view go = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(sock, asio::buffer(go.data(), go.size()),
                        [self = shared_from_this(), into, n, give](const error_code& ec, std::size_t) {
                          std::lock_guard lock(self->m);
                          if (ec) return give(0, "read request body: " + ec.message());
                          self->Pull(into, n, give);
                        });
    } else {
      Pull(into, n, give);
    }
    cv.wait(lock, [&] { return readDone; });
    if (!readErr.empty()) throw Error(readErr);
    return readGot;
  }

  // Writing answers

  // From the worker: sends what it can at once and hands the rest to the I/O side. It waits only
  // while an earlier hand-off is still going out, so a slow client holds back the handler that
  // streams to it, and the end of an answer never holds a worker.
  bool Give(std::string bytes, bool final) {
    std::unique_lock lock(m);
    answerStarted = true;
    if (final && handing && !broken) {
      tail = std::move(bytes);
      return true;
    }
    cv.wait(lock, [&] { return !handing || broken; });
    if (broken) return false;
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(Fd(), bytes.data() + at, bytes.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      broken = true;
      return false;
    }
    if (at == bytes.size()) return true;
    handing = true;
    ++writes;
    HandOff(std::make_shared<std::string>(bytes.substr(at)));
    return true;
  }

  void HandOff(std::shared_ptr<std::string> bytes) {
    asio::async_write(sock, asio::buffer(*bytes), [self = shared_from_this(), bytes](const error_code& ec, std::size_t) {
      std::lock_guard lock(self->m);
      if (!ec && !self->tail.empty()) return self->HandOff(std::make_shared<std::string>(std::exchange(self->tail, {})));
      self->tail.clear();
      --self->writes;
      self->handing = false;
      if (ec) self->broken = true;
      self->cv.notify_all();
      if (self->writes == 0 && self->answered) self->AfterAnswer();
    });
  }

  // The worker's part: the handler, then the end of the answer.
  void Answer();
  std::unique_ptr<Request::Body> MakeBody();

  // Once the handler has returned; the I/O side goes on when the last hand-off is written.
  void Answered(bool closes) {
    answered = true;
    closeAfter = closes;
    if (writes == 0) AfterAnswer();
  }

  void AfterAnswer() {
    answered = false;
    if (dead) return Close();
    if (closeAfter || s.closing || !keepAlive) return Linger();
    if (bodyDone) return Next();
    if (expect && !continued) return Linger();
    // Unread body stands between this request and the next; a little of it is read away.
    phase = Phase::drain;
    drained = 0;
    SetDue(readBy);
    scratch.resize(16 * 1024);
    Drain();
  }

  void Drain() {
    Pull(scratch.data(), scratch.size(), [self = shared_from_this()](std::size_t got, std::string err) {
      if (!err.empty()) return self->Close();
      self->drained += static_cast<std::int64_t>(got);
      if (self->bodyDone) {
        self->scratch = std::string();
        return self->Next();
      }
      if (self->drained > drainCap) return self->Linger();
      self->Drain();
    });
  }

  // Closing

  // A request refused before any handler: the answer, then the close.
  void Refuse(int status) {
    phase = Phase::closing;
    req.reset();
    parser.reset();
    SetDue(Clock::now() + s.limits.Write);
    auto text = std::make_shared<std::string>(Canned(status));
    asio::async_write(sock, asio::buffer(*text), [self = shared_from_this(), text](const error_code& ec, std::size_t) {
      std::lock_guard lock(self->m);
      if (ec) return self->Close();
      self->Linger();
    });
  }

  // The client may still be sending (a refused body): closing at once would reset the connection
  // and lose the answer, so the socket lingers a little, reading what comes until the client closes.
  void Linger() {
    phase = Phase::closing;
    error_code ec;
    sock.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    SetDue(std::min(due, Clock::now() + linger));
    LingerRead();
  }

  void LingerRead() {
    buf.consume(buf.size());
    sock.async_read_some(buf.prepare(4096), [self = shared_from_this()](const error_code& ec, std::size_t) {
      std::lock_guard lock(self->m);
      if (ec) return self->Close();
      self->LingerRead();
    });
  }

  void Close() {
    if (gone) return;
    gone = true;
    phase = Phase::closing;
    error_code ec;
    timer.cancel();
    sock.close(ec);
    s.Forget(this);
  }

  // From Shutdown: a connection waiting for its next request ends now.
  void CloseIfIdle() {
    if (phase == Phase::idle) Close();
  }
};

// The body as the handler reads it, off its connection.
struct ConnBody : Request::Body {
  explicit ConnBody(Conn& c) : c_(c) {}
  std::size_t Read(char* into, std::size_t n) override { return n == 0 ? 0 : c_.ReadBody(into, n); }

 private:
  Conn& c_;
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
      Send(false);
    }
  }

  void Flush() override {
    if (!status_) WriteHeader(200);
    Commit(false);
    Send(false);
  }

  // After the handler: what is held goes out, with the chunked end.
  void Finish() {
    if (!status_) WriteHeader(200);
    Commit(true);
    Send(true);
    if (framing_ == Framing::length && sent_ < declared_) close_ = true;
  }

  // A failed handler that had not begun to answer gets a plain answer of the server's.
  bool Restart() {
    if (committed_) return false;
    status_ = 0;
    h_ = Headers();
    pending_.clear();
    headCount_ = 0;
    return true;
  }

  bool Closes() const { return close_ || broken_; }
  void CloseAfter() { close_ = true; }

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
    if (c_.s.closing || r_.BodyTooLarge()) close_ = true;
    if (close_)
      h_.Set("Connection", "close");
    else if (r_.Version < 11)
      h_.Set("Connection", "keep-alive");
    if (!h_.Has("Date")) h_.Set("Date", HttpDate());

    head_.reserve(256);
    head_ = r_.Version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
    head_ += std::to_string(status_) + " " + Reason(status_) + "\r\n";
    for (const auto& f : h_) {
      if (!HeaderNameOk(f.name)) continue;
      head_ += f.name;
      head_ += ": ";
      std::size_t at = head_.size();
      head_ += f.value;
      for (std::size_t i = at; i < head_.size(); ++i)
        if (head_[i] == '\r' || head_[i] == '\n') head_[i] = ' ';
      head_ += "\r\n";
    }
    head_ += "\r\n";
  }

  void Send(bool final) {
    std::string out = std::move(head_);
    head_.clear();
    if (!pending_.empty()) {
      switch (framing_) {
        case Framing::none: break;
        case Framing::length: {
          auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, declared_ - sent_));
          std::size_t n = std::min(room, pending_.size());
          if (pending_.size() > room) close_ = true;
          sent_ += static_cast<std::int64_t>(n);
          out.append(pending_, 0, n);
          break;
        }
        case Framing::chunked: {
          char size[24];
          std::snprintf(size, sizeof size, "%zx\r\n", pending_.size());
          out += size;
          out += pending_;
          out += "\r\n";
          break;
        }
        case Framing::close: out += pending_; break;
      }
      pending_.clear();
    }
    if (final && framing_ == Framing::chunked) out += "0\r\n\r\n";
    if (out.empty() || broken_) return;
    if (!c_.Give(std::move(out), final)) broken_ = true;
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

std::unique_ptr<Request::Body> Conn::MakeBody() { return std::make_unique<ConnBody>(*this); }

void Conn::Answer() {
  bool closes = true;
  if (!dead) {
    Request& r = *req;
    Writer w(*this, r, !keepAlive);
    auto fail = [&](const char* what, bool tooLarge) {
      if (tooLarge || r.BodyTooLarge()) {
        w.CloseAfter();
        if (w.Restart()) Plain(w, 413, TooLarge().what());
      } else if (badBody) {
        w.CloseAfter();
        if (w.Restart()) Plain(w, 400, "Bad Request");
      } else {
        Log("web: " + r.Method + " " + r.Path + ": " + what);
        if (w.Restart()) Plain(w, 500, "Internal Server Error");
      }
    };
    try {
      s.handler(w, r);
    } catch (const TooLarge& e) {
      fail(e.what(), true);
    } catch (const std::exception& e) {
      fail(e.what(), false);
    } catch (...) {
      fail("unknown failure", false);
    }
    w.Finish();
    closes = w.Closes() || r.BodyTooLarge() || badBody;
  }
  // Spooled uploads go with the request, here rather than on an I/O thread.
  req.reset();
  std::lock_guard lock(m);
  Answered(closes);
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
  // The system's refusal stays reachable as the cause, so a caller can tell a taken address.
  auto fail = [&](const boost::system::error_code& ec) {
    return Error("listen tcp " + addr, std::make_exception_ptr(std::system_error(std::error_code(ec))));
  };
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

Server::Server(Handler h, Limits limits) : s_(std::make_shared<State>(std::move(h), limits)) {}

Server::~Server() {
  Shutdown(std::chrono::milliseconds(0));
  s_->Stop();
}

namespace {

// Past the cap a connection is told so and closed at once, rather than left waiting; the log hears
// of it at most every ten seconds.
void RefuseBusy(State& s, tcp::socket& sock, std::size_t cap) {
  static const std::string text = Canned(503, "Retry-After: 1\r\n");
  [[maybe_unused]] auto n = ::send(sock.native_handle(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  error_code ec;
  sock.close(ec);
  std::size_t refused;
  {
    std::lock_guard lock(s.mu);
    ++s.refused;
    auto now = Clock::now();
    if (now - s.refusedSaid < std::chrono::seconds(10)) return;
    s.refusedSaid = now;
    refused = std::exchange(s.refused, 0);
  }
  Log("web: открыто уже " + std::to_string(cap) + " соединений, новые отклоняются (отклонено: " +
      std::to_string(refused) + ")");
}

}  // namespace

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
  std::size_t cap = s_->limits.MaxConnections;
  if (cap == 0) cap = std::clamp<std::size_t>(FileLimit() / 4 * 3, 16, 10000);
  State& s = *s_;
  std::exception_ptr failure;
  asio::steady_timer pause(impl->io);
  std::function<void()> accept = [&] {
    auto c = std::make_shared<Conn>(s);
    impl->acceptor.async_accept(c->sock, [&, c](const error_code& ec) {
      if (ec == asio::error::operation_aborted || !impl->acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors or memory passes; anything else ends serving.
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
            ec == asio::error::connection_aborted) {
          pause.expires_after(std::chrono::milliseconds(100));
          pause.async_wait([&](const error_code&) {
            if (impl->acceptor.is_open()) accept();
          });
          return;
        }
        failure = std::make_exception_ptr(Error("serve: " + ec.message()));
        return;
      }
      error_code ignored;
      c->sock.set_option(tcp::no_delay(true), ignored);
      c->remote = RemoteOf(c->sock);
      c->accepted = Clock::now();
      bool open, full = false;
      {
        std::lock_guard lock(s.mu);
        open = !s.closing && s.conns.size() < cap;
        full = !s.closing && !open;
        if (open) s.conns.emplace(c.get(), c);
      }
      if (open)
      {
        std::lock_guard lock(c->m);
        c->Start();
      }
      else if (full)
        RefuseBusy(s, c->sock, cap);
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
  for (auto& c : s_->Open()) {
    std::lock_guard lock(c->m);
    c->CloseIfIdle();
  }
  {
    std::unique_lock lock(s_->mu);
    if (s_->cv.wait_until(lock, until, [&] { return s_->conns.empty(); })) return true;
  }
  for (auto& c : s_->Open()) {
    std::lock_guard lock(c->m);
    c->Cut();
  }
  return false;
}

}  // namespace tarn::http
