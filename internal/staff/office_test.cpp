// The staff section through the real gate and router in process: the manager adds a person and
// gives digits and a password on the card, the person then enters the till and the office; the
// card's refusals, tabs, redirects and card part; the rights table, the entry settings, the
// settings landings.
#include "staff/office.h"

#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "staff/door.h"
#include "staff/doorin.h"
#include "staff/gatetest.h"
#include "staff/helpers.h"
#include "staff/stafftest.h"

namespace tarn::staff {
namespace {

bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

struct Office : Bar {
  TillState till;
  http::Mux mux;
  Doors d;
  http::Handler gate;
  std::string boss;

  explicit Office(const std::vector<CardPart>& part = {}) {
    till.Open = true;
    till.Said = "открыта";
    till.Name = "Касса 1";
    d.till = [this](http::Request&) { return till; };
    d.tie = [](http::Response&, http::Request&, const std::string&) { return std::string("Касса 1"); };
    d.words = [](http::Request&) { return std::string(); };
    d.pattern = [this](const http::Request& r) { return mux.Lookup(r); };
    TillRoutes(s, d, mux);
    staff::OfficeRoutes(s, d, mux);
    staff::OfficeRoutes(s, mux, part);
    gate = Door(s, d, [this](http::Response& w, http::Request& r) { mux(w, r); });
    boss = Add("Мария", "manager");
    EXPECT_EQ(s.SetPassword(ctx, boss, "квас-1987", ""), "");
  }

