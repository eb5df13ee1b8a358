// The office opened from the cloud: relayed presses through the access gate, the officers, and
// the persons of the cloud's own pages over a venue's copy and a network's base.
#include "staff/cloud.h"

#include "platform/door/print.h"
#include "platform/http/mux.h"
#include "staff/door.h"
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

// Drives a relayed press along the path it takes in production code: FromCloud puts the person
// into the request, `gate` (Door over the routes) judges the path and the right, and `mux` runs a
// probe handler. Each probe writes its pattern into `ran`, so a test can tell a refusal from a
// page that was served, and an empty `ran` proves that no probe was reached. The later tests skip
// the gate and call Guest, NetworkGuest and BarGuest on bare requests, then read the person back
// with WhoIs.
struct Relay : Bar {
  http::Mux mux;
  std::vector<std::string> ran;
  Doors d;
  http::Handler gate;

  Relay() {
    d.till = [](http::Request&) { return TillState{}; };
    d.open = {"/static/", "/kit/", "/leave.js", "/place.js", "/door.css", "/drawer.css"};
    // The lookup and the handlers below capture `this` and read `mux` when called, so routes added
    // after this line are found too.
    d.pattern = [this](const http::Request& r) { return mux.Lookup(r); };
    TillRoutes(s, d, mux);
    OfficeRoutes(s, d, mux);
    // Two probes lie in the office and two outside it, so a 403 for "/orders" or "/static/app.css"
    // is given although a route for it exists.
    for (std::string p : {"GET /office/staff", "POST /office/menu/item/{id}/save", "GET /orders", "GET /static/app.css"})
      mux.Handle(p, [this, p](http::Response& w, http::Request& r) {
        ran.push_back(p);
        // The name is printed from both places that hold the person, the staff `Who` and the
        // door's own record; they agree only if the gate has let the person in.
        http::Plain(w, 200, "served " + WhoIs(r).Name + " as " + door::At(r).Name);
      });
    gate = Door(s, d, [this](http::Response& w, http::Request& r) { mux(w, r); });
  }

  // A person with an office password.
  std::string Officer(const std::string& name, const std::string& role, const std::string& password = "пароль123") {
    std::string id = Add(name, role);
    EXPECT_EQ(s.SetPassword(ctx, id, password, ""), "");
    return id;
  }
  // The mark the cloud keeps of the person's password, from the officers it was given.
  std::string MarkOf(const std::string& id) {
    // Somebody missing from Officers gets "", as after being let go, so a test that needs such a
    // person's mark must take it beforehand.
    for (const auto& o : s.Officers(ctx))
      if (o.ID == id) return door::Mark(o.Print);
    return "";
  }

  struct Answer {
    std::string refused;  // the text FromCloud gave instead of a request
    http::Recorder w;
  };
  // FromCloud has to run before the gate, because the gate knows a relayed press only by the
  // person found in the request. On a refusal the gate is not called and the recorder stays
  // untouched.
  Answer Press(const std::string& id, const std::string& mark, const std::string& method, const std::string& target,
               const std::string& body = "") {
    http::Request r = http::Request::Make(method, target, body);
    // The check of rights reads the request's form, so a body is sent with the type of one.
    if (!body.empty()) r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    Answer a;
    a.refused = FromCloud(s, r, id, mark);
    if (a.refused.empty()) gate(a.w, r);
    return a;
  }
};

TEST_F(Relay, PressCarriesThePasswordMark) {
  std::string boss = Officer("Мария", "manager");
  std::string mark = MarkOf(boss);
  // MarkOf gives "" for an unknown officer; the length shows that a real mark was found before it
  // is used.
  ASSERT_EQ(mark.size(), 64u);
  auto a = Press(boss, mark, "GET", "/office/staff");
  ASSERT_EQ(a.refused, "");
  EXPECT_EQ(a.w.Code, 200);
  EXPECT_EQ(a.w.Body, "served Мария as Мария\n");
  EXPECT_TRUE(a.w.Head.Values("Set-Cookie").empty());  // no office entry is made

  // the password was replaced at the bar: the old mark is refused until the cloud signs in anew
  ASSERT_EQ(s.SetPassword(ctx, boss, "новый-пароль", ""), "");
  a = Press(boss, mark, "GET", "/office/staff");
  EXPECT_EQ(a.refused, "Пароль офиса сменили в баре: войдите с новым.");
  // An empty mark fails on length alone, 0 against 64 characters, and is answered like an outdated
  // one.
  EXPECT_EQ(Press(boss, "", "GET", "/office/staff").refused, "Пароль офиса сменили в баре: войдите с новым.");
  // A mark taken after the change works at once; nothing remembers the earlier refusals.
  a = Press(boss, MarkOf(boss), "POST", "/office/menu/item/7/save", "x=1");
  EXPECT_EQ(a.refused, "");
  EXPECT_EQ(a.w.Code, 200);
  // Four presses were made and two were served; the refused ones left no trace here. The pattern
  // is recorded, so item 7 shows as {id}.
  EXPECT_EQ(ran, (std::vector<std::string>{"GET /office/staff", "POST /office/menu/item/{id}/save"}));
}

