// "Отправить" and "Напечатать ещё раз" through the bill routes, with the tickets' real print run
// and a fake receipt printer at the bar: the till says "Отправлено" only for a place that got the
// job, names a screenless place whose printer failed, and takes its part back.
#include <gtest/gtest.h>

#include <functional>

#include "company/company.h"
#include "extras/extras.h"
#include "halls/halls.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "orders/orderstest.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "platform/printer/printertest.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"
#include "tickets/tickets.h"

namespace tarn::orders {
namespace {

const db::Ctx ctx;

db::Pool& Pool() { return test::Pool(); }
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
std::string Key() { return One("select gen_random_uuid()::text"); }
// An address on 127.0.0.1 where nothing listens: a printer that is off.
std::string Off() {
  printer::test::FakePrinter gone;
  return gone.Address();
}

struct Sending {
  Service s{Pool()};
  tickets::Service tickets{Pool()};
  http::Mux mux;
  std::string bar = Key();
  printer::test::FakePrinter barPrinter;
  std::string kitchenPrinter;

  // The kitchen's printer is off (nothing listens at its port) until `KitchenOn`.
  Sending() {
    kitchenPrinter = One("select register.add_printer($1::uuid, 'network', $2, 80, 'Кухня')::text", {bar, Off()});
    std::string b = One("select register.add_printer($1::uuid, 'network', $2, 58, 'Бар')::text", {bar, barPrinter.Address()});
    One("select register.save_slips($1::uuid, $2::uuid, $3::uuid, null, register.slips_stamp($1::uuid))::text",
        {bar, kitchenPrinter, b});
    std::string till = One("select id::text from register.add_machine($1::uuid, 'Касса', null)", {bar});
    One("select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
    Wiring w;
    w.Bar = bar;
    w.Menu = [](http::Request&) { return TillMenu{}; };
    w.Printing = test::SlipsOf(s, tickets, bar);
    Routes(s, mux, w);
  }
  void KitchenOn(const std::string& address) {
    One("update register.printers set address = $2 where id = $1::uuid returning ''", {kitchenPrinter, address});
  }
  // A dish for the kitchen and a lemonade for the bar, rung up by a waiter.
  std::string Bill() {
    static const std::string kitchen = test::Group("Горячее (отправка)", true);
    static const std::string drinks = test::Group("Напитки (отправка)", false);
    auto own = test::Own;
    door::Tries tries;
    staff::Service people{Pool(), tries};
    std::string waiter = people.OpenShift(ctx, people.AddPerson(ctx, "Официант " + Key().substr(0, 6), "waiter"));
    std::string bill = s.OpenOrder(ctx, bar, waiter, "");
    s.AddItemBy(ctx, bill, own("Суп", kitchen), "1", waiter);
    s.AddItemBy(ctx, bill, own("Морс", drinks), "2", waiter);
    return bill;
  }
  // A press; answers where it led and the message it carries.
  std::pair<std::string, pages::Spoken> Press(const std::string& bill, const std::string& what,
                                              const std::string& form = "") {
    http::Request r = http::Request::Make("POST", "/orders/" + bill + "/" + what, form);
    if (!form.empty()) r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    http::Recorder w;
    mux(w, r);
    EXPECT_EQ(w.Code, 303);
    return pages::Taken(w.Header().Get("Location"));
  }
};

TEST(Send, OnlyAPlaceThatGotTheJobIsToldAsSent) {
  Sending t;
  std::string bill = t.Bill();
  auto [to, said] = t.Press(bill, "send");
  EXPECT_EQ(to, "/orders/" + bill);
  EXPECT_EQ(said.What, "Не отправлено на кухню");
  EXPECT_EQ(said.Wrong,
            "Отправлено: бар — 2. Принтер кухни не отвечает. Проверьте принтер и нажмите «Отправить» ещё раз.");
  EXPECT_EQ(t.s.ToMake(ctx, bill), 1) << "the soup waits to be sent again";
  EXPECT_EQ(t.barPrinter.Slips(1).size(), 1u);

  // nothing waits for a printer now: the kitchen's part went back to the bill
  EXPECT_EQ(t.Press(bill, "print").second.Done, "Печатать нечего: всё уже напечатано.");

  printer::test::FakePrinter kitchen;
  t.KitchenOn(kitchen.Address());
  auto [sent, none] = t.Press(bill, "send");
  EXPECT_EQ(sent.rfind("/orders/" + bill + "?sent=", 0), 0u) << sent;
  EXPECT_EQ(t.s.Sending(ctx, bill, sent.substr(sent.find('=') + 1)), "Отправлено: кухня — 1");
  EXPECT_EQ(kitchen.Slips(1).size(), 1u);
  EXPECT_EQ(t.Press(bill, "send").second.Done, "Отдавать нечего: всё, что готовят, уже отправлено.");
  EXPECT_EQ(t.barPrinter.Slips().size(), 1u);
  EXPECT_EQ(kitchen.Slips().size(), 1u);
}

// A line the bar already got stays as the bar got it: the minus, the plus and the removal are
// refused with nothing changed, the same tile rings a new unsent line, and the line that was not
// sent (the kitchen's printer is off) still changes.
TEST(Send, ASentLineIsNotEditedOnTheBill) {
  Sending t;
  std::string bill = t.Bill();
  t.Press(bill, "send");
  auto line = [&](const std::string& name) {
    return One("select id::text from orders.order_items where order_id = $1::uuid and name_at_sale like $2 || ' %' "
               "order by added_at, id limit 1",
               {bill, name});
  };
  auto quantity = [&](const std::string& id) {
    return One("select coalesce((select trim_scale(quantity)::text from orders.order_items where id = $1::uuid), 'gone')", {id});
  };
  std::string drink = line("Морс"), soup = line("Суп");
  const char* refused = "Эту строку уже отдали на кухню: её отменяют с причиной, а не убирают.";
  struct Case {
    std::string what, form;
  } cases[] = {{"quantity", "step=-1"}, {"quantity", "step=-2"}, {"quantity", "step=1"}, {"remove", ""}};
  for (const Case& c : cases) {
    auto [to, said] = t.Press(bill, "items/" + drink + "/" + c.what, c.form);
    EXPECT_EQ(said.Wrong, refused) << c.what << " " << c.form;
    EXPECT_EQ(quantity(drink), "2") << c.what << " " << c.form;
  }
  // the owner refuses whoever calls, before anything else about the line is asked
  std::string soupProduct = One("select product_id::text from orders.order_items where id = $1::uuid", {soup});
  std::function<void()> writers[] = {
      [&] { t.s.RemoveItem(ctx, drink); },
      [&] { t.s.ChangeItemQuantity(ctx, drink, "-1"); },
      [&] { t.s.AddExtra(ctx, drink, soupProduct); },
      [&] { t.s.ChooseVariant(ctx, drink, ""); },
  };
  for (const auto& write : writers) EXPECT_EQ(dbtest::Said(write), std::string("ZB001 ") + refused);
  EXPECT_EQ(quantity(drink), "2");
  EXPECT_EQ(One("select count(*)::text from orders.order_items where parent_item_id = $1::uuid", {drink}), "0");

  std::string product = One("select product_id::text from orders.order_items where id = $1::uuid", {drink});
  std::string by = One("select added_by::text from orders.order_items where id = $1::uuid", {drink});
  std::string rung = t.s.AddItemBy(ctx, bill, product, "1", by);
  EXPECT_NE(rung, drink) << "the tile rings a new line the bar has not got yet";
  EXPECT_EQ(quantity(drink), "2");
  EXPECT_EQ(quantity(rung), "1");

  EXPECT_EQ(t.Press(bill, "items/" + soup + "/quantity", "step=1").second.Wrong, "");
  EXPECT_EQ(quantity(soup), "2");
  EXPECT_EQ(t.Press(bill, "items/" + soup + "/remove").second.Wrong, "");
  EXPECT_EQ(quantity(soup), "gone");
}

// Both printers off: both parts come back, and the words ask for both printers.
TEST(Send, TwoPlacesTakenBackAskForBothPrinters) {
  Sending t;
  One("update register.printers set address = $2 where bar_id = $1::uuid and id <> $3::uuid returning ''",
      {t.bar, Off(), t.kitchenPrinter});
  std::string bill = t.Bill();
  auto [to, said] = t.Press(bill, "send");
  EXPECT_EQ(said.What, "Не отправлено на кухню и на бар");
  EXPECT_EQ(said.Wrong, "Принтер кухни не отвечает; принтер бара не отвечает. Проверьте принтеры и нажмите «Отправить» ещё раз.");
  EXPECT_EQ(t.s.ToMake(ctx, bill), 2);
}

// The kitchen screen's queue after a send: the dish on the bill's card with its words, the bar's
// part nowhere without a bar screen, and an enrolment at start that finds nothing more to queue.
TEST(Send, TheKitchenQueueShowsTheSentDish) {
  Sending t;
  printer::test::FakePrinter kitchen;
  t.KitchenOn(kitchen.Address());
  std::string bill = t.Bill();
  t.Press(bill, "send");
  auto queue = [&](const std::string& place) {
    db::Rows r = Pool().Query(ctx, "queue",
                              "select q.stand, q.name, q.quantity, q.extras, q.ready_portions from orders.kitchen_queue($1::uuid, "
                              "false, $2) q join orders.orders o on o.id = $3::uuid and q.stand = 'Счёт ' || o.number",
                              {t.bar, place, bill});
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.size(); ++i)
      out.push_back(r.Text(i, 0) + "|" + r.Text(i, 1).substr(0, r.Text(i, 1).find(' ')) + "|" + r.Text(i, 2) + "|" +
                    r.Text(i, 3) + "|" + r.Text(i, 4));
    return out;
  };
  std::string number = One("select number::text from orders.orders where id = $1::uuid", {bill});
  EXPECT_EQ(queue("kitchen"), std::vector<std::string>{"Счёт " + number + "|Суп|1||0"});
  EXPECT_TRUE(queue("bar").empty()) << "no bar screen: the bar's part waits for nobody";
  t.s.EnrolKitchen(ctx, t.bar);
  t.s.EnrolKitchen(ctx, t.bar);
  EXPECT_EQ(queue("kitchen").size(), 1u);
  EXPECT_EQ(One("select count(*)::text from tickets.cooking_batches b join tickets.jobs j on j.id = b.job_id "
                "where j.order_id = $1::uuid",
                {bill}),
            "1");
  // a card of the other place, or of another bar, is not this screen's
  std::string card = One("select card_id::text from orders.kitchen_queue($1::uuid) limit 1", {t.bar});
  EXPECT_NO_THROW(One("select orders.lock_cooking($1::uuid, $2::uuid)::text", {t.bar, card}));
  for (const auto& [bar, place] : std::vector<std::pair<std::string, std::string>>{{t.bar, "bar"}, {Key(), "kitchen"}})
    EXPECT_EQ(dbtest::Said([&] { One("select orders.lock_cooking($1::uuid, $2::uuid, $3)::text", {bar, card, place}); }),
              "ZB001 Карточка не найдена: обновите экран.");
}

// "Пречек" sends first; a kitchen printer that is off does not refuse the paper: it stands and is
// shown with the place that missed its part. "Отмена пречека" says whether there was one.
TEST(Send, ThePaperStandsWhenAPrinterFails) {
  Sending t;
  std::string bill = t.Bill();
  auto [shown, said] = t.Press(bill, "bill");
  std::string paper = One("select bill_id::text from tickets.standing_bill($1::uuid)", {bill});
  EXPECT_EQ(shown, "/orders/" + bill + "/bill/" + paper);
  EXPECT_EQ(said.What, "Не отправлено на кухню");
  EXPECT_EQ(said.Wrong, "Принтер кухни не отвечает. Проверьте принтер и нажмите «Отправить» ещё раз.");
  EXPECT_EQ(t.barPrinter.Slips(1).size(), 1u) << "the bar got its part before the paper";

  printer::test::FakePrinter kitchen;
  t.KitchenOn(kitchen.Address());
  auto [again, none] = t.Press(bill, "bill");
  EXPECT_EQ(again, shown) << "the soup went now and the paper is the same";
  EXPECT_EQ(none.What, "");
  EXPECT_EQ(kitchen.Slips(1).size(), 1u);

  EXPECT_EQ(t.Press(bill, "bill/cancel").second.Done, "Пречек отменён: счёт снова открыт.");
  EXPECT_EQ(t.Press(bill, "bill/cancel").second.Done, "Отменять нечего: пречека у гостя нет, счёт открыт.");
  auto [back, refused] = t.Press(Key(), "bill");
  EXPECT_EQ(refused.What, "Не напечатано");
}

// A print run cut short after the job was written (the database lost under it) leaves unknown what
// the places got: the till does not say "Отправлено", and the next press prints what waits.
TEST(Send, APrintRunCutShortIsNotToldAsSent) {
  Sending t;
  printer::test::FakePrinter kitchen;
  t.KitchenOn(kitchen.Address());
  http::Mux cut;
  Wiring w;
  w.Bar = t.bar;
  w.Menu = [](http::Request&) { return TillMenu{}; };
  w.Printing.PrintSlips = [](const db::Ctx&, const std::string&) -> printer::Printed {
    throw tarn::Error("slip paper: server closed the connection unexpectedly");
  };
  Routes(t.s, cut, w);
  std::string bill = t.Bill();
  http::Request r = http::Request::Make("POST", "/orders/" + bill + "/send", "");
  http::Recorder pressed;
  cut(pressed, r);
  EXPECT_EQ(pressed.Code, 303);
  auto [to, said] = pages::Taken(pressed.Header().Get("Location"));
  EXPECT_EQ(to, "/orders/" + bill);
  EXPECT_EQ(said.What, "Не отправлено");
  EXPECT_EQ(said.Wrong, "Не удалось выполнить. Попробуйте ещё раз, потом позовите администратора.");
  EXPECT_EQ(t.s.ToMake(ctx, bill), 0) << "the job was written";
  EXPECT_EQ(t.Press(bill, "send").second.Done, "Отдавать нечего: всё, что готовят, уже отправлено.");
  EXPECT_EQ(kitchen.Slips(1).size(), 1u);
  EXPECT_EQ(t.barPrinter.Slips(1).size(), 1u);

  // «Пречек» sends first: its paper stands, but over it the till does not pretend the kitchen got it
  std::string guest = t.Bill();
  http::Request g = http::Request::Make("POST", "/orders/" + guest + "/bill", "");
  http::Recorder billed;
  cut(billed, g);
  EXPECT_EQ(billed.Code, 303);
  auto [over, words] = pages::Taken(billed.Header().Get("Location"));
  std::string paper = One("select bill_id::text from tickets.standing_bill($1::uuid)", {guest});
  EXPECT_EQ(over, "/orders/" + guest + "/bill/" + paper);
  EXPECT_EQ(words.Wrong, "Не удалось выполнить. Попробуйте ещё раз, потом позовите администратора.");
}

}  // namespace
}  // namespace tarn::orders