  // A browser of somebody entered in the office.
  Browser In(const std::string& name, const std::string& password, const std::string& addr = "192.0.2.1:1234") {
    Browser b(*this, addr);
    auto w = b.Post("/office/enter", Form({{"door_name", name}, {"door_pass", password}}));
    EXPECT_EQ(w.Code, 303) << w.Body;
    EXPECT_TRUE(b.jar.count("office")) << name;
    return b;
  }
  // The card's stamp as the card draws it.
  std::string Stamp(const std::string& id) { return s.PersonStamp(ctx, id); }
  // The message a redirect carries, drawn by the page it leads to.
  std::string Said(Browser& b, const http::Recorder& w) { return b.Send("GET", w.Head.Get("Location")).Body; }
};

using Staff = Office;

std::string PersonOf(const http::Recorder& w) {
  std::string at = w.Head.Get("Location");
  std::string prefix = "/office/staff/";
  if (at.rfind(prefix, 0) != 0) return "";
  return at.substr(prefix.size(), 36);
}

// The manager adds a person and gives digits and a password; the person enters the till with
// the digits (the till computer is tied) and the office with the password.
TEST_F(Staff, GivenDigitsAndPasswordOpenTheTillAndTheOffice) {
  Browser m = In("Мария", "квас-1987");
  auto w = m.Post("/office/staff/new", Form({{"name", " Гоша "}, {"role", "bartender"}}));
  ASSERT_EQ(w.Code, 303) << w.Body;
  std::string id = PersonOf(w);
  ASSERT_TRUE(in::IsKey(id)) << w.Head.Get("Location");
  EXPECT_TRUE(Has(Said(m, w), "Заведён человек: «Гоша», бармен."));

  w = m.Post("/office/staff/" + id + "/pin", Form({{"pin", "4821"}, {"stamp", Stamp(id)}}));
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_TRUE(Has(Said(m, w), "Цифры выданы. Прежние, если были, больше не работают."));
  w = m.Post("/office/staff/" + id + "/password", Form({{"password", "пиво-2024"}, {"stamp", Stamp(id)}}));
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_TRUE(Has(Said(m, w), "Пароль выдан. Прежний, если был, больше не работает."));
  // the manager's own entry stays
  EXPECT_EQ(m.Send("GET", "/office/staff").Code, 200);

  Browser at(*this, "192.0.2.9:4000");
  w = at.Post("/enter", "pin=4821");
  ASSERT_EQ(w.Code, 303) << w.Body;
  ASSERT_TRUE(at.jar.count("till"));
  auto who = s.Looked(ctx, at.jar["till"], "till");
  ASSERT_TRUE(who);
  EXPECT_EQ(who->PersonID, id);

  // a bartender opens no office section; as a bar manager the person enters, and «Люди» is
  // not theirs
  Browser turned(*this, "192.0.2.10:4000");
  w = turned.Post("/office/enter", Form({{"door_name", "гоша"}, {"door_pass", "пиво-2024"}}));
  EXPECT_FALSE(turned.jar.count("office"));
  w = m.Post("/office/staff/" + id + "/save",
             Form({{"name", "Гоша"}, {"role", "bar_manager"}, {"since", ""}, {"phone", ""}, {"stamp", Stamp(id)}}));
  ASSERT_EQ(w.Code, 303) << w.Body;
  Browser g = In("Гоша", "пиво-2024", "192.0.2.11:4000");
  w = g.Send("GET", "/office/staff");
  EXPECT_EQ(w.Code, 403);
  EXPECT_TRUE(Has(w.Body, "Нет права: «Люди и права»"));
  EXPECT_EQ(g.Send("GET", "/office/staff/" + id).Code, 403);
}

// The card draws "Кто это" and the frame's own person strip, both: the form's template is not
// named after the strip.
TEST_F(Staff, CardKeepsTheFramesPersonStrip) {
  Browser m = In("Мария", "квас-1987");
  std::string id = Add("Гоша", "bartender");
  for (std::string at : {"/office/staff/" + id, std::string("/office/staff/new")}) {
    auto w = m.Send("GET", at);
    ASSERT_EQ(w.Code, 200) << at;
    EXPECT_TRUE(Has(w.Body, "<span class=\"who-name\">Мария</span>")) << at;
    EXPECT_TRUE(Has(w.Body, "<h2>Кто это</h2>")) << at;
    EXPECT_EQ(w.Body.find("<h2>Кто это</h2>"), w.Body.rfind("<h2>Кто это</h2>")) << at;
  }
  // a new card has only "Кто это": no tabs, no badge, no figures, no list of what to do
  std::string fresh = m.Send("GET", "/office/staff/new").Body;
  for (const char* part : {"aria-label=\"Закладки\"", "не на смене", "Последняя смена", "Что сделать", "name=\"phone\"",
                           "name=\"since\""})
    EXPECT_FALSE(Has(fresh, part)) << part;
  EXPECT_TRUE(Has(fresh, "<option value=\"\" disabled selected>выберите</option>"));
}

// A refused press draws the card again with what was typed and the words at the field.
TEST_F(Staff, RefusalsComeBackOnTheCard) {
  Browser m = In("Мария", "квас-1987");
  std::string id = Add("Гоша", "bartender");
  WithPin("Оля", "cook", "1111");
  std::string today = One("select to_char(staff.bar_day(now()), 'DD.MM.YYYY')");
  auto save = [&](std::initializer_list<std::pair<std::string, std::string>> f) {
    std::vector<std::pair<std::string, std::string>> all = {{"name", "Гоша"}, {"role", "bartender"}, {"since", ""},
                                                            {"phone", ""},    {"stamp", Stamp(id)}};
    for (const auto& [k, v] : f)
      for (auto& a : all)
        if (a.first == k) a.second = v;
    std::string body;
    for (const auto& [k, v] : all) body += (body.empty() ? "" : "&") + http::QueryEscape(k) + "=" + http::QueryEscape(v);
    return m.Post("/office/staff/" + id + "/save", body);
  };
  struct Case {
    std::string what;
    http::Recorder w;
    std::vector<std::string> shows, hides;
  } cases[] = {
      {"three digits", m.Post("/office/staff/" + id + "/pin", "pin=482"),
       {"Цифры для кассы — ровно четыре, и только цифры: 1234.", "value=\"482\"", "aria-invalid=\"true\""}, {}},
      {"digits of another", m.Post("/office/staff/" + id + "/pin", "pin=1111"),
       {"Такие цифры уже у другого.", "value=\"1111\""}, {}},
      {"a short password", m.Post("/office/staff/" + id + "/password", "password=12345"),
       {"Пароль — не короче 6 знаков"}, {"12345", "data-unsaved"}},
      {"a wrong phone", save({{"phone", "123"}, {"name", "Георгий"}}),
       {"Телефон — 11 цифр", "value=\"123\"", "value=\"Георгий\"", "Поправьте поля со значком"}, {}},
      {"a day that is no day", save({{"role", "waiter"}, {"since", "вчера"}}),
       {"С какого дня — дата, например " + today + ".", "value=\"вчера\""}, {}},
      {"a taken name", save({{"name", " мария "}}),
       {"В «Людях» уже есть «Мария»", "Имя занято: <a href=\"/office/staff/" + boss + "\">Мария</a>",
        "value=\" мария \""},
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.w.Code, 409) << c.what << "\n" << c.w.Body.substr(0, 300);
    for (const auto& part : c.shows) EXPECT_TRUE(Has(c.w.Body, part)) << c.what << ": " << part;
    for (const auto& part : c.hides) EXPECT_FALSE(Has(c.w.Body, part)) << c.what << ": " << part;
  }
  // nothing of it was saved
  EXPECT_EQ(One("select name || ' ' || role || ' ' || coalesce(phone, '-') || ' ' || (pin_hash is null)::text "
                "from staff.people where id = $1::uuid",
                {id}),
            "Гоша bartender - true");

  // from a card opened before another save: stale, the typed values stay and no field is marked
  std::string old = Stamp(id);
  s.SavePerson(ctx, "", id, "Гоша", "waiter");
  auto w = m.Post("/office/staff/" + id + "/save",
                  Form({{"name", "Георгий"}, {"role", "waiter"}, {"phone", ""}, {"since", ""}, {"stamp", old}}));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w.Body, "Карточку изменили — откройте заново."));
  EXPECT_TRUE(Has(w.Body, "value=\"Георгий\""));
  EXPECT_FALSE(Has(w.Body, "aria-invalid"));

