// Figures of the pay press through the whole program: the real program on a fresh database
// (TARN_TEST_DATABASE_URL names the server) with its trial evening, twenty till computers each
// entered by the bartender's digits with a till shift of its own, and bills of ten bottles. The
// twenty tills press «Оплатить» at once (500 in cash, the rest by card: one POST that takes the part
// and pays), then the same orders.pay call is made straight over libpq from twenty connections on
// bills of the same lines, and once more together with the orders.pay_part call the press makes
// before it; first from one till alone, then from all at once. Prints p50/p95 of each and the
// differences: what HTTP, the door's and computer's reads, the page and the C++ around the calls
// add to a press. The HTTP time runs from the request's first byte sent to the answer's last byte
// read, on loopback. Never fails on time.
// Settings: PAY_TILLS (default 20); PAY_BILLS, the bills each till pays in each of the three ways
// (default 25; the till alone pays four times as many).
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmd/tarn/tills.h"
#include "platform/dbtest/dbtest.h"

using namespace tarn;
using namespace tarn::app::test;
using Clock = std::chrono::steady_clock;

namespace {

int Setting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

struct Figures {
  std::vector<double> millis;
  double seconds = 0;
  int failed = 0;
  double At(double q) const {
    if (millis.empty()) return 0;
    return millis[std::min(millis.size() - 1, static_cast<std::size_t>(q * static_cast<double>(millis.size())))];
  }
  void Print(const char* what) {
    std::sort(millis.begin(), millis.end());
    std::printf("%-30s %5zu paid in %6.2f s (%5.0f/s)  p50 %7.1f ms  p95 %7.1f ms  failed %d\n", what, millis.size(),
                seconds, static_cast<double>(millis.size()) / seconds, At(0.5), At(0.95), failed);
  }
};

// Runs `press` for bill k of till t, from one thread per till; keeps each press's time.
template <class Press>
Figures Race(int tills, int each, Press press) {
  Figures f;
  std::mutex mu;
  std::vector<std::thread> ts;
  auto t0 = Clock::now();
  for (int t = 0; t < tills; ++t)
    ts.emplace_back([&, t] {
      for (int k = 0; k < each; ++k) {
        double ms = -1;
        bool ok = press(t, t * each + k, ms);
        std::lock_guard lock(mu);
        if (ok) f.millis.push_back(ms);
        else ++f.failed;
      }
    });
  for (auto& t : ts) t.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return f;
}

}  // namespace

