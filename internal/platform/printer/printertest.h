// For tests only: a receipt printer on 127.0.0.1 that takes raw ESC/POS over TCP and keeps the
// bytes of every connection, and the lines of a slip read back from its bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/printer/printer.h"

namespace tarn::printer::test {

class FakePrinter {
 public:
  // `took` runs after each slip is kept, in the printer's own task (a slow printer, a clock).
  explicit FakePrinter(std::function<void(const std::string&)> took = {}) : took_(std::move(took)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("fake printer: no socket");
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    serving_ = std::thread([this] { serve(); });
  }
  ~FakePrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    serving_.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  // The slips taken so far, one per connection, after waiting until `n` have come.
  std::vector<std::string> Slips(std::size_t n = 0) {
    std::unique_lock lock(mu_);
    came_.wait(lock, [&] { return slips_.size() >= n; });
    return slips_;
  }

 private:
  void serve() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string got;
      char buf[4096];
      for (ssize_t r; (r = ::read(c, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(r));
      ::close(c);
      {
        std::lock_guard lock(mu_);
        slips_.push_back(got);
      }
      came_.notify_all();
      if (took_) took_(got);
    }
  }
  int fd_ = -1, port_ = 0;
  std::function<void(const std::string&)> took_;
  std::mutex mu_;
  std::condition_variable came_;
  std::vector<std::string> slips_;
  std::thread serving_;
};

// The printed lines of a slip's bytes: each line's bytes (in code page 866) and its print mode.
struct Printed {
  unsigned char look;
  std::string bytes;
};
inline std::vector<Printed> LinesOf(const std::string& slip) {
  const std::string head = std::string("\x1b\x40\x1c\x2e\x1b\x74\x11\x1b\x21", 9) + '\0';
  const std::string tail = "\n\n\n\n\x1d\x56\x01";
  if (slip.rfind(head, 0) != 0 || slip.size() < head.size() + tail.size() ||
      slip.compare(slip.size() - tail.size(), tail.size(), tail) != 0)
    throw std::runtime_error("not a slip");
  std::string body = slip.substr(head.size(), slip.size() - head.size() - tail.size());
  std::vector<Printed> out;
  unsigned char look = 0;
  std::string line;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\x1b' && i + 2 < body.size() + 1 && body[i + 1] == '!') {
      look = static_cast<unsigned char>(body[i + 2]);
      i += 2;
    } else if (body[i] == '\n') {
      out.push_back({look, line});
      line.clear();
    } else {
      line += body[i];
    }
  }
  if (!line.empty()) throw std::runtime_error("a line without its feed");
  return out;
}

// The bytes a slip of these lines (print mode, text) comes out as: initialise, code page 17,
// plain; a print mode is given again only where it changes; the feed and the cut.
inline std::string Cp866(const std::vector<std::pair<int, std::string>>& lines) {
  std::string out = std::string("\x1b\x40\x1c\x2e\x1b\x74\x11\x1b!\0", 10);
  int was = 0;
  for (const auto& [look, text] : lines) {
    if (look != was) out += std::string("\x1b!", 2) + char(look);
    was = look;
    out += Encode(text) + "\n";
  }
  return out + "\n\n\n\n\x1d\x56\x01";
}

}  // namespace tarn::printer::test
