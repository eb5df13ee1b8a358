// The doors through the gate and the router in process: the office's first password, wrong
// passwords and shut-outs, the rights of office requests, the till's digits, steps and the
// senior window.
#include "staff/door.h"

#include <cstring>
#include <map>

#include "platform/base/log.h"
#include "platform/http/links.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "staff/gatetest.h"
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

using namespace std::chrono_literals;

// Fixture that puts the gate in front of a router with a few recording routes. Tests steer it by
// changing till between requests, since the gate asks for that state through a callback. A change
// to hosted or open is followed by Build(), so that the gate is made from the new values.
struct Gate : Bar {
  TillState till;
  http::Mux mux;
  std::vector<std::string> ran;  // what the routes behind the gate served
  // The senior as the last recording route saw them in the request. It keeps its old value when
  // the gate stops a press, so look at ran before trusting it.
  door::Senior senior;
  // The form that route received, as name=value pairs in form order. It shows that door and senior
  // fields were taken out and that repeated names kept their order.
  std::string fields;
  Doors d;
  http::Handler gate;

  Gate() {
    till.Open = true;
    till.Said = "открыта";
    till.Name = "Касса 1";
    // Returns a copy of the state as it is at the moment of the call, so setting till.Open = false
    // takes effect on the next request.
    d.till = [this](http::Request&) { return till; };
    // The stub names «Касса 1» whichever till was posted and leaves till.Untied as it was, so a
    // test that ties a computer has to clear Untied itself.
    d.tie = [](http::Response&, http::Request&, const std::string&) { return std::string("Касса 1"); };
    d.words = [](http::Request&) { return std::string("Возврат по счёту 7"); };
    // Entries ending in "/" open everything below them, the rest open just that one path:
    // "/static/" covers "/static/x/y.css", while "/door.css" does not cover "/door.css/x".
    d.open = {"/static/", "/kit/", "/leave.js", "/place.js", "/door.css", "/drawer.css"};
    // Looks the request up in the live router, so a route that a test adds later has its pattern
    // found too.
    d.pattern = [this](const http::Request& r) { return mux.Lookup(r); };
    TillRoutes(s, d, mux);
    OfficeRoutes(s, d, mux);
    for (std::string p : {"GET /office/home", "GET /office/staff", "GET /office/menu/item/{id}",
                          "POST /office/menu/item/{id}/save", "GET /orders", "POST /orders/{id}/refund"})
      mux.Handle(p, [this, p](http::Response& w, http::Request& r) {
        // Records the pattern and not the path: a press on /orders/5/refund adds "POST
        // /orders/{id}/refund". An empty ran therefore proves that the gate stopped the request
        // itself.
        ran.push_back(p);
        senior = door::At(r).Senior;
        fields.clear();
        for (const auto& [k, v] : r.Form()) fields += k + "=" + v + ";";
        // Plain ends the text with a newline, which is why tests compare the body with "served
        // Мария\n".
        http::Plain(w, 200, "served " + WhoIs(r).Name);
      });
    Build();
  }
  // The gate with the links the program puts in front of it.
  void Build() {
    // The order matters: Answered stands before the gate, so an exception thrown by a door page or
    // a route behind it still becomes a reply in Russian. The router comes last and sees just what
    // the gate let by.
    gate = http::Chain({http::Limited(), pages::Answered(), [this](http::Handler next) { return Door(s, d, std::move(next)); }},
                       [this](http::Response& w, http::Request& r) { mux(w, r); });
  }
};

// Builds the body of the first-password form. With code left out the field is still sent, but
// empty, as when the person typed nothing into it.
std::string First(const std::string& name, const std::string& pass, const std::string& again,
                  const std::string& code = "") {
  return Form({{"door_name", name}, {"door_pass", pass}, {"door_again", again}, {"door_code", code}});
}

TEST_F(Gate, FirstPasswordNeedsTheCodeOrTheMachine) {
  Browser away{*this};
  auto w = away.Send("GET", "/office/enter");
  EXPECT_EQ(w.Code, 200);
  EXPECT_NE(w.Body.find("Первый вход в офис"), std::string::npos);
  EXPECT_NE(w.Body.find("door_again"), std::string::npos);
  EXPECT_NE(w.Body.find("door_code"), std::string::npos);  // away from the machine the code is asked

  // Each case has one thing to complain about: a password of three characters where six are
  // needed, two passwords differing in the last digit, a name of one space, a wrong code. The
  // first three send no code from a browser that needs one, yet hear about the password or the
  // name, so those are checked before the code.
  struct Case {
    std::string form, why;
  } cases[] = {
      {First("Мария", "кв1", "кв1"), "Пароль — не короче 6 знаков: «квас1987»."},
      {First("Мария", "пиво2024", "пиво2025"), "Пароли не совпали: наберите один и тот же дважды."},
      {First(" ", "пиво2024", "пиво2024"), "Напишите своё имя — так вас будут звать в «Людях»."},
      {First("Мария", "пиво2024", "пиво2024", "nonsense"),
       "Код первого входа не подходит: программа пишет его в свой журнал, когда запускается с новым офисом."},
  };
  for (const Case& c : cases) {
    w = away.Post("/office/enter", c.form);
    EXPECT_EQ(w.Code, 409) << c.form;
    EXPECT_NE(w.Body.find(c.why), std::string::npos) << c.form << "\n" << w.Body;
    // "пиво20" is the common start of both passwords in the mismatch case, so one search catches
    // either of them.
    EXPECT_EQ(w.Body.find("пиво20"), std::string::npos) << "a typed password is drawn back";
    EXPECT_EQ(w.Body.find("кв1\""), std::string::npos);
    // The form is percent-encoded, so the name has to be looked for in its encoded shape. The case
    // with the blank name is skipped, as it has no name to be drawn back.
    if (c.form.find(http::QueryEscape("Мария")) != std::string::npos) {
      EXPECT_NE(w.Body.find("value=\"Мария\""), std::string::npos) << w.Body;
    }
  }
  // Four refusals must leave nothing behind: no entry in the browser, and an office that still
  // waits for its first person.
  EXPECT_FALSE(away.jar.count("office"));
  EXPECT_TRUE(s.OfficeIsNew(ctx));

  // hosted, even the loopback address needs the code, and the door's cookies are Secure
  d.hosted = true;
  // The gate is made again because hosted was changed after the constructor had built it.
  Build();
  Browser proxied{*this, "127.0.0.1:5000"};
  // Without the code a loopback address is refused here: behind a proxy a loopback source can be
  // anybody's request passed on.
  EXPECT_EQ(proxied.Post("/office/enter", First("Мария", "квас1987", "квас1987")).Code, 409);
  std::string code = s.SetupCode(ctx);
  w = proxied.Post("/office/enter", First("Мария", "квас1987", "квас1987", code));
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(w.Head.Get("Location"), "/office/home");
  std::string cookie = w.Head.Get("Set-Cookie");
  EXPECT_NE(cookie.find("office="), std::string::npos);
  // The path keeps the browser from sending the office key with till requests.
  EXPECT_NE(cookie.find("Path=/office"), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("Secure"), std::string::npos);
  EXPECT_EQ(proxied.Send("GET", "/office/staff").Body, "served Мария\n");

  // once somebody enters, a first-password form is an ordinary entry and makes nobody
  Browser late{*this, "127.0.0.1:5001"};
  // Sends the code that has just worked. It must not open the office a second time, and the answer
  // is the one for a wrong name or password.
  w = late.Post("/office/enter", First("Гоша", "пиво2024", "пиво2024", code));
  EXPECT_EQ(w.Code, 409);
  EXPECT_NE(w.Body.find("Имя или пароль не подходят."), std::string::npos) << w.Body;
  // Counts the rows to prove that the refused form did not add a person before it was turned down.
  EXPECT_EQ(One("select count(*) from staff.people"), "1");
  EXPECT_EQ(late.Send("GET", "/office/enter").Body.find("Первый вход в офис"), std::string::npos);
}

