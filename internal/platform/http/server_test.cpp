/*
 * Drives a real server over loopback sockets and checks what a client sees on the wire: routing,
 * framing, size limits, timeouts, shutdown and capacity. Client sends raw request bytes and reads
 * answers with blocking calls on the test's thread, while Running keeps Serve on a second thread
 * and stops it on destruction. Handlers run on the server's workers, so counters they share with a
 * test are atomic, and a Gate fixes the order of events where a test depends on it. What a handler
 * refers to, such as a Mux passed by std::ref, is declared before the server so that it outlives
 * it.
 */
#include "platform/http/server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "platform/base/text.h"
#include "platform/http/links.h"
#include "platform/http/mux.h"

namespace tarn::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// One connection of a browser, speaking plain HTTP/1.1.
struct Client {
  // Must stay above the socket, which is built from it. It is never run, since the calls here are
  // synchronous.
  asio::io_context io;
  tcp::socket s{io};
  // Keeps bytes read past the end of one answer, so that the next Read finds the start of a
  // pipelined one.
  beast::flat_buffer buf;

  explicit Client(int port) { s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}); }

  // Blocks until the whole text is handed to the system, and throws if the connection fails first.
  void Send(std::string_view raw) { asio::write(s, asio::buffer(raw.data(), raw.size())); }

  // Takes one answer off the connection with a fresh parser and throws when the connection ends
  // before it is complete. `head` tells the parser that no body follows; without it a HEAD
  // answer's Content-Length would make it wait for bytes that never come.
  http::response<http::string_body> Read(bool head = false) {
    http::response_parser<http::string_body> p;
    // The parser's default limit is below the 32 MiB answer that Capacity reads.
    p.body_limit(boost::none);
    p.skip(head);
    http::read(s, buf, p);
    return p.release();
  }

  http::response<http::string_body> Get(const std::string& target, const std::string& method = "GET") {
    Send(method + " " + target + " HTTP/1.1\r\nHost: bar.local\r\n\r\n");
    return Read(method == "HEAD");
  }

  // Everything until the server closes the connection.
  std::string ReadToEnd() {
    // Starts with what an earlier Read left in the buffer, since those bytes will not come from
    // the socket again.
    std::string out(static_cast<const char*>(buf.data().data()), buf.size());
    buf.consume(buf.size());
    boost::system::error_code ec;
    char chunk[4096];
    for (;;) {
      std::size_t n = s.read_some(asio::buffer(chunk), ec);
      // An orderly close and a reset both end the loop, and what came before is still returned.
      if (ec) return out;
      out.append(chunk, n);
    }
  }

  // True when the server has closed the connection.
  bool Closed() {
    // Blocks until the server sends a byte or ends the connection. A byte that arrives is
    // swallowed and gives false, so call this when no answer is outstanding.
    boost::system::error_code ec;
    char c;
    s.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
};

// A server on a port of the system's choice, serving on a thread of its own.
struct Running {
  // Members are built in this order, so the thread starts when the listener and the server are
  // ready for it.
  Listener listener;
  Server server;
  std::thread serving;

  explicit Running(Handler h, Limits limits = {}, const std::string& addr = "127.0.0.1:0")
      : listener(Listen(addr)), server(std::move(h), limits), serving([this] { server.Serve(listener); }) {}
  ~Running() {
    // Shutdown makes Serve return, which lets the join end. Destroying the thread unjoined would
    // terminate the process.
    server.Shutdown(std::chrono::seconds(5));
    serving.join();
  }
  int Port() const { return listener.Port(); }
};

// Gives the handler something to wait for.
struct Gate {
  // The handler sets `entered` to report that it is running, and the test sets `open` to let it go
  // on. A promise can be set once, so a handler that runs several times has to guard its
  // set_value.
  std::promise<void> entered, open;
  // Shared, so that several handlers can wait on it at once. It is initialised from `open` and has
  // to be declared after it.
  std::shared_future<void> opened = open.get_future().share();
};