namespace tarn::orders {
namespace {

// Where a line goes, by who typed its head and what the bar has: the kitchen takes anyone's dish;
// the bar takes a waiter's drink, and a bartender's own only on a bar screen that asked for it,
// then never on its slip; a head nobody typed never goes to the bar. An addition goes with its head.
TEST(Send, WhereALineGoesByWhoTypedIt) {
  static const std::string kitchen = test::Group("Горячее (куда)", true);
  static const std::string drinks = test::Group("Напитки (куда)", false);
  struct Case {
    const char* what;
    const char* role;  // who typed the head, "" for a line typed before typists were kept
    bool dish, screen, setting;
    const char* place;  // "" for nowhere
    bool screenOnly;
  } cases[] = {
      {"a waiter's drink", "waiter", false, false, false, "bar", false},
      {"a bartender's drink", "bartender", false, false, false, "", false},
      {"a bartender's drink, a bar screen", "bartender", false, true, false, "", false},
      {"a bartender's drink, the setting without a screen", "bartender", false, false, true, "", false},
      {"a bartender's drink on a screen that asked for it", "bartender", false, true, true, "bar", true},
      {"a drink nobody typed", "", false, true, true, "", false},
      {"a bartender's dish", "bartender", true, false, false, "kitchen", false},
      {"a dish nobody typed", "", true, false, false, "kitchen", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bar = Key();
    One("select register.open_shift($1::uuid, (select id from register.add_machine($1::uuid, 'Касса', null)))::text", {bar});
    if (c.screen) Pool().Exec(ctx, "test", "select register.tie_screen($1::uuid, $2, 'bar', null)", {bar, Key()});
    if (c.setting) Pool().Exec(ctx, "test", "insert into register.screen_settings values ($1::uuid, true)", {bar});
    door::Tries tries;
    staff::Service people{Pool(), tries};
    std::string by = people.OpenShift(ctx, people.AddPerson(ctx, "Кто " + Key().substr(0, 6), *c.role ? c.role : "bartender"));
    Service s{Pool()};
    std::string bill = s.OpenOrder(ctx, bar, by, "");
    std::string head = s.AddItemBy(ctx, bill, test::Own(c.dish ? "Крылья" : "Морс", c.dish ? kitchen : drinks), "2", by);
    std::string sauce = test::Own("Соус", c.dish ? kitchen : drinks);
    One("update menu.products set with_parent_only = true where id = $1::uuid returning ''", {sauce});
    extras::Service{Pool()}.Attach(ctx, sauce, "", One("select product_id::text from orders.order_items where id = $1::uuid", {head}));
    std::string extra = s.AddExtra(ctx, head, sauce);
    if (!*c.role) Pool().Exec(ctx, "test", "update orders.order_items set added_by = null where order_id = $1::uuid", {bill});
    for (const std::string& line : {head, extra}) {
      EXPECT_EQ(One("select coalesce(orders.made_in($1::uuid), '')", {line}), c.place);
      EXPECT_EQ(One("select orders.screen_only($1::uuid)::text", {line}), c.screenOnly ? "true" : "false");
    }
    EXPECT_EQ(s.ToMake(ctx, bill), *c.place ? 2 : 0);
    std::string job = s.SendItems(ctx, bill, "");
    EXPECT_EQ(job.empty(), !*c.place);
    if (!job.empty()) {
      EXPECT_EQ(s.Sending(ctx, bill, job), std::string("Отправлено: ") + (c.dish ? "кухня" : "бар") + " — 2")
          << "the addition is part of its dish";
      EXPECT_EQ(One("select count(*)::text from tickets.slips where order_id = $1::uuid", {bill}), "0")
          << "no printer is routed: no slip";
    }
  }
}

}  // namespace
}  // namespace tarn::orders