// A first-password form left open in a browser, sent to an office somebody can already enter:
// each try is an ordinary one, counted, and the right password enters.
TEST_F(Gate, FirstPasswordFormOnAnOfficeNoLongerNew) {
  std::string boss = Add("Мария", "manager");
  ASSERT_EQ(s.SetPassword(ctx, boss, "квас1987", ""), "");
  Browser b{*this, "127.0.0.1:5000"};
  // Four wrong tries get the plain refusal. The fifth, below, gets the same check but is answered
  // with the shut-out, and the sixth is refused although its password is right.
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(b.Post("/office/enter", First("Мария", "пиво1234", "пиво1234")).Body.find("Имя или пароль не подходят."),
              std::string::npos);
  EXPECT_NE(b.Post("/office/enter", First("Мария", "пиво1234", "пиво1234")).Body.find(
                "Пять неверных попыток: офис не принимает пароль минуту."),
            std::string::npos);
  EXPECT_NE(b.Post("/office/enter", First("Мария", "квас1987", "квас1987")).Body.find("Офис не принимает пароль ещё"),
            std::string::npos);
  // One second more than the minute, so the test does not depend on what happens exactly at the
  // boundary.
  now += 61s;
  // The name is typed in lower case and still enters, while the route below is given the stored
  // spelling «Мария».
  auto w = b.Post("/office/enter", First("мария", "квас1987", "квас1987"));
  EXPECT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(b.Send("GET", "/office/staff").Body, "served Мария\n");
}

// The machine itself is a loopback source asking for a loopback name: a page served from a
// name that resolves to 127.0.0.1 (DNS rebinding) still needs the code.
TEST_F(Gate, TheMachineItselfNeedsNoCode) {
  // Both halves must be loopback. "127.0.0.1.rebind.example" and "localhost.rebind.example" would
  // fool a check of the beginning of the host, and an empty host counts as foreign. On the other
  // side, the whole 127.x.x.x range, upper case, a missing port, ::1 and an IPv4 loopback written
  // as IPv6 all have to be accepted.
  struct Case {
    std::string addr, host;
    bool itself;
  } cases[] = {
      {"127.0.0.1:5000", "rebind.example", false},
      {"127.0.0.1:5000", "rebind.example:8085", false},
      {"127.0.0.1:5000", "127.0.0.1.rebind.example:8085", false},
      {"127.0.0.1:5000", "localhost.rebind.example", false},
      {"127.0.0.1:5000", "", false},
      {"192.0.2.1:5000", "localhost:8085", false},
      {"[::1]:5000", "rebind.example", false},
      {"127.0.0.1:5000", "localhost:8085", true},
      {"127.0.0.1:5000", "LOCALHOST", true},
      {"127.0.0.1:5000", "127.0.0.1:8085", true},
      {"127.0.0.2:5000", "127.1.2.3", true},
      {"[::1]:5000", "[::1]:8085", true},
      {"[::1]:5000", "[::1]", true},
      {"[::ffff:127.0.0.1]:5000", "localhost:8085", true},
  };
  for (const Case& c : cases) {
    Browser b{*this, c.addr, c.host};
    // The page shows the decision: the code field is drawn exactly when the request is not from
    // the machine itself.
    EXPECT_EQ(b.Send("GET", "/office/enter").Body.find("door_code") == std::string::npos, c.itself)
        << c.addr << " " << c.host;
  }
  // The same decision has to hold for the post. Hiding or showing the field on the page would
  // protect nothing if the form were accepted without a code.
  Browser rebound{*this, "127.0.0.1:5000", "rebind.example"};
  auto w = rebound.Post("/office/enter", First("Мария", "квас1987", "квас1987"));
  EXPECT_EQ(w.Code, 409);
  EXPECT_NE(w.Body.find("Код первого входа не подходит"), std::string::npos) << w.Body;
  EXPECT_TRUE(s.OfficeIsNew(ctx));

  Browser here{*this, "127.0.0.1:5000", "localhost:8085"};
  // The return address is added already encoded, and the redirect goes there in place of
  // /office/home.
  w = here.Post("/office/enter", First("Мария", "квас1987", "квас1987") + "&then=%2Foffice%2Fstaff");
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(w.Head.Get("Location"), "/office/staff");
  EXPECT_EQ(w.Head.Get("Set-Cookie").find("Secure"), std::string::npos);  // plain HTTP
  EXPECT_EQ(here.Send("GET", "/office/staff").Body, "served Мария\n");
}

TEST_F(Gate, WrongPasswordsShutTheOffice) {
  std::string boss = Add("Мария", "manager");
  ASSERT_EQ(s.SetPassword(ctx, boss, "квас1987", ""), "");
  Browser b{*this};
  // Uses one browser for all tries, so they share both the address and the name they are counted
  // under.
  auto try_ = [&](const std::string& pass) {
    return b.Post("/office/enter", Form({{"door_name", "Мария"}, {"door_pass", pass}}));
  };
  for (int i = 0; i < 4; ++i) {
    auto w = try_("пиво1234");
    EXPECT_EQ(w.Code, 409);
    EXPECT_NE(w.Body.find("Имя или пароль не подходят."), std::string::npos);
    EXPECT_EQ(w.Body.find("пиво1234"), std::string::npos);
  }
  EXPECT_NE(try_("пиво1234").Body.find("Пять неверных попыток: офис не принимает пароль минуту."), std::string::npos);
  // The wait is told as the seconds left plus one: right after the fifth try it is 61, and 20
  // seconds later 61 - 20 = 41. Waiting those 41 seconds brings the total to 61, past the minute,
  // and the right password enters.
  now += 20s;
  auto w = try_("квас1987");
  EXPECT_EQ(w.Code, 409);
  EXPECT_NE(w.Body.find("Офис не принимает пароль ещё 41 с.: было пять неверных попыток."), std::string::npos);
  // The password was right, so this shows that a shut office does not enter the person and merely
  // hide it behind the message.
  EXPECT_FALSE(b.jar.count("office"));
  now += 41s;
  EXPECT_EQ(try_("квас1987").Code, 303);
}