TEST_F(Relay, OnlyTheOfficeOpens) {
  std::string boss = Officer("Мария", "manager");
  std::string mark = MarkOf(boss);
  // The list mixes paths outside the office, the entry and exit pages that lie under "/office/"
  // but are refused all the same, and "/officer", which shares the letters but is neither
  // "/office" nor under "/office/".
  struct Case {
    std::string method, target;
  } cases[] = {{"GET", "/orders"},        {"POST", "/enter"},          {"GET", "/enter"},
               {"GET", "/office/enter"},  {"HEAD", "/office/enter"},   {"POST", "/office/exit"},
               {"GET", "/static/app.css"}, {"POST", "/shift/staff/open"}, {"GET", "/officer"}};
  for (const Case& c : cases) {
    auto a = Press(boss, mark, c.method, c.target, c.method == "POST" ? "x=1" : "");
    // FromCloud looks at the person and not at the path, so it lets each of these through; the 403
    // comes from the gate. The person is a manager, and the text checked below is not that of a
    // missing right.
    ASSERT_EQ(a.refused, "") << c.target;
    EXPECT_EQ(a.w.Code, 403) << c.method << " " << c.target;
    EXPECT_EQ(a.w.Body, "Из облака открывается только офис бара.\n") << c.target;
  }
  EXPECT_TRUE(ran.empty());
}

TEST_F(Relay, RightsAsInTheBar) {
  // She makes no press here; she has to exist so that the refusal sheet has a manager to name.
  Officer("Мария", "manager");
  std::string vera = Officer("Вера", "accountant");
  std::string mark = MarkOf(vera);
  for (const auto& [method, target] : {std::pair<std::string, std::string>{"POST", "/office/menu/item/7/save"},
                                       {"GET", "/office/staff"}}) {
    auto a = Press(vera, mark, method, target, method == "POST" ? "x=1" : "");
    // An accountant may enter the office as such, so the press is accepted and the refusal
    // concerns the single page or action.
    ASSERT_EQ(a.refused, "");
    EXPECT_EQ(a.w.Code, 403) << target;
    EXPECT_NE(a.w.Body.find("Мария"), std::string::npos) << a.w.Body;  // who gives the right
  }
  EXPECT_TRUE(ran.empty());
}

TEST_F(Relay, WhoIsNotLetIn) {
  std::string boss = Officer("Мария", "manager");
  std::string gosha = Officer("Гоша", "bartender");
  std::string gone = Officer("Ушла", "manager");
  // She has no password but is still named among the managers to ask, as the expected text below
  // shows.
  std::string bare = Add("Без пароля", "manager");
  // Taken while she is still an officer, so that the case below fails on her having left and not
  // on a wrong mark.
  std::string goneMark = MarkOf(gone);
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {gone});
  std::string noPassword =
      "В баре у вас больше нет пароля офиса. Если вам туда нужно — спросите управляющего: Без пароля, Мария.";
  // The first three cases end in the same answer by different ways: a person let go, one with an
  // empty print, and an id without a person. The bartender brings a correct mark and is stopped
  // later, at the check that his rights open the office.
  struct Case {
    std::string id, mark, why;
  } cases[] = {
      {gone, goneMark, noPassword},
      {bare, "", noPassword},
      {"00000000-0000-0000-0000-000000000009", "", noPassword},
      {gosha, MarkOf(gosha), s.closedOffice(ctx)},
  };
  for (const Case& c : cases) EXPECT_EQ(Press(c.id, c.mark, "GET", "/office/staff").refused, c.why) << c.id;
  EXPECT_TRUE(ran.empty());
  // The same press by a working manager passes, so the refusals above are due to the persons.
  EXPECT_EQ(Press(boss, MarkOf(boss), "GET", "/office/staff").w.Code, 200);
}

