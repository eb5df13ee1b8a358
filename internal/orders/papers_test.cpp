// The guest bill paper and the unprinted slips on the bill page, through the real routes in
// process: the presses' answers, the frozen bill while a paper stands, the senior who allowed a
// cancel, and the printers this till reports.
#include <gtest/gtest.h>

#include "orders/orders.h"
#include "orders/orderstest.h"
#include "platform/door/person.h"
#include "platform/door/tries.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"

namespace tarn::orders {
namespace {

const db::Ctx ctx;

using test::Key;
using test::One;
using test::Pool;

bool Has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

struct Till {
  Service s{Pool()};
  tickets::Service papers{Pool()};
  http::Mux mux;
  std::string bar = Key();
  std::string shift, bill, lemonade;
  std::string senior;  // the allowing senior of the next press, "" for none

  // A bar with an open till, a bill of two lemonades at 150, and its page with the tickets' papers.
  Till() {
    std::string till = One("select id::text from register.add_machine($1::uuid, 'Касса', null)", {bar});
    One("select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
    door::Tries tries;
    staff::Service people{Pool(), tries};
    shift = people.OpenShift(ctx, people.AddPerson(ctx, "Бармен " + Key().substr(0, 6), "bartender"));
    lemonade = One("select menu.add_product($1, null, (select id from shelves.groups where fixed = 'other'))::text",
                   {"Лимонад " + Key().substr(0, 6)});
    One("select pricing.set_price($1::uuid, 150, now() - interval '1 minute')::text", {lemonade});
    bill = s.OpenOrder(ctx, bar, shift, "");
    s.AddItemBy(ctx, bill, lemonade, "2", shift);
    Wiring w;
    w.Bar = bar;
    w.Menu = OnTapsFirst([](http::Request&) { return TillMenu{}; });
    w.Papers.Show = [this](const db::Ctx& c, const std::string& b) {
      tickets::Shown p = papers.Show(c, b);
      Shown out{p.Bill, p.Number, p.Unprinted, {}};
      for (const auto& [line, made] : p.Made) out.Made[line] = {made.Job, made.Number};
      return out;
    };
    Routes(s, mux, w);
  }
  http::Recorder send(const std::string& method, const std::string& target, const std::string& body = "") {
    http::Request r = http::Request::Make(method, target, body);
    if (method == "POST") r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    if (!senior.empty()) door::With(r, door::Person{.Name = "Бармен", .Senior = door::Senior{.ID = senior}});
    http::Recorder w;
    mux(w, r);
    return w;
  }
  // A press that answers with a redirect carrying a message: where to, and the message.
  std::pair<std::string, pages::Spoken> press(const std::string& target) {
    http::Recorder w = send("POST", target);
    EXPECT_EQ(w.Code, 303) << w.Body;
    return pages::Taken(w.Header().Get("Location"));
  }
  std::string page() { return send("GET", "/orders/" + bill).Body; }
  // A kitchen dish at 100 on the bill; answers its line.
  std::string Dish(const std::string& name) {
    static const std::string kitchen = [] {
      std::string g = One("select shelves.add_group('Горячее (бумаги)', (select id from shelves.groups where fixed = 'other'))::text");
      One("update shelves.groups set kitchen = true where id = $1::uuid returning ''", {g});
      return g;
    }();
    dish = One("select menu.add_product($1, null, $2::uuid)::text", {name, kitchen});
    One("select pricing.set_price($1::uuid, 100, now() - interval '1 minute')::text", {dish});
    return s.AddItemBy(ctx, bill, dish, "1", shift);
  }
  std::string dish;  // the product of the last Dish
};

TEST(PrecheckPage, ThePaperStandsOverTheBillUntilCancelled) {
  Till t;
  std::string open = t.page();
  EXPECT_TRUE(Has(open, "action=\"/orders/" + t.bill + "/bill\"")) << "«Пречек» in the bar";
  EXPECT_FALSE(Has(open, "Отмена пречека"));

  http::Recorder first = t.send("POST", "/orders/" + t.bill + "/bill");
  ASSERT_EQ(first.Code, 303) << first.Body;
  std::string paper = One("select bill_id::text from tickets.standing_bill($1::uuid)", {t.bill});
  EXPECT_EQ(first.Header().Get("Location"), "/orders/" + t.bill + "/bill/" + paper);
  EXPECT_EQ(t.send("POST", "/orders/" + t.bill + "/bill").Header().Get("Location"), first.Header().Get("Location"))
      << "a second press with nothing changed shows the same paper";

  std::string standing = t.page();
  for (const char* shows : {"Пречек у гостя", "Пока пречек не отменён, заказ не меняют.", "Счёт гостю № 1",
                            "Отмена пречека"})
    EXPECT_TRUE(Has(standing, shows)) << shows;
  EXPECT_TRUE(Has(standing, "href=\"/orders/" + t.bill + "/bill/" + paper + "\""));
  EXPECT_FALSE(Has(standing, "action=\"/orders/" + t.bill + "/bill\"")) << "no second «Пречек» while one stands";
  EXPECT_FALSE(Has(standing, "/quantity\"")) << "no plus or minus on a frozen bill";

  auto [to, said] = t.press("/orders/" + t.bill + "/bill/cancel");
  EXPECT_EQ(to, "/orders/" + t.bill);
  EXPECT_EQ(said.Done, "Пречек отменён: счёт снова открыт.");
  std::tie(to, said) = t.press("/orders/" + t.bill + "/bill/cancel");
  EXPECT_EQ(said.Done, "Отменять нечего: пречека у гостя нет, счёт открыт.");
  std::string reopened = t.page();
  EXPECT_FALSE(Has(reopened, "Пречек у гостя"));
  EXPECT_TRUE(Has(reopened, "/quantity\""));

  // a line added after the cancel: the next paper, number 2, with the whole bill
  t.s.AddItemBy(ctx, t.bill, t.lemonade, "1", t.shift);
  std::tie(to, said) = t.press("/orders/" + t.bill + "/bill");
  EXPECT_TRUE(Has(t.page(), "Счёт гостю № 2"));
  EXPECT_EQ(One("select string_agg(quantity::text, ' ' order by quantity) from tickets.bill_lines l "
                "join tickets.bills b on b.id = l.bill_id where b.order_id = $1::uuid and b.number = 2",
                {t.bill}),
            "3.000");
}

TEST(PrecheckPage, RefusalsComeBackToTheBill) {
  Till t;
  One("insert into tickets.cancels (id, order_id, order_item_id, name, quantity, reason) "
      "select gen_random_uuid(), order_id, id, name_at_sale, quantity, 'гость ушёл' from orders.order_items "
      "where order_id = $1::uuid returning ''",
      {t.bill});
  auto [to, said] = t.press("/orders/" + t.bill + "/bill");
  EXPECT_EQ(to, "/orders/" + t.bill);
  EXPECT_EQ(said.Wrong, "Пустой счёт гостю не подают: сперва наберите позиции.");
  std::tie(to, said) = t.press("/orders/" + Key() + "/bill/cancel");
  EXPECT_FALSE(said.Wrong.empty()) << "an unknown bill is refused";

  // an unsent dish on the stop list stops the paper with the send until it goes
  Till stopped;
  std::string name = "Уха " + Key().substr(0, 6);
  std::string line = stopped.Dish(name);
  One("select menu.stop($1::uuid, 'тест')", {stopped.dish});
  std::tie(to, said) = stopped.press("/orders/" + stopped.bill + "/bill");
  EXPECT_EQ(said.Wrong, "«" + name + "» в стоп-листе — уберите строку из счёта или позицию из стоп-листа.");
  EXPECT_EQ(One("select count(*)::text from tickets.bills where order_id = $1::uuid", {stopped.bill}), "0");
  stopped.s.RemoveItem(ctx, line);
  std::tie(to, said) = stopped.press("/orders/" + stopped.bill + "/bill");
  EXPECT_EQ(said.Wrong, "") << "the lemonade alone is on the paper";
}

// A worker without the right presses with a senior's digits: the paper records that senior, and
// the journal gets one event for the press however many papers stood; one's own right makes none.
TEST(PrecheckPage, ASeniorsDigitsAreRecordedOnTheCancel) {
  Till t;
  t.s.PrintBill(ctx, t.bill, "");
  t.senior = Key();
  auto [to, said] = t.press("/orders/" + t.bill + "/bill/cancel");
  EXPECT_EQ(said.Done, "Пречек отменён: счёт снова открыт.");
  EXPECT_EQ(One("select cancel_allowed_by::text || ' ' || cancelled_by::text from tickets.bills where order_id = $1::uuid",
                {t.bill}),
            t.senior + " " + t.shift);

  Till own;
  own.s.PrintBill(ctx, own.bill, "");
  own.press("/orders/" + own.bill + "/bill/cancel");
  int allowed = 0, mine = 0;
  for (const tickets::Event& e : t.papers.Events(ctx, {})) {
    if (e.OrderID == t.bill && e.Kind == "bill_cancel" && e.AllowedBy == t.senior) ++allowed;
    if (e.OrderID == own.bill) ++mine;
  }
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(mine, 0);
}

// A sent line links its job and is no longer a draft; the printers named are the ones this till
// reports.
TEST(UnprintedPage, OnlyPrintersThisTillReports) {
  Till t;
  std::string line = t.Dish("Суп " + Key().substr(0, 6));
  std::string job = t.s.SendItems(ctx, t.bill, "");
  ASSERT_FALSE(job.empty());
  std::string sent = t.page();
  EXPECT_TRUE(Has(sent, "<a href=\"/orders/" + t.bill + "/job/" + job + "\">задание № 1</a>"));
  EXPECT_FALSE(Has(sent, "/items/" + line + "/")) << "a sent line is not edited on the bill";
  EXPECT_TRUE(Has(sent, "/quantity\"")) << "the unsent lemonade still is";
  // the green line after the press opens the job it tells of, and closes back to the bill
  std::string told = t.send("GET", "/orders/" + t.bill + "?sent=" + job).Body;
  EXPECT_TRUE(Has(told, "<a href=\"/orders/" + t.bill + "/job/" + job + "\">Отправлено: кухня — 1</a>")) << told;
  EXPECT_TRUE(Has(told, "class=\"bill-sent-close\" href=\"/orders/" + t.bill + "\""));
  Pool().Exec(ctx, "test", "insert into tickets.slips (id, order_id, place, job_id, failed) values "
      "(gen_random_uuid(), $1::uuid, 'kitchen', $2::uuid, 'не отвечает'), "
      "(gen_random_uuid(), $1::uuid, 'bar', $2::uuid, 'без бумаги') "
      "on conflict (job_id, place) do update set failed = excluded.failed, printed_at = null",
      {t.bill, job});
  // the bar has its screen, which reports the bar's printer itself
  Pool().Exec(ctx, "test", "select register.tie_screen($1::uuid, $2, 'bar', null)", {t.bar, Key()});
  std::string page = t.page();
  EXPECT_TRUE(Has(page, "Не напечатано:</b> принтер кухни не отвечает."));
  EXPECT_FALSE(Has(page, "без бумаги"));
  EXPECT_TRUE(Has(page, "Проверьте, включён ли принтер и есть ли в нём бумага."));
  EXPECT_TRUE(Has(page, "action=\"/orders/" + t.bill + "/print\""));

  EXPECT_EQ(Pool().Exec(ctx, "test", "update tickets.slips set printed_at = now() where order_id = $1::uuid", {t.bill}), 2);
  EXPECT_FALSE(Has(t.page(), "Не напечатано")) << "the alert goes once the slip is printed";
}

}  // namespace
}  // namespace tarn::orders