// Passwords count per address and per name typed: many addresses do not multiply the tries on
// one person, and an IPv6 network is one browser.
TEST_F(Gate, ManyAddressesDoNotMultiplyTries) {
  for (const char* name : {"Мария", "Гоша"}) ASSERT_EQ(s.SetPassword(ctx, Add(name, "manager"), "квас1987", ""), "");
  // Makes a new browser for each try, so no cookie ties the tries together: what they can share is
  // the address or the name.
  auto enter = [&](const std::string& addr, const std::string& name, const std::string& pass) {
    Browser b{*this, addr};
    return b.Post("/office/enter", Form({{"door_name", name}, {"door_pass", pass}})).Body;
  };
  // Five spellings that have to count as one name: letter case and the spaces around it make no
  // difference. If they were counted as typed, «Мария» would have just two tries here and nothing
  // would shut.
  const char* typed[] = {"Мария", "мария", " МАРИЯ ", "Мария", "мАрИя"};
  for (int i = 0; i < 5; ++i) {
    // Addresses .20 to .24 are used once each, so no address comes near five tries and the
    // shut-out on the fifth can come from the name alone.
    std::string body = enter("192.0.2." + std::to_string(20 + i) + ":1", typed[i], "пиво1234");
    EXPECT_NE(body.find(i < 4 ? "Имя или пароль не подходят." : "Пять неверных попыток: офис не принимает пароль минуту."),
              std::string::npos)
        << i << body;
  }
  // A sixth address with the right password is refused as well, with the full 61 seconds, since
  // the clock has not moved.
  EXPECT_NE(enter("192.0.2.99:1", "Мария", "квас1987").find("Офис не принимает пароль ещё 61 с."), std::string::npos);
  {
    Browser b{*this, "192.0.2.20:1"};  // the address itself is not shut: another person enters
    EXPECT_EQ(b.Post("/office/enter", Form({{"door_name", "Гоша"}, {"door_pass", "квас1987"}})).Code, 303);
  }
  // tying a computer asks the same office password under the same keys
  till.Untied = true;
  {
    // Another fresh address, so the refusal can come only from the name that was shut at the
    // office door.
    Browser b{*this, "192.0.2.98:1"};
    auto w = b.Post("/tie", Form({{"till", "6f1c2a8e-1111-4000-8000-000000000001"}, {"door_name", "мария"},
                                  {"door_pass", "квас1987"}}));
    EXPECT_NE(w.Body.find("Офис не принимает пароль ещё"), std::string::npos) << w.Body;
  }
  // The digits below are typed at the till door, which needs a tied computer.
  till.Untied = false;

  // at the till: five addresses of one IPv6 network, then an IPv4 address and its IPv6 form
  WithPin("Кира", "bartender", "3333");
  // "0000" belongs to nobody here, so each call is one wrong try for the given address.
  auto pin = [&](const std::string& addr) {
    Browser b{*this, addr};
    return b.Post("/enter", "pin=0000").Body;
  };
  // The five addresses differ only in their last group and share the first 64 bits, 2001:db8:1:2,
  // so they add up to five tries of one source.
  for (int i = 1; i <= 5; ++i) {
    std::string body = pin("[2001:db8:1:2::" + std::to_string(i) + "]:1");
    EXPECT_NE(body.find(i < 5 ? "Таких цифр нет." : "Пять неверных попыток: касса не принимает цифры минуту."),
              std::string::npos)
        << i;
  }
  // The fifth group, ffff, already lies outside the first 64 bits, so this address belongs to the
  // shut network. The next one has 3 for its fourth group and starts its own count.
  EXPECT_NE(pin("[2001:db8:1:2:ffff::9]:1").find("Касса не принимает цифры ещё"), std::string::npos);
  EXPECT_NE(pin("[2001:db8:1:3::1]:1").find("Таких цифр нет."), std::string::npos);  // another network
  // Four tries in the IPv6 form of the address and a fifth in the plain IPv4 form make five only
  // if both are counted under one key.
  for (int i = 0; i < 4; ++i) pin("[::ffff:192.0.2.50]:1");
  EXPECT_NE(pin("192.0.2.50:1").find("Пять неверных попыток: касса не принимает цифры минуту."), std::string::npos);
}

// A failure no door answers itself is journaled and answered in Russian; an office that could
// not be left stays entered.
TEST_F(Gate, FailuresAreAnsweredInRussian) {
  std::string boss = Add("Мария", "manager");
  ASSERT_EQ(s.SetPassword(ctx, boss, "квас1987", ""), "");
  Browser in{*this};
  // Enters first, so that the failing /office/exit below has an entry it could lose.
  ASSERT_EQ(in.Post("/office/enter", Form({{"door_name", "Мария"}, {"door_pass", "квас1987"}})).Code, 303);
  std::vector<std::string> logged;
  LogTo([&](std::string_view line) { logged.emplace_back(line); });
  for (const char* path : {"/enter", "/tie", "/office/exit", "/office/enter"}) {
    logged.clear();
    // The header promises multipart parts and the body has none, so reading the form throws inside
    // the door page. That is the kind of failure the doors leave to the link in front of them.
    auto w = in.Send("POST", path, "not a multipart body", "multipart/form-data; boundary=zz");
    EXPECT_EQ(w.Code, 500) << path;
    EXPECT_EQ(w.Body, "Не удалось выполнить. Попробуйте ещё раз, потом позовите администратора.\n") << path;
    // A door that drops its cookie before it knows that the exit worked would fail here.
    EXPECT_FALSE(w.Head.Has("Set-Cookie")) << path;
    ASSERT_EQ(logged.size(), 1u) << path;
    EXPECT_NE(logged[0].find("операция не выполнена: multipart: "), std::string::npos) << logged[0];
  }
  // The sink refers to the local vector, so it is taken away before that goes out of scope.
  LogTo(nullptr);
  EXPECT_EQ(in.Send("GET", "/office/staff").Body, "served Мария\n");
}

// A body as the server hands it in, counting what is read of it.
struct Counted : http::Request::Body {
  // The counter belongs to the test and is also the reading position, so it must be zero when a
  // body starts to be read. The tests reset it before each send that follows another.
  std::string bytes;
  std::size_t& read;
  Counted(std::string b, std::size_t& n) : bytes(std::move(b)), read(n) {}
  // Hands out at most what is left and returns 0 at the end, which is how the reader learns that
  // the body is over.
  std::size_t Read(char* into, std::size_t n) override {
    n = std::min(n, bytes.size() - read);
    std::memcpy(into, bytes.data() + read, n);
    read += n;
    return n;
  }
};

