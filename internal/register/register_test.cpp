// The register's devices on a real database: tills and their refusals, the computer behind a
// request, the screens gate, the map, the addresses and the place mark.
#include <regex>

#include "platform/base/log.h"
#include "platform/base/text.h"
#include "register/registertest.h"

namespace tarn::reg {
namespace {

// ---- Tills ----

TEST_F(Venue, TillNamesAndSerialsAreCheckedAndNameTheField) {
  // The till the duplicate rows below collide with: one row repeats its name in another letter
  // case, another repeats its serial.
  std::string first = Add("Касса 1", "00109523007581");
  // Each row is refused, so no row adds a till that could upset the next one. The 61 letters are
  // one past the limit of 60, and " касса 1 " is quoted back trimmed but in the typed letter case,
  // while the till it clashes with keeps its own spelling «Касса 1».
  struct Case {
    std::string name, serial, message, column;
  } cases[] = {
      {"  ", "", "Назовите кассу, например «Касса 3».", "name"},
      {std::string(61, 'x'), "", "Название кассы длиннее 60 знаков: сократите его.", "name"},
      {" касса 1 ", "", "Касса «касса 1» в баре уже есть.", "name"},
      {"Бар", "0010-952", "Заводской номер пишут цифрами, например 00109523007581.", "serial"},
      {"Бар", std::string(21, '7'), "Заводской номер пишут цифрами, например 00109523007581.", "serial"},
      {"Бар", "00109523007581", "Заводской номер 00109523007581 уже у «Касса 1».", "serial"},
  };
  for (const Case& c : cases) {
    Failed f = FailureOf([&] { s.AddMachine(ctx, bar, c.name, c.serial); });
    EXPECT_EQ(f.state, "ZB001") << c.name << " / " << c.serial;
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.column, c.column);
    // The prefix stands only in the full text; message stays the bare sentence, and column tells
    // which field of the form it belongs to.
    EXPECT_TRUE(f.what.starts_with("add machine: ")) << f.what;
  }
  // a serial of 14 digits with its leading zeros stays as typed; a taken-away till's serial is free
  std::string second = Add("Бар", "00000000000042");
  EXPECT_EQ(One("select serial from register.machines where id = $1::uuid", {second}), "00000000000042");
  // Removal works here because «Бар» was added just before: the last till of a bar cannot be taken
  // away.
  s.RemoveMachine(ctx, first);
  EXPECT_NO_THROW(s.AddMachine(ctx, bar, "Зал", "00109523007581"));
}

// A removed till keeps its row with removed_at set. Adding a till whose name matches, ignoring
// letter case and outer spaces, revives that row, so the key and the shift counter survive.
TEST_F(Venue, ATillAddedByATakenAwayNameComesBackWithItsShifts) {
  std::string first = Add("Касса 1", "123");
  Add("Бар");
  // The counter is written directly, with no shift opened; 7 is a value that a freshly made row
  // would not show, so it proves the old row came back.
  Run("update register.machines set last_shift = 7 where id = $1::uuid", {first});
  s.RemoveMachine(ctx, first);
  // False means a new till was made and true that a taken-away one came back; both calls succeed.
  EXPECT_FALSE(s.AddMachine(ctx, bar, "Зал", "123"));  // the serial went to another till meanwhile
  EXPECT_TRUE(s.AddMachine(ctx, bar, "касса 1 ", ""));
  db::Rows back = pool->Query(ctx, "test", "select id::text, name, coalesce(serial, '-'), last_shift::text "
                                           "from register.machines where removed_at is null and lower(name) = 'касса 1'");
  ASSERT_EQ(back.size(), 1u);
  // The same key matters more than the same name, because whatever refers to the till does so by
  // its key.
  EXPECT_EQ(back.Text(0, 0), first);
  // The name is stored as typed this time, trimmed, and not in its former spelling «Касса 1».
  EXPECT_EQ(back.Text(0, 1), "касса 1");
  EXPECT_EQ(back.Text(0, 2), "-");  // its old serial is «Зал»'s now
  EXPECT_EQ(back.Text(0, 3), "7");
}

TEST_F(Venue, TakingTillsAway) {
  std::string only = Add("Касса 1");
  Failed f = FailureOf([&] { s.RemoveMachine(ctx, only); });
  EXPECT_EQ(f.message, "Последнюю кассу не убрать: без неё не открыть смену.");
  std::string second = Add("Бар");
  // Gives the second till a computer, so that the removal has a tie to delete along with the till.
  TieKey(second);
  s.RemoveMachine(ctx, second);
  EXPECT_EQ(One("select count(*)::text from register.computers"), "0");  // its computer is no till any more
  EXPECT_NO_THROW(s.RemoveMachine(ctx, second));                        // twice: nothing happens
  // A key that was never a till fails with P0002, PostgreSQL's code for no data found, while a
  // till removed earlier is passed over silently.
  f = FailureOf([&] { s.RemoveMachine(ctx, "00000000-0000-4000-8000-000000000001"); });
  EXPECT_EQ(f.state, "P0002");
  // Unlike a repeated removal, saving a taken-away till is refused: the typed changes would
  // otherwise be lost without a word.
  f = FailureOf([&] { s.SaveMachine(ctx, second, "Бар", ""); });
  EXPECT_EQ(f.message, "Этой кассы в баре уже нет.");
}

// The main computer's till leads and the rest follow by name without regard to letter case.
// Compared by character codes, «Веранда» would come before «бар», since capitals have the lower
// codes.
TEST_F(Venue, TheListPutsTheMainTillFirstAndWordsItsState) {
  Add("бар");
  std::string hall = Add("Зал");
  Add("Веранда");
  TieMain(hall);
  std::vector<Machine> tills = s.Machines(ctx, bar);
  ASSERT_EQ(tills.size(), 3u);
  EXPECT_EQ(tills[0].Name, "Зал");
  EXPECT_EQ(tills[1].Name, "бар");
  EXPECT_EQ(tills[2].Name, "Веранда");
  EXPECT_TRUE(tills[0].Main);
  // The spaces around "в" are no-break ones (U+00A0), so the date and time stay on one line; an
  // ordinary space in either place fails the match.
  EXPECT_TRUE(std::regex_match(tills[0].Tied, std::regex("\\d\\d\\.\\d\\d\u00a0в\u00a0\\d\\d:\\d\\d"))) << tills[0].Tied;
  EXPECT_EQ(tills[1].Tied, "");
  EXPECT_EQ(tills[1].Said, "не открыта");
  // A till without shifts is worded differently in its two texts: Said speaks of the till not
  // being open, Short of there having been no shifts.
  EXPECT_EQ(tills[1].Short, "смен не\u00a0было");
  EXPECT_EQ(tills[1].Left, "0.00");
  EXPECT_EQ(tills[1].Number, 0);
}

// The words of a till's last shift, as the list draws them once shifts are kept: the test gives
// the list its shifts through its own version of machines_of.
TEST_F(Venue, ShiftWordsTellTodayFromEarlier) {
  // PostgreSQL does not let "create or replace" change a function's result columns, so this list
  // must stay equal to the real function's. The values are name, open, number, opened, closed and
  // cash left; the aliases n, o, k, a, c, l follow that order.
  Run(R"(create or replace function register.machines_of(p_bar uuid)
returns table (id uuid, name text, serial text, open boolean, number integer, opened_at timestamptz,
               closed_at timestamptz, shift_id uuid, left_cash numeric, main boolean, tied_at timestamptz)
language sql stable as $$
  select gen_random_uuid(), t.n, null::text, t.o, t.k, t.a, t.c, gen_random_uuid(), t.l, false, null::timestamptz
    from (values
      ('сегодня идёт', true, 12, (current_date + time '00:05') at time zone 'Europe/Moscow', null::timestamptz, null::numeric),
      ('вчера идёт', true, 3, timestamp '2026-10-03 18:05' at time zone 'Europe/Moscow', null, null),
      ('закрыта сегодня', false, 11, null, (current_date + time '00:10') at time zone 'Europe/Moscow', 1500.5),
      ('закрыта давно', false, 10, null, timestamp '2026-10-03 02:40' at time zone 'Europe/Moscow', 0)
    ) as t(n, o, k, a, c, l)
$$)");
  // The rows are looked up by name, so the checks do not depend on the order in which the list
  // sorts them.
  std::map<std::string, Machine> by;
  for (const Machine& m : s.Machines(ctx, bar)) by[m.Name] = m;
  // a moment made as Moscow's today may be yesterday's date in another zone: the words follow Moscow
  EXPECT_EQ(by["сегодня идёт"].Said, "№ 12, с 00:05");
  EXPECT_EQ(by["сегодня идёт"].Short, "№\u00a012\u00a0идёт с\u00a000:05");
  EXPECT_EQ(by["вчера идёт"].Said, "№ 3, с 03.10 18:05");
  // For a shift not opened today Said gives date and time, but Short drops the time and keeps only
  // 03.10; the closed shift below follows the same rule.
  EXPECT_EQ(by["вчера идёт"].Short, "№\u00a03\u00a0идёт с\u00a003.10");
  EXPECT_EQ(by["закрыта сегодня"].Said, "№ 11 закрыта в 00:10");
  EXPECT_EQ(by["закрыта сегодня"].Short, "№\u00a011\u00a0закрыта в\u00a000:10");
  // The database holds 1500.5 here; money leaves it with exactly two decimal places.
  EXPECT_EQ(by["закрыта сегодня"].Left, "1500.50");
  EXPECT_EQ(by["закрыта давно"].Said, "№ 10 закрыта 03.10 в 02:40");
  EXPECT_EQ(by["закрыта давно"].Short, "№\u00a010\u00a0закрыта 03.10");
}

// The door depends on three things: whether the computer is a till, whether it is the main one,
// and how many tills the bar has. The checks build the bar up step by step, so their order
// matters.
TEST_F(Venue, TheDoorOfEachComputer) {
  Computer main{.Main = true}, other{.Key = "k"};
  // While the bar has no tills at all, the main computer is not asked to choose one; the same
  // computer is untied once tills exist and none is its own.
  Door d = s.Door(ctx, bar, main);
  EXPECT_FALSE(d.Untied);
  EXPECT_EQ(d.Chosen, "");
  EXPECT_EQ(d.Said, "не открыта");
  EXPECT_EQ(d.Left, "0.00");
  // Any other computer without a till is untied even in an empty bar, so the page must cope with
  // Untied and an empty list of Tills together.
  d = s.Door(ctx, bar, other);
  EXPECT_TRUE(d.Untied);
  EXPECT_TRUE(d.Tills.empty());

  std::string one = Add("Касса 1");
  d = s.Door(ctx, bar, Computer{.Machine = one});
  EXPECT_EQ(d.Chosen, one);
  EXPECT_EQ(d.Name, "");  // one till: no name to tell it by
  std::string two = Add("Бар");
  d = s.Door(ctx, bar, Computer{.Machine = one});
  EXPECT_EQ(d.Name, "Касса 1");
  // With its own computer, «Бар» leaves the choice, and only «Касса 1» remains on offer below.
  TieKey(two);
  d = s.Door(ctx, bar, main);  // tills, and none is the main computer's
  ASSERT_TRUE(d.Untied);
  ASSERT_EQ(d.Tills.size(), 1u);
  EXPECT_EQ(d.Tills[0].ID, one);
}

// ---- Computers ----

TEST_F(Venue, TheMainComputerIsTheMachineItselfAndNeverOnAServer) {
  // Both the client address and the Host must be loopback, and Hosted overrides both. In the last
  // row "kitchen:1" is no IP address, so it counts as not local even with a good Host.
  struct Case {
    std::string remote, host;
    bool hosted, main;
  } cases[] = {
      {"127.0.0.1:50000", "localhost:8085", false, true},
      {"127.0.0.1:50000", "127.0.0.1:8085", false, true},
      {"[::1]:50000", "[::1]:8085", false, true},
      {"127.0.0.1", "localhost", false, true},  // an address without a port is taken whole
      {"127.0.0.1:50000", "bar.local:8085", false, false},  // a name that resolves here proves nothing
      {"127.0.0.1:50000", "localhost:8085", true, false},
      {"192.168.1.20:50000", "localhost:8085", false, false},
      {"kitchen:1", "localhost", false, false},
  };
  for (const Case& c : cases) {
    Service t{.pool = *pool, .Hosted = c.hosted};
    http::Request r = http::Request::Make("GET", "/orders");
    r.RemoteAddr = c.remote;
    r.Host = c.host;
    EXPECT_EQ(t.main(r), c.main) << c.remote << " " << c.host << " hosted " << c.hosted;
  }
}

// A browser before the register's two links and a router: its address, its cookies, its device.
TEST_F(Chain, ATiedComputerIsKnownByItsKeyAndKeepsItFor400Days) {
  std::string till = Add("Касса 1");
  Browser b{*this};
  // Tie is called directly, without a route: the request needs only an address and a Host, from
  // which Tie decides whether this is the main computer or one that gets a key.
  http::Request r = http::Request::Make("POST", "/tie");
  r.RemoteAddr = b.addr;
  r.Host = b.host;
  http::Recorder tied;
  EXPECT_EQ(s.Tie(bar)(tied, r, till), "Касса 1");
  std::string line = tied.Head.Get("Set-Cookie");
  // The key is 43 characters of URL-safe Base64, which is 32 bytes without padding. Max-Age is 400
  // days in seconds: 400 × 86400 = 34560000.
  EXPECT_TRUE(std::regex_match(line, std::regex("computer=[A-Za-z0-9_-]{43}; Path=/; Max-Age=34560000; HttpOnly; SameSite=Lax")))
      << line;
  // "computer=" is 9 characters long, so the key starts at position 9 and runs for 43.
  b.jar["computer"] = line.substr(9, 43);
  // The table holds the print of the key and not the key itself, so a lookup must first turn the
  // cookie's value into its print.
  EXPECT_EQ(One("select key_print from register.computers"), door::KeyPrint(b.jar["computer"]));

  b.Send("GET", "/orders");
  EXPECT_EQ(seen.Machine, till);
  EXPECT_FALSE(seen.Main);
  EXPECT_EQ(b.Cookie("computer"), line);  // renewed with the same key

  // untied in the office: the same browser is sent to tie itself again, its key left alone
  s.UntieComputer(ctx, till);
  auto w = b.Send("GET", "/orders");
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(w.Head.Get("Location"), "/device");
  // The answer sets no cookie at all: the key is neither renewed nor cleared, and the browser goes
  // on sending it until it is tied again.
  EXPECT_EQ(b.Cookie("computer"), "");
  EXPECT_TRUE(b.jar.count("computer"));
}

TEST_F(Chain, OnAServerTheKeysAreSecure) {
  // Set before the first request, because the cookies and the test for the main computer both read
  // Hosted while a request is served.
  s.Hosted = true;
  s.Address = "https://bar.example.ru";
  std::string till = Add("Касса 1");
  std::string key = TieKey(till);
  Browser b{*this};
  b.jar["computer"] = key;
  b.Send("GET", "/orders");
  EXPECT_TRUE(Has(b.Cookie("computer"), "; Secure")) << b.Cookie("computer");
  // The pair is split here: Print goes to the database, Key goes into the tablet's cookie.
  door::BrowserKey screen = door::NewKey();
  Run("select register.tie_screen($1::uuid, $2, 'kitchen', '')", {bar, screen.Print});
  Browser tablet{*this};
  tablet.jar["kitchen_screen"] = screen.Key;
  tablet.Send("GET", "/kitchen");
  EXPECT_TRUE(Has(tablet.Cookie("kitchen_screen"), "; Secure")) << tablet.Cookie("kitchen_screen");
  // and from the machine's own address no computer is the main one
  Browser local{*this, "127.0.0.1:50000", "localhost:8085"};
  auto w = local.Send("GET", "/orders");
  // On a server even a loopback request counts as an untied computer, so it is sent to tie itself.
  EXPECT_EQ(w.Head.Get("Location"), "/device");
}

TEST_F(Chain, TheMainComputerIgnoresAKeyAndIsNotedSeen) {
  std::string till = Add("Касса 1");
  std::string other = Add("Бар");
  TieMain(till);
  std::string key = TieKey(other);
  Browser local{*this, "127.0.0.1:50000", "localhost:8085"};
  // The key of «Бар» is valid, yet on the main computer it must not win over the till tied to the
  // machine itself.
  local.jar["computer"] = key;
  local.Send("GET", "/orders");
  EXPECT_TRUE(seen.Main);
  EXPECT_EQ(seen.Machine, till);
  EXPECT_EQ(seen.Key, "");
  EXPECT_EQ(local.Cookie("computer"), "");  // never renewed

  // a key that ties nothing: no till, no new cookie
  Browser stray{*this};
  // A well-formed key that no row knows. It must not be renewed, or a browser that is tied to
  // nothing would keep its key alive.
  stray.jar["computer"] = door::NewKey().Key;
  auto w = stray.Send("POST", "/orders/1/send");
  EXPECT_EQ(w.Code, 401);
  EXPECT_EQ(w.Body, "Компьютер не привязан. Подключите его паролем офиса.\n");
  EXPECT_EQ(stray.Cookie("computer"), "");
}

TEST_F(Chain, TheLivenessCall) {
  Browser b{*this};
  version = "2026.12.19.1";
  // This browser is tied to nothing and is answered all the same: the call ends in Computers,
  // before the gate that would send the browser to "/device".
  auto w = b.Send("GET", "/seen");
  EXPECT_EQ(w.Code, 204);
  EXPECT_EQ(w.Body, "");
  EXPECT_EQ(w.Head.Get("Cache-Control"), "no-store");
  EXPECT_EQ(w.Head.Get("X-Program"), "2026.12.19.1");
  // Version is asked on each call, so the change shows at once; an empty version drops the header
  // instead of sending it blank.
  version = "";
  EXPECT_FALSE(b.Send("GET", "/seen").Head.Has("X-Program"));
  // only that one call: these are ordinary requests of an untied computer
  EXPECT_EQ(b.Send("POST", "/seen").Code, 401);
  EXPECT_EQ(b.Send("GET", "/seen/").Head.Get("Location"), "/device");
}

TEST_F(Chain, AComputerIsWrittenSeenOnceInHalfAMinuteUnlessItsDeviceChanges) {
  std::string key = TieKey(Add("Касса 1"));
  Browser b{*this};
  b.jar["computer"] = key;
  // Joins time and device into one text, so an unchanged text proves that neither of them was
  // written.
  auto seenAt = [&] { return One("select seen_at::text || ' ' || device from register.computers"); };
  Run("update register.computers set seen_at = now() - interval '1 hour'");
  b.agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
  b.Send("GET", "/orders");
  std::string first = seenAt();
  EXPECT_TRUE(first.ends_with(" Windows")) << first;
  Run("update register.computers set seen_at = now() - interval '10 seconds'");
  std::string tenAgo = seenAt();
  b.Send("GET", "/orders");
  EXPECT_EQ(seenAt(), tenAgo);  // 10 seconds: not written
  b.agent = "";
  b.Send("GET", "/orders");
  EXPECT_EQ(seenAt(), tenAgo);  // no device word keeps the stored one
  b.agent = "Mozilla/5.0 (Linux; Android 14; SM-X200) AppleWebKit/537.36";
  b.Send("GET", "/orders");
  EXPECT_TRUE(seenAt().ends_with(" планшет Android")) << seenAt();  // another device: at once
  // Goes straight to the database function, since the device words the program makes are far
  // shorter: 45 characters are cut to 40, not refused.
  One("select register.seen_computer($1::uuid, $2, false, $3)::text", {bar, door::KeyPrint(key), std::string(45, 'x')});
  EXPECT_EQ(One("select length(device)::text from register.computers"), "40");
}

TEST_F(Venue, TyingAComputer) {
  // a bar without tills makes «Касса 1», bringing back a taken-away one with its shift counter
  std::string first = Add("Касса 1");
  // The second till allows the first to be removed through the service. This one then goes by a
  // direct update, because the service refuses to take away the last till.
  Add("Бар");
  Run("update register.machines set last_shift = 4 where id = $1::uuid", {first});
  s.RemoveMachine(ctx, first);
  Run("update register.machines set removed_at = now() where removed_at is null");
  // The null till is accepted only because the bar has none left; the first row below sends null
  // again, when «Касса 1» is back, and is told to choose.
  EXPECT_EQ(One("select register.tie_computer($1::uuid, null, 'print-1')", {bar}), "Касса 1");
  EXPECT_EQ(One("select last_shift::text from register.machines where removed_at is null"), "4");

  struct Case {
    std::string till;
    db::Arg print;
    std::string message;
  } cases[] = {
      {"", db::Arg{"print-2"}, "Выберите кассу из списка."},
      {"00000000-0000-4000-8000-000000000009", db::Arg{"print-2"}, "Такой кассы в баре уже нет: выберите из списка."},
      {first, db::Arg{"print-2"}, "У «Касса 1» уже есть компьютер: отвяжите его в офисе, в «Кассах»."},
  };
  for (const Case& c : cases) {
    Failed f = FailureOf([&] {
      // An empty string does not cast to uuid, so nullif turns it into null before the cast.
      One("select register.tie_computer($1::uuid, nullif($2, '')::uuid, $3)", {bar, c.till, c.print});
    });
    EXPECT_EQ(f.message, c.message) << c.till;
  }
  std::string hall = Add("Зал");
  TieMain(hall);
  std::string veranda = Add("Веранда");
  // The main computer can be one till at a time, and the refusal names the till it already is.
  Failed f = FailureOf([&] { TieMain(veranda); });
  EXPECT_EQ(f.message, "Этот компьютер уже «Зал».");

  // the main computer is never untied; a server forgets it once
  s.UntieComputer(ctx, hall);
  // UntieComputer on the main computer's till passes without a failure but leaves the row in
  // place; only ForgetMain deletes it.
  EXPECT_EQ(One("select count(*)::text from register.computers where main"), "1");
  EXPECT_EQ(s.ForgetMain(ctx, bar), "Зал");
  EXPECT_EQ(s.ForgetMain(ctx, bar), "");
}

// ---- Screens ----

TEST_F(Chain, TheScreensGateKeepsEveryBrowserWhereItBelongs) {
  door::BrowserKey kitchen = door::NewKey();
  Run("select register.tie_screen($1::uuid, $2, 'kitchen', '')", {bar, kitchen.Print});
  std::string till = Add("Касса 1");
  std::string tillKey = TieKey(till);
  // A plain GET is redirected, while a poll or a POST gets a status with a sentence: 403 for a
  // screen outside its place, 401 for a browser tied to nothing. Paths match by whole segments:
  // "/kitchenette" goes to plain "/device", not to the kitchen's "/device?kind=kitchen".
  struct Case {
    std::string who, method, path;
    bool poll;
    int code;
    std::string where;  // Location, or the body of a refusal, or "served"
  } cases[] = {
      {"kitchen", "GET", "/kitchen", false, 200, "served"},
      {"kitchen", "GET", "/kitchen/queue", false, 200, "served"},
      {"kitchen", "GET", "/bar", false, 303, "/kitchen"},
      {"kitchen", "GET", "/bar/queue", true, 403, "Этот компьютер — экран кухни.\n"},
      {"kitchen", "GET", "/orders", false, 303, "/kitchen"},
      {"kitchen", "POST", "/orders/1/send", false, 403, "Этот компьютер — экран кухни.\n"},
      {"kitchen", "GET", "/office/staff", false, 200, "served"},
      {"kitchen", "GET", "/device", false, 200, "served"},
      {"nobody", "GET", "/kitchen", false, 303, "/device?kind=kitchen"},
      {"nobody", "GET", "/kitchen/queue", true, 401, "Экран не привязан. Подключите его паролем офиса.\n"},
      {"nobody", "POST", "/bar/1/pour", false, 401, "Экран не привязан. Подключите его паролем офиса.\n"},
      {"nobody", "GET", "/kitchenette", false, 303, "/device"},
      {"nobody", "GET", "/orders", false, 303, "/device"},
      {"nobody", "GET", "/office/staff", false, 303, "/device"},
      {"nobody", "POST", "/orders/1/send", false, 401, "Компьютер не привязан. Подключите его паролем офиса.\n"},
      {"nobody", "GET", "/static/device.css", false, 200, "served"},
      {"nobody", "GET", "/place.js", false, 200, "served"},
      {"nobody", "GET", "/device", false, 200, "served"},
      {"nobody", "POST", "/device/tie", false, 200, "served"},
      {"till", "GET", "/orders", false, 200, "served"},
      {"till", "GET", "/kitchen", false, 303, "/device?kind=kitchen"},
  };
  for (const Case& c : cases) {
    // A fresh browser for each row, so that no cookie from one row decides the next.
    Browser b{*this};
    if (c.who == "kitchen") b.jar["kitchen_screen"] = kitchen.Key;
    if (c.who == "till") b.jar["computer"] = tillKey;
    std::map<std::string, std::string> headers;
    // This header marks a request made by a page's script, which needs a status it can read and
    // not a redirect to another page.
    if (c.poll) headers["X-Kitchen"] = "1";
    auto w = b.Send(c.method, c.path, "", headers);
    SCOPED_TRACE(c.who + " " + c.method + " " + c.path);
    EXPECT_EQ(w.Code, c.code);
    // Picks what the row describes: the Location of a redirect, the word "served" for a 200,
    // otherwise the body of the refusal.
    EXPECT_EQ(w.Code == 303 ? w.Head.Get("Location") : w.Code == 200 ? std::string("served") : w.Body, c.where)
        << w.Body;
    // The screen's cookie is renewed with every answer, refusals and redirects included, so a
    // screen in use does not run out of its 400 days.
    if (c.who == "kitchen")
      EXPECT_TRUE(std::regex_match(b.Cookie("kitchen_screen"),
                                   std::regex("kitchen_screen=" + kitchen.Key + "; Path=/; Max-Age=34560000; HttpOnly; SameSite=Lax")))
          << b.Cookie("kitchen_screen");
  }
}

TEST_F(Venue, ScreensOfTheOffice) {
  auto tie = [&](const std::string& place) {
    door::BrowserKey k = door::NewKey();
    Run("select register.tie_screen($1::uuid, $2, $3, '')", {bar, k.Print, place});
    return k;
  };
  // The bar's screen is tied first on purpose: the list must still put the kitchen's screens
  // before it.
  tie("bar");
  tie("kitchen");
  tie("kitchen");
  // Three days back forces the dated form of Seen; a screen seen just now reads "сейчас".
  Run("update register.screens set seen_at = now() - interval '3 days' where place = 'bar'");
  std::vector<Screen> all = s.ScreensOf(ctx, bar);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Of, "кухни");
  EXPECT_FALSE(all[0].Alone);
  EXPECT_EQ(all[0].Seen, "сейчас");
  EXPECT_EQ(all[2].Place, "bar");
  EXPECT_TRUE(all[2].Alone);
  EXPECT_TRUE(std::regex_match(all[2].Seen, std::regex("\\d\\d\\.\\d\\d\u00a0в\u00a0\\d\\d:\\d\\d"))) << all[2].Seen;

