// The one-press payment on a real database: what one press writes (payments in the open till
// shift, stock at average cost, one sale in the book, the bill closed), what it refuses with
// nothing written, and presses that race.
#include <gtest/gtest.h>

#include <thread>

#include "company/company.h"
#include "extras/extras.h"
#include "halls/halls.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/inside.h"
#include "orders/orders.h"
#include "orders/orderstest.h"
#include "platform/dbtest/dbtest.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"

namespace tarn::orders {
namespace {

// Shared by all the threads of the racing tests, and const, so none of them changes it.
const db::Ctx ctx;

db::Pool& Pool() { return test::Pool(); }
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
std::string Key() { return One("select gen_random_uuid()::text"); }
// A new Service for each call, so presses from several threads share only the pool.
Service S() { return Service{Pool()}; }

// A bar of its own: one till with its shift open and one card terminal "Проводной".
struct Bar {
  // The random id keeps one test's takings apart from another's on the same database. The
  // initializer runs before the constructor body, which already uses id.
  std::string id = Key(), till, shift, terminal;
  Bar() {
    till = One("select id::text from register.add_machine($1::uuid, $2, null)", {id, "Касса " + id.substr(0, 6)});
    shift = One("select register.open_shift($1::uuid, $2::uuid)::text", {id, till});
    // Dated from yesterday, so the terminal is already in use today.
    terminal = One("insert into register.terminals (id, bar_id, machine_id, name, account_id, since) values "
                   "(gen_random_uuid(), $1::uuid, $2::uuid, 'Проводной', gen_random_uuid(), current_date - 1) "
                   "returning id::text",
                   {id, till});
  }
  // Counts this bar's one shift only, so a test can compare it with an exact sum such as "690.00".
  std::string takings() const {
    return One("select register.revenue_in_shift($1::uuid)::text", {shift});
  }
};

// A packaged bottle on the shelf: 100 pieces received, the first 40 at 10 ₽ and the rest at
// 25 ₽, so the average (19 ₽) differs from either receipt. Answers (menu line, stock item).
std::pair<std::string, std::string> Bottle(const std::string& price) {
  // A fresh item each time, so its balance and movements belong to the calling test alone.
  std::string item = One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), "
                         "'Бутылка ' || left(gen_random_uuid()::text, 8), 'шт', 'packaged', 'bar') returning id::text");
  // The two receipts cost 400 and 1500, and 1900 over 100 pieces gives the average of 19.
  One("select stock.receive_line($1::uuid, 40, 10, gen_random_uuid())::text", {item});
  One("select stock.receive_line($1::uuid, 60, 25, gen_random_uuid())::text", {item});
  std::string line = One("insert into menu.products (id, kind, stock_item_id, group_id) values (menu.line_key($1::uuid, "
                         "null), 'packaged', $1::uuid, (select id from shelves.groups where fixed = 'packaged')) "
                         "returning id::text",
                         {item});
  // Priced from a minute ago, so the price already holds for a bill opened right after.
  One("select pricing.set_price($1::uuid, $2::numeric, now() - interval '1 minute')::text", {line, price});
  return {line, item};
}

// A bill of three bottles at 230 ₽ (690 ₽); answers (bill, stock item).
std::pair<std::string, std::string> Bill690(const Bar& bar) {
  auto [line, item] = Bottle("230");
  return {S().StartOrder(ctx, Key(), bar.id, "", "", line, "3"), item};
}

// The fourth field, the terminal's name, stays blank: a press sends only the id, and the name
// comes back in Pay's answer.
Part P(const std::string& kind, const std::string& amount, const std::string& terminal = "") {
  return Part{kind, amount, terminal, ""};
}
std::string Status(const std::string& bill) { return One("select status from orders.orders where id = $1::uuid", {bill}); }
// Sorted by kind, so card comes before cash whatever order the parts were pressed in; a bill
// without payments gives "".
std::string Payments(const std::string& bill) {
  return One("select coalesce(string_agg(kind || ' ' || amount, ', ' order by kind), '') from register.payments "
             "where order_id = $1::uuid",
             {bill});
}
std::string Sales(const std::string& bill) {
  return One("select count(*)::text from ledger.entries where source_kind = 'order' and source_id = $1::uuid", {bill});
}
// Stock leaving is stored as a negative quantity, so the sign is turned: three bottles out at 19
// read "3.000000 @ 19.00". No movement gives "".
std::string Issued(const std::string& bill) {
  return One("select coalesce(string_agg(-quantity || ' @ ' || round(unit_cost, 2), ', '), '') from stock.movements "
             "where source_kind = 'order' and source_id = $1::uuid",
             {bill});
}