TEST_F(Relay, OfficersAndShutOut) {
  std::string boss = Officer("Мария", "manager");
  std::string gosha = Officer("Гоша", "bartender");
  std::string vera = Officer("Вера", "accountant");
  std::string gone = Officer("Ушла", "manager");
  Add("Без пароля", "manager");
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {gone});
  auto officers = s.Officers(ctx);
  // Five people were added; the one let go and the one without a password are left out. The
  // bartender stays because he has a password, with `In` false as his position opens no office.
  ASSERT_EQ(officers.size(), 3u);
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& o : officers) {
    seen.emplace_back(o.Name, o.In);
    EXPECT_TRUE(door::Fits(o.Print, "пароль123")) << o.Name;
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"Вера", true}, {"Гоша", false}, {"Мария", true}}));

  EXPECT_EQ(s.ShutOut(ctx, boss), "");
  EXPECT_EQ(s.ShutOut(ctx, vera), "");
  EXPECT_EQ(s.ShutOut(ctx, gosha), s.closedOffice(ctx));
  EXPECT_EQ(s.ShutOut(ctx, gone), s.closedOffice(ctx));  // a person let go holds no rights
  // An id that belongs to nobody is a failure with its context, not a refusal text.
  EXPECT_NE(FailureOf([&] { s.ShutOut(ctx, "nobody"); }).what.find("rights of nobody: "), std::string::npos);
}

TEST_F(Relay, GuestsOfTheCloudPages) {
  // These people are added without passwords: Guest reads only the name and the rights, unlike
  // FromCloud, which also wants a print and its mark.
  std::string boss = Add("Мария", "manager");
  std::string vera = Add("Вера", "accountant");
  std::string gosha = Add("Гоша", "bartender");
  std::string dina = Add("Дина", "bar_manager");

  http::Request r = http::Request::Make("GET", "/office/staff");
  ASSERT_EQ(Guest(s, r, boss), "");
  EXPECT_EQ(WhoIs(r).Name, "Мария");
  EXPECT_FALSE(WhoIs(r).Network);
  EXPECT_EQ(door::At(r).Name, "Мария");
  EXPECT_TRUE(GivesRights(r));
  http::Recorder w;
  EXPECT_FALSE(Refused(s, w, r));
  EXPECT_EQ(Unshared(s, r), "");

  http::Request accountant = http::Request::Make("GET", "/office/staff");
  ASSERT_EQ(Guest(s, accountant, vera), "");
  EXPECT_FALSE(GivesRights(accountant));
  EXPECT_TRUE(Refused(s, w, accountant));
  EXPECT_EQ(w.Code, 403);
  // The two paths pass for different reasons: the accountant holds the right to the money page,
  // while "/orders" is outside the office and Refused answers before asking about rights.
  for (const char* open : {"/office/money", "/orders"}) {
    http::Request other = http::Request::Make("GET", open);
    ASSERT_EQ(Guest(s, other, vera), "");
    http::Recorder none;
    EXPECT_FALSE(Refused(s, none, other)) << open;
    EXPECT_FALSE(none.Wrote) << open;
  }

  http::Request bartender = http::Request::Make("GET", "/office/staff");
  EXPECT_EQ(Guest(s, bartender, gosha), s.closedOffice(ctx));
  // A refused guest is never put into the request, so WhoIs still finds nobody.
  EXPECT_EQ(WhoIs(bartender).PersonID, "");
  Failed f = FailureOf([&] { Guest(s, bartender, "00000000-0000-0000-0000-000000000009"); });
  EXPECT_EQ(f.what, "rights of 00000000-0000-0000-0000-000000000009: no such person");

  // a person of the network's own base: the network check and its banner apply
  http::Request net = http::Request::Make("GET", "/office/menu");
  // A bar manager may enter the office but lacks "network.change", which is just the case the
  // banner is for.
  ASSERT_EQ(NetworkGuest(s, net, dina), "");
  EXPECT_TRUE(WhoIs(net).Network);
  EXPECT_EQ(Unshared(s, net),
            "меню, техкарты, позиции склада и сорта сети вы только смотрите: менять их — право «Общее для сети». "
            "Права даёт управляющий: Мария.");
  http::Request netBoss = http::Request::Make("GET", "/office/menu");
  ASSERT_EQ(NetworkGuest(s, netBoss, boss), "");
  EXPECT_EQ(Unshared(s, netBoss), "");  // the manager holds "network.change"
}

