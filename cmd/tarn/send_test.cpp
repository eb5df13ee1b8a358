// A bill sent to the kitchen and the bar through the wiring's slip printer: the slips reach fake
// network printers byte for byte in code page 866, a repeated send prints nothing twice, and a
// screenless place whose printer is off does not get the job: its part is taken back.
#include <gtest/gtest.h>

#include "cmd/tarn/app.h"
#include "cmd/tarn/slips.h"
#include "cmd/tarn/wire.h"
#include "extras/extras.h"
#include "platform/dbtest/dbtest.h"
#include "platform/printer/printertest.h"

namespace tarn::app {
namespace {

using printer::test::Cp866;
using printer::test::LinesOf;

struct Send : testing::Test {
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  Services sv{*pool, "127.0.0.1:8085"};
  db::Ctx ctx;
  printer::test::FakePrinter kitchenPrinter, barPrinter;

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); }
  std::string Group(const std::string& name, bool kitchen) {
    std::string g = One("select shelves.add_group($1, (select id from shelves.groups where fixed = 'other'))::text", {name});
    One("update shelves.groups set kitchen = $2::boolean where id = $1::uuid returning ''", {g, kitchen ? "t" : "f"});
    return g;
  }
  std::string Own(const std::string& name, const std::string& group) {
    std::string line = One("select menu.add_product($1, null, $2::uuid)::text", {name, group});
    One("select pricing.set_price($1::uuid, 100, now() - interval '1 minute')::text", {line});
    return line;
  }
  std::string Item(const std::string& name) {
    return One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, 'л', "
               "'ingredient', 'kitchen') returning id::text",
               {name});
  }
  std::string Shift(const std::string& name, const std::string& role) {
    return sv.staff.OpenShift(ctx, sv.staff.AddPerson(ctx, name, role));
  }
  std::string Printer(const std::string& address, const std::string& width) {
    sv.reg.AddPrinter(ctx, reg::Bar, "network", address, width, "");
    return One("select id::text from register.printers where address = $1", {address});
  }
  SlipPrinter Slips() { return SlipPrinter{.papers = TicketPapers(sv.tickets, sv.orders), .till = sv.reg, .bar = reg::Bar}; }
  // The press as the till makes it: send, print, take back what a screenless place did not get.
  std::pair<std::string, std::vector<printer::Unprinted>> Press(SlipPrinter& sp, const std::string& bill,
                                                                printer::Printed* printed = nullptr) {
    std::string job = sv.orders.SendItems(ctx, bill, "");
    printer::Printed p = sp.PrintSlips(ctx, bill);
    if (printed) *printed = p;
    return {job, sv.orders.UnsendUnprinted(ctx, bill)};
  }
  // A kitchen dish with a sauce under it, a variant and a comment, and a lemonade rung up by a
  // waiter, on table 1 of the hall "Веранда".
  std::string Bill() {
    std::string kitchen = Group("Горячее", true), drinks = Group("Лимонады", false);
    std::string chicken = Item("Курица"), spicy = Item("Перец");
    std::string wings = Own("Крылья", kitchen), sauce = Own("Соус сырный", kitchen), lemonade = Own("Лимонад", drinks);
    One("select recipes.set_component($1::uuid, $2::uuid, 0.3)::text", {wings, chicken});
    One("update menu.products set with_parent_only = true where id = $1::uuid returning ''", {sauce});
    extras::Service ex{*pool};
    ex.Attach(ctx, sauce, "", wings);
    std::string v = ex.AddVariant(ctx, chicken, spicy, "острые", "300");
    ex.AttachVariant(ctx, v, "", wings);
    // a confirmed surcharge, laid into its table as the bills' own tests lay it
    One("insert into extras.variant_prices (variant_id, product_id, surcharge, quantity) values ($1::uuid, $2::uuid, "
        "0, 0.2) returning ''",
        {v, wings});
    std::string hall = One("select halls.add_hall('Веранда', 10, 10)::text");
    std::string table = One("select halls.place_table($1::uuid, 1, 1)::text", {hall});
    std::string till = One("select id::text from register.add_machine($1::uuid, 'Касса', null)", {reg::Bar});
    One("select register.open_shift($1::uuid, $2::uuid)::text", {reg::Bar, till});
    std::string waiter = Shift("Оля", "waiter");
    std::string bill = sv.orders.OpenOrder(ctx, reg::Bar, waiter, table);
    std::string dish = sv.orders.AddItemBy(ctx, bill, wings, "1", waiter);
    sv.orders.AddExtra(ctx, dish, sauce);
    sv.orders.ChooseVariant(ctx, dish, v);
    One("update orders.order_items set comment = 'без кунжута' where id = $1::uuid returning ''", {dish});
    sv.orders.AddItemBy(ctx, bill, lemonade, "1", waiter);
    return bill;
  }
};