int main() {
  const int tills = Setting("PAY_TILLS", 20), each = Setting("PAY_BILLS", 25);
  std::string url = dbtest::EmptyDatabase("tarn_pay_http");
  Program program;
  program.path = TARN_PROGRAM;
  program.url = url;
  program.log = "/tmp/tarn-pay-http-" + std::to_string(getpid()) + ".log";
  if (!program.Start(true)) {
    std::fprintf(stderr, "the program did not answer; its log is %s\n", program.log.c_str());
    return 1;
  }
  try {
    Evening evening(TARN_BILLS_SETUP, url);
    auto pool = db::Pool::Open(url);
    // ten of the card's bottles, with enough on the shelf for every bill
    std::vector<std::string> lines;
    app::Card card = app::ReadCard(app::CardJSON());
    for (std::size_t k = 0; k < card.Packaged.size() && lines.size() < 10; ++k) {
      lines.push_back(Evening::Line(*pool, card.Packaged[k].Item));
      pool->One({}, "receive",
                "select stock.receive_line((select id from stock.items where name = $1), 100000, 80, gen_random_uuid())::text",
                {card.Packaged[k].Item});
    }
    std::vector<Till> counters = OpenTills(*pool, program.web, evening, tills);
    std::string card500;
    std::vector<PGconn*> conns;
    for (int t = 0; t < tills; ++t) {
      PGconn* c = PQconnectdb(url.c_str());
      if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
      PQclear(PQexec(c, "set search_path = ''"));
      conns.push_back(c);
    }
    // one till alone shows what a press costs; twenty at once add the queue on the shared stock rows
    for (int n : {1, tills}) {
      // the till alone pays more bills, so that its p95 is not one press's
      const int per = n == 1 ? 4 * each : each;
      std::vector<std::string> viaHttp = evening.Bills(*pool, n * per, lines);
      std::vector<std::string> direct = evening.Bills(*pool, n * per, lines);
      std::vector<std::string> parted = evening.Bills(*pool, n * per, lines);
      if (card500.empty()) {
        std::string total = pool->One({}, "total", "select orders.order_total($1::uuid)::text", {direct[0]});
        card500 = pool->One({}, "rest", "select to_char($1::numeric - 500, 'FM999999990.00')", {total});
        std::printf("bills of %zu lines at %s ₽: 500.00 in cash, %s by card\n", lines.size(), total.c_str(),
                    card500.c_str());
      }
      // the press as the payment window posts it: the cash part taken, the card key pressed
      Figures web = Race(n, per, [&](int t, int k, double& ms) {
        const Till& till = counters[static_cast<std::size_t>(t)];
        Answer a = Ask(program.web, "POST", "/orders/" + viaHttp[static_cast<std::size_t>(k)] + "/pay", till.cookie,
                       "p=cash%3A-%3A500.00&press=" + NewKey() + "&way=card&due=" + card500, till.host);
        ms = a.millis;
        bool paid = a.status == 303 && Contains(a.Header("location"), "done=");
        if (!paid && k % per == 0) std::fprintf(stderr, "press answered %d %s\n", a.status, a.Header("location").c_str());
        return paid;
      });
      // the same call straight over libpq, one connection per till; with `part`, the window's
      // orders.pay_part of the card key before it, as the press makes both
      auto straight = [&](const std::vector<std::string>& bills, bool part) {
        return Race(n, per, [&, part](int t, int k, double& ms) {
          PGconn* c = conns[static_cast<std::size_t>(t)];
          const std::string& bill = bills[static_cast<std::size_t>(k)];
          std::string press = NewKey(), kinds = "{cash,card}", amounts = "{500.00," + card500 + "}",
                      terms = "{\"\",\"\"}";
          const char* values[] = {bill.c_str(), press.c_str(), counters[static_cast<std::size_t>(t)].machine.c_str(),
                                  kinds.c_str(), amounts.c_str(), terms.c_str(), evening.shift.c_str()};
          auto a = Clock::now();
          if (part) {
            const char* taken[] = {bill.c_str()};
            PGresult* r = PQexecParams(c,
                                       "select remains from orders.pay_part($1::uuid, '{cash}', '{500.00}', '{null}', "
                                       "'card', null, null)",
                                       1, nullptr, taken, nullptr, nullptr, 0);
            bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
            if (!ok) std::fprintf(stderr, "orders.pay_part: %s", PQresultErrorMessage(r));
            PQclear(r);
            if (!ok) return false;
          }
          PGresult* r = PQexecParams(c,
                                     "select kind from orders.pay($1::uuid, $2::uuid, $3::uuid, $4::text[], $5::numeric[], "
                                     "array_replace($6::text[], '', null)::uuid[], null, $7::uuid)",
                                     7, nullptr, values, nullptr, nullptr, 0);
          ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
          bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
          if (!ok && k % per == 0) std::fprintf(stderr, "orders.pay: %s", PQresultErrorMessage(r));
          PQclear(r);
          return ok;
        });
      };
      Figures sql = straight(direct, false), both = straight(parted, true);
      std::printf("\n%d till%s at once, %d bills each:\n", n, n == 1 ? "" : "s", per);
      web.Print("POST /orders/{id}/pay (HTTP)");
      sql.Print("orders.pay over libpq");
      both.Print("pay_part and pay over libpq");
      std::printf("%-30s p50 %7.1f ms  p95 %7.1f ms\n", "the press beyond orders.pay", web.At(0.5) - sql.At(0.5),
                  web.At(0.95) - sql.At(0.95));
      std::printf("%-30s p50 %7.1f ms  p95 %7.1f ms\n", "  beyond pay_part and pay", web.At(0.5) - both.At(0.5),
                  web.At(0.95) - both.At(0.95));
      std::fflush(stdout);
    }
    for (PGconn* c : conns) PQfinish(c);
    std::printf("\nbills left open: %s\n",
                pool->One({}, "open", "select count(*)::text from orders.orders where status = 'open'").c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pay_http_bench: %s (the program's log is %s)\n", e.what(), program.log.c_str());
    return 1;
  }
  program.Stop(SIGTERM);
  std::remove(program.log.c_str());
  return 0;
}