// The gate decides from the cookie and the path before the body is read: an upload is read
// whole only for an entered person who may post it; anybody else's is cut at 1 MiB.
TEST_F(Gate, UploadReadOnlyForWhoMayPostIt) {
  // Answers with the file's size and the text field beside it, so one string shows that the whole
  // form was parsed. A missing file would be told as -1.
  mux.Handle("POST /office/staff/{id}/scan", [](http::Response& w, http::Request& r) {
    const http::FilePart* f = r.File("scan");
    http::Plain(w, 200, "scan " + std::to_string(f ? f->Size : -1) + " " + r.FormValue("note"));
  });
  // The text field comes before the file, and size counts the file alone. The body is longer by
  // the multipart framing.
  auto upload = [](std::size_t size) {
    return "--zz\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nпаспорт\r\n--zz\r\n"
           "Content-Disposition: form-data; name=\"scan\"; filename=\"p.pdf\"\r\nContent-Type: application/pdf\r\n\r\n" +
           std::string(size, 'x') + "\r\n--zz--\r\n";
  };
  // With declared set the length is known before any reading, as with Content-Length. Without it
  // the gate can find out that a body is too long only by reading it.
  auto send = [&](Browser& b, std::size_t size, bool declared, std::size_t& read) {
    http::Request r = http::Request::Make("POST", "/office/staff/7/scan");
    r.Header.Set("Content-Type", "multipart/form-data; boundary=zz");
    std::string body = upload(size);
    std::optional<std::int64_t> length;
    // The length has to be taken before the body is moved into the reader below.
    if (declared) length = static_cast<std::int64_t>(body.size());
    r.SetBody(std::make_unique<Counted>(std::move(body), read), length);
    return b.Serve(r);
  };
  std::string boss = Add("Мария", "manager"), bookkeeper = Add("Вера", "accountant");
  ASSERT_EQ(s.SetPassword(ctx, boss, "квас1987", ""), "");
  ASSERT_EQ(s.SetPassword(ctx, bookkeeper, "квас1987", ""), "");
  // Three browsers at different addresses, each with its own cookies: one with no entry, one that
  // may post here and one that is entered but may not.
  Browser nobody{*this}, manager{*this, "192.0.2.2:1"}, accountant{*this, "192.0.2.3:1"};
  ASSERT_EQ(manager.Post("/office/enter", Form({{"door_name", "Мария"}, {"door_pass", "квас1987"}})).Code, 303);
  ASSERT_EQ(accountant.Post("/office/enter", Form({{"door_name", "Вера"}, {"door_pass", "квас1987"}})).Code, 303);

  for (bool declared : {false, true}) {
    std::size_t read = 0;
    auto w = send(nobody, 2 << 20, declared, read);
    EXPECT_EQ(w.Code, 400) << declared;
    EXPECT_EQ(w.Body, "Не разобрать, что прислал экран.\n");
    // With a declared length the 2 MiB body is refused without reading a byte. Undeclared, reading
    // may go up to the 1 MiB limit plus 64 KiB of allowance for buffering, 1114112 bytes of more
    // than 2097152.
    EXPECT_LE(read, declared ? 0u : (1u << 20) + (64u << 10)) << declared;
    read = 0;
    w = send(accountant, 2 << 20, declared, read);  // entered, but may not post there
    EXPECT_NE(w.Code, 200) << w.Body;
    EXPECT_LE(read, declared ? 0u : (1u << 20) + (64u << 10)) << declared;
    read = 0;
    // Five MiB is well over the limit that stopped the others, and the reported size, 5242880,
    // shows that the file arrived whole.
    w = send(manager, 5 << 20, declared, read);
    EXPECT_EQ(w.Code, 200) << w.Body;
    EXPECT_EQ(w.Body, "scan " + std::to_string(5 << 20) + " паспорт\n");
  }
  // past the upload limit even the manager's is not read; the server answers it
  std::size_t read = 0;
  // The exception passes through the whole chain, including the link that answers other failures,
  // and so reaches the test.
  EXPECT_THROW(send(manager, 64 << 20, true, read), http::TooLarge);
  EXPECT_EQ(read, 0u);
}

TEST_F(Gate, OfficeRequestsByRights) {
  Browser none{*this};
  auto w = none.Send("GET", "/office/staff");
  EXPECT_EQ(w.Code, 303);
  // The page asked for travels as one encoded form value, so that entering leads back to it.
  EXPECT_EQ(w.Head.Get("Location"), "/office/enter?then=%2Foffice%2Fstaff");
  // The same page with look=1 leads to the till door, and without a return address.
  w = none.Send("GET", "/office/staff?look=1");
  EXPECT_EQ(w.Head.Get("Location"), "/enter");
  EXPECT_TRUE(ran.empty());

  // Leaves the accountant exactly one right, to see the menu, so that the refusals below do not
  // depend on the grants the database starts with.
  Run("delete from staff.grants where role = 'accountant'");
  Run("insert into staff.grants (role, right_code) values ('accountant', 'menu.see')");
  std::map<std::string, std::string> people = {{"manager", "Мария"}, {"accountant", "Вера"}, {"bartender", "Гоша"}};
  for (const auto& [role, name] : people) ASSERT_EQ(s.SetPassword(ctx, Add(name, role), "пароль123", ""), "");

  struct Case {
    std::string role, method, target;
    // Seeing the menu opens the item's page but not its save. The last row differs from the
    // allowed one just by "?tab=prices", so the right is chosen by the query too and not by the
    // path alone. The home page opens with no right for it listed here.
    int code;
  } cases[] = {
      {"manager", "GET", "/office/staff", 200},
      {"manager", "POST", "/office/menu/item/7/save", 200},
      {"accountant", "GET", "/office/home", 200},
      {"accountant", "GET", "/office/menu/item/7", 200},
      {"accountant", "POST", "/office/menu/item/7/save", 403},
      {"accountant", "GET", "/office/staff", 403},
      {"accountant", "GET", "/office/menu/item/7?tab=prices", 403},
  };
  std::map<std::string, Browser> in;
  for (const auto& [role, name] : people) {
    // A refused bartender is not added to the map, so the number moves on only with people who
    // entered: accountant .10, bartender .11, manager .11 again.
    Browser b{*this, "192.0.2." + std::to_string(in.size() + 10) + ":1"};
    w = b.Post("/office/enter", Form({{"door_name", name}, {"door_pass", "пароль123"}}));
    if (role == "bartender") {  // no office section: not let in, told who enters
      // The password is right, so this refusal is about rights: nobody is entered who would find
      // every section shut.
      EXPECT_EQ(w.Code, 409);
      EXPECT_NE(w.Body.find("В офис входят: управляющий"), std::string::npos) << w.Body;
      EXPECT_FALSE(b.jar.count("office"));
      continue;
    }
    ASSERT_EQ(w.Code, 303) << role;
    // Keeps a copy of the browser with its cookies, so the cases below go on as the entered
    // person.
    in.emplace(role, b);
  }
  for (const Case& c : cases) {
    ran.clear();
    w = in.at(c.role).Send(c.method, c.target, c.method == "POST" ? "x=1" : "");
    EXPECT_EQ(w.Code, c.code) << c.role << " " << c.method << " " << c.target << "\n" << w.Body;
    // A refused request must not have reached its route. The status alone would not tell that,
    // since the route could have done its work first.
    EXPECT_EQ(ran.size(), c.code == 200 ? 1u : 0u) << c.target;
  }
}

