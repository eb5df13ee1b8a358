// Dishes at the pass on a real database: what the tills call, grouped into trips, red after the
// bar's minutes, carried by «Отнесли» or by the payment, and the routes the till's script polls.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orders/orders.h"
#include "orders/orderstest.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/person.h"
#include "platform/door/tries.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "staff/staff.h"

namespace tarn::orders {
namespace {

// Each scenario on the database builds its own bar through Pass, takes a bill from opening to
// sending, and then moves its dishes along by updating the tickets tables directly, so no test has
// to wait for minutes to go by. What comes out is read back through DishProgress, OnTables, the
// JSON answer and the drawn page. The order matters: a bill must be sent before Hand finds lines
// to move, and a sum is read before it is paid. Grouping and the return address need no database
// and are checked on plain values.
const db::Ctx ctx;

using test::Key;
using test::One;
using test::Pool;

// A bar with an open till shift, a waiter, a soup for the kitchen and a lemonade for the bar.
struct Pass {
  Service s{Pool()};
  http::Mux mux;
  // A fresh key for every Pass keeps its dishes apart from those other tests leave in the shared
  // database, since DishProgress and OnTables read a whole bar.
  std::string bar = Key(), till, waiter, soup, lemonade;
  Pass() {
    till = One("select id::text from register.add_machine($1::uuid, 'Касса', null)", {bar});
    One("select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
    // Static, so the first Pass creates the two groups and later ones in the same run reuse them;
    // the dishes below are made anew each time. The flag decides the place: the soup's group goes
    // to the kitchen, the other to the bar.
    static const std::string kitchen = test::Group("Горячее (раздача)", true);
    static const std::string drinks = test::Group("Напитки (раздача)", false);
    soup = test::Own("Суп", kitchen);
    lemonade = test::Own("Морс", drinks);
    // Needed only to build the staff service; both end with the constructor, and just the opened
    // shift's id is kept.
    door::Tries tries;
    staff::Service people{Pool(), tries};
    // Despite its name this holds what OpenShift answered, not the person's id. The same value is
    // passed to AddItemBy and later stands as the Shift of the person who opens a till page.
    waiter = people.OpenShift(ctx, people.AddPerson(ctx, "Официант " + Key().substr(0, 6), "waiter"));
    Wiring w;
    w.Bar = bar;
    // An empty menu is enough for the bill page to be drawn; no printing is wired.
    w.Menu = [](http::Request&) { return TillMenu{}; };
    Routes(s, mux, w);
  }
  // A bill of a soup (and two lemonades) sent to be made; the bar's part goes on a bar card.
  std::string Sent(const std::string& table = "", bool drinks = false) {
    std::string bill = s.OpenOrder(ctx, bar, waiter, table);
    s.AddItemBy(ctx, bill, soup, "1", waiter);
    if (drinks) s.AddItemBy(ctx, bill, lemonade, "2", waiter);
    // The job's id exists only after sending, and queue_job needs it, so the bar card comes last.
    // The soup needs no such call: Hand finds its kitchen line right after SendItems.
    std::string job = s.SendItems(ctx, bill, waiter);
    if (drinks) One("select tickets.queue_job($1::uuid, $2::uuid, 'bar')::text", {bill, job});
    return bill;
  }
  // The bill's dishes of the place reach the pass `ago` minutes back.
  void Hand(const std::string& bill, const std::string& place, int ago) {
    // All three moments are set to the same time in the past and served_at is left alone, so the
    // dish counts as handed and not yet carried. Lines of the bill in the other place stay as they
    // were, which lets a test hand over the soup and keep the lemonade waiting.
    One("update tickets.cooking_lines l set ready_at = now() - make_interval(mins => $3), "
        "first_ready_at = now() - make_interval(mins => $3), handed_at = now() - make_interval(mins => $3) "
        "from tickets.job_lines j where j.order_item_id = l.item_id and j.place = l.place and l.place = $2 "
        "and j.job_id in (select id from tickets.jobs where order_id = $1::uuid) returning ''",
        {bill, place, std::to_string(ago)});
  }
  // Asks for the whole bar with an empty bill and filters afterwards, so the result is what the
  // banner would call. Asking DishProgress for the bill itself also gives carried and started
  // lines, so an empty answer here does not mean the bill has none.
  std::vector<DishState> Of(const std::string& bill) {
    std::vector<DishState> out;
    for (DishState& d : s.DishProgress(ctx, bar, "")) if (d.Order == bill) out.push_back(d);
    return out;
  }
  std::string Number(const std::string& bill) { return One("select number::text from orders.orders where id = $1::uuid", {bill}); }
  http::Recorder Send(const std::string& method, const std::string& target, const std::string& body = "",
                      bool script = false) {
    // The form type is set only with a body, so that the fields are read as a form. X-Serving
    // marks a press by the till's script: the carry route then answers with a code and plain
    // words, and without it with a redirect.
    http::Request r = http::Request::Make(method, target, body);
    if (!body.empty()) r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    if (script) r.Header.Set("X-Serving", "1");
    http::Recorder w;
    mux(w, r);
    return w;
  }
};

// The red threshold: 3 minutes while the bar has no row, then what it saved; the save refuses
// what is out of range or no number, and a window opened before another save.
TEST(Pass, ADishTurnsLateAfterTheBarsMinutes) {
  Pass t;
  EXPECT_EQ(t.s.PassMinutes(ctx, t.bar), 3);
  std::string two = t.Sent(), three = t.Sent();
  // The limit is inclusive: with the default of 3, a dish handed 2 minutes ago is not late and one
  // handed 3 minutes ago is.
  t.Hand(two, "kitchen", 2);
  t.Hand(three, "kitchen", 3);
  ASSERT_EQ(t.Of(two).size(), 1u);
  EXPECT_EQ(t.Of(two)[0].Waited, 2);
  EXPECT_FALSE(t.Of(two)[0].Late);
  EXPECT_TRUE(t.Of(three)[0].Late);

  // The last argument is the value the window was opened with, empty while the bar has no row.
  // Lateness is worked out at reading, so the dish at 2 minutes turns red under the new limit of 1
  // without being handed again.
  t.s.SavePassMinutes(ctx, t.bar, "1", "");
  EXPECT_EQ(t.s.PassMinutes(ctx, t.bar), 1);
  EXPECT_TRUE(t.Of(two)[0].Late);
  EXPECT_EQ(t.s.PassMinutes(ctx, Key()), 3) << "another bar keeps its own";

  // The nearest values outside the range on both sides. The opened value is stale here too, as the
  // bar already has 1, so the range is checked before the stale window.
  for (const char* minutes : {"0", "121"})
    EXPECT_EQ(dbtest::Said([&] { t.s.SavePassMinutes(ctx, t.bar, minutes, ""); }),
              "ZB001 Красный цвет на раздаче — от 1 до 120 минут.")
        << minutes;
  // Only the code is compared, because the rest of the message is PostgreSQL's own text for a
  // value that does not parse as a number.
  EXPECT_EQ(dbtest::Said([&] { t.s.SavePassMinutes(ctx, t.bar, "пять", ""); }).substr(0, 5), "22P02");
  // Opened at 1 while 1 is stored, so it is accepted; the next save still claims 1, finds 5 and
  // must leave it in place.
  t.s.SavePassMinutes(ctx, t.bar, "5", "1");
  EXPECT_EQ(dbtest::Said([&] { t.s.SavePassMinutes(ctx, t.bar, "7", "1"); }),
            "ZB001 Карточку изменили — откройте заново.")
      << "opened at 1, saved as 5 meanwhile";
  EXPECT_EQ(t.s.PassMinutes(ctx, t.bar), 5);
}

// How the till names the place of a dish and groups the dishes into trips.
TEST(Pass, TripsNameTheirPlace) {
  Pass t;
  std::string hall = One("select halls.add_hall($1, 10, 10)::text", {"Веранда " + Key().substr(0, 6)});
  std::string table = One("select halls.place_table($1::uuid, 2, 2)::text", {hall});
  // This table is deleted once its bill has been sent. The bill keeps the table's id, so Table
  // still carries it while Stand and Number say the table was removed.
  std::string gone = One("select halls.place_table($1::uuid, 5, 5)::text", {hall});
  std::string alone = t.Sent(), both = t.Sent("", true), seated = t.Sent(table), removed = t.Sent(gone);
  One("delete from halls.tables where id = $1::uuid returning ''", {gone});
  for (const std::string& b : {alone, both, seated, removed}) t.Hand(b, "kitchen", 1);
  // Handed a minute after the soup, which fixes the order of the two trips checked at the end.
  t.Hand(both, "bar", 0);

  std::string hallName = One("select name from halls.halls where id = $1::uuid", {hall});
  std::string number = One("select number::text from halls.tables where id = $1::uuid", {table});
  struct Case {
    std::string bill, stand, short_, table;
  } cases[] = {{alone, "Счёт " + t.Number(alone), "счёт " + t.Number(alone), ""},
               {seated, hallName + ", стол " + number, number, table},
               {removed, "Стол убран", "стол убран", gone}};
  // The bill with drinks is left out, since it has two dishes at the pass and these checks expect
  // one.
  for (const Case& c : cases) {
    std::vector<DishState> d = t.Of(c.bill);
    ASSERT_EQ(d.size(), 1u) << c.stand;
    EXPECT_EQ(d[0].Stand, c.stand);
    EXPECT_EQ(d[0].Number, c.short_);
    EXPECT_EQ(d[0].Table, c.table);
    EXPECT_TRUE(d[0].Name.starts_with("Суп"));
    EXPECT_EQ(d[0].Quantity, "1");
    EXPECT_EQ(d[0].Served, "");
    EXPECT_EQ(d[0].Handed.size(), 5u) << "HH:MM";
  }
  // the hall marks the table, and keeps marking it once its bill is paid
  std::string total = One("select orders.order_total($1::uuid)::text", {seated});
  std::string later = t.s.OpenOrder(ctx, t.bar, t.waiter, table);
  t.s.AddItemBy(ctx, later, t.soup, "1", t.waiter);
  t.s.SendItems(ctx, later, t.waiter);
  // Over the default limit of 3, so the table must be late. Paying the first bill carries its own
  // soup, which leaves this dish alone to give the wait of 4.
  t.Hand(later, "kitchen", 4);
  t.s.Pay(ctx, seated, Key(), t.till, {Part{"cash", total, "", ""}}, "", "");
  Busy busy = t.s.OnTables(ctx, t.bar).at(table);
  EXPECT_EQ(busy.Bills, 1);
  EXPECT_TRUE(busy.Ready);
  EXPECT_TRUE(busy.Late);
  EXPECT_EQ(busy.Waited, 4);
  t.s.Pay(ctx, later, Key(), t.till, {Part{"cash", total, "", ""}}, "", "");
  EXPECT_FALSE(t.s.OnTables(ctx, t.bar).contains(table)) << "paid and carried: nothing left";
  // Takes back the serving the payment wrote. That is not enough by itself, because a dish handed
  // before the payment counts as carried by it, so the next update moves the handing past the
  // payment.
  One("update tickets.cooking_lines l set served_at = null from tickets.jobs j where j.id = l.job_id "
      "and j.order_id = $1::uuid returning ''",
      {later});
  One("update tickets.cooking_lines l set handed_at = clock_timestamp() from tickets.jobs j where j.id = l.job_id "
      "and j.order_id = $1::uuid returning ''",
      {later});
  busy = t.s.OnTables(ctx, t.bar).at(table);
  // The table stays in the answer for the dish alone: no open bill and a zero sum, yet still
  // ready.
  EXPECT_EQ(busy.Bills, 0) << "a dish handed after the payment, its bill closed";
  EXPECT_EQ(busy.Total, "0.00");
  EXPECT_TRUE(busy.Ready);

  // One bill gives two trips because a trip is one bill and one place.
  std::vector<Pickup> trips = Pickups(t.Of(both));
  ASSERT_EQ(trips.size(), 2u) << "a kitchen and a bar card for one bill";
  EXPECT_EQ(trips[0].From, "с кухни") << "the soup waits longer";
  EXPECT_EQ(trips[0].Waited, 1);
  EXPECT_EQ(trips[1].From, "с бара");
  EXPECT_EQ(trips[1].Dishes[0].Quantity, "2");
  EXPECT_TRUE(t.s.DishProgress(ctx, Key(), "").empty()) << "another bar sees none of it";
}

// Fills what the grouping cases vary and leaves Table and Stand empty, so the banner's tables can
// only come from Number.
DishState At(const std::string& order, const std::string& number, const std::string& place, int waited, bool late) {
  DishState d;
  d.Order = order;
  d.Number = number;
  d.Place = place;
  d.Waited = waited;
  d.Late = late;
  return d;
}

TEST(Pass, TheBannerListsFourTablesAndHowManyMore) {
  // In the second case the third dish joins the first trip although a bar dish stands between
  // them, giving 2 cards and one table. In the third, bills a and c share number 1: three cards,
  // but the number is named once. In the last, five numbers give four names and "+1". One late
  // trip makes the whole banner late.
  struct Case {
    std::vector<DishState> dishes;
    std::string tables;
    std::size_t cards;
    bool late;
  } cases[] = {
      {{}, "", 0, false},
      {{At("a", "1", "kitchen", 1, false), At("a", "1", "bar", 4, true), At("a", "1", "kitchen", 0, false)}, "1", 2, true},
      {{At("a", "1", "kitchen", 0, false), At("b", "счёт 7", "kitchen", 0, false), At("c", "1", "bar", 0, false)},
       "1, счёт 7", 3, false},
      {{At("a", "1", "kitchen", 0, false), At("b", "2", "kitchen", 0, false), At("c", "3", "kitchen", 0, false),
        At("d", "4", "kitchen", 0, false), At("e", "5", "kitchen", 0, false)},
       "1, 2, 3, 4 +1", 5, false},
  };
  for (const Case& c : cases) {
    pickupData d = pickupsOf(c.dishes);
    EXPECT_EQ(d.Tables, c.tables);
    EXPECT_EQ(d.Cards.size(), c.cards) << c.tables;
    EXPECT_EQ(d.Late, c.late) << c.tables;
  }
  // The first card joins dishes waiting 1 and 0 minutes and shows 1. Its lateness is its own: the
  // banner is late only through the bar card.
  pickupData one = pickupsOf(cases[1].dishes);
  EXPECT_EQ(one.Cards[0].Dishes.size(), 2u);
  EXPECT_EQ(one.Cards[0].Waited, 1);
  EXPECT_FALSE(one.Cards[0].Late);
  EXPECT_TRUE(one.Cards[1].Late);
}

// «Отнесли» carries what the till saw at the pass; a dish recalled since is left alone and the
// press succeeds; a dish of another bill or another bar's bill is refused and nothing changes.
TEST(Pass, CarryingServesOnlyTheRoundTheTillSaw) {
  Pass t;
  std::string bill = t.Sent("", true), other = t.Sent();
  t.Hand(bill, "kitchen", 2);
  std::vector<DishState> at = t.Of(bill);
  ASSERT_EQ(at.size(), 1u) << "the lemonade is not poured yet";
  std::string soup = at[0].Item;
  // Read from the table, because a drink not yet poured is missing from what the bar's pass shows.
  std::string drink = One("select l.item_id::text from tickets.cooking_lines l join tickets.jobs j on j.id = l.job_id "
                          "where j.order_id = $1::uuid and l.place = 'bar'",
                          {bill});
  std::string foreign = One("select l.item_id::text from tickets.cooking_lines l join tickets.jobs j on j.id = l.job_id "
                            "where j.order_id = $1::uuid",
                            {other});
  // The first case mixes a good dish with one of another bill, and the press is refused whole. The
  // second gives two dishes but one round, and a count that does not match gets the same words.
  // The third asks for the right bill from another bar.
  struct Refusal {
    std::string bar;
    std::vector<std::string> items;
    std::vector<int> rounds;
    std::string said;
  } refusals[] = {{t.bar, {soup, foreign}, {0, 0}, "ZB001 Блюдо из другого счёта: обновите экран."},
                  {t.bar, {soup, drink}, {0}, "ZB001 Блюдо из другого счёта: обновите экран."},
                  {Key(), {soup}, {0}, "ZB001 Счёт не найден: обновите экран."}};
  for (const Refusal& r : refusals)
    EXPECT_EQ(dbtest::Said([&] { t.s.ServeDishes(ctx, r.bar, bill, r.items, r.rounds); }), r.said);
  // The soup is in round 0, so a press that saw round 1 passes it by without an error. The one
  // dish left also shows that the refusals above carried nothing.
  t.s.ServeDishes(ctx, t.bar, bill, {soup, drink}, {1, 0});
  EXPECT_EQ(t.Of(bill).size(), 1u) << "a round the dish is not in, and a drink not at the pass, stay";

  t.s.ServeDishes(ctx, t.bar, bill, {soup}, {0});
  EXPECT_TRUE(t.Of(bill).empty());
  // Kept as the database's full text, since the "HH:MM" of DishState would hide a moment rewritten
  // within the same minute.
  std::string first = One("select served_at::text from tickets.cooking_lines where item_id = $1::uuid", {soup});
  t.s.ServeDishes(ctx, t.bar, bill, {soup}, {0});
  EXPECT_EQ(One("select served_at::text from tickets.cooking_lines where item_id = $1::uuid", {soup}), first)
      << "a second «Отнесли» keeps the first moment";

  // the open bill still shows what was carried, and what the cook only started
  One("update tickets.cooking_batches b set started_at = now() from tickets.jobs j where j.id = b.job_id "
      "and j.order_id = $1::uuid and b.place = 'bar' returning ''",
      {bill});
  // Asked by bill, the answer keeps the carried soup that Of no longer finds and adds the drink
  // that was only started.
  std::vector<DishState> lines = t.s.DishProgress(ctx, t.bar, bill);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Item, soup);
  EXPECT_EQ(lines[0].Served.size(), 5u);
  EXPECT_EQ(lines[1].Item, drink);
  EXPECT_EQ(lines[1].Handed, "") << "started: «готовится»";
  EXPECT_EQ(lines[1].Waited, 0);
}

// A dish at the pass when the bill is paid is carried by the payment; one still in the kitchen
// then reaches the tills when it is handed over.
TEST(Pass, APaidBillsDishAtThePassLeavesTheBanner) {
  Pass t;
  std::string bill = t.Sent("", true);
  t.Hand(bill, "kitchen", 1);
  ASSERT_EQ(t.Of(bill).size(), 1u);
  std::string total = One("select orders.order_total($1::uuid)::text", {bill});
  t.s.Pay(ctx, bill, Key(), t.till, {Part{"cash", total, "", ""}}, "", "");
  EXPECT_TRUE(t.Of(bill).empty());
  // Exactly one: the soup at the pass is marked, and the drink still being made is not.
  EXPECT_EQ(One("select count(*)::text from tickets.cooking_lines l join tickets.jobs j on j.id = l.job_id "
                "where j.order_id = $1::uuid and l.served_at is not null",
                {bill}),
            "1")
      << "the payment wrote its serving";
  One("update tickets.cooking_lines l set ready_at = clock_timestamp(), handed_at = clock_timestamp() "
      "from tickets.jobs j where j.id = l.job_id and j.order_id = $1::uuid and l.place = 'bar' returning ''",
      {bill});
  std::vector<DishState> after = t.Of(bill);
  ASSERT_EQ(after.size(), 1u) << "the drink poured after the payment still has to be carried";
  EXPECT_EQ(after[0].Place, "bar");

  // a dish handed before a payment the serving was not recorded for counts as served by it
  std::string old = t.Sent();
  t.Hand(old, "kitchen", 5);
  // Taken through the SQL function and not through Pay, so no served_at is written. DishProgress
  // must work out the serving from the payment, which came after the handing.
  One("select register.take_payment($1::uuid, $2::uuid, 'cash', 100, $3::uuid, gen_random_uuid(), null, 0)::text",
      {t.bar, old, t.till});
  EXPECT_TRUE(t.Of(old).empty());
  EXPECT_NE(t.s.DishProgress(ctx, t.bar, old).at(0).Served, "");
}

// The JSON the till's script polls: its exact keys and kinds; GET /orders/ready is never a bill.
TEST(Pass, TheReadyAnswer) {
  Pass t;
  nlohmann::json none = nlohmann::json::parse(t.Send("GET", "/orders/ready").Body);
  // With no trips Cards is null, not an empty list. Asked is not among the keys; it only decides
  // whether Lines is null.
  EXPECT_EQ(none, nlohmann::json::parse(R"({"Cards":null,"Tables":"","Late":false,"Back":"","Error":"","Lines":null})"));

  std::string bill = t.Sent("", true);
  // Characters that are special in HTML: they must not appear raw in the body, yet must come back
  // unchanged once the JSON is parsed.
  One("update tickets.job_lines j set words = 'без <лука> & соли' from tickets.jobs b where b.id = j.job_id "
      "and b.order_id = $1::uuid and j.place = 'kitchen' returning ''",
      {bill});
  t.Hand(bill, "kitchen", 4);
  // An order that is not a key is treated as no bill asked, so Lines is null. The real bill has
  // one line, because its lemonade is neither started nor handed.
  std::vector<std::pair<std::string, std::string>> asks = {
      {"/orders/ready", "null"}, {"/orders/ready?look=1&order=ready", "null"}, {"/orders/ready?order=" + bill, "1"}};
  for (const auto& [target, lines] : asks) {
    http::Recorder w = t.Send("GET", target);
    ASSERT_EQ(w.Code, 200) << target;
    EXPECT_EQ(w.Header().Get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(w.Header().Get("Cache-Control"), "no-store");
    EXPECT_EQ(w.Body.find('<'), std::string::npos) << "written as escapes";
    EXPECT_EQ(w.Body.find('&'), std::string::npos);
    nlohmann::json j = nlohmann::json::parse(w.Body);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Back", "Cards", "Error", "Late", "Lines", "Tables"}));
    ASSERT_EQ(j["Cards"].size(), 1u);
    const nlohmann::json& card = j["Cards"][0];
    // One key for each field of the Pickup record, and below 14 for DishState; a field added to
    // either record changes what the script receives and this count.
    EXPECT_EQ(card.size(), 9u);
    EXPECT_EQ(card["From"], "с кухни");
    EXPECT_EQ(card["Waited"], 4);
    EXPECT_EQ(card["Late"], true);
    const nlohmann::json& dish = card["Dishes"][0];
    EXPECT_EQ(dish.size(), 14u);
    EXPECT_EQ(dish["Words"], "без <лука> & соли");
    EXPECT_EQ(dish["Round"], 0);
    EXPECT_EQ(dish["Number"], "счёт " + t.Number(bill));
    EXPECT_EQ(j["Tables"], "счёт " + t.Number(bill));
    EXPECT_EQ(lines == "null" ? j["Lines"].is_null() : j["Lines"].size() == 1, true) << target;
  }
  // A bill without dishes was still asked for, so Lines is an empty list and not null.
  std::string empty = t.s.OpenOrder(ctx, t.bar, t.waiter, "");
  EXPECT_TRUE(nlohmann::json::parse(t.Send("GET", "/orders/ready?order=" + empty).Body)["Lines"].is_array());
}

// «Отнесли» through the route: the script's answers and the plain form's way back.
TEST(Pass, TheCarryPress) {
  Pass t;
  std::string bill = t.Sent();
  t.Hand(bill, "kitchen", 1);
  std::string item = t.Of(bill).at(0).Item;
  // The first four forms are malformed: two items with one round, a negative round, an item that
  // is no key, and no item at all. The last is well formed, so it gets as far as ServeDishes and
  // brings back its own words.
  struct Case {
    std::string form;
    bool script;
    int code;
    std::string told;
  } cases[] = {
      {"item=" + item + "&item=" + item + "&round=0", true, 409, "Обновите экран и нажмите «Отнесли» ещё раз."},
      {"item=" + item + "&round=-1", true, 409, "Обновите экран и нажмите «Отнесли» ещё раз."},
      {"item=nonsense&round=0", true, 409, "Обновите экран и нажмите «Отнесли» ещё раз."},
      {"round=0", true, 409, "Обновите экран и нажмите «Отнесли» ещё раз."},
      {"item=" + Key() + "&round=0", true, 409, "Блюдо из другого счёта: обновите экран."},
  };
  for (const Case& c : cases) {
    http::Recorder w = t.Send("POST", "/orders/" + bill + "/serve", c.form, c.script);
    EXPECT_EQ(w.Code, c.code) << c.form;
    EXPECT_EQ(w.Body, c.told) << c.form;
  }
  // The same mismatched form without the script: the refusal travels in the redirect, and a return
  // address outside this site becomes "/orders".
  http::Recorder plain = t.Send("POST", "/orders/" + bill + "/serve", "item=" + item + "&item=" + item + "&round=0&back=https://evil.example/");
  ASSERT_EQ(plain.Code, 303);
  auto [to, said] = pages::Taken(plain.Header().Get("Location"));
  EXPECT_EQ(to, "/orders");
  EXPECT_EQ(said.What, "Не отмечено как отнесённое");
  EXPECT_EQ(said.Wrong, "Обновите экран и нажмите «Отнесли» ещё раз.");
  ASSERT_EQ(t.Of(bill).size(), 1u) << "nothing refused was carried";

  http::Recorder done = t.Send("POST", "/orders/" + bill + "/serve", "item=" + item + "&round=0", true);
  EXPECT_EQ(done.Code, 204);
  EXPECT_EQ(done.Body, "");
  EXPECT_TRUE(t.Of(bill).empty());
  // The dish is already carried, so this is the repeated press. The return address is decoded from
  // the form, and the Location is compared whole, so no message may be attached to it.
  http::Recorder again =
      t.Send("POST", "/orders/" + bill + "/serve", "item=" + item + "&round=0&back=%2Fshift%3Fx%3D1");
  EXPECT_EQ(again.Code, 303);
  EXPECT_EQ(again.Header().Get("Location"), "/shift?x=1") << "a second press succeeds";
}

TEST(Pass, ServingBackKeepsOnlyTheTillsOwnPaths) {
  // A section must end at a slash, a query or the end of the path, so "/ordersx" is not "/orders".
  // The query is kept and the fragment dropped. A leading double slash, a backslash, a line break
  // and a broken percent escape each fall back to "/orders", even where the beginning looks right.
  struct Case {
    std::string given, back;
  } cases[] = {
      {"/orders", "/orders"},
      {"/orders/5f0c2b5e-0000-4000-8000-000000000001?group=taps#line-1",
       "/orders/5f0c2b5e-0000-4000-8000-000000000001?group=taps"},
      {"/shift/unpaid", "/shift/unpaid"},
      {"/taps", "/taps"},
      {"/preps?q=1", "/preps?q=1"},
      {"/stoplist/", "/stoplist/"},
      {"/bottles", "/bottles"},
      {"/writeoff", "/writeoff"},
      {"/ordersx", "/orders"},
      {"/office/shifts", "/orders"},
      {"", "/orders"},
      {"orders", "/orders"},
      {"//evil.example/orders", "/orders"},
      {"https://evil.example/orders", "/orders"},
      {"/\\evil.example", "/orders"},
      {"/orders\\..\\office", "/orders"},
      {"/orders\r\nSet-Cookie: x=1", "/orders"},
      {"/orders/%zz", "/orders"},
      {"javascript:alert(1)", "/orders"},
  };
  for (const Case& c : cases) EXPECT_EQ(servingBack(c.given), c.back) << c.given;
}

// The banner in the head of a till page and the marks under the bill's lines.
TEST(Pass, TheTillPageCarriesTheBannerAndTheMarks) {
  Pass t;
  std::string bill = t.Sent("", true), carried = t.Sent();
  t.Hand(bill, "kitchen", 4);
  t.Hand(carried, "kitchen", 1);
  std::string served = t.Of(carried).at(0).Item;
  t.s.ServeDishes(ctx, t.bar, carried, {served}, {0});
  One("update tickets.cooking_batches b set started_at = now() from tickets.jobs j where j.id = b.job_id "
      "and j.order_id = $1::uuid and b.place = 'bar' returning ''",
      {bill});
  // Draws a page the way a till gets it: the banner's handler runs first and passes the request on
  // to the mux. The mux was wired for the fixture's bar, so another bar given here changes only
  // what the banner reads.
  auto page = [&](const std::string& bar, const std::string& shift, const std::string& of) {
    http::Handler h = t.s.ReadyBanner(bar, [&](http::Response& w, http::Request& r) { t.mux(w, r); });
    http::Request r = http::Request::Make("GET", "/orders/" + of);
    door::Person p;
    p.Name = "Катя";
    p.Shift = shift;
    // The person must be in the request before the handler runs, as the banner depends on the
    // shift.
    door::With(r, p);
    http::Recorder w;
    h(w, r);
    EXPECT_EQ(w.Code, 200);
    return w.Body;
  };
  std::string shown = page(t.bar, t.waiter, bill);
  std::string number = t.Number(bill);
  // The count to carry is 1, because only the soup is at the pass and the drink is still being
  // made. The return address is the page's own path, so a press comes back to this bill.
  for (const std::string& part : std::vector<std::string>{"Забрать: счёт " + number, "pickup-button--late", "Счёт " + number + " · с кухни", "ждёт 4 мин",
        "на раздаче ", " · 4 мин", "готовится", "Отнесли · <span data-carry-count>1</span>", "/static/serving.js",
        "name=\"back\" value=\"/orders/" + bill + "\""})
    EXPECT_NE(shown.find(part), std::string::npos) << part;
  EXPECT_EQ(shown.find("Нет связи"), std::string::npos);

  std::string other = page(t.bar, t.waiter, carried);
  EXPECT_NE(other.find("подано "), std::string::npos);
  EXPECT_NE(other.find("data-carry hidden"), std::string::npos) << "nothing left to carry";

  EXPECT_EQ(page(t.bar, "", bill).find("data-pickup="), std::string::npos) << "no personal shift: no banner";
  // This bar is no uuid, so the banner's read fails; the page must still answer 200, which the
  // helper checks, with a note in place of the trips.
  std::string failed = page("not a key", t.waiter, bill);
  EXPECT_NE(failed.find("Нет связи: «Забрать» не обновляется."), std::string::npos) << "the page still draws";
}

}  // namespace
}  // namespace tarn::orders
