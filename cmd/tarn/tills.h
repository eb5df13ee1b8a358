// For the program's fault tests and its press benchmark: the real program started on a database
// of its own, its trial evening opened, and tills pressing over plain HTTP from many threads at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cmd/tarn/freeport.h"
#include "cmd/tarn/seed.h"
#include "platform/base/text.h"
#include "platform/db/db.h"
#include "register/register.h"

namespace tarn::app::test {

// Runs a shell command; its standard output.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  pclose(f);
  return out;
}

// PostgreSQL's own programs run as the postgres user when the caller runs as root.
inline std::string As() { return getuid() == 0 ? "runuser -u postgres -- " : ""; }
inline const char* kBin = "/usr/lib/postgresql/15/bin/";

struct Answer {
  int status = 0;  // 0: no answer
  std::string head, body;
  double millis = 0;  // from the request's first byte sent to the answer's last byte read
  std::string Header(const std::string& name) const {
    std::string low = head;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = "\r\n" + name + ": ";
    std::size_t at = low.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return head.substr(at, head.find("\r\n", at) - at);
  }
  // Every cookie the answer sets that carries a value, as a Cookie header's text.
  std::string Cookies() const {
    std::string out;
    for (std::size_t at = 0; (at = head.find("\r\nSet-Cookie: ", at)) != std::string::npos;) {
      at += 14;
      std::string c = head.substr(at, head.find(';', at) - at);
      if (!c.empty() && c.back() != '=') out += (out.empty() ? "" : "; ") + c;
    }
    return out;
  }
};

// One HTTP/1.1 request on a connection of its own. `host` names the Host header; empty names the
// loopback address, which makes the caller the program's main computer.
inline Answer Ask(int port, const std::string& method, const std::string& target, const std::string& cookie,
                  const std::string& form = "", const std::string& host = "") {
  Answer out;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return out;
  }
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: " +
                    (host.empty() ? "127.0.0.1" : host) + ":" + std::to_string(port) + "\r\nConnection: close\r\n";
  if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
  if (method == "POST")
    req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) + "\r\n";
  req += "\r\n" + form;
  auto start = std::chrono::steady_clock::now();
  for (std::size_t sent = 0; sent < req.size();) {
    ssize_t n = send(s, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string all;
  char buf[8192];
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  out.millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  close(s);
  std::size_t end = all.find("\r\n\r\n");
  if (all.size() < 12 || end == std::string::npos) return out;
  out.status = std::atoi(all.substr(9, 3).c_str());
  out.head = all.substr(0, end + 2);
  out.body = all.substr(end + 4);
  return out;
}

// The words of libpq and of the server that must never reach a person.
inline bool Raw(const std::string& text) {
  for (const char* w : {"server closed", "terminating", "connection", "FATAL", "libpq", "could not", "ERROR", "pay:"})
    if (Contains(text, w)) return true;
  return false;
}

// A fresh press key, as a bill page hands out.
inline std::string NewKey() {
  static std::mutex mu;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(mu);
  char buf[40];
  std::uint64_t a = gen(), b = gen();
  std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-8%03x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>(a >> 16) & 0xffff, static_cast<unsigned>(a) & 0xfff,
                static_cast<unsigned>(b >> 52) & 0xfff, static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}

// A PostgreSQL cluster of the caller's own, in a fresh folder on a free port, so that restarting
// it hurts nobody else. `source` is the checkout (for scripts/pg).
struct Cluster {
  std::string dir, url;
  int port = 0;
  explicit Cluster(const std::string& source) {
    dir = Shell("mktemp -d /tmp/tarn-crash-pg.XXXXXX");
    while (!dir.empty() && dir.back() == '\n') dir.pop_back();
    port = FreePort();
    if (std::system((source + "/scripts/pg " + dir + " " + std::to_string(port)).c_str()) != 0)
      throw std::runtime_error("the cluster in " + dir + " did not start");
    url = "postgres://postgres@127.0.0.1:" + std::to_string(port) + "/postgres";
  }
  ~Cluster() {
    std::system((As() + kBin + "pg_ctl -D " + dir + " -m immediate stop >/dev/null 2>&1").c_str());
    std::filesystem::remove_all(dir);
  }
  // `pg_ctl restart -m fast`: every session of the cluster is ended; true when it is back.
  bool Restart() {
    return std::system((As() + kBin + "pg_ctl -D " + dir + " -m fast -w -l " + dir + "/server.log restart >/dev/null")
                           .c_str()) == 0;
  }
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;
};

// The real program on `url`, listening on a free loopback port, as a training venue.
struct Program {
  std::string path, url;
  int web = FreePort();
  pid_t pid = -1;
  std::string log;  // where its standard error goes; "" leaves it on the caller's
  // Starts it (with the trial bar seed when `seed`) and waits until it answers; false when it never did.
  bool Start(bool seed) {
    pid = fork();
    if (pid == 0) {
      if (!log.empty())
        if (FILE* out = std::fopen(log.c_str(), "a")) dup2(fileno(out), 2);
      std::string db = "DATABASE_URL=" + url, at = "ADDR=127.0.0.1:" + std::to_string(web);
      char* argv[] = {path.data(), const_cast<char*>(seed ? "-seed" : "-seed=false"), nullptr};
      char* envp[] = {db.data(), at.data(), const_cast<char*>("TARN_ENV=dev"), const_cast<char*>("PATH=/usr/bin:/bin"),
                      nullptr};
      execve(path.c_str(), argv, envp);
      _exit(127);
    }
    for (int i = 0; i < 600 && Ask(web, "GET", "/enter", "").status == 0; ++i) usleep(100000);
    return Ask(web, "GET", "/enter", "").status != 0;
  }
  void Stop(int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
  }
  ~Program() { Stop(SIGTERM); }
};

// The trial evening the program seeded, opened by bills_setup (`setup`, its path): the first
// bartender's personal shift, the till shift of the main computer, stock on the shelf.
struct Evening {
  std::string bar = reg::Bar, shift, table;
  // Throws when bills_setup did not open it.
  Evening(const std::string& setup, const std::string& url) {
    std::string said = Shell(setup + " '" + url + "'");
    if (!Contains(said, "table ")) throw std::runtime_error("bills_setup: " + said);
    table = said.substr(said.find("table ") + 6);
    table = table.substr(0, table.find('\n'));
    auto pool = db::Pool::Open(url);
    shift = pool->One({}, "shift", "select id::text from staff.shifts where closed_at is null limit 1");
  }
  // The key of the menu line of this name (the trial card's bottles and dishes).
  static std::string Line(db::Pool& pool, const std::string& name) {
    return pool.One({}, "line",
                    "select p.id::text from menu.products p left join stock.items i on i.id = p.stock_item_id "
                    "where coalesce(p.name, i.name) = $1 limit 1",
                    {name});
  }
  // Open bills rung up on the bartender's shift, each with these lines of one piece.
  std::vector<std::string> Bills(db::Pool& pool, int n, const std::vector<std::string>& lines) const {
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
      std::string bill = pool.One({}, "open", "select orders.open_order($1::uuid, $2::uuid)::text", {bar, shift});
      for (const std::string& line : lines)
        pool.One({}, "line", "select orders.add_item($1::uuid, $2::uuid, 1)::text", {bill, line});
      out.push_back(bill);
    }
    return out;
  }
};

