// The screens' presses through the kitchen routes over a real database: a bill with a soup for
// the kitchen and a beer for the bar, sent; the answer protocol of a press, the rounds that keep
// a stale page from moving a recalled dish, the pour, «Понял», and the pages and fragments.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "kitchen/kitchen.h"
#include "orders/board.h"
#include "orders/orderstest.h"
#include "platform/door/tries.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"

namespace tarn::kitchen {
namespace {

// The default context for direct database and service calls. The statement count test makes its
// own with db::Counting() instead, so these calls do not enter its tally.
const db::Ctx ctx;

// The unqualified Area() that closes the list is the kitchen's own, found through the enclosing
// namespace. Fixtures and helpers all get their pool here, so rows one test leaves behind may be
// met by the next; names and bars are therefore made unique per fixture.
db::Pool& Pool() {
  return dbtest::SharedPool({company::Area(), stock::Area(), recipes::Area(), pricing::Area(), portions::Area(),
                             shelves::Area(), menu::Area(), extras::Area(), staff::Area(), ledger::Area(), reg::Area(),
                             halls::Area(), tickets::Area(), sorts::Area(), orders::Area(), Area()});
}
// Reads the single value a statement returns as text. That is why selects here cast to text and
// why plain updates and inserts end in returning '': they need a value to give back.
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
// A fresh random uuid. It serves both as a new id and as a well-formed key that names nothing,
// which gets past the routes' key check and has to be refused by the database.
std::string Key() { return One("select gen_random_uuid()::text"); }

// What a press or a page came back with. A redirect's message is lifted out of its address into
// said, so location holds the bare address and can be compared whole.
struct Answer {
  int code;
  std::string body, location;
  pages::Spoken said;
};

// One bar with an open shift, a sent bill and the routes mounted over it. The printing callbacks
// hold this object's address, so a fixture has to stay where it was built: a copy's mux would
// still report into the first one.
struct Screens {
  Service s{Pool()};
  orders::Service bills{Pool()};
  http::Mux mux;
  // Each fixture takes a new bar. Boards are read by bar, so a test sees just the cards it made
  // itself and can count them exactly.
  std::string bar = Key();
  std::string bill, hot, waiter, soup, beer, kitchenCard, barCard;
  // What the stubbed printers answer next: whether anything came out, then the words of a failure,
  // empty when there was none. A test sets it before the press.
  std::pair<bool, std::string> printed{false, ""};
  // What the print callbacks were asked for, in order: a bill's id from CardSlips, a place such as
  // "kitchen" from PlaceSlips.
  std::vector<std::string> asked;

