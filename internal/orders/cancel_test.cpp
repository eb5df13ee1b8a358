// Cancelling sent lines, what was made all the same, and the comment for the cook: through the
// service and the bill routes on a real database, with the kitchen's and the bar's slips routed.
#include <gtest/gtest.h>

#include "extras/extras.h"
#include "orders/orders.h"
#include "orders/orderstest.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "staff/staff.h"

namespace tarn::orders {
namespace {

// Passed to the service calls made directly; presses through the mux use their request instead.
const db::Ctx ctx;
using dbtest::Said;
using test::Key;
using test::One;
// Eight characters of a fresh key keep names apart between tests that share the database. Tests
// that need the full name therefore read it back from name_at_sale.
std::string Own(const std::string& word) { return word + " " + Key().substr(0, 8); }
db::Pool& Pool() { return test::Pool(); }

// A stock item with 100 on the shelf at 10 ₽.
std::string Stocked(const std::string& name) {
  std::string id = One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, 'кг', "
                       "'ingredient', 'kitchen') returning id::text",
                       {Own(name)});
  One("select stock.receive_line($1::uuid, 100, 10, gen_random_uuid())::text", {id});
  return id;
}
std::string Group(const std::string& name, bool kitchen) {
  std::string g = One("select shelves.add_group($1, (select id from shelves.groups where fixed = 'other'))::text", {Own(name)});
  // An update gives no rows by itself; `returning ''` supplies the one row that One reads.
  if (kitchen) One("update shelves.groups set kitchen = true where id = $1::uuid returning ''", {g});
  return g;
}
// An own position of the group with its card of one stock item, priced.
std::string Dish(const std::string& name, const std::string& group, const std::string& item, const std::string& per,
                 const std::string& price) {
  // The recipe says how much of the item one portion takes. The price starts a minute ago so that
  // it is already in force when the test adds a line.
  std::string line = One("select menu.add_product($1, null, $2::uuid)::text", {Own(name), group});
  One("select recipes.set_component($1::uuid, $2::uuid, $3::numeric)::text", {line, item, per});
  One("select pricing.set_price($1::uuid, $2::numeric, now() - interval '1 minute')::text", {line, price});
  return line;
}

// A bar whose kitchen and bar print their service slips, a waiter on shift, wings with a sauce
// and a cheese offered under them, and a lemonade poured at the bar.
struct Cancels {
  // Members are built in the order written: the stock items and groups must stay above the dishes,
  // whose initialisers use their ids.
  Service s{Pool()};
  std::string bar = Key(), till, waiter;
  std::string chicken = Stocked("Курица"), sauceItem = Stocked("Соус"), cheeseItem = Stocked("Сыр"),
              lemon = Stocked("Лимон");
  std::string kitchen = Group("Горячее", true), drinks = Group("Напитки", false);
  // One portion takes 0.3 of chicken, so the two ordered below come to 0.6 in a write-off.
  std::string wings = Dish("Крылья", kitchen, chicken, "0.3", "400");
  std::string sauce = Dish("Соус сырный", kitchen, sauceItem, "0.05", "60");
  std::string cheese = Dish("Сыр тёртый", kitchen, cheeseItem, "0.02", "50");
  std::string lemonade = Dish("Лимонад", drinks, lemon, "0.1", "150");