// Follows one press through everything it writes, then repeats it with the same key, and lastly
// with another key or other parts.
TEST(Pay, CashAndCardInPartsCloseTheBillInOnePress) {
  Bar bar;
  auto [bill, item] = Bill690(bar);
  std::string before = bar.takings(), press = Key();
  // 300 and 390 make the 690 of the bill. The third part is zero and must vanish from both the
  // answer and the payments.
  auto [parts, repeated] =
      S().Pay(ctx, bill, press, bar.till, {P("cash", "300"), P("card", "390", bar.terminal), P("cash", "0")}, "", "");
  EXPECT_FALSE(repeated);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].Kind + " " + parts[0].Amount, "cash 300.00");
  EXPECT_EQ(parts[1].Kind + " " + parts[1].Amount + " " + parts[1].Terminal, "card 390.00 Проводной");
  EXPECT_EQ(paidSaid(parts, "0.00"), "Оплачено: 300 ₽ наличными, 390 ₽ картой (Проводной).");

  EXPECT_EQ(Status(bill), "closed");
  EXPECT_EQ(Payments(bill), "card 390.00, cash 300.00") << "a zero part among others is no payment";
  EXPECT_EQ(Issued(bill), "3.000000 @ 19.00") << "stock leaves at the average cost";
  EXPECT_EQ(Sales(bill), "1");
  // The postings balance: 390 and 300 received against 690 of revenue, and a cost of 57, three
  // bottles at 19, against the same fall in inventory.
  EXPECT_EQ(One("select string_agg(p.account || ' ' || p.amount, ', ' order by p.account) from ledger.entries e "
                "join ledger.postings p on p.entry_id = e.id where e.source_kind = 'order' and e.source_id = $1::uuid "
                "and p.amount <> 0",
                {bill}),
            "card_settlements 390.00, cash 300.00, cogs 57.00, inventory -57.00, revenue -690.00");
  // The addition is done by the database on numerics, so both sides print with the same two
  // decimals.
  EXPECT_EQ(One("select ($1::numeric + 690)::text", {before}), bar.takings()) << "the shift's takings grow by the bill";
  // The database's own wording joins the last part with "и", while paidSaid above uses a comma;
  // the refusals below quote the database's form.
  EXPECT_EQ(One("select orders.paid_words($1::uuid)", {bill}), "300 ₽ наличными и 390 ₽ картой (Проводной)");

  // the same press after a lost answer answers what was written and writes nothing
  auto again = S().Pay(ctx, bill, press, bar.till, {P("cash", "300"), P("card", "390", bar.terminal)}, "", "");
  // The flag is what tells a repeat from a first payment, since both answer the same two parts.
  EXPECT_TRUE(again.second);
  EXPECT_EQ(again.first.size(), 2u);
  EXPECT_EQ(Payments(bill), "card 390.00, cash 300.00");
  EXPECT_EQ(Sales(bill), "1");
  EXPECT_EQ(Issued(bill), "3.000000 @ 19.00");

  // another page, or other ways, is told who paid it
  for (const auto& [k, parts2] : std::vector<std::pair<std::string, std::vector<Part>>>{
           {Key(), {P("cash", "300"), P("card", "390", bar.terminal)}}, {press, {P("cash", "690")}}}) {
    // Said gives the SQLSTATE followed by the message, and an empty string when nothing was
    // thrown.
    std::string said = dbtest::Said([&] { S().Pay(ctx, bill, k, bar.till, parts2, "", ""); });
    // Only the start is compared, because the till's name that follows has a random ending.
    EXPECT_TRUE(said.starts_with("ZB001 Счёт уже оплачен 300 ₽ наличными и 390 ₽ картой (Проводной) на «Касса"))
        << said;
  }
}