  // With `printer` the kitchen's slips also go to a receipt printer (that nothing prints on here).
  explicit Screens(bool printer = false) {
    Pool();
    One("select register.tie_screen($1::uuid, $2, 'bar', null)::text", {bar, "print-" + Key()});
    if (printer)
      One("select register.save_slips($1::uuid, p, null, null, register.slips_stamp($1::uuid))::text "
          "from register.add_printer($1::uuid, 'network', '127.0.0.1:9', 80, 'Кухня') p",
          {bar});
    std::string till = One("select id::text from register.add_machine($1::uuid, 'Касса', null)", {bar});
    One("select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
    // The kitchen flag of the group decides where a dish is sent: the soup's group has it and its
    // card turns up in the kitchen's queue, the beer's has not and its card goes to the bar. The
    // six random characters keep group names apart between fixtures.
    auto group = [](const std::string& name, bool kitchen) {
      std::string g = One("select shelves.add_group($1, (select id from shelves.groups where fixed = 'other'))::text",
                          {name + " " + Key().substr(0, 6)});
      One("update shelves.groups set kitchen = $2::boolean where id = $1::uuid returning ''", {g, kitchen ? "t" : "f"});
      return g;
    };
    // A product of its own with a price of 100. The price is dated a minute back so that it is
    // already in force when the item is added to a bill right afterwards.
    auto own = [](const std::string& name, const std::string& g) {
      std::string line = One("select menu.add_product($1, null, $2::uuid)::text", {name + " " + Key().substr(0, 6), g});
      One("select pricing.set_price($1::uuid, 100, now() - interval '1 minute')::text", {line});
      return line;
    };
    door::Tries tries;
    staff::Service people{Pool(), tries};
    // This local hides the member of the same name, so the member is still empty until the
    // assignment through this-> below; Soup() depends on that assignment.
    std::string waiter = people.OpenShift(ctx, people.AddPerson(ctx, "Официант " + Key().substr(0, 6), "waiter"));
    bill = bills.OpenOrder(ctx, bar, waiter, "");
    hot = own("Суп", group("Горячее", true));
    this->waiter = waiter;
    soup = bills.AddItemBy(ctx, bill, hot, "1", waiter);
    beer = bills.AddItemBy(ctx, bill, own("Пиво", group("Пиво", false)), "2", waiter);
    // The send must come before the two card reads below, which look for the bill's cards in the
    // queue, one for each place.
    One("select orders.send_items($1::uuid, null)::text", {bill});
    kitchenCard = One("select card_id::text from orders.kitchen_queue($1::uuid, false, 'kitchen')", {bar});
    barCard = One("select card_id::text from orders.kitchen_queue($1::uuid, false, 'bar')", {bar});
    Routes(s, bills, mux, bar,
           Printing{.CardSlips = [this](const db::Ctx&, const std::string& bill) {
                      // The parameter hides the fixture's own bill, so what is recorded is the
                      // bill the route passed. The sort slip test relies on this to see that a
                      // card was turned into its bill.
                      asked.push_back(bill);
                      return printed;
                    },
                    .PlaceSlips = [this](const db::Ctx&, const std::string& place) {
                      asked.push_back(place);
                      return printed;
                    }});
  }

  // Runs one request through the mux in this process, with no server. `script` adds the X-Kitchen
  // header that turns redirects into bare statuses; `type` is open to the caller so that a form of
  // another kind can be posted.
  Answer Do(const std::string& method, const std::string& target, const std::string& form = "", bool script = false,
            const std::string& type = "application/x-www-form-urlencoded") {
    http::Request r = http::Request::Make(method, target, form);
    if (method == "POST") r.Header.Set("Content-Type", type);
    if (script) r.Header.Set("X-Kitchen", "1");
    http::Recorder w;
    mux(w, r);
    std::string at = w.Header().Get("Location");
    // The redirect carries its message inside the address. Taken splits the two, leaving for
    // example "/kitchen?view=handed" as the location and the heading and words in said.
    auto [clean, said] = pages::Taken(at);
    std::string body = w.Body;
    if (body.ends_with("\n")) body.pop_back();  // a plain answer ends its line
    return {w.Code, body, clean, said};
  }
  // Another bill of the same bar with one soup, sent; answers its card.
  std::string Soup() {
    std::string other = bills.OpenOrder(ctx, bar, waiter, "");
    bills.AddItemBy(ctx, other, hot, "1", waiter);
    One("select orders.send_items($1::uuid, null)::text", {other});
    // Looked up by order and place, since the fixture's own soup may also have a kitchen card in
    // this bar's queue.
    return One("select id::text from tickets.cooking_cards where order_id = $1::uuid and place = 'kitchen'", {other});
  }
  // The line's moments and round as one text: "ready handed round pending".
  std::string State(const std::string& item) {
    // For example "true false 0 false" is a dish that is ready, not yet handed over, still in its
    // first round and with no cancellation waiting to be acknowledged.
    return One("select (ready_at is not null)::text || ' ' || (handed_at is not null)::text || ' ' || round || ' ' || "
               "cancel_pending::text from tickets.cooking_lines where item_id = $1::uuid",
               {item});
  }
  // Writes the moments directly, as if the dish had been ready one minute before it was handed
  // over; the round is left alone. The first readiness is filled only when empty: after
  // Handed(item, 31) it lies 32 minutes back, and a later Handed(item, 29) moves ready_at to 30
  // minutes back but leaves it there.
  void Handed(const std::string& item, int minutesAgo) {
    One("update tickets.cooking_lines set ready_at = now() - make_interval(mins => $2::int + 1), "
        "first_ready_at = coalesce(first_ready_at, now() - make_interval(mins => $2::int + 1)), "
        "handed_at = now() - make_interval(mins => $2::int) where item_id = $1::uuid returning ''",
        {item, std::to_string(minutesAgo)});
  }
};

// One dish with the round the page was drawn in. Several pairs joined with & give two parallel
// lists, in which the first round belongs to the first item and so on.
std::string Pair(const std::string& item, int round) {
  return "item=" + item + "&round=" + std::to_string(round);
}

// Every card press answers the screen's script with a status and a plain form with a redirect
// home: 204 or 303 on success, 409 or a wrong message under the route's heading on a refusal;
// an unreadable form is 400 and presses nothing.
TEST(Presses, AnswerTheScriptWithAStatusAndAFormWithARedirect) {
  Screens t;
  ASSERT_FALSE(t.kitchenCard.empty());
  ASSERT_FALSE(t.barCard.empty());
  // A proper key with no card behind it, so the refusal comes from the database. The address
  // /kitchen/x/ready below gets the same words from the route itself, before any query.
  std::string gone = Key();
  // The cases share one fixture and run in order, so `state` is what has built up so far. The
  // refusals come first and must leave the soup untouched; then the script press makes it ready,
  // and the last case can hand it over only because of that. A new refusal belongs before the
  // script press, or its expected state changes.
  struct Case {
    const char* what;
    std::string target, form;
    bool script;
    int code;
    std::string location, heading, text, state;
  } cases[] = {
      {"a refused script press", "/kitchen/" + gone + "/ready", Pair(t.soup, 0), true, 409, "", "",
       "Карточка не найдена: обновите экран.", "false false 0 false"},
      {"a refused form press", "/kitchen/" + gone + "/ready", Pair(t.soup, 0) + "&view=handed", false, 303,
       "/kitchen?view=handed", "Готовность не отмечена", "Карточка не найдена: обновите экран.", "false false 0 false"},
      {"a bar press on the kitchen's card", "/bar/" + t.kitchenCard + "/pour", Pair(t.soup, 0), true, 409, "", "",
       "Карточка не найдена: обновите экран.", "false false 0 false"},
      {"a dish of another card", "/kitchen/" + t.kitchenCard + "/ready", Pair(t.soup, 0) + "&" + Pair(t.beer, 0), false,
       303, "/kitchen", "Готовность не отмечена", "Блюдо из другой карточки: обновите экран.", "false false 0 false"},
      {"a send not on the card", "/kitchen/" + t.kitchenCard + "/start", "job=" + gone, true, 409, "", "",
       "Этой отправки в карточке нет.", "false false 0 false"},
      {"an unreadable round", "/kitchen/" + t.kitchenCard + "/ready", "item=" + t.soup + "&round=x", true, 400, "", "",
       "Не удалось прочитать нажатие.", "false false 0 false"},
      {"an address naming no card", "/kitchen/x/ready", Pair(t.soup, 0), false, 303, "/kitchen",
       "Готовность не отмечена", "Карточка не найдена: обновите экран.", "false false 0 false"},
      {"a dish that is no key", "/kitchen/" + t.kitchenCard + "/ready", "item=x&round=0", true, 400, "", "",
       "Не удалось прочитать нажатие.", "false false 0 false"},
      {"a send that is no key", "/kitchen/" + t.kitchenCard + "/start", "job=x", true, 400, "", "",
       "Не удалось прочитать нажатие.", "false false 0 false"},
      {"«Понял» naming no dish", "/kitchen/" + t.kitchenCard + "/acknowledge", "", true, 400, "", "",
       "Не удалось прочитать нажатие.", "false false 0 false"},
      {"a script press", "/kitchen/" + t.kitchenCard + "/ready", Pair(t.soup, 0), true, 204, "", "", "",
       "true false 0 false"},
      {"a form press from the history view", "/kitchen/" + t.kitchenCard + "/hand", Pair(t.soup, 0) + "&view=handed",
       false, 303, "/kitchen?view=handed", "", "", "true true 0 false"},
  };
  for (const Case& k : cases) {
    Answer a = t.Do("POST", k.target, k.form, k.script);
    EXPECT_EQ(a.code, k.code) << k.what;
    EXPECT_EQ(a.location, k.location) << k.what;
    EXPECT_EQ(a.said.What, k.heading) << k.what;
    // A script reads its words in the body, a form press finds them in the redirect's message. On
    // success both are empty.
    EXPECT_EQ(k.script ? a.body : a.said.Wrong, k.text) << k.what;
    EXPECT_EQ(t.State(t.soup), k.state) << k.what;
  }
  // Here the form as a whole cannot be read, rather than one value in it. The answer is a plain
  // 400 although the press is not a script's: the view to return to is part of the form, so no
  // address for a redirect is known yet.
  Answer a = t.Do("POST", "/kitchen/" + t.kitchenCard + "/ready", "--x\r\n", false, "multipart/form-data");
  EXPECT_EQ(a.code, 400);
  EXPECT_EQ(a.body, "Не удалось прочитать нажатие.");
}

// «Вернуть» puts a dish back in work in its next round: a page drawn before it presses in the
// old round and moves nothing; a dish handed over more than 30 minutes ago stays handed.
TEST(Presses, ARecallStartsANewRoundAndAStalePageMovesNothing) {
  Screens t;
  std::string recall = "/kitchen/" + t.kitchenCard + "/recall", ready = "/kitchen/" + t.kitchenCard + "/ready";
  // One minute past the limit. The press is answered 204 like a success and simply moves nothing,
  // so the status alone does not tell whether a dish came back.
  t.Handed(t.soup, 31);
  EXPECT_EQ(t.Do("POST", recall, Pair(t.soup, 0), true).code, 204);
  EXPECT_EQ(t.State(t.soup), "true true 0 false") << "handed 31 minutes ago";
  // The same dish one minute inside the limit: the recall clears both moments and raises the round
  // from 0 to 1.
  t.Handed(t.soup, 29);
  EXPECT_EQ(t.Do("POST", recall, Pair(t.soup, 0), true).code, 204);
  EXPECT_EQ(t.State(t.soup), "false false 1 false") << "handed 29 minutes ago: back in work";
  // The page still says round 0 while the dish is in round 1. It is no error, just a press that
  // matches nothing; the next read of the board shows the page the new round.
  EXPECT_EQ(t.Do("POST", ready, Pair(t.soup, 0), true).code, 204);
  EXPECT_EQ(t.State(t.soup), "false false 1 false") << "a page of the old round";
  // With no round at all a recall is refused, in the words used for a dish of another card.
  // Readiness is looser: the board test below marks a dish ready with an empty list of rounds.
  EXPECT_EQ(t.Do("POST", recall, "item=" + t.soup, true).body, "Блюдо из другой карточки: обновите экран.")
      << "a recall must say the round of every dish";
  EXPECT_EQ(t.Do("POST", ready, Pair(t.soup, 1), true).code, 204);
  EXPECT_EQ(t.State(t.soup), "true false 1 false");
  // The first readiness was set 32 minutes back by the first Handed call. It outlived the recall
  // and the second readiness, so it is still earlier than ready_at, which was written just now.
  EXPECT_EQ(One("select (first_ready_at < ready_at)::text from tickets.cooking_lines where item_id = $1::uuid", {t.soup}),
            "true") << "the first readiness stays";
}

// «Налил» pours and hands over at one moment, only in the round given; «Понял» clears the
// cancellation the bar was warned of.
TEST(Presses, APourHandsOverInOnePressAndUnderstoodClearsTheWarning) {
  Screens t;
  std::string pour = "/bar/" + t.barCard + "/pour";
  // A pour, like a recall, must name the round of its dish; an item alone is refused.
  EXPECT_EQ(t.Do("POST", pour, "item=" + t.beer, true).body, "Напиток из другой карточки: обновите экран.");
  // The beer is in round 0, so round 1 matches nothing: 204, and the state stays as it was.
  EXPECT_EQ(t.Do("POST", pour, Pair(t.beer, 1), true).code, 204);
  EXPECT_EQ(t.State(t.beer), "false false 0 false") << "another round pours nothing";
  EXPECT_EQ(t.Do("POST", pour, Pair(t.beer, 0)).location, "/bar");
  // Equality, not closeness: readiness, first readiness and handing over must be one and the same
  // moment.
  EXPECT_EQ(One("select (ready_at = handed_at and first_ready_at = ready_at)::text from tickets.cooking_lines "
                "where item_id = $1::uuid",
                {t.beer}),
            "true");

  // The cancellation is written straight into the tables in two parts: this row carries the reason
  // the page quotes, and the flag set below is what «Понял» clears.
  One("insert into tickets.cancels (id, order_id, order_item_id, name, quantity, reason) "
      "values (gen_random_uuid(), $1::uuid, $2::uuid, 'Пиво', 2, 'гость передумал') returning ''",
      {t.bill, t.beer});
  One("update tickets.cooking_lines set cancel_pending = true where item_id = $1::uuid returning ''", {t.beer});
  // The beer is already poured and handed over, yet its card is still on the live board: an
  // unacknowledged cancellation keeps it there. The last check of the test sees it leave once the
  // flag is cleared.
  Answer page = t.Do("GET", "/bar");
  EXPECT_NE(page.body.find("Отменено: гость передумал — не отдавать"), std::string::npos);
  EXPECT_NE(page.body.find("aria-label=\"Понял отмену: Пиво"), std::string::npos);
  Answer history = t.Do("GET", "/bar/queue?view=handed");
  EXPECT_NE(history.body.find("data-cancel-card=\"" + t.barCard + "\""), std::string::npos)
      << "the history still knows of the cancellation nobody acknowledged";
  EXPECT_EQ(history.body.find("Понял</button>"), std::string::npos) << "and is acknowledged on the live board only";
  // The card and the dish are right, but the kitchen's route passes its own place, and the card
  // belongs to the bar.
  EXPECT_EQ(t.Do("POST", "/kitchen/" + t.barCard + "/acknowledge", "item=" + t.beer, true).code, 409)
      << "the kitchen cannot acknowledge for the bar";
  EXPECT_EQ(t.Do("POST", "/bar/" + t.barCard + "/acknowledge", "item=" + t.beer, true).code, 204);
  // Acknowledging clears the flag alone: the beer stays ready and handed over, in the same round.
  EXPECT_EQ(t.State(t.beer), "true true 0 false");
  EXPECT_EQ(t.Do("GET", "/bar/queue").body.find("Понял"), std::string::npos) << "the card has left the live board";
}

// Every press of a screen holds the card's bill before it touches a dish, so a cancel or a
// payment at the till and a press never judge the same dish at once: with the bill held
// elsewhere each press waits, holding no dish or send of the card meanwhile.
TEST(Presses, EachPressWaitsForTheBillBeforeItTouchesADish) {
  Screens t;
  // With no place given the queue lists kitchen cards, so this is a send that start_cooking can
  // find on the kitchen's card.
  std::string job = One("select job_id::text from orders.kitchen_queue($1::uuid) limit 1", {t.bar});
  // The functions take different arguments, so these are spliced into the statement as literals.
  // The bar stays $1, the single bound parameter of each call.
  std::string kitchen = "$1::uuid, '" + t.kitchenCard + "'::uuid", bar = "$1::uuid, '" + t.barCard + "'::uuid";
  std::string soup = "'{" + t.soup + "}'::uuid[]", beer = "'{" + t.beer + "}'::uuid[]";
  // The database functions are called directly, since the order of locks is theirs. The rounds are
  // given as 0, the round the fixture's dishes start in.
  struct Case { const char* fn; std::string args; } cases[] = {
      {"start_cooking", kitchen + ", '" + job + "'::uuid"},
      {"ready_dishes", kitchen + ", " + soup + ", '{0}'"},
      {"hand_dishes", kitchen + ", " + soup + ", '{0}'"},
      {"recall_dishes", kitchen + ", " + soup + ", '{0}', 'kitchen'"},
      {"acknowledge_cancel", kitchen + ", '" + t.soup + "'::uuid, 'kitchen'"},
      {"pour_dishes", bar + ", " + beer + ", '{0}'"},
      {"print_card_sorts", bar},
  };
  for (const Case& k : cases) {
    // Written by the pressing thread and read by this one while both run, hence atomic.
    std::atomic<bool> done{false};
    {
      // Holds the row lock on the bill until Commit. The press needs a thread and a connection of
      // its own, because it is expected to block for as long as this transaction stays open.
      db::Tx holder(Pool(), ctx);
      holder.One("bill", "select id::text from orders.orders where id = $1::uuid for update", {t.bill});
      std::thread press([&] {
        // The failure is caught inside the thread: an exception that left the thread's function
        // would end the whole process instead of failing one check.
        dbtest::Failed f = dbtest::FailureOf(
            [&] { Pool().Query(ctx, "press", std::string("select * from orders.") + k.fn + "(" + k.args + ")", {t.bar}); });
        // a refusal (the bar prints no sort slips) is an answer too, once the bill is free
        if (!f.what.empty() && f.state != "ZB001") ADD_FAILURE() << k.fn << ": " << f.what;
        done = true;
      });
      // Waits until the server itself reports this call as blocked on a lock, so no fixed sleep
      // has to be guessed. Watching `done` as well ends the loop when a press returns without
      // waiting; the test then fails on the next line instead of spinning for good.
      while (!done && One("select count(*)::text from pg_stat_activity where wait_event_type = 'Lock' and query like $1",
                          {std::string("%orders.") + k.fn + "(%"}) == "0")
        std::this_thread::yield();
      EXPECT_FALSE(done) << k.fn << " went on without the bill";
      // With nowait a row locked by someone else is an error at once, so getting both rows shows
      // that the waiting press has locked neither dish.
      EXPECT_NO_THROW(Pool().Query(ctx, "free", "select item_id from tickets.cooking_lines where item_id in ($1::uuid, "
                                                "$2::uuid) for update nowait",
                                   {t.soup, t.beer}))
          << k.fn << " holds a dish while it waits for the bill";
      EXPECT_NO_THROW(Pool().Query(ctx, "free", "select job_id from tickets.cooking_batches where job_id = $1::uuid "
                                                "for update nowait",
                                   {job}))
          << k.fn << " holds the send while it waits for the bill";
      // The commit has to precede the join: the press is waiting for this very lock, and joining
      // first would leave both sides waiting. The checks above are EXPECT rather than ASSERT for a
      // related reason: returning early would destroy a thread still joinable, which terminates
      // the process.
      holder.Commit();
      press.join();
    }
  }
}

// The pages draw the board with its forms; the fragment is the board alone; an empty view says
// where new orders come from.
TEST(Pages, TheScreensDrawTheirCardsAndTheirEmptyWords) {
  Screens t;
  Answer kitchen = t.Do("GET", "/kitchen");
  EXPECT_EQ(kitchen.code, 200);
  // What the page owes the kitchen: its title, the bill's card, the address of the fragment, and
  // the buttons with their names. The card was sent a moment ago, so its wait is drawn as 0
  // minutes.
  for (const std::string& s : {std::string("<title>Кухня — kelmor</title>"), "id=\"card-" + t.kitchenCard + "\"",
                               std::string("data-source=\"/kitchen/queue\""), std::string("Всё готово"),
                               std::string("aria-label=\"Готово: Суп"), std::string(">Начал</button>"),
                               std::string("<b>0</b> мин")})
    EXPECT_NE(kitchen.body.find(s), std::string::npos) << s;
  EXPECT_EQ(kitchen.body.find("Пиво"), std::string::npos) << "the beer is the bar's";

  Answer bar = t.Do("GET", "/bar/queue");
  EXPECT_EQ(bar.body.find("<html"), std::string::npos) << "the fragment alone";
  EXPECT_NE(bar.body.find("class=\"kitchen-board\""), std::string::npos);
  EXPECT_NE(bar.body.find("Всё налито"), std::string::npos);
  EXPECT_NE(bar.body.find("aria-label=\"Налил: Пиво"), std::string::npos);

  // Nothing has been cooked or poured yet, so the history of either screen is empty and shows its
  // own words.
  struct Case { const char *target, *words; } cases[] = {
      {"/kitchen?view=handed", "За 30 минут ничего не передавали"},
      {"/bar?view=handed", "За 30 минут ничего не налили"},
  };
  for (const Case& k : cases) EXPECT_NE(t.Do("GET", k.target).body.find(k.words), std::string::npos) << k.target;
  EXPECT_EQ(kitchen.body.find("kitchen-printer"), std::string::npos) << "no printer trouble, no notice";

  // a second send of the bill is a second batch of the same card, started on its own
  t.bills.AddItemBy(ctx, t.bill, t.hot, "1", t.waiter);
  One("select orders.send_items($1::uuid, null)::text", {t.bill});
  Answer more = t.Do("GET", "/kitchen");
  EXPECT_NE(more.body.find(">Добавлено "), std::string::npos);
  EXPECT_NE(more.body.find(">Начал дозаказ</button>"), std::string::npos);
  // Two sends, still one kitchen card. The bar's card with the beer is not counted, because the
  // queue without a place leaves it out.
  EXPECT_EQ(One("select count(distinct card_id)::text from orders.kitchen_queue($1::uuid)", {t.bar}), "1");

  // the kitchen counts what stands on its stop list; the bar counts nothing
  auto stopped = [&](const std::string& target) {
    // Cuts the number out of data-stopped="…"; 14 is the length of the attribute's name with its
    // equals sign and opening quote. When the attribute is absent the answer is "none", which
    // fails the comparisons below or makes stoi throw.
    std::string b = t.Do("GET", target).body;
    std::size_t at = b.find("data-stopped=\"");
    return at == std::string::npos ? std::string("none") : b.substr(at + 14, b.find('"', at + 14) - at - 14);
  };
  // A stop names a product and no bar, so lines stopped elsewhere may already be counted. The test
  // therefore compares with the number found before its own stop.
  int before = std::stoi(stopped("/kitchen/queue"));
  One("select menu.stop($1::uuid, 'тест')::text", {t.hot});
  EXPECT_EQ(stopped("/kitchen/queue"), std::to_string(before + 1));
  EXPECT_EQ(stopped("/bar/queue"), "0");
  // Takes the product off the stop list again, so the database is not left with a stop that later
  // counts would include.
  One("delete from menu.stop_list where line_id = $1::uuid returning ''", {t.hot});

  // the thresholds are the bar's one settings row: 3 minutes of waiting is late at 1 and 2
  One("update tickets.cooking_cards set sent_at = now() - interval '3 minutes' where id = $1::uuid returning ''",
      {t.kitchenCard});
  One("update kitchen.settings set yellow_minutes = 1, red_minutes = 2 returning ''");
  Answer late = t.Do("GET", "/kitchen/queue");
  // The update has no where clause and reaches every bar, so the usual 10 and 20 go back as soon
  // as the page is read, before any check. The threshold test below asserts those two values.
  One("update kitchen.settings set yellow_minutes = 10, red_minutes = 20 returning ''");
  EXPECT_NE(late.body.find("class=\"kitchen-card kitchen-card--late\""), std::string::npos);
  EXPECT_NE(late.body.find("data-yellow=\"1\" data-red=\"2\""), std::string::npos);
  EXPECT_NE(late.body.find("<b>3</b> мин"), std::string::npos);
  // Handing over the bar's one drink serves both reads that follow: the live board is empty and
  // tells where new drinks come from, and the history has a card to recall.
  One("update tickets.cooking_lines set ready_at = now(), handed_at = now() where item_id = $1::uuid returning ''", {t.beer});
  Answer empty = t.Do("GET", "/bar");
  EXPECT_NE(empty.body.find("Новые напитки появятся после «Отправить» на кассе."), std::string::npos);
  Answer history = t.Do("GET", "/bar?view=handed");
  EXPECT_NE(history.body.find("Вернуть все напитки"), std::string::npos);
  EXPECT_NE(history.body.find("<title>Отдано — Бар — kelmor</title>"), std::string::npos);
}

// A kitchen slip that failed puts the printer's word on the kitchen's board with «Напечатать ещё
// раз»; «Напечатать ещё раз» asks the slip printer for the screen's place and says what came of it.
TEST(Presses, PrintAgainSaysWhatCameOut) {
  // The printer is needed here so that the send leaves a kitchen slip which the update below can
  // mark as failed.
  Screens t(true);
  One("update tickets.slips set failed = 'не отвечает' where order_id = $1::uuid and place = 'kitchen' returning ''",
      {t.bill});
  // Read in the history view on purpose: the notice appears there too, and its form has to carry
  // the view in a hidden field so that the press returns to the same page.
  std::string board = t.Do("GET", "/kitchen/queue?view=handed").body;
  EXPECT_NE(board.find("<b>Принтер кухни не отвечает</b>"), std::string::npos) << board.substr(0, 400);
  EXPECT_NE(board.find("<form method=\"post\" action=\"/kitchen/print\"><input type=\"hidden\" name=\"view\" value=\"handed\">"),
            std::string::npos);
  EXPECT_EQ(t.Do("GET", "/bar/queue").body.find("kitchen-printer"), std::string::npos) << "the bar's printer is not the kitchen's";
  // `printed` is what the stub answers, the rest is what the screen must say of it. A script gets
  // 200 with words here, not the bare 204 of a card press, because the outcome of a print cannot
  // be read off the board. The printer's lower-case words come back as a sentence: "принтер кухни
  // не отвечает" becomes "Принтер кухни не отвечает."
  struct Case {
    std::pair<bool, std::string> printed;
    bool script;
    int code;
    std::string body, done, wrong;
  } cases[] = {
      {{false, ""}, false, 303, "", "Печатать нечего: всё уже напечатано.", ""},
      {{false, ""}, true, 200, "Печатать нечего: всё уже напечатано.", "", ""},
      {{true, ""}, false, 303, "", "Напечатано всё, что ждало принтера.", ""},
      {{false, "принтер кухни не отвечает"}, false, 303, "", "", "Принтер кухни не отвечает."},
      {{false, "принтер кухни не отвечает"}, true, 409, "Принтер кухни не отвечает.", "", ""},
  };
  for (const Case& k : cases) {
    t.printed = k.printed;
    Answer a = t.Do("POST", "/kitchen/print", "", k.script);
    EXPECT_EQ(a.code, k.code) << k.printed.second;
    EXPECT_EQ(a.body, k.body);
    EXPECT_EQ(a.said.Done, k.done);
    EXPECT_EQ(a.said.Wrong, k.wrong);
    // No view was posted, so the redirect leads to the live board.
    if (!k.script) EXPECT_EQ(a.location, "/kitchen");
  }
  // The route passes its screen's place to the printer callback; the view posted with the bar's
  // press below plays no part in that.
  EXPECT_EQ(t.asked.back(), "kitchen");
  t.Do("POST", "/bar/print", "view=handed");
  EXPECT_EQ(t.asked.back(), "bar");
}

// The kitchen board after a send: the bill's card with its dish, «Готово» moves the dish to the
// cooked ones, «Передали в зал» takes the card off the live board into the history; a press of
// another round, another card's dish or another bar changes nothing.
TEST(Board, ASentDishIsCookedAndHandedOverByThePressesTheScreenDrew) {
  Screens t;
  // A second kitchen card at the same bar. It supplies a dish that is real but foreign to the
  // first card, and it makes the lookup below choose between cards.
  std::string otherCard = t.Soup();
  std::string number = One("select number::text from orders.orders where id = $1::uuid", {t.bill});
  // Reads the board afresh on each call and finds the bill's card by its label; nullopt means the
  // card is not in that view. The result is a copy, so after a press it has to be fetched again to
  // show the change.
  auto card = [&](bool history) -> std::optional<Card> {
    for (const Card& c : t.s.board(ctx, t.bar, KitchenScreen(), history).Cards)
      if (c.Table == "Счёт " + number) return c;
    return std::nullopt;
  };
  std::optional<Card> c = card(false);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Hall, "");
  EXPECT_EQ(c->Tone, "");
  ASSERT_EQ(c->Batches.size(), 1u);
  ASSERT_EQ(c->Pending.size(), 1u);
  EXPECT_TRUE(c->Pending[0].Name.starts_with("Суп"));
  EXPECT_TRUE(t.s.board(ctx, Key(), KitchenScreen(), false).Cards.empty()) << "another bar's screen";
  std::string soup = c->Pending[0].ID;
  std::string foreign = One("select item_id::text from orders.kitchen_queue($1::uuid) q where q.card_id = $2::uuid limit 1",
                            {t.bar, otherCard});