TEST_F(Send, TheKitchenAndTheBarGetTheirSlipsOnceAndTheTillSaysSo) {
  std::string k = Printer(kitchenPrinter.Address(), "80"), b = Printer(barPrinter.Address(), "58");
  sv.reg.SaveSlips(ctx, reg::Bar, k, b, "", "");
  std::string bill = Bill();
  std::string number = One("select number::text from orders.orders where id = $1::uuid", {bill});
  SlipPrinter sp = Slips();
  EXPECT_EQ(sv.orders.ToMake(ctx, bill), 3);

  printer::Printed p;
  auto [job, back] = Press(sp, bill, &p);
  ASSERT_FALSE(job.empty());
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(p.Places, (std::vector<std::string>{"kitchen", "bar"}));
  EXPECT_TRUE(p.Got("kitchen") && p.Got("bar"));
  EXPECT_EQ(sv.orders.ToMake(ctx, bill), 0);
  EXPECT_EQ(sv.orders.Sending(ctx, bill, job), "Отправлено: кухня — 1, бар — 1");

  std::string at = One("select to_char(made_at at time zone 'Europe/Moscow', 'DD.MM.YYYY HH24:MI') from tickets.jobs "
                       "where id = $1::uuid",
                       {job});
  std::string head = "Счёт № " + number + ", задание № 1";
  std::string kitchenSlip = kitchenPrinter.Slips(1)[0];
  EXPECT_EQ(kitchenSlip, Cp866({{56, std::string(9, ' ') + "КУХНЯ"},
                                {56, std::string(9, ' ') + "Стол 1"},
                                {8, std::string(20, ' ') + "Веранда"},
                                {0, head},
                                {0, at},
                                {0, std::string(48, '-')},
                                {24, "Крылья" + std::string(41, ' ') + "1"},
                                {0, "  острые"},
                                {0, "  + Соус сырный"},
                                {8, "  без кунжута"},
                                {0, std::string(48, '-')}}));
  // the Cyrillic itself, not only the encoder's word for it: "КУХНЯ" in code page 866
  EXPECT_NE(kitchenSlip.find("\x8a\x93\x95\x8d\x9f"), std::string::npos);
  std::string barSlip = barPrinter.Slips(1)[0];
  EXPECT_EQ(barSlip, Cp866({{56, std::string(6, ' ') + "БАР"},
                            {56, std::string(5, ' ') + "Стол 1"},
                            {8, std::string(12, ' ') + "Веранда"},
                            {0, head},
                            {0, at},
                            {0, std::string(32, '-')},
                            {24, "Лимонад" + std::string(24, ' ') + "1"},
                            {0, std::string(32, '-')}}));
  EXPECT_NO_THROW(LinesOf(barSlip));

  // the press again: no second job, nothing printed twice
  auto [again, backAgain] = Press(sp, bill, &p);
  EXPECT_EQ(again, "");
  EXPECT_TRUE(backAgain.empty());
  EXPECT_TRUE(p.Nothing());
  EXPECT_EQ(kitchenPrinter.Slips().size(), 1u);
  EXPECT_EQ(barPrinter.Slips().size(), 1u);
  EXPECT_EQ(One("select count(*)::text from tickets.jobs where order_id = $1::uuid", {bill}), "1");
}