  EXPECT_EQ(One("select register.has_bar_screen($1::uuid)::text", {bar}), "true");
  EXPECT_EQ(s.DisconnectScreen(ctx, bar, all[2].ID), "бара");
  // Disconnecting a screen that is already gone is no failure; the empty answer tells the caller
  // so.
  EXPECT_EQ(s.DisconnectScreen(ctx, bar, all[2].ID), "");
  EXPECT_EQ(One("select register.has_bar_screen($1::uuid)::text", {bar}), "false");
}

TEST_F(Venue, TheBartenderBoxRefusesOnlyAStaleChange) {
  auto [on, stamp] = s.BartenderOrders(ctx, bar);
  EXPECT_FALSE(on);
  // The stamp spells out the value it was read with, so it goes stale when the setting changes and
  // fits again if the setting changes back.
  EXPECT_EQ(stamp, "bartender:false");
  s.SaveBartenderOrders(ctx, bar, true, "");  // another window
  // The stored value is now true, so a save of false with the stamp of false is refused. The init
  // capture gives the lambda its own copy of stamp, which is a structured binding.
  Failed f = FailureOf([&, stamp = stamp] { s.SaveBartenderOrders(ctx, bar, false, stamp); });
  EXPECT_EQ(f.message, "Карточку изменили — откройте заново.");
  EXPECT_NO_THROW(s.SaveBartenderOrders(ctx, bar, true, stamp));  // already saved so by the other window
  EXPECT_TRUE(s.BartenderOrders(ctx, bar).first);
}