TEST(Server, Listening) {
  // Stays open through the loop, so that its port is in use when the first address is tried.
  auto taken = Listen("127.0.0.1:0");
  std::string addr = "127.0.0.1:" + std::to_string(taken.Port());
  // In turn: a port already bound, no colon at all, one colon too many, and a port above 65535.
  for (std::string bad : {addr, std::string("8085"), std::string("127.0.0.1:http:x"), std::string(":99999")}) {
    try {
      Listen(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("listen tcp " + bad + ": ")) << e.what();
    }
  }
  // every interface, IPv4 clients included, who appear as plain IPv4
  Running any([](Response& w, Request& r) { w.Write(r.RemoteAddr); }, {}, ":0");
  Client c(any.Port());
  EXPECT_TRUE(c.Get("/").body().starts_with("127.0.0.1:"));
}

TEST(Server, RoutesKeepAliveAndBodies) {
  Mux mux;
  // "{$}" ties the pattern to "/" itself, which is why "/orders/" gets 404 below and not this
  // redirect.
  mux.Handle("GET /{$}", [](Response& w, Request& r) { Redirect(w, r, "/orders", 303); });
  mux.Handle("GET /echo", [](Response& w, Request& r) {
    w.Header().Set("Content-Type", "text/plain; charset=utf-8");
    w.Write(r.Method + " " + r.Path + " " + r.Header.Get("X-Tag") + " " + r.RemoteAddr.substr(0, 10));
  });
  mux.Handle("POST /echo", [](Response& w, Request& r) { w.Write("got " + std::to_string(r.ReadAll().size())); });
  mux.Handle("GET /big", [](Response& w, Request&) {
    for (int i = 0; i < 100; ++i) w.Write(std::string(1000, 'a' + i % 26));
  });
  Running s(std::ref(mux));
  Client c(s.Port());

  auto root = c.Get("/");
  EXPECT_EQ(root.result_int(), 303);
  EXPECT_EQ(root[http::field::location], "/orders");
  EXPECT_EQ(c.Get("/orders/").result_int(), 404);

  c.Send("GET /echo HTTP/1.1\r\nHost: bar.local\r\nX-Tag: one\r\n\r\n");
  auto echo = c.Read();
  EXPECT_EQ(echo.body(), "GET /echo one 127.0.0.1:");
  // The handler set no length. A short answer gets Content-Length from the server, while the long
  // one from /big further down goes out chunked.
  EXPECT_EQ(echo[http::field::content_length], std::to_string(echo.body().size()));
  EXPECT_TRUE(echo.keep_alive());

  // a body sent in chunks, then a long answer streamed in chunks, all on one connection
  c.Send("POST /echo HTTP/1.1\r\nHost: bar.local\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  EXPECT_EQ(c.Read().body(), "got 11");
  // a client that waits for leave to send its body gets it when the handler reads
  c.Send("POST /echo HTTP/1.1\r\nHost: bar.local\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The parser treats a 1xx answer as complete without a body, so the final answer is left for the
  // next Read. The body is sent only after this line, as a waiting client would do.
  EXPECT_EQ(c.Read().result_int(), 100);
  c.Send("ping");
  EXPECT_EQ(c.Read().body(), "got 4");
  auto big = c.Get("/big");
  EXPECT_EQ(big.body().size(), 100000u);
  EXPECT_EQ(big[http::field::transfer_encoding], "chunked");
  // Offset 99000 lies in the write with i = 99, and 99 % 26 = 21 makes its letter 'v', so the
  // pieces arrived in order.
  EXPECT_EQ(big.body().substr(99000, 3), "vvv");

  auto head = c.Get("/echo", "HEAD");
  EXPECT_EQ(head.result_int(), 200);
  // HEAD is served by the GET route and announces the length of the body it leaves out. X-Tag is
  // empty, hence the two spaces: 12 + 10 = 22 characters.
  EXPECT_EQ(head[http::field::content_length], std::to_string(std::string("HEAD /echo  127.0.0.1:").size()));
  EXPECT_EQ(head.body(), "");

  // pipelined requests are answered in order; "Connection: close" ends the connection
  c.Send("GET /echo HTTP/1.1\r\nHost: a\r\nX-Tag: 1\r\n\r\nGET /echo HTTP/1.1\r\nHost: a\r\nX-Tag: 2\r\nConnection: close\r\n\r\n");
  // "GET /echo 1 " is 12 characters; the tag in it shows which of the two requests was answered.
  EXPECT_EQ(c.Read().body().substr(0, 12), "GET /echo 1 ");
  auto last = c.Read();
  EXPECT_EQ(last.body().substr(0, 12), "GET /echo 2 ");
  EXPECT_FALSE(last.keep_alive());
  EXPECT_TRUE(c.Closed());

  Client bad(s.Port());
  // The target has no leading slash, so the request is malformed and is not merely an unknown
  // path.
  bad.Send("GET nowhere HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(bad.Read().result_int(), 400);
}

TEST(Server, BodyLimits) {
  Mux mux;
  auto read = [](Response& w, Request& r) {
    try {
      std::string body = r.ReadAll();
      w.Write("read " + std::to_string(body.size()));
    } catch (const TooLarge& e) {
      Plain(w, 413, e.what());
    }
  };
  mux.Handle("POST /orders/note", read);
  mux.Handle("POST /office/docs", [](Response& w, Request& r) {
    r.LimitBody(uploadLimit);  // as the access gate raises it for a person who may post here
    const FilePart* f = r.File("scan");
    if (!f) return Plain(w, 400, "no file");
    w.Write(r.FormValue("note") + " " + std::to_string(f->Size) + " " + Sha256Hex(f->Bytes()));
  });
  // Limited runs before the mux and sets the ordinary limit. A handler may still raise it, as
  // /office/docs does, because the body has not been read by then.
  Running s(Chain({Limited()}, std::ref(mux)));

  {
    Client c(s.Port());
    // One byte past the limit; the next block sends exactly the limit, 1048576 bytes, and must
    // pass.
    std::string body(static_cast<std::size_t>(bodyLimit) + 1, 'x');
    c.Send("POST /orders/note HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    auto refused = c.Read();
    EXPECT_EQ(refused.result_int(), 413);
    EXPECT_EQ(refused.body(), "http: request body too large\n");
    EXPECT_FALSE(refused.keep_alive());
  }
  {
    Client c(s.Port());
    std::string body(static_cast<std::size_t>(bodyLimit), 'x');
    c.Send("POST /orders/note HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(c.Read().body(), "read 1048576");
  }
  {
    // 60 MiB of upload under /office/, sent in chunks as a browser may
    const std::string b = "xYz0123";
    std::string scan(60u << 20, '\0');
    // Neighbouring bytes differ by 7 modulo 251, so a CR (13) is followed by 20 and never by LF:
    // the boundary line cannot occur inside the scan. The pattern repeats after 251 bytes, out of
    // step with power-of-two blocks, so a lost or moved block changes the hash.
    for (std::size_t i = 0; i < scan.size(); ++i) scan[i] = static_cast<char>(i * 7 % 251);
    std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nпаспорт\r\n--" + b +
                       "\r\nContent-Disposition: form-data; name=\"scan\"; filename=\"scan.pdf\"\r\n"
                       "Content-Type: application/pdf\r\n\r\n" + scan + "\r\n--" + b + "--\r\n";
    Client c(s.Port());
    c.Send("POST /office/docs HTTP/1.1\r\nHost: a\r\nContent-Type: multipart/form-data; boundary=" + b +
           "\r\nTransfer-Encoding: chunked\r\n\r\n");
    char size[32];
    // Pieces of 1 MiB, each announced as "100000" in hex. The form's own text pushes the body just
    // past 60 MiB, so a short 61st chunk ends it.
    for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
      std::string_view part = std::string_view(body).substr(at, 1 << 20);
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      c.Send(size);
      c.Send(part);
      c.Send("\r\n");
    }
    // The zero-length chunk ends the body; without it the handler would go on waiting for more.
    c.Send("0\r\n\r\n");
    auto got = c.Read();
    EXPECT_EQ(got.result_int(), 200) << got.body();
    // Size and digest are compared in place of the 60 MiB themselves. The note checks that UTF-8
    // text comes through the form unchanged.
    EXPECT_EQ(got.body(), "паспорт " + std::to_string(scan.size()) + " " + Sha256Hex(scan));
  }
}

TEST(Server, SlowRequestFinishesThroughShutdown) {
  Gate gate;
  Mux mux;
  mux.Handle("GET /slow", [&](Response& w, Request&) {
    gate.entered.set_value();
    gate.opened.wait();
    w.Write("done");
  });
  mux.Handle("GET /quick", [](Response& w, Request&) { w.Write("quick"); });
  auto listener = Listen("127.0.0.1:0");
  int port = listener.Port();
  Server server(std::ref(mux));
  std::thread serving([&] { server.Serve(listener); });

  Client slow(port), idle(port);
  // After one answered request this connection is kept alive and waits for its next, the state
  // that Shutdown closes at once.
  EXPECT_EQ(idle.Get("/quick").body(), "quick");
  slow.Send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
  // Makes sure the slow request has begun before Shutdown is called, or it might be dropped as not
  // yet started.
  gate.entered.get_future().wait();
  // a slow handler holds up no other connection
  Client other(port);
  EXPECT_EQ(other.Get("/quick").body(), "quick");

  // Shutdown blocks until the slow request ends, and this thread has to open the gate for that, so
  // the call needs a thread of its own.
  auto stopped = std::async(std::launch::async, [&] { return server.Shutdown(std::chrono::seconds(10)); });
  // Returns while the slow handler is still held at the gate: Serve does not wait for requests in
  // progress.
  serving.join();  // the listener closed at once
  EXPECT_TRUE(idle.Closed());
  EXPECT_TRUE(other.Closed());
  boost::system::error_code ec;
  asio::io_context io;
  tcp::socket late(io);
  // The form with an error code, since the connection is expected to be refused and the other form
  // would throw.
  late.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  EXPECT_TRUE(ec) << "a new connection was accepted while stopping";

  gate.open.set_value();
  auto answer = slow.Read();
  EXPECT_EQ(answer.body(), "done");
  // The answer itself tells the client that the connection will not be kept.
  EXPECT_FALSE(answer.keep_alive());
  EXPECT_TRUE(stopped.get());
}

TEST(Server, LongerWrite) {
  Mux mux;
  mux.Handle("POST /press", [](Response& w, Request& r) {
    // The handler sleeps 1.5 s under a write limit of 1 s. The call has to come before the sleep,
    // while the original limit has not yet run out.
    if (r.Header.Has("X-Longer")) r.LongerWrite(std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    w.Write("pressed");
  });
  Limits limits;
  limits.Write = std::chrono::seconds(1);
  Running s(std::ref(mux), limits);

  Client longer(s.Port());
  longer.Send("POST /press HTTP/1.1\r\nHost: a\r\nX-Longer: 1\r\nContent-Length: 0\r\n\r\n");
  // Sent before the first answer is read, so the two sleeps overlap and the requests are timed
  // side by side.
  Client plain(s.Port());
  plain.Send("POST /press HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(longer.Read().body(), "pressed");
  // The connection is cut with no answer on it, and Read reports that as an exception.
  EXPECT_THROW(plain.Read(), boost::system::system_error) << "an answer came past the write limit";
}


// The threads of this process.
int Threads() {
  // Linux keeps the count in a line such as "Threads:\t12". The label is 8 characters long, and
  // stoi skips the blank after it. The result is 0 where there is no such file or line.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

// Requests whose framing is unsound are refused before any handler runs, and their connection ends.
TEST(Server, Framing) {
  std::atomic<int> ran{0};
  Mux mux;
  // No method in the pattern, so the GET and POST cases below would both reach this handler if the
  // server let them through.
  mux.Handle("/echo", [&](Response& w, Request& r) {
    ++ran;
    w.Write("got " + r.ReadAll());
  });
  Running s(std::ref(mux));
  // The cases cover a transfer coding that does not end in chunked, both length headers together
  // in either order, chunked under HTTP/1.0, a missing or repeated Host, and folded header lines.
  // In the last one chunked does come last, so the framing is clear but gzip is not supported: 501
  // and not 400.
  struct Case {
    std::string raw;
    int status;
  } cases[] = {
      {"POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nhello", 400},
      {"POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400},
      {"POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400},
      {"POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400},
      {"POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello", 400},
      {"POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: gzip\r\n\r\nhello", 400},
      {"POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400},
      {"GET /echo HTTP/1.1\r\n\r\n", 400},
      {"GET /echo HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET /echo HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n", 400},
      {"GET /echo HTTP/1.1\r\nHost: a\r\nX-Tag: one\r\n two\r\n\r\n", 400},
      {"GET /echo HTTP/1.1\r\nHost: a\r\nX-Tag: one\r\n\ttwo\r\n\r\n", 400},
      {"POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 501},
  };
  for (const auto& c : cases) {
    Client client(s.Port());
    client.Send(c.raw);
    // Returns when the server closes, so this also shows that the connection is not kept for a
    // further request.
    std::string got = client.ReadToEnd();
    // "HTTP/1.1 " and three digits make 12 characters.
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.raw << "\n→ " << got;
    EXPECT_EQ(got.find("got "), std::string::npos) << c.raw;
  }
  // Has to stand before the chunk cases below, whose headers are sound and which therefore do
  // enter the handler.
  EXPECT_EQ(ran, 0);

  // HTTP/1.0 needs no Host; a malformed chunk is refused when the handler reads it
  Client plain(s.Port());
  plain.Send("GET /echo HTTP/1.0\r\n\r\n");
  EXPECT_EQ(plain.Read().body(), "got ");
  // In turn: a size that is not hexadecimal, data longer than its declared size, and a control
  // character in a chunk extension.
  for (std::string chunks : {"zz\r\nhello\r\n0\r\n\r\n", "5\r\nhelloXX0\r\n\r\n", "5;\x01\r\nhello\r\n0\r\n\r\n"}) {
    Client bad(s.Port());
    bad.Send("POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks);
    std::string got = bad.ReadToEnd();
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 400") << chunks << "\n→ " << got;
  }
}

// A chunked body may end with trailers, and any of its parts may come in a later packet.
TEST(Server, ChunkedSplit) {
  Mux mux;
  mux.Handle("POST /echo", [](Response& w, Request& r) { w.Write("got " + r.ReadAll()); });
  Running s(std::ref(mux));
  const std::string head = "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The first body has a chunk extension and two trailers, the second is empty, and the third is
  // empty with a trailer.
  for (std::string body : {std::string("5;x=1\r\nhello\r\n0\r\nX-Sum: 5\r\nX-More: a\r\n\r\n"), std::string("0\r\n\r\n"),
                           std::string("0\r\nX-Sum: 0\r\n\r\n")}) {
    std::string want = body.starts_with("5") ? "got hello" : "got ";
    // Tries each cut that leaves two non-empty pieces, so a packet may end inside a size line, the
    // data, a CRLF or a trailer.
    for (std::size_t cut = 1; cut < body.size(); ++cut) {
      Client c(s.Port());
      // Without this the system may hold the small second piece back and join it with later bytes.
      c.s.set_option(tcp::no_delay(true));
      c.Send(head + body.substr(0, cut));
      // Gives the server time to read the first piece by itself before the rest arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.Send(body.substr(cut));
      auto got = c.Read();
      EXPECT_EQ(got.body(), want) << cut;
      // the connection goes on with the next request
      EXPECT_EQ(c.Get("/echo", "POST").result_int(), 200) << cut;
    }
    // and byte by byte
    Client c(s.Port());
    c.s.set_option(tcp::no_delay(true));
    c.Send(head);
    for (char b : body) {
      c.Send(std::string(1, b));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(c.Read().body(), want) << body;
  }
}

// Past the body's limit the answer is 413, past the header's 431, and either connection ends.
TEST(Server, TooLargeAnswers) {
  Mux mux;
  mux.Handle("POST /form", [](Response& w, Request& r) { w.Write("a=" + std::to_string(r.FormValue("a").size())); });
  Limits limits;
  limits.MaxHeaderBytes = 4096;
  Running s(Chain({Limited()}, std::ref(mux)), limits);
  auto form = [](std::size_t n, const std::string& extra = "") {
    // The 2 counts the "a=" in front of the value: form(n) announces a body of n + 2 bytes.
    return "POST /form HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n" + extra +
           "Content-Length: " + std::to_string(n + 2) + "\r\n\r\n";
  };
  {
    Client c(s.Port());
    // A value of bodyLimit - 2 and the "a=" reach the limit exactly, which is still accepted.
    c.Send(form(bodyLimit - 2) + "a=" + std::string(bodyLimit - 2, 'x'));
    EXPECT_EQ(c.Read().body(), "a=" + std::to_string(bodyLimit - 2));
  }
  // The first two announce bodies 2 bytes over the limit. The last header never ends, so 431 has
  // to come as soon as 4096 bytes are passed, without waiting for the blank line.
  struct Case {
    std::string raw;
    int status;
  } cases[] = {
      {form(bodyLimit) + "a=" + std::string(bodyLimit, 'x'), 413},
      // declared too long: refused before the client is asked for its body
      {form(bodyLimit, "Expect: 100-continue\r\n"), 413},
      {"GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(8192, 'y') + "\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\nHost: a\r\n" + std::string(5000, 'z'), 431},
  };
  for (const auto& c : cases) {
    Client client(s.Port());
    client.Send(c.raw);
    std::string got = client.ReadToEnd();
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << got.substr(0, 200);
    // A refused client must not have been invited to send its body first.
    EXPECT_EQ(got.find("100 Continue"), std::string::npos);
  }
}

// The body is read only when the handler asks, so a link before it sets the limit from the request
// (here a cookie) before any byte of it has come.
TEST(Server, LimitSetBeforeTheBody) {
  Gate gate;
  auto byCookie = [](Handler next) -> Handler {
    return [next](Response& w, Request& r) {
      // The body below has 50 bytes, between the two limits, so the cookie alone decides whether
      // it is read.
      r.LimitBody(r.Cookie("who") == std::optional<std::string>("staff") ? 100 : 10);
      next(w, r);
    };
  };
  std::atomic<bool> entered{false};
  Mux mux;
  mux.Handle("POST /note", [&](Response& w, Request& r) {
    // The guest's request enters this handler too, and setting the promise a second time would
    // throw.
    if (!entered.exchange(true)) gate.entered.set_value();
    w.Write("read " + std::to_string(r.ReadAll().size()));
  });
  Running s(Chain({byCookie}, std::ref(mux)));
  std::string body(50, 'n');
  Client staff(s.Port());
  staff.Send("POST /note HTTP/1.1\r\nHost: a\r\nCookie: who=staff\r\nContent-Length: 50\r\n\r\n");
  gate.entered.get_future().wait();  // the handler runs with no byte of the body sent
  staff.Send(body);
  EXPECT_EQ(staff.Read().body(), "read 50");

  Client guest(s.Port());
  guest.Send("POST /note HTTP/1.1\r\nHost: a\r\nContent-Length: 50\r\n\r\n" + body);
  auto refused = guest.Read();
  // The handler does not catch TooLarge, so this 413 is made outside it.
  EXPECT_EQ(refused.result_int(), 413);
  EXPECT_FALSE(refused.keep_alive());
}

// Idle connections hold no thread; handlers run on a bounded pool; past the connection cap a new
// connection is told 503 at once; an answer a client is slow to take holds no worker.
TEST(Server, Capacity) {
  Gate gate;
  std::atomic<int> running{0}, most{0};
  std::atomic<bool> full{false};
  Mux mux;
  mux.Handle("GET /slow", [&](Response& w, Request&) {
    int now = ++running;
    int seen = most.load();
    // Raises `most` to the highest count seen. A failed exchange reloads `seen`, so the loop ends
    // when the value is stored or another handler has stored one at least as high.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Two handlers are inside together. The count can reach 2 again with the later requests, so
    // the flag keeps the promise from being set twice.
    if (now == 2 && !full.exchange(true)) gate.entered.set_value();
    gate.opened.wait();
    --running;
    w.Write("slow");
  });
  mux.Handle("GET /quick", [](Response& w, Request&) { w.Write("quick"); });
  // 32 MiB is meant to exceed what the socket buffers hold, so the answer cannot finish while the
  // client does not read.
  mux.Handle("GET /huge", [](Response& w, Request&) { w.Write(std::string(32 << 20, 'h')); });
  Limits limits;
  limits.Workers = 2;
  limits.MaxConnections = 300;
  Running s(std::ref(mux), limits);

  int before = Threads();
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Client>(s.Port()));
    // A full exchange shows that the connection was accepted and is now idle, not just waiting in
    // the backlog.
    ASSERT_EQ(idle.back()->Get("/quick").body(), "quick");
  }
  EXPECT_LT(Threads() - before, 20) << "idle connections hold threads";

  std::vector<std::unique_ptr<Client>> slow;
  // Four requests for two workers: two run and two have to queue.
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<Client>(s.Port()));
    slow.back()->Send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
  }
  gate.entered.get_future().wait();
  gate.open.set_value();
  for (auto& c : slow) EXPECT_EQ(c->Read().body(), "slow");
  // At least 2, because the gate waited for two together, and at most 2 because of Workers.
  EXPECT_EQ(most, 2);

  // a client that does not read a long answer leaves both workers free
  Client stuck(s.Port()), stuck2(s.Port());
  stuck.Send("GET /huge HTTP/1.1\r\nHost: a\r\n\r\n");
  stuck2.Send("GET /huge HTTP/1.1\r\nHost: a\r\n\r\n");
  Client other(s.Port());
  // If the two unread answers held the workers, nothing would be left to run this request.
  EXPECT_EQ(other.Get("/quick").body(), "quick");
  EXPECT_EQ(stuck.Read().body().size(), 32u << 20);

  // 300 open with the next: it is refused
  while (idle.size() + 7 < 300) {
    idle.push_back(std::make_unique<Client>(s.Port()));
    ASSERT_EQ(idle.back()->Get("/quick").body(), "quick");
  }
  // 293 idle connections, 4 slow ones, stuck, stuck2 and other make 300, so this is number 301.
  Client over(s.Port());
  std::string got = over.ReadToEnd();
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 503") << got;
  // once one closes, there is room again
  idle.pop_back();
  std::string answer;
  // The server learns of the closed connection a little later, so the request is repeated with 10
  // ms pauses, for at most 200 tries.
  for (int i = 0; i < 200 && answer != "quick"; ++i) {
    Client again(s.Port());
    boost::system::error_code ec;
    again.Send("GET /quick HTTP/1.1\r\nHost: a\r\n\r\n");
    http::response_parser<http::string_body> p;
    // A try may meet a 503 or a cut connection. Neither yields "quick", so the loop goes round
    // again.
    http::read(again.s, again.buf, p, ec);
    if (!ec) answer = p.get().body();
    if (answer != "quick") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(answer, "quick");
}

}  // namespace
}  // namespace tarn::http
