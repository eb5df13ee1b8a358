/*
 * Checks the stop list and the sold-out sweep against a real database, partly through SQL
 * functions and partly through Service and its two office routes. A case builds its own groups,
 * dishes and bottles with the menutest helpers, changes them, then compares what the service or a
 * query reads back. Rows from other cases may be in the same tables, so lookups go by the keys a
 * case has just made. The kitchen case changes a flag on every group and therefore works in a
 * transaction that it never commits.
 */
#include <gtest/gtest.h>

#include "menu/menutest.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"

namespace tarn::menu {
namespace {

using namespace test;

// Returns what menu.stop answers, which is the name of the line. The author is passed as given,
// spaces and empty string included.
std::string Put(const std::string& line, const std::string& who) {
  return One("select menu.stop($1::uuid, $2)", {line, who});
}
// Gives two answers: the result says whether the tile is marked, and shown says whether there is a
// tile at all. A missing tile also returns false, so a caller that cares must look at shown. It is
// reset on entry, so one variable can serve several calls.
bool TileStopped(const std::string& group, const std::string& line, bool* shown) {
  *shown = false;
  for (const auto& t : S().Sellables(ctx, group, ""))
    if (t.ID == line) {
      *shown = true;
      return t.Stop;
    }
  return false;
}

TEST(StopList, PuttingTakingAndWhatIsRefused) {
  std::string g = NewGroup(Shelf("other"), "Горячее");
  std::string soup = Dish(Own("Солянка"), "350", g);
  std::string name = One("select menu.name_of($1::uuid)", {soup});
  // The spaces around the name are there on purpose: the stored author is expected below as "Анна"
  // without them.
  EXPECT_EQ(Put(soup, " Анна "), name);
  // The mark is aged by two hours so that the second put can be caught overwriting it: a new
  // put_at would be younger than an hour and the check below would read "false".
  Exec("update menu.stop_list set put_at = now() - interval '2 hours' where line_id = $1::uuid", {soup});
  EXPECT_EQ(Put(soup, "Борис"), name) << "a second put answers the name";
  EXPECT_EQ(One("select put_by || ' ' || (put_at < now() - interval '1 hour')::text from menu.stop_list "
                "where line_id = $1::uuid",
                {soup}),
            "Анна true")
      << "and keeps the first author and moment";
  EXPECT_TRUE(One("select menu.on_stop($1::uuid)::text", {soup}) == "true");
  Product card = S().LineOf(ctx, soup);
  EXPECT_TRUE(card.Stop);
  EXPECT_EQ(card.Stopped.Who, "Анна") << "the card carries the mark";

  bool shown = false;
  EXPECT_TRUE(TileStopped(g, soup, &shown)) << "the tile stays in its place, grey";
  EXPECT_TRUE(shown);

  // A glass here is a measure of 0.4 from a keg, sold from the draught shelf. It has a price, so
  // the refusal below comes from its being on tap and not from its being off sale.
  std::string keg = Item(Own("Светлое"));
  std::string glass = Line(keg, NewMeasure(Own("0,4 л"), "0.4"), Shelf("draught"));
  Price(glass, "220");
  // An empty price leaves the dish off sale, and it is refused in the same words as a line that
  // was archived.
  std::string unpriced = Dish(Own("Без цены"), "", g);
  struct Case {
    std::string line, said;
  } cases[] = {
      {glass, "ZB001 Краны в стоп-лист не ставят: кончилась кега — её снимают с крана."},
      {unpriced, "ZB001 Эту позицию убрали с продажи: в стоп-лист её ставить не нужно."},
      {Key(), "P0002 product "},
  };
  // Only the beginning is compared, as long as the expected text, because the message for an
  // unknown product goes on past "product " and its key is new on each run.
  for (const auto& c : cases) EXPECT_EQ(Said("select menu.stop($1::uuid, 'Анна')", {c.line}).substr(0, c.said.size()), c.said);
  // Now both reasons to refuse hold for the glass, which shows which of them is checked first.
  Archive(glass, std::nullopt, true);
  EXPECT_EQ(Said("select menu.stop($1::uuid, 'Анна')", {glass}),
            "ZB001 Эту позицию убрали с продажи: в стоп-лист её ставить не нужно.")
      << "off sale is said first, for a tap too";

  EXPECT_EQ(One("select menu.unstop($1::uuid)", {soup}), name);
  EXPECT_EQ(One("select menu.unstop($1::uuid)", {soup}), name) << "already off: left as it is";
  // Taking a mark off is softer than putting one: an unknown key answers an empty string here,
  // while menu.stop raised P0002 for it above.
  EXPECT_EQ(One("select menu.unstop($1::uuid)", {Key()}), "");

  // taking off sale clears the mark; back on sale, it sells without it
  Put(soup, "Анна");
  // The third argument switches the sale off with true and on again with false. The mark had to be
  // put anew first, since unstop removed it above.
  Archive(soup, std::nullopt, true);
  Archive(soup, std::nullopt, false);
  EXPECT_EQ(One("select menu.on_stop($1::uuid)::text", {soup}), "false");
}

TEST(StopList, TheListAndItsWords) {
  std::string g = NewGroup(Shelf("other"), "Салаты");
  std::string old = Dish(Own("Оливье"), "300", g);
  std::string fresh = Dish(Own("Цезарь"), "400", g);
  std::string hidden = Dish(Own("Винегрет"), "200", g);
  Put(old, "Анна");
  // A mark without an author is allowed; Who stays empty and the sentence checked below has no
  // name in it.
  Put(fresh, "");
  Put(hidden, "Анна");
  // yesterday 23:50 by Moscow, and five days ago
  Exec("update menu.stop_list set put_at = (date_trunc('day', now() at time zone 'Europe/Moscow') - interval '5 days' "
       "+ interval '18 hours 2 minutes') at time zone 'Europe/Moscow' where line_id = $1::uuid",
       {old});
  // This line keeps the mark put above but is switched off through pricing, so three marks were
  // put and only two may be listed.
  One("select pricing.take_off($1::uuid, now())::text", {hidden});

  std::vector<Stopped> mine;
  // The filter keeps the order of StopList, so the indexes below test its sorting too.
  for (const auto& s : S().StopList(ctx))
    if (s.ID == old || s.ID == fresh || s.ID == hidden) mine.push_back(s);
  // ASSERT and not EXPECT, because the lines below index mine[0] and mine[1] and would read past
  // the end of a shorter list.
  ASSERT_EQ(mine.size(), 2u) << "a line a switch keeps off is not shown";
  EXPECT_EQ(mine[0].ID, old) << "first put first";
  // Days counts Moscow dates, not full spans of 24 hours. At 10:00 today a mark from 18:02 five
  // dates back is 4 days 15 hours 58 minutes old, and the answer is still 5.
  EXPECT_EQ(mine[0].Days, 5);
  EXPECT_EQ(mine[0].Old(), "5 дней");
  EXPECT_FALSE(mine[0].Today);
  EXPECT_EQ(mine[0].At, One("select to_char(now() at time zone 'Europe/Moscow' - interval '5 days', 'DD.MM') || ' в 18:02'"));
  EXPECT_TRUE(mine[1].Today);
  EXPECT_EQ(mine[1].Days, 0);
  EXPECT_EQ(mine[1].Who, "");

  // All three fields are SQL expressions pasted into the queries, not values. For the 23:50 mark
  // the count stays 0 until more than 24 hours have passed: at 09:00 it is 9 hours 10 minutes old
  // and gives 0, at 23:55 it gives 1. Past 24 hours the difference of dates is taken, and a null
  // moment gives an empty text and 0.
  struct Moment {
    std::string at, moment, days;
  } moments[] = {
      // put at 23:50 last night: a date and no count this morning
      {"(date_trunc('day', now() at time zone 'Europe/Moscow') - interval '10 minutes') at time zone 'Europe/Moscow'",
       "to_char(now() at time zone 'Europe/Moscow' - interval '1 day', 'DD.MM') || ' в 23:50'",
       "case when now() - ((date_trunc('day', now() at time zone 'Europe/Moscow') - interval '10 minutes') at time zone "
       "'Europe/Moscow') > interval '1 day' then '1' else '0' end"},
      {"now() - interval '24 hours 1 minute'", "menu.stop_moment(now() - interval '24 hours 1 minute')",
       "((now() at time zone 'Europe/Moscow')::date - ((now() - interval '24 hours 1 minute') at time zone "
       "'Europe/Moscow')::date)::text"},
      {"null", "''", "'0'"},
  };
  for (const auto& m : moments)
    EXPECT_EQ(One("select menu.stop_moment(" + m.at + ") || '|' || menu.stop_days(" + m.at + ")"),
              One("select " + m.moment + " || '|' || " + m.days));
  // A mark older than 24 hours lies at least one date back at any time of day, so this holds
  // whenever the test runs.
  EXPECT_EQ(One("select menu.stop_days(now() - interval '24 hours 1 minute') > 0")[0], 't');

  // The numbers cover each branch of the plural: 1 and 21 take one, 2 and 22 take few, and 11, 12
  // and 111 must go to many despite their last digit.
  struct Word {
    int days;
    const char* old;
  } words[] = {{0, ""}, {1, "1 день"}, {2, "2 дня"}, {5, "5 дней"}, {11, "11 дней"}, {12, "12 дней"},
               {21, "21 день"}, {22, "22 дня"}, {111, "111 дней"}};
  for (const auto& w : words) EXPECT_EQ((Stopped{.Days = w.days}).Old(), w.old);

  EXPECT_EQ(S().StopOf(ctx, old, "").Said(), "В стоп-листе с " + mine[0].At + ", кто поставил — Анна. Убирают на кассе или на экране повара.");
  EXPECT_EQ(S().StopOf(ctx, fresh, "").Said(), "В стоп-листе с сегодня " + mine[1].At + ". Убирают на кассе или на экране повара.");
  EXPECT_EQ(S().StopOf(ctx, Key(), "").Said(), "");
  // The mark is put on the menu line, but the question is asked by the stock item behind it. Only
  // the part with the author is searched for, since the time of day changes from run to run.
  std::string bottle = Item(Own("Лимонад"), "packaged");
  std::string sold = Line(bottle, "", Shelf("packaged"));
  Price(sold, "150");
  Put(sold, "Олег");
  EXPECT_NE(S().StopSaid(ctx, bottle).find(", кто поставил — Олег."), std::string::npos) << "a stock item speaks for its line";
}

TEST(StopList, TheKitchensDishes) {
  // Everything below goes through this transaction: clearing the kitchen flag on all groups would
  // disturb other cases if it were committed.
  db::Tx tx(Pool(), ctx);
  tx.Exec("none", "update shelves.groups set kitchen = false");
  std::string hot = tx.One("g", "select shelves.add_group('Горячее стоп', $1::uuid)::text", {Shelf("other")});
  std::string bar = tx.One("g", "select shelves.add_group('Коктейли стоп', $1::uuid)::text", {Shelf("other")});
  std::string soup = tx.One("d", "select menu.add_product('Борщ стоп', 300, $1::uuid)::text", {hot});
  std::string mojito = tx.One("d", "select menu.add_product('Мохито стоп', 400, $1::uuid)::text", {bar});
  // Reads through tx, because the groups and dishes made above are not committed and another
  // connection would not see them.
  auto listed = [&](const std::string& line) {
    return tx.One("l", "select count(*)::text from menu.kitchen_stop_list() where line_id = $1::uuid", {line});
  };
  EXPECT_EQ(listed(mojito), "1") << "with no group ticked every own dish is the kitchen's";
  tx.Exec("flag", "update shelves.groups set kitchen = true where id = $1::uuid", {hot});
  EXPECT_EQ(listed(mojito), "0");
  EXPECT_EQ(tx.One("k", "select menu.stop_in_kitchen($1::uuid, 'Повар')", {soup}), "Борщ стоп");
  EXPECT_EQ(tx.One("k", "select stopped::text || ' ' || put_by || ' ' || group_name from menu.kitchen_stop_list() "
                        "where line_id = $1::uuid",
                   {soup}),
            "true Повар Горячее стоп");
  // The count is of stopped dishes only: the soup is the one dish in the ticked group and it has
  // just been marked.
  EXPECT_EQ(tx.One("k", "select menu.kitchen_stopped()::text"), "1");
  // Stays last in the case: once a statement has failed, Postgres refuses further commands in the
  // same transaction.
  EXPECT_EQ(Said([&] { tx.One("k", "select menu.stop_in_kitchen($1::uuid, 'Повар')", {mojito}); }),
            "ZB001 Это готовит не кухня: в стоп-лист его ставят на кассе.");
}

// The sweep of what ran out on the "Фасовка" shelf, and the till's tiles after it.
TEST(SoldOut, OnlyRunOutBottlesOnSaleAreSwept) {
  // Four bottles differ in one thing each: the first is on sale with no stock, the second receives
  // 4, the third carries a stop mark, and the price of the fourth starts tomorrow. Only the first
  // is to be swept.
  std::string shelf = NewGroup(Shelf("packaged"), "Сидры");
  std::string empty = Line(Item(Own("Сидр сухой"), "packaged"), "", shelf);
  std::string left = Line(Item(Own("Сидр сладкий"), "packaged"), "", shelf);
  std::string stopped = Line(Item(Own("Сидр грушевый"), "packaged"), "", shelf);
  std::string tomorrow = Line(Item(Own("Сидр новый"), "packaged"), "", shelf);
  for (const auto& l : {empty, left, stopped}) Price(l, "300", "-1 minute");
  Price(tomorrow, "300", "1 day");
  // Stock is received on the stock item, not on the menu line, so its key is looked up first.
  Receive(One("select stock_item_id::text from menu.products where id = $1::uuid", {left}), "4");
  Put(stopped, "Анна");
  std::string goods = NewGroup(Shelf("other"), "Снеки");
  std::string chips = Dish(Own("Чипсы"), "100", goods);
  (void)chips;

  EXPECT_EQ(S().SoldOut(ctx, shelf, ""), 1);
  // The search finds only the bottle that has 4 in stock, and the empty one does not match, so
  // nothing is left to count.
  EXPECT_EQ(S().SoldOut(ctx, shelf, "сладкий"), 0) << "narrowed by the search";
  EXPECT_EQ(S().SoldOut(ctx, goods, ""), 0) << "outside «Фасовка» nothing is swept";
  // No group means nothing to sweep, not the whole menu.
  EXPECT_EQ(S().SoldOut(ctx, "", ""), 0);
  EXPECT_EQ(S().ArchiveSoldOut(ctx, goods, "", "Анна"), 0);

  bool shown = false;
  TileStopped(shelf, empty, &shown);
  EXPECT_TRUE(shown) << "before the sweep the bottle is a tile";
  EXPECT_EQ(S().ArchiveSoldOut(ctx, shelf, "", "Анна"), 1);
  TileStopped(shelf, empty, &shown);
  EXPECT_FALSE(shown) << "the sweep takes it off the till";
  TileStopped(shelf, left, &shown);
  EXPECT_TRUE(shown);
  // The journal row must carry the name handed to the sweep and the place it came from.
  EXPECT_EQ(One("select by || ' ' || place from menu.sale_changes where line_id = $1::uuid and off", {empty}),
            "Анна office");
  EXPECT_EQ(S().ArchiveSoldOut(ctx, shelf, "", "Анна"), 0);

  // a row another command holds is left, not waited for
  std::string held = Line(Item(Own("Сидр вишнёвый"), "packaged"), "", shelf);
  Price(held, "300", "-1 minute");
  {
    // A second transaction locks the row and lets it go at the closing brace. If the sweep waited
    // for the lock, the test would hang, since the release comes only after the call returns in
    // this same thread.
    db::Tx receipt(Pool(), ctx);
    receipt.Exec("hold", "select 1 from menu.products where id = $1::uuid for update", {held});
    EXPECT_EQ(S().ArchiveSoldOut(ctx, shelf, "", "Анна"), 0);
  }
  // With the lock gone the same bottle is swept, so the zero above was a skip and not a refusal
  // for good.
  EXPECT_EQ(S().ArchiveSoldOut(ctx, shelf, "", "Анна"), 1);

  struct Word {
    int n;
    const char* said;
  } words[] = {{0, "Убирать нечего: кончившегося на продаже нет."}, {1, "Убрано с продажи: 1 позиция."},
               {3, "Убрано с продажи: 3 позиции."}, {11, "Убрано с продажи: 11 позиций."},
               {22, "Убрано с продажи: 22 позиции."}, {25, "Убрано с продажи: 25 позиций."}};
  for (const auto& w : words) EXPECT_EQ(SweptWords(w.n), w.said);
}

TEST(StopPage, TheOfficeLooksAndTheSweepPress) {
  http::Mux mux;
  // A named copy, because the routes keep a reference to the service and use it on each request
  // below.
  Service s = S();
  StopRoutes(s, mux);
  std::string g = NewGroup(Shelf("other"), "Страница");
  // The angle brackets here and the ampersand in the author's name check that the page escapes
  // both: they must come out as entities.
  std::string dish = Dish(Own("Сырники <b>"), "250", g);
  Put(dish, "Анна & Борис");
  http::Request r = http::Request::Make("GET", "/office/menu/stoplist", "");
  door::With(r, door::Person{.Name = "Анна"});
  http::Recorder w;
  mux(w, r);
  EXPECT_EQ(w.Code, 200);
  for (const char* part : {"<h1>Стоп-лист</h1>", "Здесь только смотреть", "позиций: ", "Кто поставил",
                           "Анна &amp; Борис", "Сырники &lt;b&gt;", "сегодня в "})
    EXPECT_NE(w.Body.find(part), std::string::npos) << part;
  EXPECT_NE(w.Body.find("/office/menu/item/" + dish), std::string::npos);

  std::string shelf = NewGroup(Shelf("packaged"), "Страница фасовки");
  std::string bottle = Line(Item(Own("Тоник"), "packaged"), "", shelf);
  Price(bottle, "120", "-1 minute");
  // Sends the form as a browser would and reads the outcome from the redirect. A failed press
  // answers 303 as well, so the caller has to look at Wrong or Done.
  auto press = [&](const std::string& person) {
    http::Request p = http::Request::Make("POST", "/office/menu/sold-out/archive",
                                          "group=" + shelf + "&q=&back=%2Foffice%2Fmenu%3Fstate%3Dempty");
    p.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    if (!person.empty()) door::With(p, door::Person{.Name = person});
    http::Recorder pw;
    mux(pw, p);
    EXPECT_EQ(pw.Code, 303);
    // Only the 12 characters of "/office/menu" are compared, because the outcome travels in the
    // rest of the address.
    EXPECT_EQ(pw.Head.Get("Location").substr(0, 12), "/office/menu");
    return pages::Taken(pw.Head.Get("Location")).second;
  };
  EXPECT_NE(press("").Wrong, "") << "nobody at the door sweeps nothing";
  // The bottle must still be on sale after the refused press; the next press then finds exactly
  // this one.
  EXPECT_EQ(One("select (menu.off_since($1::uuid) is null)::text", {bottle}), "true");
  EXPECT_EQ(press("Анна").Done, "Убрано с продажи: 1 позиция.");
  EXPECT_EQ(One("select by from menu.sale_changes where line_id = $1::uuid", {bottle}), "Анна");
}

}  // namespace
}  // namespace tarn::menu