TEST_F(Gate, OfficeEntryEndsOnATill) {
  std::string boss = Add("Мария", "manager");
  ASSERT_EQ(s.SetPassword(ctx, boss, "квас1987", ""), "");
  // Set before entering, because what ends the entry is its key moving from an untied computer to
  // a till.
  till.Untied = true;
  Browser b{*this};
  ASSERT_EQ(b.Post("/office/enter", Form({{"door_name", "Мария"}, {"door_pass", "квас1987"}})).Code, 303);
  EXPECT_EQ(b.Send("GET", "/office/staff").Code, 200);
  till.Untied = false;  // the same key used from a till computer
  EXPECT_EQ(b.Send("GET", "/office/staff").Head.Get("Location"), "/office/enter?then=%2Foffice%2Fstaff");
  till.Untied = true;
  // The computer is untied again and the key is still refused, so the entry was ended on the
  // server and not just turned away that once.
  EXPECT_EQ(b.Send("GET", "/office/staff").Code, 303);  // that entry is over for good
}

TEST_F(Gate, TillDigitsStepsAndShift) {
  std::string gosha = WithPin("Гоша", "bartender", "2222");
  Browser b{*this};
  auto pad = [&](const std::string& body) { return b.Post("/enter", body); };
  // three keys leave three digits in the pad cookie, never in the page
  for (const char* k : {"1", "2", "3"}) pad("digit=" + std::string(k));
  EXPECT_EQ(b.jar["pad"], "123");
  // Erasing takes off the last digit, 123 to 12. The page is told only how many there are, drawn
  // as two filled circles of four.
  auto w = pad("erase=1");
  EXPECT_EQ(b.jar["pad"], "12");
  EXPECT_NE(w.Body.find("placeholder=\"●●○○\""), std::string::npos);
  // Two more keys turn 12 into 1234, which belongs to nobody. The fourth digit is tried at once,
  // and the cookie goes even though the try failed.
  pad("digit=3");
  w = pad("digit=4");
  EXPECT_EQ(w.Code, 409);
  EXPECT_NE(w.Body.find("Таких цифр нет. Наберите свои ещё раз."), std::string::npos);
  EXPECT_EQ(w.Body.find("1234"), std::string::npos);
  EXPECT_FALSE(b.jar.count("pad"));
  // The encoded character is an Arabic digit and x is a letter. Without them 9, 9, 99 make 9999, a
  // full set of four digits that is then refused as wrong.
  w = pad("pin=9%D9%A39x99");  // letters and other digits are dropped
  EXPECT_EQ(w.Code, 409);
  EXPECT_EQ(w.Body.find("999"), std::string::npos);

  w = b.Send("GET", "/orders");
  // /orders is the till's home, so it is left out of the redirect as a return address. A deeper
  // address such as /orders?table=3 is carried.
  EXPECT_EQ(w.Head.Get("Location"), "/enter");
  w = pad("pin=2222&then=%2Forders%3Ftable%3D3");
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(w.Head.Get("Location"), "/orders?table=3");
  // Each cookie is closed with a newline so that the search below is tied to the end of one:
  // nothing, such as Secure, may follow SameSite=Lax.
  std::string cookies;
  for (const std::string& c : w.Head.Values("Set-Cookie")) cookies += c + "\n";
  EXPECT_NE(cookies.find("; Path=/; HttpOnly; SameSite=Lax\n"), std::string::npos) << cookies;
  EXPECT_EQ(cookies.find("Secure"), std::string::npos);
  // entered, but no personal shift yet: the door shows the steps
  w = b.Send("GET", "/orders");
  EXPECT_EQ(w.Head.Get("Location"), "/enter");
  EXPECT_TRUE(ran.empty());
  w = b.Send("GET", "/enter");
  EXPECT_EQ(w.Code, 200);
  EXPECT_NE(w.Body.find("Открыть личную смену"), std::string::npos);
  // The right digits are not enough for a press either: until the personal shift is open it is
  // sent back and the route does not run.
  w = b.Post("/orders/5/refund", "amount=10");
  EXPECT_EQ(w.Code, 303);
  EXPECT_TRUE(ran.empty());
  w = b.Post("/shift/staff/open", Form({{"person", gosha}}));
  EXPECT_EQ(w.Head.Get("Location"), "/enter");
  auto working = s.Working(ctx);
  ASSERT_EQ(working.size(), 1u);
  EXPECT_EQ(working[0].Name, "Гоша");
  w = b.Send("GET", "/orders");
  EXPECT_EQ(w.Body, "served Гоша\n");
  // The person's own shift is still open here, so the redirect can come only from the till's.
  till.Open = false;
  EXPECT_EQ(b.Send("GET", "/orders").Code, 303);  // the till shift is a step too
  till.Open = true;

  EXPECT_EQ(b.Post("/exit", "").Head.Get("Location"), "/enter");
  EXPECT_FALSE(b.jar.count("till"));
  EXPECT_EQ(b.Send("GET", "/orders").Head.Get("Location"), "/enter");

  // back in, straight onto the open shift; closing it leaves the till
  ASSERT_EQ(pad("pin=2222").Code, 303);
  // Leaving the till did not close the personal shift, so the digits alone are enough this time.
  EXPECT_EQ(b.Send("GET", "/orders").Code, 200);
  // No person is named in the form: the shift closed is that of whoever is entered.
  w = b.Post("/shift/staff/close", "");
  ASSERT_EQ(w.Code, 303);
  EXPECT_NE(b.Send("GET", w.Head.Get("Location")).Body.find("Гоша: личная смена закрыта."), std::string::npos);
  EXPECT_FALSE(b.jar.count("till"));
  EXPECT_TRUE(s.Working(ctx).empty());
}

