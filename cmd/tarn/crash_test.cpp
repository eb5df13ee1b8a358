// The real program under faults while tills press «Оплатить», ring up and send: its PostgreSQL
// restarted under it, and the program itself killed with -9. On a cluster of the test's own, so that restarting it
// hurts no other test. Every bill ends paid whole (payments, stock issue, book entry) or not at all.
#include <gtest/gtest.h>

#include "cmd/tarn/tills.h"
#include "platform/printer/printertest.h"

namespace tarn::app {
namespace {

using namespace test;

class Faults : public testing::Test {
 protected:
  std::unique_ptr<Cluster> cluster;
  std::unique_ptr<Program> program;
  std::unique_ptr<Evening> evening;
  std::string url, cookie, product;
  int web = 0;

  void SetUp() override {
    cluster = std::make_unique<Cluster>(TARN_SOURCE);
    url = cluster->url;
    program = std::make_unique<Program>();
    program->path = TARN_PROGRAM;
    program->url = url;
    web = program->web;
    ASSERT_TRUE(program->Start(true)) << "the program does not answer";
    evening = std::make_unique<Evening>(TARN_BILLS_SETUP, url);
    auto pool = db::Pool::Open(url);
    product = Evening::Line(*pool, "Кола 0,33");
    // the bartender enters at the till with her digits
    cookie = Enter(web);
    ASSERT_FALSE(cookie.empty());
    Answer in = Ask(web, "GET", "/orders", cookie);
    ASSERT_EQ(in.status, 200) << cookie << "\n" << in.head;
  }
  void TearDown() override {
    program.reset();
    cluster.reset();
  }