// A treat is pressed as one zero house part with a comment saying why.
TEST(Pay, OnTheHouseKeepsWhyAndMovesTheCostToTheTreats) {
  Bar bar;
  auto [bill, item] = Bill690(bar);
  // The comment has spaces at both ends and a no-break space inside; it is stored trimmed, with
  // the inner run made a single space.
  auto [parts, repeated] = S().Pay(ctx, bill, Key(), bar.till, {P("house", "0")}, "  угостили\u00a0 постоянного ", "");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(paidSaid(parts, ""), "Закрыто за счёт заведения: 690 ₽ по меню.");
  // The treat keeps both values of the bill: 690 at menu prices and 57 at cost, though the payment
  // itself is zero.
  EXPECT_EQ(One("select comment || ' ' || menu || ' ' || cost from orders.treats where order_id = $1::uuid", {bill}),
            "угостили постоянного 690.00 57.00");
  EXPECT_EQ(Payments(bill), "house 0.00");
  // The 57 goes to on_house in place of cogs, and with no money taken there is no revenue posting.
  EXPECT_EQ(One("select string_agg(p.account || ' ' || p.amount, ', ' order by p.account) from ledger.entries e "
                "join ledger.postings p on p.entry_id = e.id where e.source_kind = 'order' and e.source_id = $1::uuid "
                "and p.amount <> 0",
                {bill}),
            "inventory -57.00, on_house 57.00");
  Paid paid = S().PaidOf(ctx, bill);
  EXPECT_TRUE(paid.House);
  // No seller was given, so there is no name and no separator before the comment.
  EXPECT_EQ(paid.Treat, "угостили постоянного");
  EXPECT_TRUE(dbtest::Said([&] { S().Pay(ctx, bill, Key(), bar.till, {P("house", "0")}, "ещё", ""); })
                  .starts_with("ZB001 Счёт уже закрыт за счёт заведения на «"));
}

// Every case is pressed on one and the same bill, so anything a refusal left behind would show in
// the checks after the loop.
TEST(Pay, ARefusedPressWritesNothing) {
  Bar bar;
  auto [bill, item] = Bill690(bar);
  std::string stockBefore = One("select quantity::text from stock.balances where item_id = $1::uuid", {item});
  // The first two miss the bill by one kopeck on either side. The next two do add up to 690, but
  // one has a negative part and the other has parts finer than a kopeck, so each part is checked
  // as well as the sum. The comment of 101 letters is one over the limit, and a no-break space
  // alone counts as no comment.
  struct Case {
    std::vector<Part> parts;
    std::string comment, said;
  } cases[] = {
      {{P("cash", "689.99")}, "", "ZB001 Сумма счёта изменилась: откройте оплату заново."},
      {{P("cash", "690.01")}, "", "ZB001 Сумма счёта изменилась: откройте оплату заново."},
      {{P("cash", "-10"), P("cash", "700")}, "", "22023 payment parts are not ways and sums of money"},
      {{P("cash", "689.995"), P("cash", "0.005")}, "", "22023 payment parts are not ways and sums of money"},
      {{P("cash", "690", bar.terminal)}, "", "22023 payment parts are not ways and sums of money"},
      {{P("cheque", "690")}, "", "22023 payment parts are not ways and sums of money"},
      {{}, "", "22023 payment parts differ in number or are none"},
      {{P("house", "0")}, " \u00a0 ", "ZB001 Напишите, за что угощаете, — управляющему иначе не понять."},
      {{P("house", "0")}, std::string(101, 'a'), "ZB001 Комментарий длиннее 100 знаков: сократите его."},
      {{P("house", "0"), P("cash", "690")}, "за дело", "ZB001 За счёт заведения закрывают весь счёт: уберите другие части."},
      {{P("card", "690", Key())}, "", "ZB001 Этого терминала у кассы уже нет: откройте оплату заново."},
  };
  // A new key for each case, so none can be taken for a repeat of an earlier press.
  for (const Case& c : cases)
    EXPECT_EQ(dbtest::Said([&] { S().Pay(ctx, bill, Key(), bar.till, c.parts, c.comment, ""); }), c.said);
  EXPECT_EQ(Status(bill), "open");
  EXPECT_EQ(Payments(bill), "");
  EXPECT_EQ(Sales(bill), "0");
  EXPECT_EQ(One("select quantity::text from stock.balances where item_id = $1::uuid", {item}), stockBefore);

  // a closed till shift: the payment waits for the next one, and nothing of it stays
  One("select register.close_shift($1::uuid, 0)::text", {bar.shift});
  // The sum and the way are right here, so the closed shift is the only reason left to refuse.
  EXPECT_EQ(dbtest::Said([&] { S().Pay(ctx, bill, Key(), bar.till, {P("cash", "690")}, "", ""); }),
            "ZB001 Кассовая смена закрыта: оплата пройдёт в следующей, когда её откроют.");
  EXPECT_EQ(Status(bill), "open");
  EXPECT_EQ(Sales(bill), "0");
  EXPECT_EQ(Issued(bill), "");
}