TEST_F(Gate, PressWaitsForTheSenior) {
  std::string boss = WithPin("Мария", "manager", "1111");
  std::string gosha = WithPin("Гоша", "bartender", "2222");
  s.OpenShift(ctx, gosha);
  Browser b{*this};
  ASSERT_EQ(b.Post("/enter", "pin=2222").Code, 303);

  std::string press = "amount=150&reason=%D0%B1%D0%BE%D0%B9";
  // The answer is a page and not a redirect. It holds the fields of the press, so that the next
  // post can bring the press and the senior's digits together.
  auto w = b.Post("/orders/5/refund", press);
  EXPECT_EQ(w.Code, 200);
  EXPECT_TRUE(ran.empty());
  EXPECT_NE(w.Body.find("Нужны цифры того, кто может «Возврат»"), std::string::npos);
  EXPECT_NE(w.Body.find("Возврат по счёту 7"), std::string::npos);
  EXPECT_NE(w.Body.find("Цифры подойдут: <b>Мария</b>."), std::string::npos);
  EXPECT_NE(w.Body.find("name=\"amount\" value=\"150\""), std::string::npos);

  // wrong digits: told so, never drawn back
  w = b.Post("/orders/5/refund", press + "&senior_pin=9999");
  EXPECT_NE(w.Body.find("Таких цифр нет. Наберите ещё раз."), std::string::npos);
  EXPECT_EQ(w.Body.find("9999"), std::string::npos);
  // the person's own digits lack the right
  w = b.Post("/orders/5/refund", press + "&senior_pin=2222");
  EXPECT_NE(w.Body.find("У этих цифр нет права «Возврат». Подойдут цифры: Мария."), std::string::npos);
  EXPECT_TRUE(ran.empty());

  // Each key posts the whole press again with one more digit. The digits so far ride in the
  // cookie, while the page must not show them.
  for (const char* k : {"1", "1", "1"}) {
    w = b.Post("/orders/5/refund", press + "&senior_digit=" + k);
    EXPECT_TRUE(ran.empty());
  }
  EXPECT_EQ(b.jar["senior"], "111");
  EXPECT_EQ(w.Body.find("111"), std::string::npos);
  // The fourth key completes 1111, and in the same request the press goes through to its route.
  w = b.Post("/orders/5/refund", press + "&senior_digit=1&senior_back=%2Forders");
  ASSERT_EQ(ran.size(), 1u) << w.Body;
  EXPECT_EQ(w.Body, "served Гоша\n");  // the person at the till stays the person of the press
  EXPECT_EQ(senior.ID, boss);
  EXPECT_EQ(senior.Name, "Мария");
  // The senior's fields are gone before the route reads the form, among them senior_back, so the
  // route sees the press as it was first made.
  EXPECT_EQ(fields, "amount=150;reason=бой;");
  EXPECT_FALSE(b.jar.count("senior"));

  // the allowance was for that press alone
  ran.clear();
  // The same press without digits asks again. The allowance lives in one request and is not
  // remembered for the person or the till.
  w = b.Post("/orders/5/refund", press);
  EXPECT_TRUE(ran.empty());
  EXPECT_NE(w.Body.find("Нужны цифры"), std::string::npos);
}

// A press that found the office closed travels inside the door and is done once its author
// enters again; typed in by somebody else it is not done.
TEST_F(Gate, OfficePressCarriedThroughTheDoor) {
  for (const auto& [name, role] : {std::pair{"Мария", "manager"}, {"Вера", "manager"}})
    ASSERT_EQ(s.SetPassword(ctx, Add(name, role), "пароль123", ""), "");
  Browser b{*this};
  ASSERT_EQ(b.Post("/office/enter", Form({{"door_name", "Мария"}, {"door_pass", "пароль123"}})).Code, 303);
  // Ends the entry on the server while the browser keeps its key. That key is how the door can
  // still tell whose press it was and ask for «Мария» by name.
  s.Exit(ctx, b.jar.at("office"));  // the office fell asleep

  // One name twice, with values out of order, and a name that sorts last put first: enough to
  // notice a form that was sorted or had its repeats merged.
  std::string press = Form({{"z", "2"}, {"a", "1"}, {"a", "0"}});
  auto w = b.Post("/office/menu/item/7/save", press);
  EXPECT_EQ(w.Code, 200);
  EXPECT_TRUE(ran.empty());
  EXPECT_NE(w.Body.find("Войдите как «Мария»"), std::string::npos);
  // The page lists the names in sorted order, a before z, but leaves the values of one name as
  // they were sent, 1 before 0.
  size_t a1 = w.Body.find("name=\"a\" value=\"1\""), a0 = w.Body.find("name=\"a\" value=\"0\""),
         z = w.Body.find("name=\"z\" value=\"2\"");
  EXPECT_TRUE(a1 < a0 && a0 < z) << w.Body;

  // Вера's password is good, so she is entered, but the press was made by another person. It is
  // dropped and she lands on the home page with a message.
  w = b.Post("/office/menu/item/7/save", press + "&" + Form({{"door_name", "Вера"}, {"door_pass", "пароль123"}}));
  EXPECT_EQ(w.Code, 303);
  EXPECT_EQ(w.Head.Get("Location").substr(0, 18), "/office/home?done=");
  EXPECT_TRUE(ran.empty());
  // Вера entered on that try; the browser's key is hers now
  s.Exit(ctx, b.jar.at("office"));
  EXPECT_NE(b.Post("/office/menu/item/7/save", press).Body.find("Войдите как «Вера»"), std::string::npos);
  w = b.Post("/office/menu/item/7/save", press + "&" + Form({{"door_name", "Вера"}, {"door_pass", "пароль123"}}));
  ASSERT_EQ(ran, std::vector<std::string>{"POST /office/menu/item/{id}/save"}) << w.Body;
  // The press arrives in the order it was sent, z first, although the page had drawn it sorted.
  EXPECT_EQ(fields, "z=2;a=1;a=0;");  // no door fields reach the press
  EXPECT_EQ(w.Body, "served Вера\n");

  // leaving the office from a till page goes to the till door
  w = b.Post("/office/exit", "then=%2Forders%3Ftable%3D3");
  EXPECT_EQ(w.Head.Get("Location").substr(0, 35), "/enter?then=%2Forders%3Ftable%3D3&d");
  // By now nobody is entered, and leaving still answers with the door.
  EXPECT_EQ(b.Post("/office/exit", "").Head.Get("Location"), "/office/enter");
  EXPECT_EQ(b.Send("GET", "/office/staff").Code, 303);
}

