#include "platform/http/server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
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
  asio::io_context io;
  tcp::socket s{io};
  beast::flat_buffer buf;

  explicit Client(int port) { s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}); }

  void Send(std::string_view raw) { asio::write(s, asio::buffer(raw.data(), raw.size())); }

  http::response<http::string_body> Read(bool head = false) {
    http::response_parser<http::string_body> p;
    p.body_limit(boost::none);
    p.skip(head);
    http::read(s, buf, p);
    return p.release();
  }

  http::response<http::string_body> Get(const std::string& target, const std::string& method = "GET") {
    Send(method + " " + target + " HTTP/1.1\r\nHost: bar.local\r\n\r\n");
    return Read(method == "HEAD");
  }

  // True when the server has closed the connection.
  bool Closed() {
    boost::system::error_code ec;
    char c;
    s.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
};

// A server on a port of the system's choice, serving on a thread of its own.
struct Running {
  Listener listener;
  Server server;
  std::thread serving;

  explicit Running(Handler h, Limits limits = {}, const std::string& addr = "127.0.0.1:0")
      : listener(Listen(addr)), server(std::move(h), limits), serving([this] { server.Serve(listener); }) {}
  ~Running() {
    server.Shutdown(std::chrono::seconds(5));
    serving.join();
  }
  int Port() const { return listener.Port(); }
};

// Gives the handler something to wait for.
struct Gate {
  std::promise<void> entered, open;
  std::shared_future<void> opened = open.get_future().share();
};

TEST(Server, Listening) {
  auto taken = Listen("127.0.0.1:0");
  std::string addr = "127.0.0.1:" + std::to_string(taken.Port());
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
  EXPECT_EQ(echo[http::field::content_length], std::to_string(echo.body().size()));
  EXPECT_TRUE(echo.keep_alive());

  // a body sent in chunks, then a long answer streamed in chunks, all on one connection
  c.Send("POST /echo HTTP/1.1\r\nHost: bar.local\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
  EXPECT_EQ(c.Read().body(), "got 11");
  // a client that waits for leave to send its body gets it when the handler reads
  c.Send("POST /echo HTTP/1.1\r\nHost: bar.local\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  EXPECT_EQ(c.Read().result_int(), 100);
  c.Send("ping");
  EXPECT_EQ(c.Read().body(), "got 4");
  auto big = c.Get("/big");
  EXPECT_EQ(big.body().size(), 100000u);
  EXPECT_EQ(big[http::field::transfer_encoding], "chunked");
  EXPECT_EQ(big.body().substr(99000, 3), "vvv");

  auto head = c.Get("/echo", "HEAD");
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head[http::field::content_length], std::to_string(std::string("HEAD /echo  127.0.0.1:").size()));
  EXPECT_EQ(head.body(), "");

  // pipelined requests are answered in order; "Connection: close" ends the connection
  c.Send("GET /echo HTTP/1.1\r\nHost: a\r\nX-Tag: 1\r\n\r\nGET /echo HTTP/1.1\r\nHost: a\r\nX-Tag: 2\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(c.Read().body().substr(0, 12), "GET /echo 1 ");
  auto last = c.Read();
  EXPECT_EQ(last.body().substr(0, 12), "GET /echo 2 ");
  EXPECT_FALSE(last.keep_alive());
  EXPECT_TRUE(c.Closed());

  Client bad(s.Port());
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
  Running s(Chain({Limited()}, std::ref(mux)));

  {
    Client c(s.Port());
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
    for (std::size_t i = 0; i < scan.size(); ++i) scan[i] = static_cast<char>(i * 7 % 251);
    std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nпаспорт\r\n--" + b +
                       "\r\nContent-Disposition: form-data; name=\"scan\"; filename=\"scan.pdf\"\r\n"
                       "Content-Type: application/pdf\r\n\r\n" + scan + "\r\n--" + b + "--\r\n";
    Client c(s.Port());
    c.Send("POST /office/docs HTTP/1.1\r\nHost: a\r\nContent-Type: multipart/form-data; boundary=" + b +
           "\r\nTransfer-Encoding: chunked\r\n\r\n");
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += 1 << 20) {
      std::string_view part = std::string_view(body).substr(at, 1 << 20);
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      c.Send(size);
      c.Send(part);
      c.Send("\r\n");
    }
    c.Send("0\r\n\r\n");
    auto got = c.Read();
    EXPECT_EQ(got.result_int(), 200) << got.body();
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
  EXPECT_EQ(idle.Get("/quick").body(), "quick");
  slow.Send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
  gate.entered.get_future().wait();
  // a slow handler holds up no other connection
  Client other(port);
  EXPECT_EQ(other.Get("/quick").body(), "quick");

  auto stopped = std::async(std::launch::async, [&] { return server.Shutdown(std::chrono::seconds(10)); });
  serving.join();  // the listener closed at once
  EXPECT_TRUE(idle.Closed());
  EXPECT_TRUE(other.Closed());
  boost::system::error_code ec;
  asio::io_context io;
  tcp::socket late(io);
  late.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  EXPECT_TRUE(ec) << "a new connection was accepted while stopping";

  gate.open.set_value();
  auto answer = slow.Read();
  EXPECT_EQ(answer.body(), "done");
  EXPECT_FALSE(answer.keep_alive());
  EXPECT_TRUE(stopped.get());
}

TEST(Server, LongerWrite) {
  Mux mux;
  mux.Handle("POST /press", [](Response& w, Request& r) {
    if (r.Header.Has("X-Longer")) r.LongerWrite(std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    w.Write("pressed");
  });
  Limits limits;
  limits.Write = std::chrono::seconds(1);
  Running s(std::ref(mux), limits);

  Client longer(s.Port());
  longer.Send("POST /press HTTP/1.1\r\nHost: a\r\nX-Longer: 1\r\nContent-Length: 0\r\n\r\n");
  Client plain(s.Port());
  plain.Send("POST /press HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(longer.Read().body(), "pressed");
  EXPECT_THROW(plain.Read(), boost::system::system_error) << "an answer came past the write limit";
}

}  // namespace
}  // namespace tarn::http