  // Bills of one cola each, rung up on the bartender's shift.
  std::vector<std::string> Bills(int n) {
    auto pool = db::Pool::Open(url);
    return evening->Bills(*pool, n, {product});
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

// The cluster restarted while twenty tills press: the presses it cuts answer in Russian and never
// as paid, the program reconnects by itself, and every press after the restart is paid at once.
TEST_F(Faults, DatabaseRestartedWhileTillsPress) {
  std::vector<std::string> warm = Bills(60), before = Bills(200), after = Bills(60);
  std::map<std::string, bool> said;
  {
    // twenty tills fill the program's pool with connections
    Tills first(warm, 20, [&](const std::string& b, int) { return Pay(b, NewKey()); });
    first.Join();
    for (const std::string& b : warm) said[b] = Paid(first.answers[b], b);
  }
  {
    // four press on while the cluster restarts, the other connections lie idle in the pool
    Tills tills(before, 4, [&](const std::string& b, int) { return Pay(b, NewKey()); });
    for (int i = 0; i < 600 && PaidCount() < 80; ++i) usleep(20000);
    // the presses under way when the cluster goes down are the last of this evening; the
    // connections idle in the program's pool meanwhile are left for the presses after it
    tills.stop = true;
    ASSERT_TRUE(cluster->Restart());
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
  Tills again(after, 20, [&](const std::string& b, int) { return Pay(b, NewKey()); });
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

// What a bill's lines and papers must always be, as rows of faults (none when whole): every bill
// has lines and a number the bar's counter has given; every line has its snapshot, one row per
// stock item of its product, and steps that sum to its quantity; every job has lines of lines on
// the bill, a batch on a cooking card and a slip for each place it went to.
const char* kHalfWritten = R"(
select 'bill ' || o.id || ' has no lines' from orders.orders o
 where not exists (select 1 from orders.order_items i where i.order_id = o.id)
union all
select 'bill ' || o.id || ' has number ' || o.number || ' beyond the counter' from orders.orders o
 where o.number > coalesce((select n.last_number from orders.numbers n where n.bar_id = o.bar_id), 0)
union all
select 'line ' || i.id || ' has ' || (select count(*) from orders.order_item_lines l where l.order_item_id = i.id)
       || ' snapshot rows' from orders.order_items i
 where (select count(*) from orders.order_item_lines l where l.order_item_id = i.id)
       <> (select count(*) from extras.line_stock(i.product_id, '{}'::uuid[]))
union all
select 'line ' || i.id || ' steps to ' || coalesce((select sum(s.quantity) from orders.line_steps s
                                                    where s.order_item_id = i.id), 0) || ' of ' || i.quantity
  from orders.order_items i
 where i.quantity <> coalesce((select sum(s.quantity) from orders.line_steps s where s.order_item_id = i.id), 0)
union all
select 'job ' || j.id || ' has no lines' from tickets.jobs j
 where not exists (select 1 from tickets.job_lines l where l.job_id = j.id)
union all
select 'job line ' || l.id || ' is of no line on its bill' from tickets.job_lines l join tickets.jobs j on j.id = l.job_id
 where not exists (select 1 from orders.order_items i where i.id = l.order_item_id and i.order_id = j.order_id)
union all
select 'job ' || x.job_id || ' went to ' || x.place || ' with no ' || x.what from (
  select l.job_id, l.place, 'batch' as what from tickets.job_lines l
   where not exists (select 1 from tickets.cooking_batches b where b.job_id = l.job_id and b.place = l.place)
  union
  select l.job_id, l.place, 'slip' from tickets.job_lines l
   where not l.screen_only
     and not exists (select 1 from tickets.slips s where s.job_id = l.job_id and s.place = l.place)) x
)";

// The cluster restarted while tills ring up dishes and send them to the kitchen: each press it
// cuts says so in Russian and never that it was done, the program reconnects by itself, every
// press after the restart is done, and no bill, line or job is left half-written.
TEST_F(Faults, DatabaseRestartedWhileTillsRingUpAndSend) {
  printer::test::FakePrinter kitchen;
  auto pool = db::Pool::Open(url);
  pool->One({}, "printer",
            "select register.save_slips($1::uuid, p, p, null, register.slips_stamp($1::uuid))::text "
            "from register.add_printer($1::uuid, 'network', $2, 80, 'Кухня') p",
            {evening->bar, kitchen.Address()});
  std::string dish = Evening::Line(*pool, "Куриные крылья барбекю");
  std::vector<std::string> warm = Bills(40), before = Bills(200), after = Bills(40);

  struct Pressed {
    std::string bill, what;
    Answer a;
  };
  std::mutex mu;
  std::vector<Pressed> pressed;
  // a press's answer as done: back on its bill (at the new line for a tile) or told what was sent
  auto done = [](const Pressed& p) {
    std::string to = p.a.Header("location");
    if (p.a.status != 303 || Contains(to, "wrong=")) return false;
    if (p.what == "send")
      return to.starts_with("/orders/" + p.bill + "?sent=") || to.starts_with("/orders/" + p.bill + "?done=");
    return to.starts_with("/orders/" + p.bill + "#line-");
  };
  // two tile presses of the dish and «Отправить»; the bill's last answer is the send's
  auto press = [&](const std::string& bill, int) {
    Answer last;
    for (const char* what : {"tile", "tile", "send"}) {
      last = std::string(what) == "send"
                 ? Ask(web, "POST", "/orders/" + bill + "/send", cookie)
                 : Ask(web, "POST", "/orders/" + bill + "/items", cookie, "product_id=" + dish + "&quantity=1");
      std::lock_guard lock(mu);
      pressed.push_back({bill, what, last});
    }
    return last;
  };
  auto jobs = [&] { return std::stoi(pool->One({}, "jobs", "select count(*)::text from tickets.jobs")); };
  {
    Tills first(warm, 20, press);
    first.Join();
  }
  for (const Pressed& p : pressed) EXPECT_TRUE(done(p)) << p.what << " on " << p.bill << ": " << p.a.head;
  std::size_t warmed = pressed.size();
  {
    Tills tills(before, 4, press);
    for (int i = 0; i < 600 && jobs() < 100; ++i) usleep(20000);
    tills.stop = true;
    ASSERT_TRUE(cluster->Restart());
    tills.Join();
  }
  int cut = 0;
  for (std::size_t k = warmed; k < pressed.size(); ++k) {
    const Pressed& p = pressed[k];
    if (done(p)) continue;
    ++cut;
    if (p.a.status != 303) {
      EXPECT_EQ(p.a.status, 500) << p.what << " on " << p.bill << p.a.head << p.a.body;
      EXPECT_TRUE(Contains(p.a.body, "Не удалось выполнить")) << p.a.body;
      EXPECT_FALSE(Raw(p.a.body)) << p.a.body;
      continue;
    }
    // the failure text the bill page it sends back to shows
    Answer screen = Ask(web, "GET", p.a.Header("location"), cookie);
    EXPECT_TRUE(Contains(screen.body, "Не удалось выполнить")) << p.what << ": " << screen.body.substr(0, 2000);
    EXPECT_FALSE(Raw(screen.body)) << screen.body.substr(0, 2000);
  }
  std::printf("%zu presses, %d cut by the restart\n", pressed.size() - warmed, cut);
  std::size_t restarted = pressed.size();
  {
    Tills again(after, 20, press);
    again.Join();
  }
  for (std::size_t k = restarted; k < pressed.size(); ++k)
    EXPECT_TRUE(done(pressed[k])) << pressed[k].what << " on " << pressed[k].bill << ": " << pressed[k].a.head;

  // every press answered as done is on the bill: its line there, its job's slip at the printer
  for (const Pressed& p : pressed) {
    if (!done(p)) continue;
    std::string to = p.a.Header("location");
    if (p.what == "tile") {
      std::string line = to.substr(to.find("#line-") + 6);
      EXPECT_EQ(pool->One({}, "line", "select count(*)::text from orders.order_items where id = $1::uuid and "
                                      "order_id = $2::uuid", {line, p.bill}),
                "1")
          << "tile on " << p.bill;
    } else if (Contains(to, "?sent=")) {
      std::string job = to.substr(to.find("?sent=") + 6);
      EXPECT_EQ(pool->One({}, "slip", "select count(*)::text from tickets.slips where job_id = $1::uuid and "
                                      "place = 'kitchen' and printed_at is not null", {job}),
                "1")
          << "the kitchen was told of job " << job << " of " << p.bill;
    }
  }
  db::Rows faults = pool->Query({}, "whole", kHalfWritten);
  for (std::size_t k = 0; k < faults.size(); ++k) ADD_FAILURE() << faults.Text(k, 0);
  std::printf("%zu slips printed\n", kitchen.Slips().size());
}

// The program killed with -9 in the middle of many payments of distinct bills: after it starts
// again each bill is paid whole or not at all, and the unpaid ones pay.
TEST_F(Faults, ProgramKilledDuringPayments) {
  std::vector<std::string> bills = Bills(500);
  std::map<std::string, bool> said;
  {
    Tills tills(bills, 40, [&](const std::string& b, int) { return Pay(b, NewKey()); });
    for (int i = 0; i < 1500 && PaidCount() < 100; ++i) usleep(20000);
    program->Stop(SIGKILL);
    tills.stop = true;
    tills.Join();
    for (const auto& [bill, a] : tills.answers) said[bill] = Paid(a, bill);
  }
  ASSERT_TRUE(program->Start(false)) << "the program does not answer again";
  Whole(bills, said);
  // what the kill left unpaid pays now
  auto marks = Marks(bills);
  for (const std::string& b : bills)
    if (marks[b] == "0 0 0 0") EXPECT_TRUE(Paid(Pay(b, NewKey()), b)) << b;
  for (const auto& [bill, m] : Marks(bills)) EXPECT_EQ(m, "1 1 1 1") << bill;
}

}  // namespace
}  // namespace tarn::app