TEST_F(Gate, PersonForTheFrame) {
  // One right leaves one open section, which makes the count of shut ones below exact.
  Run("delete from staff.grants where role = 'accountant'");
  Run("insert into staff.grants (role, right_code) values ('accountant', 'menu.see')");
  ASSERT_EQ(s.SetPassword(ctx, Add("Вера", "accountant"), "пароль123", ""), "");
  Browser b{*this};
  ASSERT_EQ(b.Post("/office/enter", Form({{"door_name", "Вера"}, {"door_pass", "пароль123"}})).Code, 303);
  door::Person seen;
  mux.Handle("GET /office/menu", [&](http::Response& w, http::Request& r) {
    // Copies the person out of the request, so they can be examined after it is over.
    seen = door::At(r);
    http::Plain(w, 200, "ok");
  });
  Build();
  ASSERT_EQ(b.Send("GET", "/office/menu").Code, 200);
  EXPECT_EQ(seen.Name, "Вера");
  // Shut holds the sections this person can't open: all of them less the menu.
  EXPECT_EQ(seen.Shut.size(), sections().size() - 1);
  // Checked before the calls below. They are made after the request has ended, so May must not
  // rely on the request still being there.
  ASSERT_TRUE(seen.May);
  EXPECT_TRUE(seen.May("GET", "/office/menu/item/7"));
  EXPECT_FALSE(seen.May("POST", "/office/menu/item/7/save"));
}

TEST_F(Gate, TillPressesTurnedBack) {
  Browser b{*this};
  struct Case {
    bool untied;
    std::string says;
  } cases[] = {{true, "Компьютер не привязан к кассе: нажатие не выполнено."},
               {false, "Касса закрылась, и нажатие не выполнено: войдите и нажмите ещё раз."}};
  // Unlike an office press, a till press is not carried through the door. The person is told that
  // it was not done and is sent back to the page they were on, with the reason in the same
  // address.
  for (const Case& c : cases) {
    till.Untied = c.untied;
    auto w = b.Post("/orders/5/refund", "amount=1&then=%2Forders%3Ftable%3D3");
    ASSERT_EQ(w.Code, 303);
    std::string at = w.Head.Get("Location");
    EXPECT_EQ(at.substr(0, 34), "/enter?then=%2Forders%3Ftable%3D3&");
    EXPECT_NE(b.Send("GET", at).Body.find(c.says), std::string::npos) << c.says;
  }
  till.Untied = false;
  WithPin("Гоша", "bartender", "2222");
  // Entered, but with no personal shift, so this press is turned back with a third reason.
  ASSERT_EQ(b.Post("/enter", "pin=2222").Code, 303);
  auto w = b.Post("/orders/5/refund", "amount=1");
  EXPECT_NE(b.Send("GET", w.Head.Get("Location")).Body.find("Личная смена не открыта."), std::string::npos);
  // No such route is registered, so 404 is the router's own answer. Had the gate turned the
  // request back, it would have been 303.
  EXPECT_EQ(b.Send("GET", "/my-schedule").Code, 404);  // let through to the router
}

TEST_F(Gate, TieTheComputer) {
  ASSERT_EQ(s.SetPassword(ctx, Add("Мария", "manager"), "пароль123", ""), "");
  ASSERT_EQ(s.SetPassword(ctx, Add("Вера", "accountant"), "счёт2026", ""), "");
  till.Untied = true;
  till.Tills = {{"00000000-0000-0000-0000-000000000001", "Касса 1"}, {"00000000-0000-0000-0000-000000000002", "Бар"}};
  const std::string bar = "00000000-0000-0000-0000-000000000002";
  Browser b{*this};
  auto w = b.Send("GET", "/enter");
  EXPECT_NE(w.Body.find("Какая это касса?"), std::string::npos);
  // Somebody without the password must learn neither the names of the tills nor their keys.
  EXPECT_EQ(w.Body.find("Касса 1"), std::string::npos) << "the tills are shown before the password";
  EXPECT_EQ(w.Body.find(bar), std::string::npos);

  // a wrong password, and a right one of a person who may not change the settings, even with the
  // till named in the same post: nothing is tied and no till is shown
  struct Case {
    // The two refusals have different causes: a wrong password, and a right one whose owner may
    // not change the settings. Both must hold although the post already names a till.
    std::string name, pass, says;
  } refused[] = {{"Мария", "нет-нет", "Имя или пароль не подходят."},
                 {"Вера", "счёт2026",
                  "Подключает тот, кому в офисе можно менять «Настройки»: попросите управляющего набрать свой пароль."}};
  for (const Case& c : refused) {
    w = b.Post("/tie", Form({{"till", bar}, {"door_name", c.name}, {"door_pass", c.pass}}));
    EXPECT_NE(w.Code, 303) << c.name;
    EXPECT_NE(w.Body.find(c.says), std::string::npos) << c.name << w.Body;
    EXPECT_EQ(w.Body.find(c.pass), std::string::npos);
    EXPECT_EQ(w.Body.find("Касса 1"), std::string::npos) << c.name;
    // A permit in the page would let the next post tie the computer without a password.
    EXPECT_EQ(w.Body.find("name=\"permit\""), std::string::npos) << c.name;
  }

  // the right password shows the tills, and the choice travels with the permit alone
  w = b.Post("/tie", Form({{"door_name", "Мария"}, {"door_pass", "пароль123"}}));
  EXPECT_EQ(w.Code, 200);
  EXPECT_NE(w.Body.find("Касса 1"), std::string::npos);
  const std::string field = "name=\"permit\" value=\"";
  std::string::size_type at = w.Body.find(field);
  ASSERT_NE(at, std::string::npos) << w.Body;
  // Steps past the opening of the field and cuts up to the closing quote, which gives the permit
  // as a browser would send it back.
  at += field.size();
  std::string permit = w.Body.substr(at, w.Body.find('"', at) - at);
  // A post with no till chosen does not use the permit up, and neither does the one from another
  // address below: the same permit still ties afterwards.
  w = b.Post("/tie", Form({{"permit", permit}}));
  EXPECT_EQ(w.Code, 409);
  EXPECT_NE(w.Body.find("Выберите, какая это касса."), std::string::npos);
  EXPECT_NE(w.Body.find("aria-invalid"), std::string::npos);
  {
    Browser other{*this, "192.0.2.77:1"};  // the permit is good only where the password was typed
    w = other.Post("/tie", Form({{"permit", permit}, {"till", bar}}));
    EXPECT_NE(w.Body.find("Пароль набран больше пяти минут назад"), std::string::npos) << w.Body;
  }
  w = b.Post("/tie", Form({{"permit", permit}, {"till", bar}}));
  ASSERT_EQ(w.Code, 303);
  // The stub did not change the state, so the test does it. The message then names «Касса 1» and
  // not the chosen «Бар», because that is the name the stub returned.
  till.Untied = false;
  EXPECT_NE(b.Send("GET", w.Head.Get("Location")).Body.find("Этот компьютер — «Касса 1». Входите своими цифрами."),
            std::string::npos);
  till.Untied = true;
  // The same permit and till as in the post that worked, on a computer untied again, so what
  // refuses it is that the permit was spent.
  w = b.Post("/tie", Form({{"permit", permit}, {"till", bar}}));  // a permit ties once
  EXPECT_NE(w.Code, 303);
  till.Untied = false;
}