// The first trial bartender entering with her digits at the computer that `cookie` and `host`
// make; the cookies of that till computer afterwards (empty when she was not let in).
inline std::string Enter(int web, const std::string& cookie = "", const std::string& host = "") {
  Answer a = Ask(web, "POST", "/enter", cookie, "pin=" + TrialStaff().front().Pin, host);
  std::string got = a.Cookies();
  if (got.empty()) return "";
  // a cookie the answer sets again replaces the one sent
  std::string out = got;
  for (std::size_t at = 0; at < cookie.size();) {
    std::size_t end = cookie.find("; ", at);
    std::string c = cookie.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!Contains(got, c.substr(0, c.find('=') + 1))) out += "; " + c;
    at = end == std::string::npos ? cookie.size() : end + 2;
  }
  return out;
}

// A till computer other than the main one: a browser of its own key, tied to a till of its own
// with its till shift open on the bartender's shift, and the bartender entered at it. Requests
// name a host other than the loopback one, so that the program tells it by its key.
struct Till {
  std::string machine, cookie, host = "till.tarn";
};
inline std::vector<Till> OpenTills(db::Pool& pool, int web, const Evening& evening, int n) {
  std::vector<Till> out;
  for (int k = 0; k < n; ++k) {
    Till t;
    std::string key = NewKey();
    t.machine = pool.One({}, "till", "select id::text from register.add_machine($1::uuid, $2, null)",
                         {evening.bar, "Касса " + std::to_string(k + 2)});
    pool.One({}, "tie", "select register.tie_computer($1::uuid, $2::uuid, encode(sha256(convert_to($3, 'UTF8')), 'hex'))",
             {evening.bar, t.machine, key});
    pool.One({}, "open the till", "select register.open_shift($1::uuid, $2::uuid, 5000, $3::uuid)::text",
             {evening.bar, t.machine, evening.shift});
    t.cookie = Enter(web, "computer=" + key, t.host);
    if (t.cookie.empty() || Ask(web, "GET", "/orders", t.cookie, "", t.host).status != 200)
      throw std::runtime_error("the bartender is not let in at " + t.machine);
    out.push_back(t);
  }
  return out;
}

// Presses from many tills at once over a queue of bills until `stop` is set or the queue ends;
// each press's answer is kept by its bill. `press` gets the bill and the till's number.
struct Tills {
  std::vector<std::string> bills;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::map<std::string, Answer> answers;
  std::vector<std::thread> threads;
  Tills(std::vector<std::string> b, int n, const std::function<Answer(const std::string&, int)>& press)
      : bills(std::move(b)) {
    for (int t = 0; t < n; ++t)
      threads.emplace_back([this, press, t] {
        for (std::size_t k; !stop.load() && (k = next.fetch_add(1)) < bills.size();) {
          Answer a = press(bills[k], t);
          std::lock_guard lock(mu);
          answers[bills[k]] = a;
        }
      });
  }
  void Join() {
    for (auto& t : threads) t.join();
    threads.clear();
  }
  ~Tills() {
    stop = true;
    Join();
  }
};

}  // namespace tarn::app::test