  // The soup is in round 0, so round 1 matches nothing. No error is raised either, unlike the
  // three refusals that follow.
  orders::ReadyDishes(ctx, Pool(), t.bar, c->ID, {soup}, {1});
  EXPECT_EQ(card(false)->Pending.size(), 1u) << "a page of another round moves nothing";
  // One foreign dish refuses the whole press: the soup is named in its right round and still does
  // not become ready, as the count after the early hand-over shows.
  EXPECT_EQ(dbtest::Said([&] { orders::ReadyDishes(ctx, Pool(), t.bar, c->ID, {soup, foreign}, {0, 0}); }),
            "ZB001 Блюдо из другой карточки: обновите экран.");
  EXPECT_EQ(dbtest::Said([&] { orders::ReadyDishes(ctx, Pool(), Key(), c->ID, {soup}, {0}); }),
            "ZB001 Карточка не найдена: обновите экран.");
  EXPECT_EQ(dbtest::Said([&] { orders::StartCooking(ctx, Pool(), t.bar, c->ID, Key()); }),
            "ZB001 Этой отправки в карточке нет.");
  // The card, the dish and the round are all right, but the soup is not ready yet. The kitchen
  // hands over only what is cooked, while the bar's pour does both steps in one press.
  orders::HandDishes(ctx, Pool(), t.bar, c->ID, {soup}, {0});
  EXPECT_EQ(card(false)->Pending.size(), 1u) << "nothing refused moved, and an uncooked dish is not handed over";