  // the last manager cannot move away: the position is marked and shows the kept one again
  w = m.Post("/office/staff/" + boss + "/save",
             Form({{"name", "Мария"}, {"role", "bartender"}, {"phone", ""}, {"since", ""}, {"stamp", Stamp(boss)}}));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w.Body, "Мария — единственный управляющий"));
  EXPECT_TRUE(Has(w.Body, "<select name=\"role\" required aria-invalid=\"true\" autofocus>"));
  EXPECT_TRUE(Has(w.Body, "<option value=\"manager\" data-kept selected>"));
  EXPECT_FALSE(Has(w.Body, "name=\"name\" value=\"Мария\" required autocomplete=\"off\" aria-invalid"));
}

// Saving one's own card as another position than the manager's leaves «Люди»; as manager, the
// card stays.
TEST_F(Staff, SavingOneselfOutOfManager) {
  std::string other = Add("Вера", "manager");
  ASSERT_EQ(s.SetPassword(ctx, other, "пароль-веры", ""), "");
  Browser m = In("Мария", "квас-1987");
  auto save = [&](const std::string& role) {
    return m.Post("/office/staff/" + boss + "/save",
                  Form({{"name", "Мария"}, {"role", role}, {"phone", ""}, {"since", ""}, {"stamp", Stamp(boss)}}));
  };
  auto w = save("manager");
  ASSERT_EQ(w.Code, 303);
  EXPECT_EQ(PersonOf(w), boss);
  w = save("bar_manager");
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(w.Head.Get("Location").rfind("/office?done=", 0), 0u) << w.Head.Get("Location");
  auto said = pages::Taken(w.Head.Get("Location"));
  EXPECT_EQ(said.second.Done, "Сохранено: «Мария», бар-менеджер. «Люди» открывает управляющий.");
}