  Cancels() {
    // The till's id is needed twice: to open the shift here, and again when a test pays a bill.
    till = One("select id::text from register.add_machine($1::uuid, 'Касса', null)", {bar});
    One("select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
    // one printer behind the counter prints both places' slips; nothing listens: no test prints
    std::string p = One("select register.add_printer($1::uuid, 'network', '127.0.0.1:9', 80, 'Стойка')::text", {bar});
    // The same printer id is given twice, for the kitchen and the bar, with null for the remaining
    // place. The stamp is read within the same call, so it is the current one.
    One("select register.save_slips($1::uuid, $2::uuid, $2::uuid, null, register.slips_stamp($1::uuid))::text", {bar, p});
    // Both are marked as sold only under a parent before they are attached to the wings.
    for (const std::string& extra : {sauce, cheese}) {
      One("update menu.products set with_parent_only = true where id = $1::uuid returning ''", {extra});
      extras::Service{Pool()}.Attach(ctx, extra, "", wings);
    }
    door::Tries tries;
    staff::Service people{Pool(), tries};
    waiter = people.OpenShift(ctx, people.AddPerson(ctx, Own("Официант"), "waiter"));
  }
  std::string Bill() { return s.OpenOrder(ctx, bar, waiter, ""); }
  std::string Line(const std::string& bill, const std::string& product, const std::string& quantity = "1") {
    return s.AddItemBy(ctx, bill, product, quantity, waiter);
  }
  std::string Total(const std::string& bill) { return s.OrderOf(ctx, bar, bill).Total; }
  // The cancels of the bill as "reason/cooked" by line.
  std::string CancelOf(const std::string& line) {
    // A line with no cancel reads as 'none', which keeps it apart from one cancelled but not
    // cooked, such as "гость ушёл/false".
    return One("select coalesce((select reason || '/' || cooked from tickets.cancelled_lines((select order_id from "
               "orders.order_items where id = $1::uuid)) where order_item_id = $1::uuid), 'none')",
               {line});
  }
  std::string Slips(const std::string& cancel) {
    // One entry per slip, repeats included: two slips for the kitchen would read
    // "kitchen,kitchen", so comparing with "kitchen" also proves there is just one.
    return One("select coalesce(string_agg(place, ',' order by place), '') from tickets.slips where cancel_id = $1::uuid",
               {cancel});
  }
  // The write-off's reason and its stock as "item quantity" in item order.
  std::string WrittenOff(const std::string& writeoff) {
    // Stock taken off is stored as a negative quantity, hence the minus. A write-off not yet
    // posted yields no row, so the tests also check that posting took place.
    return One("select w.reason || ': ' || string_agg(trim_scale(-m.quantity)::text, ' ' order by m.item_id) "
               "from writeoffs.writeoffs w join stock.movements m on m.writeoff_id = w.id and m.kind = 'write_off' "
               "where w.id = $1::uuid and w.posted_at is not null group by w.reason",
               {writeoff});
  }
};

// The edge case of the sauce sent with the dish and a cheese the kitchen never learnt of (as a
// till before the gate left it): one press cancels both sent lines with one reason, the cheese
// goes, one slip is queued for the kitchen, and a second press changes nothing.
TEST(Cancel, ADishWithASentSauceAndAnUnsentExtra) {
  Cancels t;
  std::string bill = t.Bill();
  // The dish is ordered twice over, while the sauce added under it below counts once in the sum.
  std::string dish = t.Line(bill, t.wings, "2"), drink = t.Line(bill, t.lemonade);
  std::string sauce = t.s.AddExtra(ctx, dish, t.sauce);
  // The cheese is inserted only after this, so it stays unsent under a dish already sent.
  t.s.SendItems(ctx, bill, "");
  std::string cheese = One(
      "insert into orders.order_items (id, order_id, product_id, name_at_sale, price, quantity, parent_item_id, added_by) "
      "values (gen_random_uuid(), $1::uuid, $2::uuid, 'Сыр тёртый', 50, 2, $3::uuid, $4::uuid) returning id::text",
      {bill, t.cheese, dish, t.waiter});
  // 2 × 400 for the wings, 60 for the sauce, 2 × 50 for the cheese and 150 for the lemonade make
  // 1110.
  EXPECT_EQ(t.Total(bill), "1110.00");

  // The blanks around the reason are there to show that it is saved trimmed. The empty shift
  // leaves the signature to the bill's seller.
  std::string cancel = t.s.CancelItem(ctx, dish, "  гость ушёл ", "", "");
  EXPECT_EQ(t.CancelOf(dish), "гость ушёл/false");
  // Only the dish was named in the call, yet the sauce under it has a cancel of its own with the
  // same reason.
  EXPECT_EQ(t.CancelOf(sauce), "гость ушёл/false");
  // The unsent cheese is deleted outright and leaves no cancel: the kitchen has nothing to be told
  // about it.
  EXPECT_EQ(One("select count(*)::text from orders.order_items where id = $1::uuid", {cheese}), "0");
  EXPECT_EQ(t.Slips(cancel), "kitchen") << "one slip, for the place the dish went to";
  EXPECT_EQ(One("select cancelled_by::text from tickets.cancels where id = $1::uuid", {cancel}), t.waiter)
      << "with no shift given the bill's seller signs";
  // 1110 less 800, 60 and 100 leaves the lemonade's 150.
  EXPECT_EQ(t.Total(bill), "150.00") << "the cancelled dish and its sauce leave the sum";
  // The cheese was the one line not sent, and it is gone.
  EXPECT_EQ(t.s.ToMake(ctx, bill), 0);

  // A different reason is given on purpose: the answer is the first cancel's id, and the first
  // reason stays.
  EXPECT_EQ(t.s.CancelItem(ctx, dish, "другая причина", "", ""), cancel);
  EXPECT_EQ(t.Slips(cancel), "kitchen") << "a repeated press queues no second slip";
  EXPECT_EQ(t.CancelOf(dish), "гость ушёл/false");
  EXPECT_EQ(One("select count(*)::text from stock.movements where item_id in ($1::uuid, $2::uuid) and kind = 'write_off'",
                {t.chicken, t.sauceItem}),
            "0")
      << "nothing was started: nothing is written off";

  EXPECT_EQ(One("select count(*)::text from orders.held_open($1::uuid) where stock_item_id in ($2::uuid, $3::uuid)",
                {t.bar, t.chicken, t.sauceItem}),
            "0")
      << "an open bill holds nothing of a cancelled dish";

  // the paid bill takes only the lemonade off the shelf, and no read-out sells the cancelled lines
  std::vector<Part> parts = {{"cash", "150.00", "", ""}};
  // The payment carries a fresh key and covers exactly the 150 that is left, which closes the
  // bill.
  t.s.Pay(ctx, bill, Key(), t.till, parts, "", "");
  std::string chicken = t.chicken;
  // Each query joins its rows as text instead of summing them, so a cancelled line slipping in
  // would show as a second value. Where no row is expected, string_agg gives null, and coalesce
  // makes it 'none'.
  struct Readout {
    std::string sql;
    db::Args args;
    std::string want;
  } readouts[] = {
      {"select string_agg(amount::text, ',') from orders.billed_lines() where order_id = $1::uuid", {bill}, "150.00"},
      {"select string_agg(trim_scale(pieces)::text, ',') from orders.sold_by_line(now() - interval '1 hour', now() + "
       "interval '1 hour') where product_id in ($1::uuid, $2::uuid, $3::uuid)",
       {t.wings, t.sauce, t.lemonade}, "1"},
      {"select string_agg(trim_scale(pieces)::text, ',') from orders.sold_lines($1::uuid, now() - interval '1 hour', "
       "now() + interval '1 hour')",
       {t.bar}, "1"},
      {"select string_agg(amount::text, ',') from orders.sold_by_shifts($1::uuid, now() - interval '1 hour', now() + "
       "interval '1 hour')",
       {t.bar}, "150.00"},
      {"select coalesce(string_agg(trim_scale(pieces)::text, ','), 'none') from orders.sold_pieces(now() - interval '1 "
       "hour', now() + interval '1 hour') where stock_item_id = $1::uuid",
       {chicken}, "none"},
      {"select trim_scale(orders.poured($1::uuid, array[now() - interval '1 hour'], array[now() + interval '1 hour']))::text",
       {chicken}, "0"},
      {"select coalesce(string_agg(times::text, ','), 'none') from orders.sold_by_price($1::uuid)", {t.wings}, "none"},
  };
  // The query itself is the failure message, since the cases have no names.
  for (const Readout& r : readouts) EXPECT_EQ(One(r.sql, r.args), r.want) << r.sql;
  EXPECT_EQ(One("select status from orders.orders where id = $1::uuid", {bill}), "closed");
  // Lists all stock movements of the bill with whether each is the lemon's. A second movement
  // would lengthen the string, so "0.1 true" proves that one lemonade's share alone left the
  // shelf.
  EXPECT_EQ(One("select coalesce(string_agg(trim_scale(-m.quantity)::text || ' ' || (m.item_id = $2::uuid), ', '), '') "
                "from stock.movements m where m.source_kind = 'order' and m.source_id = $1::uuid",
                {bill, t.lemon}),
            "0.1 true");
  (void)drink;
}

// Once the cook pressed «Начал», the dish and the sauce under it leave the shelf in one till
// write-off in the cancel's words; the screen is warned; a second call writes nothing twice.
TEST(Cancel, AfterTheCookStartedTheDishAndItsAdditionsAreWrittenOff) {
  Cancels t;
  std::string bill = t.Bill();
  std::string dish = t.Line(bill, t.wings, "2");
  std::string sauce = t.s.AddExtra(ctx, dish, t.sauce);
  std::string job = t.s.SendItems(ctx, bill, "");
  // SendItems answers with the kitchen job; the card the cook presses on is found through its
  // batch.
  std::string card = One("select card_id::text from tickets.cooking_batches where job_id = $1::uuid", {job});
  // This press is what sets the test apart from the one before: without it the cancel would write
  // nothing off.
  One("select orders.start_cooking($1::uuid, $2::uuid, $3::uuid)::text", {t.bar, card, job});

  t.s.CancelItem(ctx, dish, "подгорело", "", "");
  std::string writeoff = One("select writeoff_id::text from tickets.cancels where order_item_id = $1::uuid", {dish});
  std::string name = One("select name_at_sale from orders.order_items where id = $1::uuid", {dish});
  // The sauce's quantity is read from its line instead of being assumed from the dish's two
  // portions.
  std::string sauceShare = One("select trim_scale(0.05 * quantity)::text from orders.order_items where id = $1::uuid", {sauce});
  // Movements come back in item order and the ids differ on each run, so the expected order is
  // worked out here. Comparing the lower-case uuid text sorts the same way as Postgres does. 0.6
  // is two portions of 0.3.
  std::string chickenFirst = t.chicken < t.sauceItem ? "0.6 " + sauceShare : sauceShare + " 0.6";
  EXPECT_EQ(t.WrittenOff(writeoff), "приготовлено и отменено: " + name + " — подгорело: " + chickenFirst);
  EXPECT_EQ(t.CancelOf(dish), "подгорело/true");
  EXPECT_EQ(t.CancelOf(sauce), "подгорело/true");
  // One write-off serves both lines: the sauce's cancel points at the dish's.
  EXPECT_EQ(One("select writeoff_id::text from tickets.cancels where order_item_id = $1::uuid", {sauce}), writeoff);
  // The cooking line stays marked, which is how the kitchen screen learns of the cancellation.
  EXPECT_EQ(One("select cancel_pending::text from tickets.cooking_lines where item_id = $1::uuid", {dish}), "true");
  // The cancel already wrote the stock off, so this call only answers with the same write-off.
  EXPECT_EQ(t.s.CookedAnyway(ctx, dish), writeoff);
  // The name carries its own random ending, so counting reasons that contain it finds this test's
  // write-offs alone.
  EXPECT_EQ(One("select count(*)::text from writeoffs.writeoffs where reason like '%' || $1 || '%'", {name}), "1");
}

// A bar line made all the same was poured, not cooked; a position with no card marks the cancel
// made and writes nothing off.
TEST(Cancel, ABarLineMadeAnywayIsPoured) {
  Cancels t;
  std::string bill = t.Bill();
  // Three at 0.1 of lemon each give the 0.3 written off below.
  std::string drink = t.Line(bill, t.lemonade, "3");
  // Gets a price but no recipe component, so there is no stock to take when it is made.
  std::string plain = One("select menu.add_product($1, null, $2::uuid)::text", {Own("Вода"), t.drinks});
  One("select pricing.set_price($1::uuid, 50, now() - interval '1 minute')::text", {plain});
  std::string water = t.Line(bill, plain);
  t.s.SendItems(ctx, bill, "");
  t.s.CancelItem(ctx, drink, "не тот", "", "");
  t.s.CancelItem(ctx, water, "не тот", "", "");
  EXPECT_EQ(t.CancelOf(drink), "не тот/false") << "no bar screen: nobody said it was poured";
  // Only this call says the drink was made, and so the write-off appears now and not at the
  // cancel.
  std::string writeoff = t.s.CookedAnyway(ctx, drink);
  std::string name = One("select name_at_sale from orders.order_items where id = $1::uuid", {drink});
  EXPECT_EQ(t.WrittenOff(writeoff), "налито и отменено: " + name + " — не тот: 0.3");
  EXPECT_EQ(t.s.CookedAnyway(ctx, drink), writeoff);
  // An empty id is the answer for a line with nothing to write off; the cancel is still marked as
  // made, which the next check reads.
  EXPECT_EQ(t.s.CookedAnyway(ctx, water), "");
  EXPECT_EQ(t.CancelOf(water), "не тот/true");
}

// A bill whose every line is cancelled has nothing for the guest's paper and closes with 0,00,
// taking nothing off the shelf.
TEST(Cancel, ABillWhollyCancelledClosesAtNothing) {
  Cancels t;
  std::string bill = t.Bill();
  std::string dish = t.Line(bill, t.wings);
  t.s.SendItems(ctx, bill, "");
  t.s.CancelItem(ctx, dish, "гость ушёл", "", "");
  // The line is still in the bill, but cancelled, so the guest's paper counts it as empty.
  EXPECT_EQ(Said([&] { t.s.PrintBill(ctx, bill, ""); }),
            "ZB001 Пустой счёт гостю не подают: сперва наберите позиции.");
  // Even a bill of nothing is paid with one part, here of 0.00 in cash.
  std::vector<Part> nothing = {{"cash", "0.00", "", ""}};
  t.s.Pay(ctx, bill, Key(), t.till, nothing, "", "");
  EXPECT_EQ(One("select status from orders.orders where id = $1::uuid", {bill}), "closed");
  // Neither the cancel nor the payment moved stock: the dish had been sent but not started.
  EXPECT_EQ(One("select count(*)::text from stock.movements where source_kind = 'order' and source_id = $1::uuid", {bill}),
            "0");
}

TEST(Cancel, RefusalsWriteNothing) {
  Cancels t;
  std::string bill = t.Bill();
  std::string dish = t.Line(bill, t.wings);
  std::string sauce = t.s.AddExtra(ctx, dish, t.sauce);
  // Sent before the lemonade is added, so the bill has a sent dish, a sent extra and an unsent
  // line, one for each refusal.
  t.s.SendItems(ctx, bill, "");
  std::string unsent = t.Line(bill, t.lemonade);
  // `said` is compared only over its own length. The line that does not exist can thus be checked
  // by its code P0002 alone, whatever text follows.
  struct Case {
    std::string line, reason, said;
  } cases[] = {
      {unsent, "гость передумал", "ZB001 Эту строку на кухню не отдавали: её просто убирают."},
      {sauce, "гость передумал", "ZB001 Добавку отменяют вместе с позицией, под которой она стоит."},
      {dish, " \t ", "ZB001 Скажите, почему отменяем: без причины отмену не отличить от пропажи."},
      {Key(), "гость передумал", "P0002"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Said([&] { t.s.CancelItem(ctx, c.line, c.reason, "", ""); }).substr(0, c.said.size()), c.said) << c.said;
  // The dish is still good because all the cancels above were refused.
  EXPECT_EQ(Said([&] { t.s.CookedAnyway(ctx, dish); }),
            "ZB001 Эту строку не отменяли: приготовленное по ней отдают гостю.");
  EXPECT_EQ(One("select count(*)::text from tickets.cancels where order_id = $1::uuid", {bill}), "0");
  // 400 for the dish, 60 for the sauce and 150 for the lemonade: nothing left the sum.
  EXPECT_EQ(t.Total(bill), "610.00");
}

// The comment is one line of at most 100 characters, blanks folded; after «Отправить» it goes
// with the job and no longer changes.
TEST(Comments, TheCommentIsFoldedLimitedAndGoesWithTheJob) {
  Cancels t;
  std::string bill = t.Bill();
  std::string dish = t.Line(bill, t.wings);
  std::string sauce = t.s.AddExtra(ctx, dish, t.sauce);
  auto comment = [&] { return One("select coalesce(comment, '<none>') from orders.order_items where id = $1::uuid", {dish}); };
  std::string hundred(100, 'a'), more(101, 'a');
  // The cases run in this order on one line, so the blank ones also prove that an earlier comment
  // is removed. The last types 118 characters and saves 8: the limit is applied after the blanks
  // are cut.
  struct Case {
    std::string typed, saved;
  } cases[] = {
      {"  без \t лука\n\r поострее  ", "без лука поострее"},
      {" \t\n ", "<none>"},
      {"без лука", "без лука"},
      {"", "<none>"},
      {std::string(" ") + hundred + "  ", hundred},
      {std::string(50, ' ') + "побольше" + std::string(60, ' '), "побольше"},
  };
  for (const Case& c : cases) {
    t.s.CommentItem(ctx, dish, c.typed);
    EXPECT_EQ(comment(), c.saved) << "[" << c.typed << "]";
  }
  std::string cyrillic;
  // Each letter takes two bytes in UTF-8, so a limit counted in bytes would refuse this at 200.
  for (int i = 0; i < 100; ++i) cyrillic += "щ";
  t.s.CommentItem(ctx, dish, cyrillic);
  EXPECT_EQ(comment(), cyrillic) << "100 letters are 100 characters, whatever their bytes";
  EXPECT_EQ(Said([&] { t.s.CommentItem(ctx, dish, more); }),
            "ZB001 Комментарий длиннее 100 знаков: повар читает его на бегу. Сократите.");
  // The same limit from the other side: the 101st letter is refused as the 101st Latin one was.
  EXPECT_EQ(Said([&] { t.s.CommentItem(ctx, dish, cyrillic + "щ"); }),
            "ZB001 Комментарий длиннее 100 знаков: повар читает его на бегу. Сократите.");
  // The refusal quotes the sauce by its name at sale, random ending included, so it is read back
  // first.
  std::string sauceName = One("select name_at_sale from orders.order_items where id = $1::uuid", {sauce});
  EXPECT_EQ(Said([&] { t.s.CommentItem(ctx, sauce, "погуще"); }),
            "ZB001 Комментарий пишут у позиции: «" + sauceName + "» — добавка под другой строкой.");

  t.s.CommentItem(ctx, dish, "без лука, поострее");
  std::string job = t.s.SendItems(ctx, bill, "");
  // The job has its own copy of the comment, taken when the line was sent.
  EXPECT_EQ(One("select comment from tickets.job_lines where order_item_id = $1::uuid", {dish}), "без лука, поострее");
  EXPECT_EQ(Said([&] { t.s.CommentItem(ctx, dish, "без соли"); }),
            "ZB001 Эту строку уже отдали на кухню: её отменяют с причиной, а не убирают.");
  // The refused change left the text the cook already has.
  EXPECT_EQ(comment(), "без лука, поострее");
  (void)job;
}

// What this bar writes most, split at commas: this product's first, then any product's, then by
// the alphabet; five at most.
TEST(Comments, SaidOftenCountsPiecesThisProductFirst) {
  Cancels t;
  std::string bill = t.Bill();
  // Adds a new line for each text. Writing them to one line would overwrite the comment and leave
  // only the last to count.
  auto said = [&](const std::string& product, const std::string& text) {
    t.s.CommentItem(ctx, t.Line(bill, product), text);
  };
  said(t.wings, "без лука, поострее");
  said(t.wings, "поострее");
  said(t.lemonade, "без льда");
  // The blank piece between the two commas must not be counted as a request.
  said(t.lemonade, "без льда ,  , без лука");
  said(t.lemonade, "ж, е");
  said(t.lemonade, "з");
  std::string words;
  for (const std::string& w : t.s.SaidOften(ctx, t.bar, t.wings)) words += (words.empty() ? "" : "|") + w;
  // «без льда» comes next with two from the lemonade. «е», «ж» and «з» have one each and go by the
  // alphabet, so the limit of five cuts «з».
  EXPECT_EQ(words, "поострее|без лука|без льда|е|ж") << "«поострее» twice on the wings, «без лука» once there and once elsewhere";
  words.clear();
  for (const std::string& w : t.s.SaidOften(ctx, t.bar, t.lemonade)) words += (words.empty() ? "" : "|") + w;
  // The same comments rank differently here: «поострее» was said twice, but not of the lemonade,
  // so it falls to sixth place and is cut.
  EXPECT_EQ(words, "без льда|без лука|е|ж|з");
}

// The typing windows through the bill page: keys ride in the address and write nothing; the
// comment window offers the frequent requests as toggles; "Сохранить" goes back to the line.
struct Page {
  // Must stay above the mux: the handlers keep a reference to its service, and members are
  // destroyed from the last to the first.
  Cancels t;
  http::Mux mux;
  Page() {
    // No slip printing and no list of sellers are wired, so a cancel pressed here skips the
    // printer and passes no shift.
    Wiring w;
    w.Bar = t.bar;
    w.Menu = [](http::Request&) { return TillMenu{}; };
    // Answers with the paper really standing in the database, or an empty id, so that a test can
    // put one over the bill and see the page change.
    w.Papers.Show = [](const db::Ctx&, const std::string& bill) {
      Shown p;
      p.Bill = One("select coalesce((select bill_id::text from tickets.standing_bill($1::uuid)), '')", {bill});
      return p;
    };
    Routes(t.s, mux, w);
  }
  // A press; answers where it led and the message it carries.
  std::pair<std::string, pages::Spoken> Post(const std::string& target, const std::string& form) {
    http::Request r = http::Request::Make("POST", target, form);
    // The body is read as form fields by this type; the handlers take the reason and the text from
    // there.
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    http::Recorder w;
    mux(w, r);
    // Accepted and refused presses both answer 303, so the outcome has to be read from the message
    // carried in the address.
    EXPECT_EQ(w.Code, 303) << target;
    return pages::Taken(w.Header().Get("Location"));
  }
  http::Recorder Get(const std::string& target) {
    http::Request r = http::Request::Make("GET", target, "");
    http::Recorder w;
    mux(w, r);
    return w;
  }
};

std::string Decoded(const std::string& s) {
  // Starts just after the question mark; in an address without one the position wraps to 0 and the
  // whole string is parsed.
  http::Values v = http::ParseQuery(s.substr(s.find('?') + 1));
  return v.Get("text");
}

// The cancel press leads to the cancel's paper, a refusal back to the bill; the comment press goes
// back to the line at its menu place, a refusal with it.
TEST(Cancel, ThePressesAnswerWhereTheBartenderGoesNext) {
  Page p;
  std::string bill = p.t.Bill();
  std::string dish = p.t.Line(bill, p.t.wings), drink = p.t.Line(bill, p.t.lemonade);
  p.t.s.SendItems(ctx, bill, "");
  std::string at = "/orders/" + bill + "/items/";
  // A plus sign is an encoded space, so this reason is filled in but blank.
  auto [back, refused] = p.Post(at + dish + "/cancel", "reason=+");
  EXPECT_EQ(back, "/orders/" + bill);
  EXPECT_EQ(refused.Wrong, "Скажите, почему отменяем: без причины отмену не отличить от пропажи.");
  EXPECT_EQ(refused.What, "Не отменено");
  auto [paper, none] = p.Post(at + dish + "/cancel", "reason=%D0%BE%D1%88%D0%B8%D0%B1%D0%BB%D0%B8%D1%81%D1%8C");
  // The press gives no id back directly, so it is looked up by the line and compared with the
  // address.
  std::string cancel = One("select id::text from tickets.cancels where order_item_id = $1::uuid", {dish});
  EXPECT_EQ(paper, "/orders/" + bill + "/cancel/" + cancel);
  EXPECT_EQ(none.Wrong, "");
  EXPECT_NE(p.Get("/orders/" + bill).Body.find("<span class=\"bill-bar-count\">1 позиция</span>"), std::string::npos)
      << "the cancelled dish is no position of the bill";

  // The two earlier lines are already sent and take no comment, so a new one is needed for the
  // press that succeeds.
  std::string fresh = p.t.Line(bill, p.t.wings);
  // The group and the line travel in the form as hidden fields would, and come back in the address
  // with the line's anchor.
  auto [line, saved] = p.Post(at + fresh + "/comment", "text=%D0%B1%D0%B5%D0%B7+%D1%81%D0%BE%D0%BB%D0%B8&group=g1&line=" + fresh);
  EXPECT_EQ(line, "/orders/" + bill + "?group=g1&line=" + fresh + "#line-" + fresh);
  EXPECT_EQ(One("select comment from orders.order_items where id = $1::uuid", {fresh}), "без соли");
  // The lemonade was sent, so its comment is refused. This form names no line, and the address
  // returned has only the group.
  auto [again, late] = p.Post(at + drink + "/comment", "text=x&group=g1");
  EXPECT_EQ(again, "/orders/" + bill + "?group=g1");
  EXPECT_EQ(late.What, "Не сохранено");
  EXPECT_EQ(late.Wrong, "Эту строку уже отдали на кухню: её отменяют с причиной, а не убирают.");
}

TEST(Comments, KeysOfTheTypingWindowsRideInTheAddress) {
  Page p;
  std::string bill = p.t.Bill();
  std::string dish = p.t.Line(bill, p.t.wings);
  // Ends with an ampersand so that each case can add its own window and key.
  std::string at = "/orders/" + bill + "?group=g1&line=" + dish + "&";
  // The full lengths of the two kinds of window: 100 for the comment, 30 for the seat and the
  // title.
  std::string hundred(100, 'a'), thirty(30, 'b');
  // Covers both sides of each limit: a full text ignores the key, and one letter short of full
  // still takes it. Erasing removes a whole Cyrillic letter and not one of its bytes, and does
  // nothing to an empty text. A frequent request replaces "abc" altogether.
  struct Case {
    std::string query, text;
  } cases[] = {
      {"note=" + dish + "&text=%D0%B1%D0%B5%D0%B7&key=+", "без "},
      {"note=" + dish + "&text=%D0%B1%D0%B5%D0%B7&erase=1", "бе"},
      {"note=" + dish + "&text=&erase=1", ""},
      {"note=" + dish + "&text=abc&clear=1", ""},
      {"note=" + dish + "&text=" + hundred + "&key=z", hundred},
      {"note=" + dish + "&text=" + hundred.substr(1) + "&key=%D1%89", hundred.substr(1) + "щ"},
      {"note=" + dish + "&text=abc&said=%D0%BF%D0%BE%D0%BE%D1%81%D1%82%D1%80%D0%B5%D0%B5", "поострее"},
      {"seat=d1&text=" + thirty + "&key=z", thirty},
      {"title=&text=" + thirty.substr(1) + "&key=z", thirty.substr(1) + "z"},
  };
  for (const Case& c : cases) {
    http::Recorder w = p.Get(at + c.query);
    ASSERT_EQ(w.Code, 303) << c.query;
    std::string to = w.Header().Get("Location");
    EXPECT_EQ(Decoded(to), c.text) << c.query;
    // rfind from position 0 asks whether the address starts with this text: the group and the line
    // must survive the press, ahead of the window's own fields.
    EXPECT_EQ(to.rfind("/orders/" + bill + "?group=g1&line=" + dish + "&", 0), 0u) << to;
  }
  EXPECT_EQ(p.Get(at + "note=" + dish + "&text=abc").Code, 200) << "no key pressed: the window is drawn";
  http::Recorder away = p.Get("/orders/..%2F..%2Fx?note=" + dish + "&text=a&key=b");
  EXPECT_EQ(away.Code, 404) << "a key under an address naming no bill leads nowhere: " << away.Header().Get("Location");
  // After all the presses above the line still has no comment, since none of them was a save.
  EXPECT_EQ(One("select coalesce(comment, '') from orders.order_items where id = $1::uuid", {dish}), "");
}

TEST(Comments, TheWindowOffersRequestsAsToggles) {
  Page p;
  // An earlier bill supplies the frequent requests, so the line under test can start without a
  // comment.
  std::string before = p.t.Bill();
  p.t.s.CommentItem(ctx, p.t.Line(before, p.t.wings), "без лука, поострее");
  // 8 characters, 2 for the separator and 88 make 98, which is short enough to save; only adding
  // the long piece to another text makes it too long.
  p.t.s.CommentItem(ctx, p.t.Line(before, p.t.wings), "без лука, " + std::string(88, 'x'));
  std::string bill = p.t.Bill();
  std::string dish = p.t.Line(bill, p.t.wings);
  std::string typed = "без лука, поострее";
  // The text comes from the address alone: this line has nothing saved.
  http::Recorder w = p.Get("/orders/" + bill + "?note=" + dish + "&text=" + http::QueryEscape(typed));
  ASSERT_EQ(w.Code, 200);
  std::string page = w.Body;
  // The button's value is the whole text after the press and not the word on it, so a pressed
  // request is found by what it would leave.
  auto button = [&](const std::string& value) { return page.find("name=\"said\" value=\"" + value + "\"") != std::string::npos; };
  EXPECT_TRUE(button("поострее")) << "«без лука» is pressed: pressing it leaves the rest";
  EXPECT_TRUE(button("без лука")) << "«поострее» is pressed too";
  // 18 typed, 2 for the separator and 88 would make 108.
  EXPECT_FALSE(button(typed + ", " + std::string(88, 'x'))) << "a request that would pass 100 characters is not offered";
  // «без лука» and «поострее» have 8 characters each, and the comma with its blank adds 2.
  EXPECT_NE(page.find("Набрано 18 из 100"), std::string::npos);
  EXPECT_NE(page.find("Частые просьбы"), std::string::npos);

  // a paper standing over the unsent line (as an older till printed it)
  One("select tickets.print_bill($1::uuid, array[$2::uuid], array['Крылья'], array[1::numeric], array[400::numeric], "
      "null)::text",
      {bill, dish});
  // The address is the same as before; the paper printed in between is the only difference, so it
  // alone takes the window away.
  std::string standing = p.Get("/orders/" + bill + "?note=" + dish + "&text=" + http::QueryEscape(typed)).Body;
  EXPECT_EQ(standing.find("Частые просьбы"), std::string::npos) << "no comment window while the guest's paper stands";
}

}  // namespace
}  // namespace tarn::orders