// Ten tills (real connections) press the same page's last part at once: one payment, one sale,
// one issue; the other presses answer it. Ten different pages: one pays, nine are told.
TEST(Pay, TenPressesAtOnceMakeOnePayment) {
  // With one key for all, the nine losers are answered as repeats; with a key each, they are
  // refused and told how the bill was paid.
  for (bool samePage : {true, false}) {
    Bar bar;
    auto [bill, item] = Bill690(bar);
    std::string press = Key();
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<std::string> said(10);
    // Kept as int because vector<bool> packs its elements into shared words, which threads cannot
    // write at once without a race. The -1 stays where a press threw.
    std::vector<int> repeated(10, -1);
    std::vector<std::thread> tills;
    for (int k = 0; k < 10; ++k)
      tills.emplace_back([&, k] {
        std::string mine = samePage ? press : One("select gen_random_uuid()::text");
        said[k] = dbtest::Said([&] {
          // The card part names no terminal, yet the refusals below name "Проводной", the till's
          // only one.
          repeated[k] = S().Pay(ctx, bill, mine, bar.till, {P("cash", "400"), P("card", "290")}, "", "").second;
        });
      });
    // Joined before the results are read; the counts below rely on every press having finished.
    for (auto& t : tills) t.join();
    int paid = 0, answered = 0, refused = 0;
    for (int k = 0; k < 10; ++k) {
      // An empty message means the press succeeded, and the flag then tells the one that paid from
      // those answered with its result.
      if (said[k].empty()) (repeated[k] ? answered : paid)++;
      else if (said[k].starts_with("ZB001 Счёт уже оплачен 400 ₽ наличными и 290 ₽ картой (Проводной)")) refused++;
      else ADD_FAILURE() << said[k];
    }
    EXPECT_EQ(paid, 1);
    // The nine other presses must all fall in the group that fits this round.
    EXPECT_EQ(samePage ? answered : refused, 9);
    EXPECT_EQ(Payments(bill), "card 290.00, cash 400.00");
    EXPECT_EQ(Sales(bill), "1");
    EXPECT_EQ(Issued(bill), "3.000000 @ 19.00");
    // Taken once: ten payments would have shown 6900.
    EXPECT_EQ(bar.takings(), "690.00");
  }
}