// An area's handler asks for a right only it knows; the next post carries it to the senior.
TEST_F(Gate, AreaAsksForASenior) {
  std::string boss = WithPin("Мария", "manager", "1111");
  std::string gosha = WithPin("Гоша", "bartender", "2222");
  s.OpenShift(ctx, gosha);
  mux.Handle("POST /shift/close", [&](http::Response& w, http::Request& r) {
    // The handler must return right after asking, since Ask has already written the answer. On the
    // second post May is true and the same handler runs to its end.
    if (!door::May(r, "till_shift_short")) return door::Ask(w, r, "till_shift_short");
    ran.push_back("closed by " + door::AllowedBy(r));
    http::Plain(w, 200, "closed");
  });
  Build();
  Browser b{*this};
  ASSERT_EQ(b.Post("/enter", "pin=2222").Code, 303);
  auto w = b.Post("/shift/close", "counted=100");
  // The window carries the right by name, because the gate can't work it out from the path: this
  // handler alone knew that it was needed.
  EXPECT_NE(w.Body.find("name=\"senior_for\" value=\"till_shift_short\""), std::string::npos) << w.Body;
  EXPECT_TRUE(ran.empty());
  w = b.Post("/shift/close", "counted=100&senior_for=till_shift_short&senior_pin=1111");
  EXPECT_EQ(w.Body, "closed\n");
  // Holds one entry, so the first pass stopped before doing any work, and the name in it is the
  // senior's key and not that of the person at the till.
  EXPECT_EQ(ran, std::vector<std::string>{"closed by " + boss});
}

TEST_F(Gate, KitchenPad) {
  WithPin("Кира", "cook", "3333");
  WithPin("Гоша", "waiter", "2222");
  Browser b{*this, "192.0.2.7:1"};
  // Kept outside the route, because the test reads the result after the request is over. It holds
  // the result of the latest press.
  std::optional<KitchenPress> got;
  std::string pressed;
  mux.Handle("POST /kitchen/enter", [&](http::Response& w, http::Request& r) {
    got = EnterKitchen(s, d, w, r);
    http::Plain(w, 200, std::to_string(KitchenTyped(r)));
  });
  mux.Handle("POST /kitchen/stoplist/put", [&](http::Response& w, http::Request& r) {
    CookPressed c = CookPress(s, r);
    pressed = c.who ? c.who->Name + "|" + c.Why : "nobody";
    http::Plain(w, 200, "");
  });
  d.open.push_back("/kitchen/");  // the kitchen's screens are routed before the gate
  Build();
  // Reads got right after the post, which is sound only because the route has filled it by then.
  auto key = [&](const std::string& body) {
    b.Post("/kitchen/enter", body);
    return *got;
  };
  // Three digits give no answer yet, just a fuller cookie. The pad is tried on the fourth.
  for (const char* k : {"2", "2", "2"}) EXPECT_FALSE(key(std::string("digit=") + k).Entered);
  EXPECT_EQ(b.jar["pad"], "222");
  // The digits are Гоша's and correct, but a waiter has no place at the kitchen screen. The
  // refusal says who does, and the pad starts empty again.
  KitchenPress p = key("digit=2");  // a waiter's digits: the try is given back, who enters is said
  EXPECT_FALSE(p.Entered);
  EXPECT_NE(p.Why.find("На экран кухни входят: "), std::string::npos);
  EXPECT_FALSE(b.jar.count("pad"));
  // Four presses make 3333. The check after the loop sees the last one, the press that entered the
  // cook.
  for (int i = 0; i < 4; ++i) key("digit=3");
  ASSERT_TRUE(got->Entered) << got->Why;
  EXPECT_TRUE(b.jar.count("cook"));
  b.Post("/kitchen/stoplist/put", "x=1");
  EXPECT_EQ(pressed, "Кира|");
  // The right is taken away while the entry goes on. The next press still finds Кира but refuses
  // her, so rights are looked at on each press and not fixed on entering.
  Run("delete from staff.grants where role = 'cook' and right_code = 'stoplist'");
  b.Post("/kitchen/stoplist/put", "x=1");
  EXPECT_EQ(pressed.substr(0, pressed.find("|")), "Кира");
  EXPECT_NE(pressed.find("Нет права «Стоп-лист»."), std::string::npos) << pressed;
}

TEST(DoorText, BackToAndThenOf) {
  // An address has to belong to the side asked for, so a till page is no way back for the office.
  // "//" is refused because a browser reads it as another host, as are a space and a backslash.
  // Door pages are refused too: returning to /exit or /enter would lead nowhere useful after
  // entering.
  struct Case {
    std::string then, side, want;
  } cases[] = {
      {"/office/menu?x=1", "office", "/office/menu?x=1"},
      {"/office/menu", "till", "/orders"},
      {"/orders?table=3", "office", "/office"},
      {"/orders?table=3", "till", "/orders?table=3"},
      {"https://evil.example/office", "office", "/office"},
      {"//evil.example/office", "office", "/office"},
      {"/office/a b", "office", "/office"},
      {"/office/a\\b", "office", "/office"},
      {"/enter", "till", "/orders"},
      {"/exit", "till", "/orders"},
      {"/office/enter", "office", "/office"},
      {"/office/exit", "office", "/office"},
      {"", "till", "/orders"},
      {"orders", "till", "/orders"},
  };
  for (const Case& c : cases) EXPECT_EQ(backTo(c.then, c.side), c.want) << c.then << " " << c.side;
  EXPECT_EQ(thenOf("/orders"), "");
  EXPECT_EQ(thenOf("/"), "");
  // The "&" of the address becomes %26. Left bare, it would end the value, and x=1 would be read
  // as a field of the door page.
  EXPECT_EQ(thenOf("/orders?table=3&x=1"), "?then=%2Forders%3Ftable%3D3%26x%3D1");
  // The letter, the Arabic digit and the space are dropped, which leaves 123456, and the first
  // four of those are kept.
  EXPECT_EQ(typed("1a2٣3 456"), "1234");
}

TEST(DoorText, Passes) {
  std::vector<std::string> open = {"/static/", "/kit/", "/leave.js", "/door.css"};
  // Reading the office door is open to anybody and HEAD counts as GET, but its POST does not pass
  // in this way. "/kitchen" and "/orders" match no entry, and "/door.css/x" fails because an entry
  // without a closing "/" must equal the whole path.
  struct Case {
    std::string method, path;
    bool passes;
  } cases[] = {
      {"GET", "/enter", true},         {"POST", "/tie", true},           {"HEAD", "/office/enter", true},
      {"POST", "/office/enter", false}, {"GET", "/static/x/y.css", true}, {"GET", "/kitchen", false},
      {"GET", "/kit/a.css", true},      {"GET", "/door.css/x", false},    {"GET", "/orders", false},
  };
  for (const Case& c : cases) {
    http::Request r = http::Request::Make(c.method, c.path);
    EXPECT_EQ(passes(r, open), c.passes) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace tarn::staff