// The kitchen has no screen and its printer is off: the kitchen part is taken back and waits for
// "Отправить" again; the bar's slip came out and stays sent. When the printer is back, the next
// press sends the kitchen's lines as a new job and prints that one slip only.
TEST_F(Send, AKitchenWhosePrinterIsOffDoesNotGetTheJob) {
  int port;
  {
    printer::test::FakePrinter off;
    port = off.Port();
  }
  std::string k = Printer("127.0.0.1:" + std::to_string(port), "80"), b = Printer(barPrinter.Address(), "80");
  sv.reg.SaveSlips(ctx, reg::Bar, k, b, "", "");
  std::string bill = Bill();
  SlipPrinter sp = Slips();
  printer::Printed p;
  auto [job, back] = Press(sp, bill, &p);
  ASSERT_FALSE(job.empty());
  EXPECT_FALSE(p.Got("kitchen"));
  EXPECT_TRUE(p.Got("bar"));
  EXPECT_EQ(back, (std::vector<printer::Unprinted>{{"kitchen", "не отвечает"}}));
  EXPECT_EQ(sv.orders.ToMake(ctx, bill), 2) << "the dish and its sauce are to be sent again";
  EXPECT_EQ(sv.orders.Sending(ctx, bill, job), "Отправлено: бар — 1");
  EXPECT_EQ(barPrinter.Slips(1).size(), 1u);
  EXPECT_EQ(One("select count(*)::text from tickets.cooking_cards where order_id = $1::uuid", {bill}), "0");

  // the printer is set to one that answers: the kitchen's lines go as job 2
  std::string k2 = Printer(kitchenPrinter.Address(), "80");
  sv.reg.SaveSlips(ctx, reg::Bar, k2, b, "", "");
  auto [job2, back2] = Press(sp, bill, &p);
  ASSERT_FALSE(job2.empty());
  EXPECT_TRUE(back2.empty());
  EXPECT_EQ(p.Places, std::vector<std::string>{"kitchen"});
  EXPECT_EQ(sv.orders.Sending(ctx, bill, job2), "Отправлено: кухня — 1");
  EXPECT_NE(kitchenPrinter.Slips(1)[0].find(printer::Encode("задание № 2")), std::string::npos);
  EXPECT_EQ(barPrinter.Slips().size(), 1u);
}

// With a kitchen screen the kitchen's job stands on the screen whatever its printer does: nothing
// is taken back, and the answer names the kitchen as a place that got it.
TEST_F(Send, AKitchenWithAScreenKeepsItsJobWhenThePrinterIsOff) {
  std::string k = Printer("127.0.0.1:1", "80");
  sv.reg.SaveSlips(ctx, reg::Bar, k, "", "", "");
  One("select register.tie_screen($1::uuid, 'send-kitchen', 'kitchen', '')::text", {reg::Bar});
  std::string bill = Bill();
  SlipPrinter sp = Slips();
  printer::Printed p;
  auto [job, back] = Press(sp, bill, &p);
  sp.behind.reset();
  ASSERT_FALSE(job.empty());
  EXPECT_TRUE(back.empty());
  EXPECT_TRUE(p.Got("kitchen"));
  EXPECT_EQ(sv.orders.ToMake(ctx, bill), 0);
  EXPECT_EQ(One("select count(*)::text from tickets.cooking_lines l join tickets.jobs j on j.id = l.job_id "
                "where j.order_id = $1::uuid and l.place = 'kitchen'",
                {bill}),
            "1");
}

}  // namespace
}  // namespace tarn::app