// Whoever holds "Люди — меняет" but not every right of the person is refused their digits and
// password, so that nobody takes over a manager.
TEST_F(Staff, DigitsOnlyFromOneWhoHoldsEveryRight) {
  Who giver;
  giver.PersonID = Add("Гоша", "bar_manager");
  giver.Name = "Гоша";
  giver.Rights = {"staff.see", "staff.change"};
  auto as = [&](const std::string& target, const std::string& body) {
    http::Request r = http::Request::Make("POST", target, body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    doorin::let(r, giver);
    http::Recorder w;
    mux(w, r);
    return w;
  };
  for (std::string press : {"pin", "password"}) {
    auto w = as("/office/staff/" + boss + "/" + press, press == "pin" ? "pin=4821" : "password=takeover1");
    ASSERT_EQ(w.Code, 303) << press << " " << w.Body;
    EXPECT_EQ(w.Head.Get("Location").rfind("/office/staff?wrong=", 0), 0u) << w.Head.Get("Location");
    EXPECT_EQ(pages::Taken(w.Head.Get("Location")).second.Wrong,
              "У «Мария» есть права, которых нет у вас: цифры и пароль ему выдаёт управляющий.");
  }
  EXPECT_EQ(One("select (pin_hash is null)::text from staff.people where id = $1::uuid", {boss}), "true");
  EXPECT_EQ(s.PasswordOwner(ctx, "Мария", "квас-1987"), boss);
}

TEST_F(Staff, TabsAddressesAndLandings) {
  Browser m = In("Мария", "квас-1987");
  std::string id = Add("Гоша", "bartender");
  Run("insert into staff.shifts (id, person_id, opened_at, closed_at) values "
      "(gen_random_uuid(), $1::uuid, now() - interval '3 days 8 hours', now() - interval '3 days')",
      {id});
  struct Case {
    std::string at;
    int code;
    std::string shows;
  } cases[] = {
      {"/office/staff/" + id, 200, "Последняя смена"},
      {"/office/staff/" + id + "?tab=nonsense", 200, "<h2>Кто это</h2>"},
      {"/office/staff/" + id + "?tab=shifts", 200, "· 1 смена"},
      {"/office/staff/" + id + "?tab=pay", 200, "class=\"tab tab--on\" href=\"/office/staff/" + id + "?tab=pay\""},
      {"/office/staff/" + id + "/pin", 303, ""},
      {"/office/staff/" + id + "/save", 303, ""},
      {"/office/staff/" + id + "/password", 303, ""},
      {"/office/staff/nobody", 404, "404 page not found"},
      {"/office/staff/" + std::string("00000000-0000-4000-8000-000000000000"), 404, "404 page not found"},
      {"/office/staff/rights/save", 303, ""},
      {"/office/settings/sale?x=1", 303, ""},
      {"/office/settings/entry", 200, "Касса спрашивает цифры после минут тишины"},
  };
  for (const auto& c : cases) {
    auto w = m.Send("GET", c.at);
    EXPECT_EQ(w.Code, c.code) << c.at;
    if (!c.shows.empty()) {
      EXPECT_TRUE(Has(w.Body, c.shows)) << c.at;
    }
  }
  EXPECT_EQ(m.Send("GET", "/office/staff/" + id + "/pin").Head.Get("Location"), "/office/staff/" + id);
  EXPECT_EQ(m.Send("GET", "/office/settings/sale?x=1").Head.Get("Location"), "/office/settings/portions");
  // without a card part there is no press of it
  EXPECT_EQ(m.Post("/office/staff/" + id + "/part", "x=1").Code, 404);
  // only the shifts tab reads the months
  EXPECT_FALSE(Has(m.Send("GET", "/office/staff/" + id).Body, "Личные смены"));
  // a fired person's card is gone
  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {id});
  EXPECT_EQ(m.Send("GET", "/office/staff/" + id).Code, 404);

  // a bar manager has no "settings.see": the landings lead to the second page
  std::string bar = Add("Вера", "bar_manager");
  ASSERT_EQ(s.SetPassword(ctx, bar, "пароль-веры", ""), "");
  Browser v = In("Вера", "пароль-веры", "192.0.2.2:1");
  EXPECT_EQ(v.Send("GET", "/office/settings/company").Head.Get("Location"), "/office/settings/accounts");
  EXPECT_EQ(v.Send("GET", "/office/settings/sale").Head.Get("Location"), "/office/settings/food-cost");
}