// Payments whose connection dies mid-way (as when the server is killed): each one has written
// its till payments and waits on the stock when its backend is ended. Nothing of any of them
// stays, and each bill is then paid whole by the next press.
TEST(Pay, APaymentCutOffMidWayLeavesNothing) {
  // All eight bills sell the same bottle, so one locked stock row is enough to stop every payment.
  Bar bar;
  auto [line, item] = Bottle("230");
  std::vector<std::string> bills;
  for (int k = 0; k < 8; ++k) bills.push_back(S().StartOrder(ctx, Key(), bar.id, "", "", line, "3"));
  std::vector<std::string> said(bills.size());
  std::vector<std::thread> tills;
  {
    // The open transaction keeps the row lock until this block ends. The join has to stay outside
    // the block, or payments still waiting for the row would never finish.
    db::Tx shelf(Pool(), ctx);
    shelf.One("hold the shelf", "select id::text from stock.items where id = $1::uuid for update", {item});
    for (std::size_t k = 0; k < bills.size(); ++k)
      tills.emplace_back([&, k] {
        said[k] = dbtest::Said([&] { S().Pay(ctx, bills[k], Key(), bar.till, {P("cash", "400"), P("card", "290")}, "", ""); });
      });
    std::string cut;
    try {
      // Waits until all eight are blocked on a lock, so none is cut before it has got that far.
      // This query's own text matches the pattern too, but it is not waiting on a lock and is not
      // counted.
      while (One("select count(*)::text from pg_stat_activity where wait_event_type = 'Lock' and query like "
                 "'%orders.pay(%'") != std::to_string(bills.size()))
        std::this_thread::yield();
      // the subquery is fenced so that the planner cannot end this backend before it is left out
      cut = One("select count(*)::text from (select pid from pg_stat_activity where query like '%orders.pay(%' and "
                "pid <> pg_backend_pid() offset 0) x where pg_terminate_backend(x.pid)");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(cut, std::to_string(bills.size()));
  }
  for (auto& t : tills) t.join();
  for (std::size_t k = 0; k < bills.size(); ++k) {
    // Each caller must see an error, since its payment was not kept.
    EXPECT_FALSE(said[k].empty()) << "a cut-off payment reported success";
    EXPECT_EQ(Status(bills[k]), "open");
    EXPECT_EQ(Payments(bills[k]), "");
    EXPECT_EQ(Sales(bills[k]), "0");
    EXPECT_EQ(Issued(bills[k]), "");
  }
  EXPECT_EQ(bar.takings(), "0.00");
  // All 100 received pieces are still there: no payment had taken its three.
  EXPECT_EQ(One("select quantity::text from stock.balances where item_id = $1::uuid", {item}), "100.000000");
  for (const std::string& bill : bills) S().Pay(ctx, bill, Key(), bar.till, {P("cash", "400"), P("card", "290")}, "", "");
  // Eight bills of 690 give "5520.00".
  EXPECT_EQ(bar.takings(), std::to_string(690 * bills.size()) + ".00");
  // Eight bills of three bottles take 24 of the 100, and 76 remain.
  EXPECT_EQ(One("select quantity::text from stock.balances where item_id = $1::uuid", {item}), "76.000000");
}

// Reads payment_left directly, with no parts collected yet, so what remains is the whole bill.
TEST(PayWindow, WhatIsLeftAndTheReadyNotes) {
  Bar bar;
  // The expected text is remains, change, short, the flag for a typed zero, and the notes. For
  // 1690, a typed 5000 gives change of 3310, and 1000 falls 690 short. The notes are above the
  // bill even when it is itself a round 2000.
  struct Case {
    std::string price, quantity, typed, left;
  } cases[] = {
      {"350", "1", "", "350.00 0 0 f {500,1000,2000}"},
      {"1690", "1", "5000", "1690.00 3310.00 0 f {2000,3000,5000}"},
      {"1690", "1", "1000", "1690.00 0 690.00 f {2000,3000,5000}"},
      {"2000", "1", "0", "2000.00 0 0 t {3000,5000,10000}"},
  };
  for (const Case& c : cases) {
    auto [line, item] = Bottle(c.price);
    std::string bill = S().StartOrder(ctx, Key(), bar.id, "", "", line, c.quantity);
    // An untyped sum goes as null, which differs from a typed zero: only the zero sets the flag.
    EXPECT_EQ(One("select remains || ' ' || change || ' ' || short || ' ' || left(nothing::text, 1) || ' ' || "
                  "array(select n::bigint from unnest(notes) n)::text from orders.payment_left($1::uuid, '{}', "
                  "$2::numeric)",
                  {bill, c.typed.empty() ? db::Arg() : db::Arg(c.typed)}),
              c.left)
        << c.price << " typed " << c.typed;
  }
}

// Builds up the parts of a 690 bill press by press, then pays with the list the window ended on.
TEST(PayWindow, PartsAddUpAndCardGivesNoChange) {
  Bar bar;
  auto [bill, item] = Bill690(bar);
  Parted one = S().PayPart(ctx, bill, {}, "cash", "", "300");
  ASSERT_EQ(one.Parts.size(), 1u);
  EXPECT_EQ(one.Remains, "390.00");
  // 300 and 100 become one cash part of 400, which leaves 290 for the calls below.
  Parted two = S().PayPart(ctx, bill, one.Parts, "cash", "", "100");
  ASSERT_EQ(two.Parts.size(), 1u) << "parts of one way are added together";
  EXPECT_EQ(two.Parts[0].Amount, "400.00");
  // The card is held to the remaining 290, so 300 is refused, while cash may go over it.
  EXPECT_EQ(dbtest::Said([&] { S().PayPart(ctx, bill, two.Parts, "card", bar.terminal, "300"); }),
            "ZB001 Картой больше остатка нельзя: осталось 290 ₽.");
  // 1000 against the remaining 290 gives 710 in change. The result is set aside: the card press
  // below starts again from two.Parts, which this call did not alter.
  Parted cash = S().PayPart(ctx, bill, two.Parts, "cash", "", "1000");
  EXPECT_EQ(cash.Remains + " " + cash.Change, "0.00 710.00") << "cash above the rest gives change";
  // No typed sum takes the whole remainder, here 290.
  Parted card = S().PayPart(ctx, bill, two.Parts, "card", bar.terminal, "");
  ASSERT_EQ(card.Parts.size(), 2u);
  EXPECT_EQ(card.Parts[1].Code(), "card:" + bar.terminal + ":290.00");
  EXPECT_EQ(dbtest::Said([&] { S().PayPart(ctx, bill, {}, "cash", "", "0"); }),
            "ZB001 Наберите сумму больше нуля или нажмите способ без суммы — уйдёт весь остаток.");
  // The parts go from PayPart to Pay unchanged, so their amounts must add up to the bill as they
  // stand.
  auto [parts, repeated] = S().Pay(ctx, bill, Key(), bar.till, card.Parts, "", "");
  EXPECT_EQ(parts.size(), 2u);
  Paid paid = S().PaidOf(ctx, bill);
  EXPECT_EQ(paid.Amount, "690.00");
  // The till's shift has not been closed, so the payment still counts as open.
  EXPECT_TRUE(paid.Open);
  EXPECT_EQ(paid.Told(), "400 ₽ наличными и 290 ₽ на карту (Проводной)");
}

// Keys of the window: the sum typed in the address changes by the key's rules; anything else is
// no press.
TEST(PayWindow, KeysChangeTheTypedSum) {
  // The answer is the address to go to, with the pressed key used up and the parameters in
  // alphabetical order. Part codes with a malformed sum, an unknown kind or a bad terminal key are
  // dropped on the way. Erasing in the treat's words removes a whole Cyrillic letter, not one byte
  // of it. The last two cases lack either a key or the pay parameter, so the answer is empty.
  struct Case {
    std::string query, to;
  } cases[] = {
      {"pay=&sum=1234567&digit=8", "/orders/b?pay=&sum=1234567"},  // an eighth figure is ignored
      {"pay=&sum=12%2C34&digit=5", "/orders/b?pay=&sum=12%2C34"},  // so is a third after the comma
      {"pay=&digit=%2C", "/orders/b?pay="},                       // a comma does not come first
      {"pay=&sum=12&digit=%2C&how=cash", "/orders/b?how=cash&pay=&sum=12%2C"},
      {"pay=&sum=120&erase=1&how=parts", "/orders/b?how=parts&pay=&sum=12"},
      {"pay=&sum=120&put=&how=cash", "/orders/b?how=cash&pay="},  // «Без сдачи» empties the sum
      {"pay=&sum=2000&p=cash:-:300.00&p=card:-:100.00&drop=0", "/orders/b?p=card%3A-%3A100.00&pay=&sum=2000"},
      {"pay=&p=cash:-:3.5.0&p=cheque:-:1&p=card:nokey:1&p=cash:-:20&digit=1", "/orders/b?p=cash%3A-%3A20&pay=&sum=1"},
      {"pay=&house=&text=%D1%83%D0%B3&erase=1", "/orders/b?house=&pay=&text=%D1%83"},
      {"pay=&sum=1", ""},
      {"digit=1", ""},
  };
  for (const Case& c : cases) {
    http::Request r = http::Request::Make("GET", "/orders/b?" + c.query);
    // The request does not pass through the mux here, so the bill's id from the path is set by
    // hand.
    r.SetPathValue("id", "b");
    EXPECT_EQ(payPressed(r), c.to) << c.query;
  }
  // the treat's words stop at 100 letters, not at 100 bytes
  auto typed = [](const std::string& text) {
    http::Values q;
    q.Add("pay", "");
    q.Add("house", "");
    q.Add("text", text);
    q.Add("key", "я");
    http::Request r = http::Request::Make("GET", "/orders/b?" + http::Encode(q));
    r.SetPathValue("id", "b");
    // Parsed back from the address, so the comparison is of letters and not of percent codes.
    return http::ParseQuery(payPressed(r).substr(std::string("/orders/b?").size())).Get("text");
  };
  // Each of these letters takes two bytes in UTF-8, so sixty of them are already 120 bytes. They
  // must still accept one more, while a full hundred must stay as it is.
  std::string sixty, hundred;
  for (int i = 0; i < 60; ++i) sixty += "у";
  for (int i = 0; i < 100; ++i) hundred += "у";
  EXPECT_EQ(typed(sixty), sixty + "я");
  EXPECT_EQ(typed(hundred), hundred);
}

}  // namespace
}  // namespace tarn::orders
