// The real program under faults while tills press «Оплатить»: its PostgreSQL restarted under it,
// and the program itself killed with -9. On a cluster of the test's own, so that restarting it
// hurts no other test. Every bill ends paid whole (payments, stock issue, book entry) or not at all.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <map>
#include <mutex>
#include <thread>

#include "cmd/tarn/freeport.h"
#include "cmd/tarn/seed.h"
#include "platform/base/text.h"
#include "platform/db/db.h"
#include "register/register.h"

namespace tarn::app {
namespace {

using test::FreePort;

// Runs a shell command; its standard output.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  pclose(f);
  return out;
}

// PostgreSQL's own programs run as the postgres user when the test runs as root.
std::string As() { return getuid() == 0 ? "runuser -u postgres -- " : ""; }
const char* kBin = "/usr/lib/postgresql/15/bin/";

struct Answer {
  int status = 0;  // 0: no answer
  std::string head, body;
  std::string Header(const std::string& name) const {
    std::string low = head;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = "\r\n" + name + ": ";
    std::size_t at = low.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

// One HTTP/1.1 request on a connection of its own.
Answer Ask(int port, const std::string& method, const std::string& target, const std::string& cookie,
           const std::string& form = "") {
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
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
  if (method == "POST")
    req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) + "\r\n";
  req += "\r\n" + form;
  for (std::size_t sent = 0; sent < req.size();) {
    ssize_t n = send(s, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string all;
  char buf[8192];
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  close(s);
  std::size_t end = all.find("\r\n\r\n");
  if (all.size() < 12 || end == std::string::npos) return out;
  out.status = std::atoi(all.substr(9, 3).c_str());
  out.head = all.substr(0, end + 2);
  out.body = all.substr(end + 4);
  return out;
}

// The words of libpq and of the server that must never reach a person.
bool Raw(const std::string& text) {
  for (const char* w : {"server closed", "terminating", "connection", "FATAL", "libpq", "could not", "ERROR", "pay:"})
    if (Contains(text, w)) return true;
  return false;
}

class Faults : public testing::Test {
 protected:
  std::string dir, url;
  int port = 0, web = 0;
  pid_t program = -1;
  std::string cookie, bar = reg::Bar, shift, product;

  void SetUp() override {
    dir = Shell("mktemp -d /tmp/tarn-crash-pg.XXXXXX");
    while (!dir.empty() && dir.back() == '\n') dir.pop_back();
    port = FreePort();
    ASSERT_EQ(std::system((std::string(TARN_SOURCE) + "/scripts/pg " + dir + " " + std::to_string(port)).c_str()), 0);
    url = "postgres://postgres@127.0.0.1:" + std::to_string(port) + "/postgres";
    web = FreePort();
    Start(true);
    std::string said = Shell(std::string(TARN_BILLS_SETUP) + " '" + url + "'");
    ASSERT_TRUE(Contains(said, "table ")) << said;
    auto pool = db::Pool::Open(url);
    shift = pool->One({}, "shift", "select id::text from staff.shifts where closed_at is null limit 1");
    product = pool->One({}, "cola", "select p.id::text from menu.products p left join stock.items i on i.id = p.stock_item_id "
                                     "where coalesce(p.name, i.name) = 'Кола 0,33' limit 1");
    // the bartender enters at the till with her digits
    Answer a = Ask(web, "POST", "/enter", "", "pin=" + TrialStaff().front().Pin);
    // every cookie the door sets that carries a value
    for (std::size_t at = 0; (at = a.head.find("\r\nSet-Cookie: ", at)) != std::string::npos;) {
      at += 14;
      std::string c = a.head.substr(at, a.head.find(';', at) - at);
      if (c.back() != '=') cookie += (cookie.empty() ? "" : "; ") + c;
    }
    ASSERT_FALSE(cookie.empty()) << a.status << a.head << a.body;
    Answer in = Ask(web, "GET", "/orders", cookie);
    ASSERT_EQ(in.status, 200) << cookie << "\n" << a.head << "\n" << in.head;
  }
  void TearDown() override {
    if (program > 0) Stop(SIGTERM);
    std::system((As() + kBin + "pg_ctl -D " + dir + " -m immediate stop >/dev/null 2>&1").c_str());
    std::filesystem::remove_all(dir);
  }

  void Start(bool seed) {
    program = fork();
    if (program == 0) {
      std::string db = "DATABASE_URL=" + url, at = "ADDR=127.0.0.1:" + std::to_string(web);
      char* argv[] = {const_cast<char*>(TARN_PROGRAM), const_cast<char*>(seed ? "-seed" : "-seed=false"), nullptr};
      char* envp[] = {db.data(), at.data(), const_cast<char*>("TARN_ENV=dev"), const_cast<char*>("PATH=/usr/bin:/bin"),
                      nullptr};
      execve(TARN_PROGRAM, argv, envp);
      _exit(127);
    }
    for (int i = 0; i < 600 && Ask(web, "GET", "/enter", "").status == 0; ++i) usleep(100000);
    ASSERT_NE(Ask(web, "GET", "/enter", "").status, 0) << "the program does not answer";
  }
  void Stop(int signal) {
    kill(program, signal);
    int st = 0;
    waitpid(program, &st, 0);
    program = -1;
  }

  // Bills of one cola each, rung up on the bartender's shift.
  std::vector<std::string> Bills(int n) {
    auto pool = db::Pool::Open(url);
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
      std::string bill = pool->One({}, "open", "select orders.open_order($1::uuid, $2::uuid)::text", {bar, shift});
      pool->One({}, "line", "select orders.add_item($1::uuid, $2::uuid, 1)::text", {bill, product});
      out.push_back(bill);
    }
    return out;
  }
  // The press «Принять наличные без сдачи» of a bill's payment window.
  Answer Pay(const std::string& bill, const std::string& press) {
    return Ask(web, "POST", "/orders/" + bill + "/pay", cookie, "press=" + press + "&way=cash&due=170");
  }
  static bool Paid(const Answer& a, const std::string& bill) {
    return a.status == 303 && a.Header("location").starts_with("/orders/" + bill + "?done=");
  }

  // Each bill's "payments stock book closed" marks, 1 or 0.
  std::map<std::string, std::string> Marks(const std::vector<std::string>& bills) {
    auto pool = db::Pool::Open(url);
    std::map<std::string, std::string> out;
    for (const std::string& b : bills)
      out[b] = pool->One({}, "marks",
                         "select (exists (select 1 from register.payment_of($1::uuid)))::int || ' ' || "
                         "(exists (select 1 from stock.movements m where m.kind = 'sale' and "
                         "(m.order_id = $1::uuid or m.source_id = $1::uuid)))::int || ' ' || "
                         "(exists (select 1 from ledger.entries e where e.source_kind = 'order' and "
                         "e.source_id = $1::uuid))::int || ' ' || "
                         "(select (status = 'closed')::int from orders.orders where id = $1::uuid)",
                         {b});
    return out;
  }
  // Every bill paid whole or not at all, and every press answered as paid is paid.
  void Whole(const std::vector<std::string>& bills, const std::map<std::string, bool>& said) {
    int paid = 0;
    for (const auto& [bill, marks] : Marks(bills)) {
      EXPECT_TRUE(marks == "1 1 1 1" || marks == "0 0 0 0") << bill << ": " << marks;
      if (marks == "1 1 1 1") ++paid;
      auto it = said.find(bill);
      if (it != said.end() && it->second) EXPECT_EQ(marks, "1 1 1 1") << bill << " was answered as paid";
    }
    std::printf("paid %d of %zu bills\n", paid, bills.size());
  }
  int PaidCount() {
    auto pool = db::Pool::Open(url);
    return std::stoi(pool->One({}, "paid", "select count(*)::text from register.payments"));
  }
};

// Presses from many tills at once over a queue of bills until `stop` is set or the queue ends;
// each press's answer is kept by its bill.
struct Tills {
  std::vector<std::string> bills;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::map<std::string, Answer> answers;
  std::vector<std::thread> threads;
  Tills(std::vector<std::string> b, int n, const std::function<Answer(const std::string&)>& press) : bills(std::move(b)) {
    for (int t = 0; t < n; ++t)
      threads.emplace_back([this, press] {
        for (std::size_t k; !stop.load() && (k = next.fetch_add(1)) < bills.size();) {
          Answer a = press(bills[k]);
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

// A fresh press key, as the payment window hands out.
std::string NewKey() {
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

// The cluster restarted while twenty tills press: the presses it cuts answer in Russian and never
// as paid, the program reconnects by itself, and every press after the restart is paid at once.
TEST_F(Faults, DatabaseRestartedWhileTillsPress) {
  std::vector<std::string> warm = Bills(60), before = Bills(200), after = Bills(60);
  std::map<std::string, bool> said;
  {
    // twenty tills fill the program's pool with connections
    Tills first(warm, 20, [&](const std::string& b) { return Pay(b, NewKey()); });
    first.Join();
    for (const std::string& b : warm) said[b] = Paid(first.answers[b], b);
  }
  {
    // four press on while the cluster restarts, the other connections lie idle in the pool
    Tills tills(before, 4, [&](const std::string& b) { return Pay(b, NewKey()); });
    for (int i = 0; i < 600 && PaidCount() < 80; ++i) usleep(20000);
    // the presses under way when the cluster goes down are the last of this evening; the
    // connections idle in the program's pool meanwhile are left for the presses after it
    tills.stop = true;
    ASSERT_EQ(std::system((As() + kBin + "pg_ctl -D " + dir + " -m fast -w -l " + dir + "/server.log restart >/dev/null")
                              .c_str()),
              0);
    tills.Join();
    int cut = 0;
    for (const auto& [bill, a] : tills.answers) {
      said[bill] = Paid(a, bill);
      if (said[bill]) continue;
      ++cut;
      // a refusal of the page itself, or of the door before it, in plain words
      if (a.status != 303) {
        EXPECT_EQ(a.status, 500) << bill << a.head << a.body;
        EXPECT_TRUE(Contains(a.body, "Не удалось выполнить")) << a.body;
        EXPECT_FALSE(Raw(a.body)) << a.body;
        continue;
      }
      // the failure text the screen it sends back to shows
      Answer screen = Ask(web, "GET", a.Header("location"), cookie);
      EXPECT_TRUE(Contains(screen.body, "Не удалось выполнить")) << screen.body.substr(0, 2000);
      EXPECT_FALSE(Raw(screen.body)) << screen.body.substr(0, 2000);
    }
    std::printf("%zu presses, %d cut by the restart\n", tills.answers.size(), cut);
  }
  // twenty tills again: not one press falls on a connection the restart killed
  Tills again(after, 20, [&](const std::string& b) { return Pay(b, NewKey()); });
  again.Join();
  for (const std::string& b : after) {
    const Answer& a = again.answers[b];
    EXPECT_TRUE(Paid(a, b)) << b << " " << a.status << " " << a.Header("location");
    said[b] = Paid(a, b);
  }
  std::vector<std::string> all = warm;
  all.insert(all.end(), before.begin(), before.end());
  all.insert(all.end(), after.begin(), after.end());
  Whole(all, said);
}

// The program killed with -9 in the middle of many payments of distinct bills: after it starts
// again each bill is paid whole or not at all, and the unpaid ones pay.
TEST_F(Faults, ProgramKilledDuringPayments) {
  std::vector<std::string> bills = Bills(500);
  std::map<std::string, bool> said;
  {
    Tills tills(bills, 40, [&](const std::string& b) { return Pay(b, NewKey()); });
    for (int i = 0; i < 1500 && PaidCount() < 100; ++i) usleep(20000);
    Stop(SIGKILL);
    tills.stop = true;
    tills.Join();
    for (const auto& [bill, a] : tills.answers) said[bill] = Paid(a, bill);
  }
  Start(false);
  Whole(bills, said);
  // what the kill left unpaid pays now
  auto marks = Marks(bills);
  for (const std::string& b : bills)
    if (marks[b] == "0 0 0 0") EXPECT_TRUE(Paid(Pay(b, NewKey()), b)) << b;
  for (const auto& [bill, m] : Marks(bills)) EXPECT_EQ(m, "1 1 1 1") << bill;
}

}  // namespace
}  // namespace tarn::app