// The card draws the documents, payout account and taxes tabs from what is kept, lists what they
// miss, and a refused press of theirs comes back on the card itself, at its field.
TEST_F(Staff, DocumentsAccountAndTaxesOnTheCard) {
  Browser m = In("Мария", "квас-1987");
  std::string id = WithPin("Вика", "cook", "2222");  // digits given: the list holds only the tabs' lines
  PersonTaxes foreign;
  foreign.Citizenship = "other";
  s.KeepPersonTaxes(ctx, "", id, boss, foreign, "");
  Document patent;
  patent.Title = "патент";
  patent.Until = One("select (staff.bar_day(now()) + 10)::text");
  std::string doc = s.KeepDocument(ctx, "", id, patent, {});
  std::string said = One("select to_char(staff.bar_day(now()) + 10, 'DD.MM')");
  std::string card = "/office/staff/" + id;

  auto w = m.Send("GET", card);
  ASSERT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w.Body, "aria-label=\"Что сделать: 2\"")) << w.Body;
  EXPECT_TRUE(Has(w.Body, "<span>Иностранцу без вида на жительство платят только на счёт, а счёта нет</span><a "
                          "class=\"btn btn--xs\" href=\"" + card + "?tab=pay#account\">Вписать счёт</a>"));
  EXPECT_TRUE(Has(w.Body, "<span>Патент кончается " + said + "</span><a class=\"btn btn--xs\" href=\"" + card +
                              "?tab=documents&amp;doc=" + doc + "\">Продлить</a>"));

  struct Case {
    std::string tab;
    std::vector<std::string> shows;
  } tabs[] = {
      {"pay", {"action=\"/office/staff/" + id + "/account\"", "Счёта нет.", "Иностранцу без вида на жительство — только на счёт"}},
      {"taxes", {"<h2 id=\"taxes-head\">Налоги</h2>", "вписаны</span>", "считаем: другая страна, без ВНЖ"}},
      {"documents", {"<h2 id=\"documents-head\">Документы</h2>", "<td>Патент</td>", "не вписана"}},
      {"documents&doc=" + doc, {"role=\"dialog\"", "name=\"title\" value=\"патент\""}},
  };
  for (const auto& c : tabs) {
    w = m.Send("GET", card + "?tab=" + c.tab);
    ASSERT_EQ(w.Code, 200) << c.tab;
    EXPECT_TRUE(Has(w.Body, "aria-label=\"Закладки\"")) << c.tab;  // the whole card, not a bare tab
    for (const auto& part : c.shows) EXPECT_TRUE(Has(w.Body, part)) << c.tab << ": " << part;
  }
  // the taxes block is the taxes form's own: drawn once
  std::string taxes = m.Send("GET", card + "?tab=taxes").Body;
  EXPECT_EQ(taxes.find("id=\"taxes-head\""), taxes.rfind("id=\"taxes-head\""));

  // refusals come back on the card's tab with the typed values, the field marked
  struct Refusal {
    std::string what, at, body, tab;
    std::vector<std::string> shows;
  } refused[] = {
      {"a short bank code", card + "/account",
       Form({{"holder", "Кузнецова Виктория"}, {"bik", "04452522"}, {"account", "40817810700000000001"}, {"stamp", Stamp(id)}}),
       "pay", {"В БИК 9 цифр.", "value=\"04452522\"", "value=\"Кузнецова Виктория\""}},
      {"a document with no last day", card + "/documents",
       Form({{"doc", doc}, {"title", "патент"}, {"number", "77 123"}, {"valid_until", ""}, {"stamp", Stamp(id)}}),
       "documents", {"Впишите, до какого числа документ действует.", "role=\"dialog\"", "value=\"77 123\""}},
      {"children in words", card + "/taxes",
       Form({{"citizenship", "other"}, {"hired", "labor"}, {"resident", "1"}, {"children", "двое"}, {"at", "card"},
             {"stamp", Stamp(id)}}),
       "taxes", {"Впишите, сколько детей, числом: 0, 1, 2…", "value=\"двое\""}},
  };
  for (const auto& c : refused) {
    w = m.Post(c.at, c.body);
    EXPECT_EQ(w.Code, 409) << c.what << "\n" << w.Body.substr(0, 300);
    EXPECT_TRUE(Has(w.Body, "class=\"tab tab--on\" href=\"" + card + "?tab=" + c.tab + "\"")) << c.what;
    EXPECT_TRUE(Has(w.Body, "Поправьте поля со значком")) << c.what;
    EXPECT_TRUE(Has(w.Body, "aria-invalid=\"true\"")) << c.what;
    for (const auto& part : c.shows) EXPECT_TRUE(Has(w.Body, part)) << c.what << ": " << part;
  }

  // a written account takes its line off the list
  w = m.Post(card + "/account",
             Form({{"holder", "Кузнецова Виктория"}, {"bik", "044525225"}, {"account", "40817810700000000001"}, {"stamp", Stamp(id)}}));
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(w.Head.Get("Location").rfind(card + "?tab=pay&done=", 0), 0u) << w.Head.Get("Location");
  w = m.Send("GET", card);
  EXPECT_FALSE(Has(w.Body, "а счёта нет"));
  EXPECT_TRUE(Has(w.Body, "aria-label=\"Что сделать: 1\""));

  // one sheet serves the card and the taxes form, the taxes rules first
  std::string sheet = m.Send("GET", "/office/staff/staff.css").Body;
  ASSERT_NE(sheet.find(".person-head"), std::string::npos);
  EXPECT_LT(sheet.find(".taxes-form"), sheet.find(".person-head"));
}