// ---- The map, the addresses, the place, this database ----

TEST(DeviceWord, FromTheUserAgent) {
  // Several agents contain the words of other systems: Android's has "Linux" and the iPad's "like
  // Mac OS X", so the narrower word must be tried first. An Android without "Mobile" is a tablet.
  // The cookie turns only a Mac into an iPad; with Windows it is ignored.
  struct Case {
    std::string agent, cookie, word;
  } cases[] = {
      {"Mozilla/5.0 (Linux; Android 14; SM-X200) AppleWebKit/537.36 Safari/537.36", "", "планшет Android"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Mobile Safari/537.36", "", "телефон Android"},
      {"Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15", "", "iPad"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "", "Mac"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "device=ipad", "iPad"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "device=ipad", "Windows"},
      {"Mozilla/5.0 (X11; CrOS x86_64 15633.69.0)", "", "Chromebook"},
      {"Mozilla/5.0 (X11; Linux x86_64)", "", "Linux"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    http::Request r = http::Request::Make("GET", "/orders");
    r.Header.Set("User-Agent", c.agent);
    if (!c.cookie.empty()) r.Header.Set("Cookie", c.cookie);
    EXPECT_EQ(deviceOf(r), c.word) << c.agent;
  }
}

TEST_F(Venue, WhereDevicesOpenTheDevicePage) {
  std::vector<std::string> lan = {"192.168.1.20", "10.8.0.2", "100.64.0.1", "172.20.0.5", "172.32.0.1", "192.168.1.20"};
  // A listener on all interfaces yields every private address, one on a single address yields only
  // that, and a loopback one yields nothing. An empty text falls back to port 8085, but "8085"
  // without a colon is not host:port and gives no links.
  struct Case {
    std::string listen;
    std::vector<std::string> links;
  } cases[] = {
      {":8085", {"http://10.8.0.2:8085/device", "http://172.20.0.5:8085/device", "http://192.168.1.20:8085/device"}},
      {"", {"http://10.8.0.2:8085/device", "http://172.20.0.5:8085/device", "http://192.168.1.20:8085/device"}},
      {"[::]:8085", {"http://10.8.0.2:8085/device", "http://172.20.0.5:8085/device", "http://192.168.1.20:8085/device"}},
      {"0.0.0.0:9000", {"http://10.8.0.2:9000/device", "http://172.20.0.5:9000/device", "http://192.168.1.20:9000/device"}},
      {"127.0.0.1:8085", {}},
      {"[::1]:8085", {}},
      {"192.168.1.20:9000", {"http://192.168.1.20:9000/device"}},
      {"[fd00::5]:9000", {"http://[fd00::5]:9000/device"}},
      {"8085", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(addressesFor(c.listen, lan), c.links) << c.listen;
  // A hosted program ignores its interfaces: the one link is Address with "/device" added, which
  // is why Address must not end in "/".
  Service hosted{.pool = *pool, .Hosted = true, .Address = "https://bar.example.ru"};
  EXPECT_EQ(hosted.NetworkAddresses(), std::vector<std::string>{"https://bar.example.ru/device"});
}

TEST_F(Venue, TheMapOfTheBar) {
  std::string till = Add("Касса 1");
  Add("Бар");
  std::string key = TieKey(till);
  One("select register.seen_computer($1::uuid, $2, false, 'iPad')::text", {bar, door::KeyPrint(key)});
  // An empty date is sent as null, meaning the terminal is still in use; «Старый» has an end date
  // and must be missing from the map.
  for (const auto& [name, removed] : std::vector<std::pair<std::string, std::string>>{
           {"Проводной", ""}, {"беспроводной", ""}, {"Старый", "2026-01-02"}})
    Run("insert into register.terminals (id, bar_id, machine_id, name, account_id, since, removed_on) "
        "values (gen_random_uuid(), $1::uuid, $2::uuid, $3, gen_random_uuid(), date '2026-01-01', $4::date)",
        {bar, till, name, removed.empty() ? db::Arg{} : db::Arg{removed}});
  std::vector<TillDevice> tills = s.TillDevices(ctx, bar);
  ASSERT_EQ(tills.size(), 2u);
  EXPECT_EQ(tills[0].Name, "Бар");
  EXPECT_EQ(tills[0].Device, "");
  EXPECT_EQ(tills[0].Tied, Moment{});
  EXPECT_EQ(tills[1].Device, "iPad");
  // The names are sorted without regard to letter case, so the lower-case «беспроводной» comes
  // before «Проводной».
  EXPECT_EQ(tills[1].Terminals, (std::vector<std::string>{"беспроводной", "Проводной"}));
  // The moment is written by the database's clock and compared with this process's, hence the
  // leeway of five minutes.
  EXPECT_LT(std::chrono::abs(tills[1].Seen - std::chrono::system_clock::now()), std::chrono::minutes(5));

  door::BrowserKey k = door::NewKey();
  Run("select register.tie_screen($1::uuid, $2, 'bar', '')", {bar, k.Print});
  std::vector<ScreenDevice> screens = s.ScreenDevices(ctx, bar);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].Place, "bar");

  // Read twice to show that the ids are kept and not drawn anew on each call.
  Installation one = s.Installation(ctx), again = s.Installation(ctx);
  EXPECT_TRUE(IsUuid(one.Venue) && IsUuid(one.Main) && one.Venue != one.Main);
  EXPECT_EQ(one.Venue, again.Venue);
}

TEST_F(Venue, ThePlaceMark) {
  std::string till = Add("Касса у стойки");
  std::vector<std::string> logged;
  // The sink holds a reference to the local vector, so it must be taken down before the test
  // returns.
  LogTo([&](std::string_view line) { logged.emplace_back(line); });
  auto at = [&](pages::PlaceFn f, const std::string& machine) {
    http::Request r = http::Request::Make("GET", "/orders");
    // Puts the Computer on the request the way the Computers link would, so the mark can be tested
    // without the chain.
    r.Set<Computer>(Computer{.Key = "k", .Machine = machine});
    return f(r);
  };
  auto named = [](const db::Ctx&) { return std::string("  Пивной двор "); };
  pages::Place p = at(s.Place(bar, named, false), till);
  EXPECT_EQ(p.Kind, "bar");
  EXPECT_EQ(p.Label, "Пивной двор · Касса у стойки");
  // Without a till the label is the trimmed bar name alone, with no dangling " · ".
  EXPECT_EQ(at(s.Place(bar, named, false), "").Label, "Пивной двор");
  p = at(s.Place(bar, named, true), till);
  EXPECT_EQ(p.Kind, "test");
  EXPECT_EQ(p.Label, "тестовый бар");
  // A failing name must not break the page: the failure is logged and the label falls back to the
  // till.
  auto broken = [](const db::Ctx&) -> std::string { throw Error("no requisites"); };
  EXPECT_EQ(at(s.Place(bar, broken, false), till).Label, "Касса у стойки");
  // Reset ahead of the ASSERT below, which leaves the test at once when it fails.
  LogTo(nullptr);
  // Exactly one line also proves that the earlier marks, whose name was found, logged nothing.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(Has(logged[0], "bar name for the place: no requisites")) << logged[0];
}

}  // namespace
}  // namespace tarn::reg
