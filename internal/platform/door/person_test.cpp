/*
 * Tests what the person put into a request by With decides: which rights May grants, how Signed
 * and AllowedBy name the senior, what Ask answers, and which parts of a page Draw keeps. Requests
 * are made in process and answers are caught by http::Recorder, so no server runs. The Draw tests
 * compare whole pages as text, so a single changed byte in the output fails them.
 */
#include "platform/door/person.h"

#include <gtest/gtest.h>

namespace tarn::door {
namespace {

// Renders nothing but the name in bold, so an expected page shows exactly where Draw put the
// strip.
templates::Set WhoFrame() {
  templates::Set set("frame");
  set.ParseText("who.html", "{{define \"who\"}}<b>{{.Name}}</b>{{end}}");
  return set;
}

TEST(Person, RightsComeFromThePersonOrThisPressesSenior) {
  auto r = http::Request::Make("POST", "/orders/pay");
  EXPECT_FALSE(May(r, "guests.see"));  // nobody holds nothing
  With(r, Person{.Name = "Анна", .Rights = {"orders.pay"}});
  EXPECT_TRUE(May(r, "orders.pay"));
  EXPECT_FALSE(May(r, "guests.see"));
  EXPECT_EQ(Signed(r, "Анна"), "Анна");
  EXPECT_EQ(AllowedBy(r), "");

  // This With replaces the person set above, and Анна now holds no right herself. "guests.see"
  // comes from the senior alone, which is why the signature gains his name and AllowedBy gives his
  // ID. An empty name stays empty even with a senior present.
  With(r, Person{.Name = "Анна", .Senior = {.ID = "s1", .Name = "Олег", .Rights = {"guests.see"}}});
  EXPECT_TRUE(May(r, "guests.see"));
  EXPECT_EQ(Signed(r, "Анна"), "Анна, разрешение: Олег");
  EXPECT_EQ(Signed(r, ""), "");
  EXPECT_EQ(AllowedBy(r), "s1");
}

TEST(Person, AskGoesToTheSeniorAtTheTillAndIsRefusedInTheOffice) {
  auto office = http::Request::Make("POST", "/office/guests/1");
  With(office, Person{.Name = "Анна"});
  http::Recorder refused;
  Ask(refused, office, "guests.see");
  EXPECT_EQ(refused.Code, 403);
  EXPECT_EQ(refused.Body, "Нет права на это нажатие.\n");

  auto till = http::Request::Make("POST", "/orders/pay");
  std::string asked;
  // The callback writes the whole answer itself, so the 200 and the recorded right prove that Ask
  // passed the press on instead of refusing it.
  With(till, Person{.Name = "Анна", .Ask = [&](http::Response& w, http::Request&, const std::string& right) {
                      asked = right;
                      w.WriteHeader(200);
                    }});
  http::Recorder window;
  Ask(window, till, "guests.see");
  EXPECT_EQ(asked, "guests.see");
  EXPECT_EQ(window.Code, 200);
}

TEST(Draw, FillsTheStripAndTheIdleRefresh) {
  // Each mark stands twice with a different fate. The plain data-quiet becomes the http-equiv
  // refresh and the "office" one a meta named quiet; of the two data-who marks the first is
  // replaced and the second stays in every case.
  const std::string page =
      "<head><meta data-quiet><meta data-quiet=\"office\"></head><div data-who></div><div data-who></div>";
  struct Case {
    const char* name;
    std::string method, target;
    Person person;
    std::string out;
  };
  // Quiet 45 is drawn as 46, one second more. For the GET, table=3 stays, done=k1 goes and look=1
  // is added, with the ampersand written as &amp; because it stands in an attribute.
  const Case cases[] = {
      {"a GET keeps its query without the message keys",
       "GET", "/orders?table=3&done=k1", {.Name = "Анна", .Quiet = 45},
       "<head><meta http-equiv=\"refresh\" content=\"46;url=/orders?table=3&amp;look=1\">"
       "<meta name=\"quiet\" content=\"46;url=/orders?table=3&amp;look=1\"></head><b>Анна</b><div data-who></div>"},
      {"a press refreshes to its path alone", "POST", "/orders/pay?x=1", {.Name = "Анна", .Quiet = 45},
       "<head><meta http-equiv=\"refresh\" content=\"46;url=/orders/pay?look=1\">"
       "<meta name=\"quiet\" content=\"46;url=/orders/pay?look=1\"></head><b>Анна</b><div data-who></div>"},
      {"never asleep: the marks go", "GET", "/office/menu", {.Name = "Анна"},
       "<head></head><b>Анна</b><div data-who></div>"},
      {"anonymous: no strip and no refresh", "GET", "/enter", {.Quiet = 45}, "<head></head><div data-who></div>"},
  };
  for (const auto& c : cases) {
    auto r = http::Request::Make(c.method, c.target);
    With(r, c.person);
    EXPECT_EQ(Draw(page, WhoFrame(), r), c.out) << c.name;
  }
}

TEST(Draw, CutsSectionsWhoseEveryMarkIsShut) {
  // The group's mark names two sections, so it stays while one of them is open: with "menu" shut
  // only the first link goes, with both shut the whole details element does. The paragraph with an
  // empty mark goes in both cases, and the link without a mark stays.
  const std::string rail =
      "<nav><details class=\"rail-group\" data-section=\"menu prices\"><summary>Меню</summary>"
      "<a href=\"/office/menu\" data-section=\"menu\">Карта</a><a href=\"/office/menu/prices\" data-section=\"prices\">"
      "Цены</a></details><a href=\"/office/stock\">Склад</a><p data-section=\"\">пусто</p></nav>";
  struct Case {
    std::vector<std::string> shut;
    std::string out;
  };
  const Case cases[] = {
      {{"menu"},
       "<nav><details class=\"rail-group\" data-section=\"menu prices\"><summary>Меню</summary>"
       "<a href=\"/office/menu/prices\" data-section=\"prices\">Цены</a></details><a href=\"/office/stock\">Склад</a>"
       "</nav>"},
      {{"menu", "prices"}, "<nav><a href=\"/office/stock\">Склад</a></nav>"},
  };
  for (const auto& c : cases) {
    auto r = http::Request::Make("GET", "/office/stock");
    With(r, Person{.Name = "Анна", .Shut = c.shut});
    EXPECT_EQ(Draw(rail, WhoFrame(), r), c.out);
  }
  auto open = http::Request::Make("GET", "/office/stock");
  With(open, Person{.Name = "Анна"});
  EXPECT_EQ(Draw(rail, WhoFrame(), open), rail);  // nothing shut, nothing cut
}

}  // namespace
}  // namespace tarn::door
