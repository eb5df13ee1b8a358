// The guest bill paper on a real database: one paper while nothing changes, the next number after
// a cancel and a change, the refusals, and the frozen bill.
#include <gtest/gtest.h>

#include <functional>

#include "orders/orders.h"
#include "orders/orderstest.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "staff/staff.h"

namespace tarn::orders {
namespace {

const db::Ctx ctx;

using dbtest::Said;
using test::Key;
using test::One;
using test::Pool;

struct Table {
  Service s{Pool()};
  std::string bar = Key();
  std::string shift;
  std::string bill;

  // A bar with an open till and a bill with two glasses of a lemonade at 150.
  Table() {
    std::string till = One("select id::text from register.add_machine($1::uuid, 'Касса', null)", {bar});
    One("select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
    door::Tries tries;
    staff::Service people{Pool(), tries};
    shift = people.OpenShift(ctx, people.AddPerson(ctx, "Бармен " + Key().substr(0, 6), "bartender"));
    bill = s.OpenOrder(ctx, bar, shift, "");
    s.AddItemBy(ctx, bill, Drink("Лимонад", "150"), "2", shift);
  }
  std::string Drink(const std::string& name, const std::string& price) {
    std::string line = One("select menu.add_product($1, null, (select id from shelves.groups where fixed = 'other'))::text",
                           {name + " " + Key().substr(0, 6)});
    One("select pricing.set_price($1::uuid, $2::numeric, now() - interval '1 minute')::text", {line, price});
    return line;
  }
  // The paper as "№ number [отменён]: name×quantity@price=sum …; total".
  std::string Paper(const std::string& paper) {
    db::Rows r = Pool().Query(ctx, "test",
                              "select number, cancelled, total, split_part(name, ' ', 1), quantity, price, line_total "
                              "from tickets.bill_paper($1::uuid, $2::uuid)",
                              {bill, paper});
    if (r.empty()) return "";
    std::string out = "№ " + r.Text(0, 0) + (r.Text(0, 1) == "t" ? " отменён" : "") + ":";
    for (std::size_t i = 0; i < r.size(); ++i)
      out += " " + r.Text(i, 3) + "×" + r.Text(i, 4) + "@" + r.Text(i, 5) + "=" + r.Text(i, 6);
    return out + "; " + r.Text(0, 2);
  }
};

TEST(Precheck, SamePaperUntilCancelledThenTheNextNumberWithTheWholeBill) {
  Table t;
  std::string first = t.s.PrintBill(ctx, t.bill, "");
  EXPECT_EQ(t.Paper(first), "№ 1: Лимонад×2.000@150.00=300.00; 300.00");
  EXPECT_EQ(t.s.PrintBill(ctx, t.bill, t.shift), first) << "nothing changed: the same paper";
  EXPECT_EQ(One("select printed_by::text from tickets.bills where id = $1::uuid", {first}), t.shift)
      << "no shift given: the bill's seller signs";

  EXPECT_EQ(t.s.CancelBill(ctx, t.bill, "", ""), 1);
  EXPECT_EQ(t.s.CancelBill(ctx, t.bill, "", ""), 0) << "a repeat makes no second fact";
  EXPECT_EQ(t.Paper(first), "№ 1 отменён: Лимонад×2.000@150.00=300.00; 300.00");

  t.s.AddItemBy(ctx, t.bill, t.Drink("Сок", "99.99"), "3", t.shift);
  std::string second = t.s.PrintBill(ctx, t.bill, "");
  EXPECT_NE(second, first);
  EXPECT_EQ(t.Paper(second), "№ 2: Лимонад×2.000@150.00=300.00 Сок×3.000@99.99=299.97; 599.97");
  EXPECT_EQ(One("select tickets.billed($1::uuid)::text", {t.bill}), "true");
  EXPECT_EQ(t.Paper(Key()), "") << "a paper of another bill is not answered";
}

// Two papers standing at once (an older till) go with one press, and a paper changed under it
// gets a new paper rather than the old sum again.
TEST(Precheck, OneCancelTakesEveryStandingPaper) {
  Table t;
  std::string first = t.s.PrintBill(ctx, t.bill, "");
  One("update tickets.bill_lines set quantity = 1 where bill_id = $1::uuid returning ''", {first});
  std::string second = t.s.PrintBill(ctx, t.bill, "");
  EXPECT_NE(second, first);
  EXPECT_EQ(t.Paper(second), "№ 2: Лимонад×2.000@150.00=300.00; 300.00");
  EXPECT_EQ(t.s.CancelBill(ctx, t.bill, t.shift, ""), 2);
  EXPECT_EQ(One("select count(*)::text from tickets.standing_bill($1::uuid)", {t.bill}), "0");
}

TEST(Precheck, Refusals) {
  Table t;
  One(
      "insert into tickets.cancels (id, order_id, order_item_id, name, quantity, reason) "
      "select gen_random_uuid(), order_id, id, name_at_sale, quantity, 'гость ушёл' from orders.order_items "
      "where order_id = $1::uuid returning ''",
      {t.bill});
  EXPECT_EQ(Said([&] { t.s.PrintBill(ctx, t.bill, ""); }),
            "ZB001 Пустой счёт гостю не подают: сперва наберите позиции.");
  EXPECT_EQ(One("select count(*)::text from tickets.bills where order_id = $1::uuid", {t.bill}), "0");

  Table paid;
  One("update orders.orders set status = 'closed', closed_at = now() where id = $1::uuid returning ''", {paid.bill});
  EXPECT_EQ(Said([&] { paid.s.PrintBill(ctx, paid.bill, ""); }).substr(0, 5), "P0001");
  EXPECT_EQ(Said([&] { paid.s.CancelBill(ctx, paid.bill, "", ""); }).substr(0, 5), "P0001");
  EXPECT_EQ(Said([&] { paid.s.CancelBill(ctx, Key(), "", ""); }).substr(0, 5), "P0002");
}

// No line of the bill changes while a paper stands, and the bill takes lines again after its
// cancel: the sum on the paper and the sum in the till stay one number.
TEST(Precheck, NoLineChangesWhileThePaperStands) {
  Table t;
  std::string line = t.s.Items(ctx, t.bill)[0].ID;
  std::string juice = t.Drink("Сок", "120");
  t.s.PrintBill(ctx, t.bill, "");
  const std::string frozen =
      "ZB001 Гостю уже напечатан пречек. Чтобы добавить или поправить, нажмите «Отмена пречека».";
  std::function<void()> changes[] = {
      [&] { t.s.AddItemBy(ctx, t.bill, juice, "1", t.shift); },
      [&] { t.s.ChangeItemQuantity(ctx, line, "1"); },
      [&] { t.s.ChangeItemQuantity(ctx, line, "-1"); },
      [&] { t.s.RemoveItem(ctx, line); },
      [&] { t.s.AddExtra(ctx, line, juice); },
      [&] { t.s.ChooseVariant(ctx, line, Key()); },
      [&] { t.s.CommentItem(ctx, line, "без льда"); },
      [&] { t.s.CancelItem(ctx, line, "гость передумал", "", ""); },
  };
  for (auto& change : changes) EXPECT_EQ(Said(change), frozen);
  EXPECT_EQ(t.s.Items(ctx, t.bill).size(), 1u);
  EXPECT_EQ(t.s.Items(ctx, t.bill)[0].Quantity, "2");
  EXPECT_EQ(t.s.SendItems(ctx, t.bill, ""), "") << "sending changes no line and still works";

  // the paper sent the line to the kitchen, so after the cancel a new tile makes a new line
  t.s.CancelBill(ctx, t.bill, "", "");
  t.s.AddItemBy(ctx, t.bill, juice, "1", t.shift);
  EXPECT_EQ(t.s.Items(ctx, t.bill).size(), 2u);
}

// The gate holds the bill for the rest of its caller's transaction, so no paper is printed
// between the gate letting a change through and the change itself.
TEST(Precheck, TheGateHoldsTheBillUntilTheChangeIsWritten) {
  Table t;
  db::Tx change(Pool(), ctx);
  change.Exec("test", "select orders.before_the_bill($1::uuid)", {t.bill});
  db::Tx paper(Pool(), ctx);
  EXPECT_EQ(dbtest::FailureOf([&] {
              paper.Exec("test", "select 1 from orders.orders where id = $1::uuid for update nowait", {t.bill});
            }).state,
            "55P03");
}

}  // namespace
}  // namespace tarn::orders