  orders::StartCooking(ctx, Pool(), t.bar, c->ID, c->Batches[0].ID);
  // An empty list of rounds is accepted for readiness and marks the dish in whatever round it is.
  orders::ReadyDishes(ctx, Pool(), t.bar, c->ID, {soup}, {});
  c = card(false);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->Batches[0].Started.empty());
  ASSERT_EQ(c->Prepared.size(), 1u);
  EXPECT_TRUE(c->Pending.empty());
  EXPECT_EQ(c->Portions, "1");
  EXPECT_FALSE(c->Batches[0].Dishes[0].Ready.empty());

  orders::HandDishes(ctx, Pool(), t.bar, c->ID, {soup}, {0});
  EXPECT_FALSE(card(false)) << "all handed over: off the live board";
  c = card(true);
  ASSERT_TRUE(c) << "and in the history";
  EXPECT_FALSE(c->Batches[0].Dishes[0].Handed.empty());
}

// Both thresholds are inclusive. With 10 and 20 minutes set, a wait of 9 has no tone, 10 and 19
// are "warn", and 20 is "late".
TEST(Board, ACardTurnsYellowThenRedAtTheThresholds) {
  Screens t;
  struct Case { int minutes; const char* tone; } cases[] = {{9, ""}, {10, "warn"}, {19, "warn"}, {20, "late"}};
  for (const Case& k : cases) {
    // The extra second puts the age just past the whole minute: 10 minutes and 1 second counts as
    // 10. The read then has most of a minute before the count would turn to 11.
    One("update tickets.cooking_cards set sent_at = now() - make_interval(mins => $2::int) - interval '1 second' "
        "where id = $1::uuid returning ''", {t.kitchenCard, std::to_string(k.minutes)});
    Board b = t.s.board(ctx, t.bar, KitchenScreen(), false);
    // The thresholds come from a settings row shared with the other tests, so they are asserted
    // before the tones that depend on them.
    ASSERT_EQ(b.Settings.Yellow, 10);
    ASSERT_EQ(b.Settings.Red, 20);
    ASSERT_EQ(b.Cards.size(), 1u);
    EXPECT_EQ(b.Cards[0].Minutes, k.minutes);
    EXPECT_EQ(b.Cards[0].Tone, k.tone) << k.minutes;
  }
}

// Every tied screen reads its board every second or so: at most five statements a read, in every
// view of both screens, the history's second read of the alerts included.
TEST(Board, AReadIsAtMostFiveStatements) {
  Screens t;
  struct Case { const Screen& screen; bool history; } cases[] = {
      {KitchenScreen(), false}, {KitchenScreen(), true}, {BarScreen(), false}, {BarScreen(), true}};
  for (const Case& k : cases) {
    // A new counting context for each case starts the tally from nothing, and it goes to the board
    // read alone, so the fixture's own statements are not counted.
    db::Ctx counted = db::Counting();
    Board b = t.s.board(counted, t.bar, k.screen, k.history);
    EXPECT_LE(db::Asked(counted), 5) << k.screen.Name << (k.history ? ", handed" : ", live");
    // The length of a moment such as "2026-12-19T13:33:05Z". The page's clock cuts hours and
    // minutes out of it by position, so the format must not change.
    EXPECT_EQ(b.Now.size(), 20u) << b.Now;
  }
}

// The words are cut at the last ", стол ", and the table's part gets a capital letter: "Зал, стол
// у окна, стол 7" gives "Зал, стол у окна" and "Стол 7". Without that mark the hall is empty and
// everything is the table, even when the words begin with «Стол».
TEST(Board, StandWordsSplitAtTheLastTableMark) {
  struct Case { const char *words, *hall, *table; } cases[] = {
      {"1 этаж, стол 104", "1 этаж", "Стол 104"},
      {"Стол убран", "", "Стол убран"},
      {"Счёт 12", "", "Счёт 12"},
      {"Зал, стол у окна, стол 7", "Зал, стол у окна", "Стол 7"},
  };
  for (const Case& k : cases) {
    std::string hall, table;
    SplitStand(k.words, hall, table);
    EXPECT_EQ(hall, k.hall) << k.words;
    EXPECT_EQ(table, k.table) << k.words;
  }
}

// «Чеки на сорта» on a bar card: the button counts the glasses still without a slip, the press
// queues them and prints what of the bill waits, and says what came of it.
TEST(Presses, SortSlipsOfABarCard) {
  Screens t;
  std::string mark = Key().substr(0, 6);
  std::string p = One("select register.add_printer($1::uuid, 'network', '127.0.0.1:9', 58, 'Бокалы')::text", {t.bar});
  // The printer goes in as the fourth argument, where the fixture's kitchen printer is the second:
  // this one is for the slips of glasses.
  One("select register.save_slips($1::uuid, null, null, $2::uuid, register.slips_stamp($1::uuid))::text", {t.bar, p});
  std::string half = One("select portions.add($1, 0.4, 'л')::text", {"0,4 л " + mark});
  std::string keg = One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, 'л', "
                        "'draught', 'bar') returning id::text",
                        {"Светлое " + mark});
  // A draught product is a pair of keg and portion, and its id is derived from the two by
  // menu.line_key.
  std::string tap = One("insert into menu.products (id, kind, stock_item_id, portion_id, group_id) values "
                        "(menu.line_key($1::uuid, $2::uuid), 'draught', $1::uuid, $2::uuid, "
                        "(select id from shelves.groups where fixed = 'draught')) returning id::text",
                        {keg, half});
  One("select pricing.set_price($1::uuid, 200, now() - interval '1 minute')::text", {tap});
  std::string bill = t.bills.OpenOrder(ctx, t.bar, t.waiter, "");
  // Two glasses, and each is to have its own slip; the 2 on the button, in the first answer and in
  // the final count all come from here.
  t.bills.AddItemBy(ctx, bill, tap, "2", t.waiter);
  One("select orders.send_items($1::uuid, null)::text", {bill});
  // Found by order, since the fixture's beer already has a bar card of its own.
  std::string card = One("select id::text from tickets.cooking_cards where order_id = $1::uuid and place = 'bar'", {bill});