TEST_F(Staff, RightsAndEntrySettings) {
  Browser m = In("Мария", "квас-1987");
  auto w = m.Send("GET", "/office/staff/rights");
  ASSERT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w.Body, "value=\"chef:menu.change\" selected>меняет"));
  EXPECT_TRUE(Has(w.Body, "aria-label=\"бармен: Пробить, пречек, отправить, пересадить, принять оплату\" checked"));
  std::string stamp = s.RightsStamp(ctx);
  // a save over a table changed since it was opened is refused, and the page shows the ticks sent
  s.SaveRights(ctx, "", {"cook:kitchen"});
  w = m.Post("/office/staff/rights/save", Form({{"stamp", stamp}, {"grant", "waiter:sell"}, {"grant", ""}}));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w.Body, "Карточку изменили — откройте заново."));
  EXPECT_TRUE(Has(w.Body, "aria-label=\"официант: Пробить, пречек, отправить, пересадить, принять оплату\" checked"));
  EXPECT_FALSE(Has(w.Body, "aria-label=\"повар: Экран кухни\" checked"));
  w = m.Post("/office/staff/rights/save", Form({{"stamp", s.RightsStamp(ctx)}, {"grant", "waiter:sell"}}));
  ASSERT_EQ(w.Code, 303);
  EXPECT_EQ(pages::Taken(w.Head.Get("Location")).second.Done, "Сохранено.");
  EXPECT_EQ(One("select string_agg(role || ':' || right_code, ',') from staff.grants"), "waiter:sell");

  w = m.Post("/office/settings/entry", "minutes=abc");
  ASSERT_EQ(w.Code, 303);
  EXPECT_EQ(pages::Taken(w.Head.Get("Location")).second.Wrong, "Минуты пишут целым числом: 5. Ноль — касса не спрашивает сама.");
  w = m.Post("/office/settings/entry", "minutes=10");
  EXPECT_EQ(pages::Taken(w.Head.Get("Location")).second.Done, "Сохранено.");
  EXPECT_EQ(s.IdleMinutes(ctx), "10");
}

