// «Чеки на сорта»: a slip for every draught glass of a bill, numbered in the bill's order, each
// glass once, for an open bill and a paid one, through the bill routes and the tickets' real
// print run to a fake receipt printer.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "orders/orders.h"
#include "orders/orderstest.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "platform/printer/printertest.h"
#include "tickets/tickets.h"

namespace tarn::orders {
namespace {

using test::Key;
using test::One;
const db::Ctx ctx;

// Characters, not bytes: the slip's columns count letters.
std::size_t Letters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

struct Pouring {
  Service s{test::Pool()};
  tickets::Service tickets{test::Pool()};
  http::Mux mux;
  std::string bar = Key(), mark = Key().substr(0, 6);
  printer::test::FakePrinter sortsPrinter;
  std::string till, shift, half, lemonade;

  explicit Pouring(bool ticked = true) {
    if (ticked) {
      std::string p = One("select register.add_printer($1::uuid, 'network', $2, 58, 'Бокалы')::text", {bar, sortsPrinter.Address()});
      One("select register.save_slips($1::uuid, null, null, $2::uuid, register.slips_stamp($1::uuid))::text", {bar, p});
    }
    till = One("select id::text from register.add_machine($1::uuid, 'Касса', null)", {bar});
    One("select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
    half = One("select portions.add($1, 0.4, 'л')::text", {"0,4 л " + mark});
    std::string own = One("select menu.add_product($1, null, (select id from shelves.groups where fixed = 'other'))::text",
                          {"Лимонад " + mark});
    lemonade = Priced(own);
    Wiring w;
    w.Bar = bar;
    w.Menu = [](http::Request&) { return TillMenu{}; };
    w.Printing = test::SlipsOf(s, tickets, bar);
    Routes(s, mux, w);
    shift = One("select staff.open_shift(staff.add_person($1, 'bartender'))::text", {"Бармен " + mark});
  }
  std::string Priced(const std::string& line) {
    One("select pricing.set_price($1::uuid, 200, now() - interval '1 minute')::text", {line});
    return line;
  }
  // A keg, on the given sort or on none, poured by the 0,4 л measure; answers the menu line.
  std::string Tap(const std::string& name, const std::string& sort) {
    std::string keg = One("insert into stock.items (id, name, unit, kind, keeper, sort_id) values (gen_random_uuid(), $1, "
                          "'л', 'draught', 'bar', $2::uuid) returning id::text",
                          {name + " " + mark, sort.empty() ? db::Arg() : db::Arg(sort)});
    One("select stock.receive_line($1::uuid, 100, 100, gen_random_uuid())::text", {keg});
    return Priced(One("insert into menu.products (id, kind, stock_item_id, portion_id, group_id) values "
                      "(menu.line_key($1::uuid, $2::uuid), 'draught', $1::uuid, $2::uuid, "
                      "(select id from shelves.groups where fixed = 'draught')) returning id::text",
                      {keg, half}));
  }
  // A sort of its brewery with style and strength, as the directory keeps it.
  std::string Sort(const std::string& name, const std::string& style, const std::string& abv) {
    std::string brewery = One("insert into sorts.producers (id, name) values (gen_random_uuid(), $1) returning id::text",
                              {"Волковская " + mark});
    return One("insert into sorts.sorts (id, name, producer_id, style, abv) values (gen_random_uuid(), $1, $2::uuid, $3, "
               "$4::numeric) returning id::text",
               {name, brewery, style, abv});
  }
  std::string Table() {
    std::string hall = One("select halls.add_hall($1, 10, 10)::text", {"Двор"});
    return One("select halls.place_table($1::uuid, 1, 1)::text", {hall});
  }
  // A press; answers where it led and the message it carries.
  pages::Spoken Press(const std::string& bill) {
    http::Request r = http::Request::Make("POST", "/orders/" + bill + "/sorts", "");
    http::Recorder w;
    mux(w, r);
    EXPECT_EQ(w.Code, 303);
    auto [to, said] = pages::Taken(w.Header().Get("Location"));
    EXPECT_EQ(to, "/orders/" + bill);
    return said;
  }
  std::string Page(const std::string& bill) {
    http::Request r = http::Request::Make("GET", "/orders/" + bill, "");
    http::Recorder w;
    mux(w, r);
    EXPECT_EQ(w.Code, 200);
    return w.Body;
  }
  // The bill's glasses as "line:glass→number", in number order.
  std::string Glasses(const std::string& bill, const std::vector<std::string>& lines) {
    std::string out;
    db::Rows r = test::Pool().Query(ctx, "glasses",
                                    "select order_item_id::text, glass, number from tickets.glasses where order_id = $1::uuid "
                                    "order by number",
                                    {bill});
    for (std::size_t i = 0; i < r.size(); ++i) {
      auto at = std::find(lines.begin(), lines.end(), r.Text(i, 0));
      out += (out.empty() ? "" : " ") + std::string(1, char('A' + (at - lines.begin()))) + r.Text(i, 1) + "→" + r.Text(i, 2);
    }
    return out;
  }
};

// Two glasses, then a third poured later, of a keg on a sort; 1,5 portions of a keg on none;
// a cancelled glass and a lemonade, which get no slips.
TEST(SortSlips, EveryGlassGetsOneSlipInTheBillsOrder) {
  Pouring t;
  std::string gose = t.Tap("Гозе", t.Sort("Манго гозе " + t.mark, "Гозе", "5.0"));
  std::string plain = t.Tap("Светлое", ""), stout = t.Tap("Стаут", "");
  std::string bill = t.s.OpenOrder(ctx, t.bar, t.shift, "");
  std::string a = t.s.AddItemBy(ctx, bill, gose, "2", t.shift);
  t.s.AddItemBy(ctx, bill, t.lemonade, "1", t.shift);
  std::string b = t.s.AddItemBy(ctx, bill, plain, "1.5", t.shift);
  std::string c = t.s.AddItemBy(ctx, bill, stout, "1", t.shift);
  One("insert into tickets.cancels (id, order_id, order_item_id, name, quantity, reason) "
      "values (gen_random_uuid(), $1::uuid, $2::uuid, 'Стаут', 1, 'передумал') returning ''",
      {bill, c});

  EXPECT_EQ(One("select string_agg(concat_ws('|', glasses, name = menu.called((select stock_item_id from menu.products "
                "where id = i.product_id)), platform.number(volume), unit, producer, style, abv), ' ; ' order by g.ordinality) "
                "from orders.draught_glasses($1::uuid) with ordinality g join orders.order_items i on i.id = g.item_id",
                {bill}),
            "2|t|0,4|л|Волковская " + t.mark + "|Гозе|5.00 ; 2|t|0,4|л");
  EXPECT_EQ(t.s.SortsToPrint(ctx, bill), 4);
  EXPECT_EQ(t.s.PrintSorts(ctx, bill), 4);
  EXPECT_EQ(t.Glasses(bill, {a, b}), "A1→1 A2→2 B1→3 B2→4");
  EXPECT_EQ(t.s.SortsToPrint(ctx, bill), 0);
  EXPECT_EQ(t.s.PrintSorts(ctx, bill), 0) << "a second press queues nothing";

  t.s.ChangeItemQuantity(ctx, a, "1");
  EXPECT_EQ(t.s.SortsToPrint(ctx, bill), 1);
  EXPECT_EQ(t.s.PrintSorts(ctx, bill), 1);
  EXPECT_EQ(t.Glasses(bill, {a, b}), "A1→1 A2→2 B1→3 B2→4 A3→5");

  // the words as printed: a keg on no sort says no brewery, style or strength
  auto paper = [&](const std::string& line, int glass) {
    return One("select concat_ws('|', p.name = g.name, p.volume, p.producer, p.style, p.strength) from tickets.glasses g "
               "join tickets.slips s on s.glass_id = g.id, tickets.glass_paper(s.id) p "
               "where g.order_item_id = $1::uuid and g.glass = $2::integer",
               {line, std::to_string(glass)});
  };
  EXPECT_EQ(paper(a, 3), "t|0,4 л|Волковская " + t.mark + "|Гозе|5 %");
  EXPECT_EQ(paper(b, 2), "t|0,4 л|||");
}

// The till's press: the slips come out at the sorts printer byte for byte, in the bill's order;
// a second press prints nothing; a paid bill still offers the button while a glass waits.
TEST(SortSlips, ThePressPrintsTheSlipsOnceAlsoOnAPaidBill) {
  Pouring t;
  std::string sort = t.Sort("Вайс " + t.mark, "Пшеничное", "4.75");
  std::string wheat = t.Tap("Пшеничное", sort), plain = t.Tap("Светлое", "");
  std::string bill = t.s.OpenOrder(ctx, t.bar, t.shift, t.Table());
  t.s.AddItemBy(ctx, bill, wheat, "2", t.shift);
  t.s.AddItemBy(ctx, bill, plain, "1", t.shift);
  EXPECT_NE(t.Page(bill).find("Чеки на сорта"), std::string::npos);

  EXPECT_EQ(t.Press(bill).Done, "Напечатано чеков на сорта: 3.");
  std::vector<std::string> slips = t.sortsPrinter.Slips(3);
  ASSERT_EQ(slips.size(), 3u);
  auto slip = [&](const std::string& keg, const std::vector<std::string>& more) {
    std::string name = One("select menu.called(stock_item_id) from menu.products where id = $1::uuid", {keg});
    std::vector<std::pair<int, std::string>> lines{{56, std::string(5, ' ') + "Стол 1"},
                                                   {8, std::string(14, ' ') + "Двор"},
                                                   {0, std::string(32, '-')},
                                                   {24, name + std::string(32 - Letters(name) - 5, ' ') + "0,4 л"}};
    for (const std::string& m : more) lines.push_back({0, m});
    lines.push_back({0, std::string(32, '-')});
    return printer::test::Cp866(lines);
  };
  std::vector<std::string> card{"Волковская " + t.mark, "Пшеничное", "4,75 %"};
  EXPECT_EQ(slips[0], slip(wheat, card));
  EXPECT_EQ(slips[1], slip(wheat, card));
  EXPECT_EQ(slips[2], slip(plain, {}));
  EXPECT_EQ(t.Press(bill).Done, "Печатать нечего: чеки на все бокалы уже напечатаны.");
  EXPECT_EQ(t.sortsPrinter.Slips().size(), 3u);
  EXPECT_EQ(t.Page(bill).find("Чеки на сорта"), std::string::npos) << "nothing waits: no button";

  // a glass poured after the slips, then the bill paid: the guest at the counter still waits
  t.s.AddItemBy(ctx, bill, plain, "1", t.shift);
  std::string total = One("select orders.order_total($1::uuid)::text", {bill});
  t.s.Pay(ctx, bill, Key(), t.till, {Part{.Kind = "cash", .Amount = total}}, "", t.shift);
  ASSERT_EQ(One("select status from orders.orders where id = $1::uuid", {bill}), "closed");
  EXPECT_EQ(t.s.SortsToPrint(ctx, bill), 1);
  EXPECT_NE(t.Page(bill).find("/orders/" + bill + "/sorts"), std::string::npos);
  EXPECT_EQ(t.Press(bill).Done, "Напечатано чеков на сорта: 1.");
  EXPECT_EQ(t.sortsPrinter.Slips(4).size(), 4u);
  EXPECT_EQ(t.sortsPrinter.Slips()[3], slip(plain, {}));

  // a sorts printer that is off: the slip waits, and the words say only which printer to check
  std::string off = [] {
    printer::test::FakePrinter gone;
    return gone.Address();
  }();
  One("update register.printers set address = $2 where bar_id = $1::uuid returning ''", {t.bar, off});
  std::string next = t.s.OpenOrder(ctx, t.bar, t.shift, "");
  t.s.AddItemBy(ctx, next, plain, "1", t.shift);
  EXPECT_EQ(t.Press(next).Wrong, "Принтер чеков на сорта не отвечает.");
  EXPECT_EQ(One("select count(*)::text from tickets.unprinted($1::uuid) where place = 'sorts'", {next}), "1");
  EXPECT_EQ(t.s.SortsToPrint(ctx, next), 0) << "the glass has its slip; it waits at the printer";
}

TEST(SortSlips, ABarWithoutTheTickPrintsNone) {
  Pouring t(false);
  std::string bill = t.s.OpenOrder(ctx, t.bar, t.shift, "");
  t.s.AddItemBy(ctx, bill, t.Tap("Светлое", ""), "2", t.shift);
  EXPECT_EQ(t.s.SortsToPrint(ctx, bill), 0);
  EXPECT_EQ(t.Page(bill).find("Чеки на сорта"), std::string::npos);
  const char* refused =
      "Чеки на сорта не печатаются: поставьте галочку «Чеки на сорта» в «Настройки» → «Продажа» → «Кухня и бар».";
  EXPECT_EQ(dbtest::Said([&] { t.s.PrintSorts(ctx, bill); }), std::string("ZB001 ") + refused);
  EXPECT_EQ(t.Press(bill).Wrong, refused);
  std::string gone = Key();
  EXPECT_EQ(dbtest::Said([&] { t.s.PrintSorts(ctx, gone); }), "P0002 order " + gone + " not found");
  EXPECT_EQ(One("select count(*)::text from tickets.glasses where order_id = $1::uuid", {bill}), "0");
}

// Presses at once from the till and the bar screen: every glass gets one slip, whoever queued it.
TEST(SortSlips, PressesAtOnceQueueEachGlassOnce) {
  Pouring t;
  std::string bill = t.s.OpenOrder(ctx, t.bar, t.shift, "");
  std::string plain = t.Tap("Светлое", ""), dark = t.Tap("Тёмное", "");
  t.s.AddItemBy(ctx, bill, plain, "3", t.shift);
  t.s.AddItemBy(ctx, bill, dark, "2", t.shift);
  std::atomic<int> queued = 0, failed = 0;
  std::latch ready(16);
  std::vector<std::thread> presses;
  for (int i = 0; i < 16; ++i)
    presses.emplace_back([&] {
      try {
        Service s{test::Pool()};
        s.SortsToPrint(ctx, bill);  // each press on a connection of its own before they start together
        ready.arrive_and_wait();
        queued += s.PrintSorts(ctx, bill);
      } catch (...) {
        ++failed;
      }
    });
  for (auto& p : presses) p.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(queued, 5);
  EXPECT_EQ(One("select count(*)::text from tickets.slips where order_id = $1::uuid and place = 'sorts'", {bill}), "5");
  EXPECT_EQ(One("select string_agg(number::text, ' ' order by number) from tickets.glasses where order_id = $1::uuid", {bill}),
            "1 2 3 4 5");
}

// The bar screen's sorts button on a card queues the card's bill as the till's press does; a
// card of another bar is refused whole.
TEST(SortSlips, TheBarScreensCardQueuesItsBillsGlasses) {
  Pouring t;
  One("insert into register.screens (id, bar_id, key_print, place) values (gen_random_uuid(), $1::uuid, $2, 'bar') "
      "returning ''",
      {t.bar, "экран " + Key()});
  std::string waiter = One("select staff.open_shift(staff.add_person($1, 'waiter'))::text", {"Официант " + t.mark});
  std::string bill = t.s.OpenOrder(ctx, t.bar, waiter, "");
  t.s.AddItemBy(ctx, bill, t.Tap("Светлое", ""), "2", waiter);
  ASSERT_NE(t.s.SendItems(ctx, bill, ""), "");
  std::string card = One("select id::text from tickets.cooking_cards where order_id = $1::uuid and place = 'bar'", {bill});

  EXPECT_EQ(dbtest::Said([&] { t.s.PrintCardSorts(ctx, Key(), card); }), "ZB001 Карточка не найдена: обновите экран.");
  EXPECT_EQ(t.s.SortsToPrint(ctx, bill), 2);
  EXPECT_EQ(t.s.PrintCardSorts(ctx, t.bar, card), std::make_pair(bill, 2));
  EXPECT_EQ(t.s.PrintCardSorts(ctx, t.bar, card), std::make_pair(bill, 0));
  EXPECT_EQ(t.s.SortsToPrint(ctx, bill), 0);
}

// The slip of a bill without a table names the bill, and a slip is laid within the tape.
TEST(SortSlips, ABillWithoutATableIsNamedByItsNumber) {
  struct Case {
    int width;
    std::string head;
  } cases[] = {{58, std::string(3, ' ') + "Счёт № 12"}, {80, std::string(7, ' ') + "Счёт № 12"}};
  for (const Case& c : cases) {
    printer::Device d{"network", "127.0.0.1:9", c.width};
    std::vector<printer::test::Printed> lines = printer::test::LinesOf(
        tickets::LayGlass(d, {12, ""}, {"Очень длинное название пива с хмелем", "0,33 л", "", "", "0,5 %"}).Bytes());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].bytes, printer::Encode(c.head)) << c.width;
    EXPECT_EQ(lines[1].bytes, std::string(d.Columns(), '-'));
    EXPECT_EQ(lines.back().bytes, lines[1].bytes);
    EXPECT_EQ(lines[lines.size() - 2].bytes, printer::Encode("0,5 %"));
    for (const auto& l : lines) EXPECT_LE(l.bytes.size(), std::size_t(d.Columns())) << c.width;
  }
}

}  // namespace
}  // namespace tarn::orders