  EXPECT_NE(t.Do("GET", "/bar/queue").body.find(">Чеки на сорта · 2</button>"), std::string::npos);
  // The order matters. The first press queues both glasses and reports 2. After it nothing is left
  // to queue, so the later answers depend on the printer alone: nothing printed, something older
  // printed, or a failure, whose words win.
  struct Case {
    std::pair<bool, std::string> printed;
    bool script;
    int code;
    std::string body, done, wrong;
  } cases[] = {
      {{true, ""}, false, 303, "", "Напечатано чеков на сорта: 2.", ""},
      {{false, ""}, true, 200, "Печатать нечего: чеки на все бокалы уже напечатаны.", "", ""},
      {{true, ""}, false, 303, "", "Напечатано то, что ждало принтера.", ""},
      {{false, "принтер бокалов не отвечает"}, true, 409, "Принтер бокалов не отвечает.", "", ""},
  };
  for (const Case& k : cases) {
    t.printed = k.printed;
    Answer a = t.Do("POST", "/bar/" + card + "/sorts", "view=handed", k.script);
    EXPECT_EQ(a.code, k.code) << k.printed.second;
    EXPECT_EQ(a.body, k.body);
    EXPECT_EQ(a.said.Done, k.done);
    EXPECT_EQ(a.said.Wrong, k.wrong);
    if (!k.script) EXPECT_EQ(a.location, "/bar?view=handed");
    // The posted address names the card, while the printer must be asked for the bill behind it.
    EXPECT_EQ(t.asked.back(), bill) << "the card's bill prints";
  }
  // Four presses and still two slips: pressing again makes no second slip for a glass.
  EXPECT_EQ(One("select count(*)::text from tickets.slips where order_id = $1::uuid and place = 'sorts'", {bill}), "2");
  EXPECT_EQ(t.Do("GET", "/bar/queue").body.find("Чеки на сорта"), std::string::npos) << "every glass has its slip";
  Answer gone = t.Do("POST", "/bar/" + t.kitchenCard + "/sorts", "", true);
  EXPECT_EQ(gone.code, 409);
  EXPECT_EQ(gone.body, "Карточка не найдена: обновите экран.") << "the kitchen's card has no glasses of the bar";
}

}  // namespace
}  // namespace tarn::kitchen