// Another area's card part: its view opens a tab (unless the address names one), adds lines of
// what to do and facts, and its press comes back to the card.
std::vector<std::string> looked;  // each look of the part: the refused field and the typed amount

CardPart Fake() {
  CardPart p;
  p.Look = [](http::Request& r, const std::string&, const http::Values* typed, const std::string& field) {
    looked.push_back(field + (typed ? ":" + typed->Get("amount") : ""));
    CardView v;
    v.Tab = r.Query().Has("tab") ? "" : "pay";
    v.Gaps = {{"Нет договора", "/office/staff/x?tab=history", "Вписать"}};
    v.Known = Facts{"2026-01-10", "14"};
    return v;
  };
  p.Keep = [](http::Request& r, const std::string&) {
    if (r.FormValue("amount") != "bad") return CardKept{"Премия записана.", nullptr, ""};
    try {
      throw db::Error("ERROR: Сумма не та. (SQLSTATE ZB001)", "ZB001", "Сумма не та.", "", "amount", "", "");
    } catch (...) {
      return CardKept{"", std::current_exception(), "amount"};
    }
  };
  return p;
}

struct WithPart : Office {
  WithPart() : Office({Fake()}) {}
};

TEST_F(WithPart, ViewTabsFactsAndPress) {
  Browser m = In("Мария", "квас-1987");
  std::string id = Add("Гоша", "bartender");
  auto w = m.Send("GET", "/office/staff/" + id);
  ASSERT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w.Body, "class=\"tab tab--on\" href=\"/office/staff/" + id + "?tab=pay\""));
  EXPECT_TRUE(Has(w.Body, "Нет договора"));
  EXPECT_TRUE(Has(w.Body, "aria-label=\"Что сделать: 2\""));
  // the address names the main tab: the part's facts show there
  std::string main = m.Send("GET", "/office/staff/" + id + "?tab=nonsense").Body;
  EXPECT_TRUE(Has(main, "<span>В баре с</span><b>10.01.2026</b>"));
  EXPECT_TRUE(Has(main, "<b>14 дн.</b>"));

  looked.clear();
  w = m.Post("/office/staff/" + id + "/part", "tab=pay&amount=5");
  ASSERT_EQ(w.Code, 303);
  EXPECT_EQ(w.Head.Get("Location").rfind("/office/staff/" + id + "?tab=pay&done=", 0), 0u) << w.Head.Get("Location");
  EXPECT_EQ(pages::Taken(w.Head.Get("Location")).second.Done, "Премия записана.");
  w = m.Post("/office/staff/" + id + "/part", "tab=pay&amount=bad");
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w.Body, "Сумма не та."));
  ASSERT_FALSE(looked.empty());
  EXPECT_EQ(looked.back(), "amount:bad");
  EXPECT_EQ(m.Send("GET", "/office/staff/" + id + "/part").Code, 303);

  Run("update staff.people set active = false, left_on = current_date, left_at = now() where id = $1::uuid", {id});
  w = m.Post("/office/staff/" + id + "/part", "tab=pay&amount=5");
  ASSERT_EQ(w.Code, 303);
  EXPECT_EQ(pages::Taken(w.Head.Get("Location")).second.Wrong, "Гоша: увольнение уже записано.");
}

}  // namespace
}  // namespace tarn::staff