// The network office (this fixture's base) serves a person of one of its bars (a second base, the
// bar's copy): the person and position are the bar's, the rights the network's.
TEST_F(Relay, BarPersonInTheNetworkOffice) {
  // Two separate bases with the same tables make it visible which one each part of the person is
  // read from.
  std::unique_ptr<db::Pool> copy = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  Service bar{*copy, tries};
  std::string gosha = bar.AddPerson(ctx, "Гоша", "bartender");
  std::string kira = bar.AddPerson(ctx, "Кира", "waiter");
  bar.AddPerson(ctx, "Мария", "manager");
  bar.AddPerson(ctx, "Лев", "manager");
  Add("Ольга", "manager");  // the network's own manager gives nothing to a bar's person
  // The grant is made in the network's base alone. Without it a bartender's position opens no
  // office, so being let in proves that the rights came from there.
  Run("insert into staff.grants (role, right_code) values ('bartender', 'menu.change')");

  http::Request r = http::Request::Make("POST", "/office/menu/item/7/save");
  std::string asked;
  ASSERT_EQ(BarGuest(s, r, *copy, gosha,
                     [&](std::string_view method, std::string_view target) {
                       asked = std::string(method) + " " + std::string(target);
                       return std::string("Стоит в баре «Север»");
                     }),
            "");
  Who who = WhoIs(r);
  EXPECT_EQ(who.Name, "Гоша");
  EXPECT_TRUE(who.Network);
  EXPECT_TRUE(who.May("menu.change"));
  // The names come from the bar's copy in alphabetical order, though they were added the other way
  // round, and Ольга of the network's base is absent.
  EXPECT_EQ(who.Givers, (std::vector<std::string>{"Лев", "Мария"}));
  ASSERT_TRUE(who.Held);
  EXPECT_EQ(who.Held("POST", "/office/menu/item/7/save"), "Стоит в баре «Север»");
  EXPECT_EQ(asked, "POST /office/menu/item/7/save");

  http::Request waiter = http::Request::Make("GET", "/office/menu");
  // The copy knows her, but the position opens nothing. The managers are read before that check,
  // so the refusal can name them.
  EXPECT_EQ(BarGuest(s, waiter, *copy, kira, {}),
            "Вашей должности офис не открыт: правку не сохранить. Если он вам нужен — спросите управляющего: Лев, "
            "Мария.");
  // added at the bar a moment ago: the copy has not caught up
  http::Request fresh = http::Request::Make("GET", "/office/menu");
  // Add writes to the network's base only, so the copy returns no row and the answer comes before
  // any rights are read.
  EXPECT_EQ(BarGuest(s, fresh, *copy, Add("Новенький", "manager"), {}),
            "Облако ещё не знает вас по данным бара: правку не сохранить. Нажмите «Повторить» через минуту.");
  EXPECT_EQ(WhoIs(fresh).PersonID, "");
}

TEST_F(Relay, FirstManagerOfANewOffice) {
  // The spaces around the name test trimming, and the lower-case name below tests that signing in
  // ignores case.
  std::string password = s.FirstManager(ctx, "  Ольга ");
  EXPECT_EQ(password.size(), 10u);
  std::string olga = s.PasswordOwner(ctx, "ольга", password);
  ASSERT_NE(olga, "");
  EXPECT_EQ(One("select role from staff.people where id = $1::uuid", {olga}), "manager");

  Failed f = FailureOf([&] { s.FirstManager(ctx, "Гоша"); });
  EXPECT_EQ(f.what.rfind("first manager: ", 0), 0u) << f.what;
  EXPECT_EQ(f.state, "ZB001");
  EXPECT_EQ(f.message, "В офис уже входят: пароль выдаёт тот, кто вошёл, на «Людях».");
  // The refused second call must leave nothing behind: still one officer and one person.
  EXPECT_EQ(s.Officers(ctx).size(), 1u);
  EXPECT_EQ(One("select count(*) from staff.people"), "1");
}

}  // namespace
}  // namespace tarn::staff
