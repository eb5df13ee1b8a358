/*
 * Pins down what a person sees when an action is not open to them. The locked function rewrites a
 * finished page, asking a test about links, forms and fields and marking what is refused; target
 * and attributes are checked apart, as the reading of addresses and tags. NoRight and Unsent
 * answer a press that was turned down, giving the typed values back in a form to send again, minus
 * those that Secret names. Most checks compare exact text, so a change of wording or attribute
 * order shows up here.
 */
#include "platform/pages/lock.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "platform/pages/page.h"

namespace tarn::pages {
namespace {

// Builds a test that allows everything but the listed entries, each written as method, space,
// target. A match must be exact, query included. The list is captured by value, so the returned
// function outlives the argument.
Shut Refusing(std::vector<std::string> refused) {
  return [refused](std::string_view method, std::string_view target) {
    std::string asked = std::string(method) + " " + std::string(target);
    return std::find(refused.begin(), refused.end(), asked) == refused.end();
  };
}
// Refuses every question, while the null test used in some cases below refuses nothing.
const Shut nobody = [](std::string_view, std::string_view) { return false; };

// The text around the main element lets a comparison show that nothing outside it changes.
std::string Main(const std::string& inside) { return "<p>before</p><main class=\"panel\">" + inside + "</main><p>after</p>"; }

TEST(Locked, MarksWhatThePersonMayNotUse) {
  struct Case {
    const char* name;
    std::string in;
    Shut test;
    // With look the page may be viewed but not changed; lined tells whether the line to the
    // network is up. Either can lock things even when the test is null.
    bool look, lined;
    std::string out;
  };
  // A field is asked about as its form's request plus "#" and the field's name, and the address is
  // asked with its entities decoded. A button naming the absent form "gone" is judged by the
  // page's own address and not by the form around it: /office/b is allowed, yet C ends up disabled
  // because /office/here is refused. A refused link loses its href but keeps its words.
  const Case cases[] = {
      {"a button outside any form stays", "<button name=\"x\">Ok</button>", nobody, false, true,
       "<button name=\"x\">Ok</button>"},
      {"a field alone is made read-only; the form's button stays",
       "<form method=\"post\" action=\"/office/menu/item/7\"><textarea name=\"price\"></textarea><select name=\"price2\">"
       "</select><button>Сохранить</button></form>",
       Refusing({"POST /office/menu/item/7#price", "POST /office/menu/item/7#price2"}), false, true,
       "<form method=\"post\" action=\"/office/menu/item/7\"><textarea readonly data-shut name=\"price\"></textarea>"
       "<select name=\"price2\"></select><button>Сохранить</button></form>"},
      {"a refused form: every control disabled, a disabled one only marked, hidden inputs left",
       "<form method=\"POST\" action=\"/office/menu/item/7?tab=a&amp;b=1\"><input type=\"hidden\" name=\"s\"><select name=\"k\">"
       "</select><input name=\"n\" disabled><BUTTON>Сохранить</BUTTON></form>",
       Refusing({"POST /office/menu/item/7?tab=a&b=1"}), false, true,
       "<form method=\"POST\" action=\"/office/menu/item/7?tab=a&amp;b=1\"><input type=\"hidden\" name=\"s\"><select "
       "disabled data-shut name=\"k\"></select><input data-shut name=\"n\" disabled><BUTTON disabled data-shut>Сохранить"
       "</BUTTON></form>"},
      {"look-only: a GET search stays, every POST is disabled, the main is marked",
       "<form method=\"get\"><input name=\"q\"></form><form method=\"post\"><button>Да</button></form>", nullptr, true,
       true, "<form method=\"get\"><input name=\"q\"></form><form method=\"post\"><button disabled data-shut>Да</button></form>"},
      {"a form marked again is never locked", "<form method=\"post\" data-again><button>Повторить</button></form>", nobody,
       true, false, "<form method=\"post\" data-again><button>Повторить</button></form>"},
      {"a control's own form and formaction decide",
       "<form id=\"f\" method=\"post\" action=\"/office/a\"></form><button form=\"f\">A</button><form method=\"post\" "
       "action=\"/office/b\"><button formaction=\"/office/a\">B</button><button form=\"gone\">C</button></form>",
       Refusing({"POST /office/a", "POST /office/here"}), false, true,
       "<form id=\"f\" method=\"post\" action=\"/office/a\"></form><button disabled data-shut form=\"f\">A</button><form "
       "method=\"post\" action=\"/office/b\"><button disabled data-shut formaction=\"/office/a\">B</button><button disabled "
       "data-shut form=\"gone\">C</button></form>"},
      {"an office link the test refuses stays as words; others are never touched",
       "<a href=\"/office/staff\" class=\"x\">Люди</a><a href=\"/orders\">Зал</a><a name=\"top\">верх</a>",
       Refusing({"GET /office/staff", "GET /orders"}), false, true,
       "<a data-shut class=\"x\">Люди</a><a href=\"/orders\">Зал</a><a name=\"top\">верх</a>"},
      {"a network link and form with the line down",
       "<a href=\"/office/x\" data-of-network>x</a><form method=\"post\" data-of-network><button>Да</button></form>",
       nullptr, false, false,
       "<a data-shut data-of-network>x</a><form method=\"post\" data-of-network><button disabled data-shut>Да</button>"
       "</form>"},
  };
  for (const auto& c : cases) {
    std::string out = locked(Main(c.in), c.test, "/office/here", c.look, c.lined);
    std::string want = Main(c.out);
    // A look-only page also gets a mark on the main tag itself; 5 is the length of the text
    // replaced, so the class after it stays.
    if (c.look) want.replace(want.find("<main"), 5, "<main data-look");
    EXPECT_EQ(out, want) << c.name;
  }
}

// The key's value is not known in advance, so only its shape is matched: 16 lower-case hex digits
// in a hidden input placed first in the form.
TEST(Locked, GivesAnAllowedNetworkFormAFreshKey) {
  const std::string page = Main("<form method=\"post\" data-of-network><button>Да</button></form>");
  std::string up = locked(page, nullptr, "/office/x", false, true);
  EXPECT_TRUE(RE2::PartialMatch(
      up, "<form method=\"post\" data-of-network><input type=\"hidden\" name=\"network-press\" value=\"[0-9a-f]{16}\">"
          "<button>Да</button>"))
      << up;
  // A form that cannot be pressed gets no key, whether the test refuses it or the page is
  // look-only.
  EXPECT_EQ(locked(page, nobody, "/office/x", false, true).find("network-press"), std::string::npos);
  EXPECT_EQ(locked(page, nullptr, "/office/x", true, true).find("network-press"), std::string::npos);
  EXPECT_EQ(locked("<p>no main</p>", nobody, "/x", true, false), "<p>no main</p>");
}

TEST(Target, NamesWhatAPressSends) {
  struct Case {
    std::string action, out;
  };
  // An empty action means the page's own address, query included. The fragment goes, since a
  // browser does not send it, and escapes in the path are decoded. An address on another host
  // keeps that host, so it cannot pass for a local /office path, and a malformed escape stays as
  // written.
  const Case cases[] = {
      {"", "/office/here?a=1"},
      {"/office/menu/item/7?tab=prices&amp;x=1#top", "/office/menu/item/7?tab=prices&x=1"},
      {"/office/menu/%D0%BC", "/office/menu/м"},
      {"https://elsewhere/office/x?a=&amp;", "https://elsewhere/office/x?a=&"},
      {"//elsewhere/office", "//elsewhere/office"},
      {"/office/bad%zz", "/office/bad%zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(target(c.action, "/office/here?a=1"), c.out) << c.action;
}

TEST(Attributes, LowerCaseNamesAndTheLaterWins) {
  // Values stay as written in the tag, entities included. An attribute without a value is still
  // present, hence the count check below.
  auto a = attributes("<input NAME=\"a\" name=\"b\" disabled value=\"x &amp; y\" type=text>");
  EXPECT_EQ(a["name"], "b");
  EXPECT_EQ(a["value"], "x &amp; y");
  EXPECT_TRUE(a.count("disabled"));
  EXPECT_EQ(a["type"], "");
  EXPECT_TRUE(typedInto("TEXTAREA", ""));
  EXPECT_TRUE(typedInto("input", ""));
  EXPECT_TRUE(typedInto("input", "Number"));
  EXPECT_FALSE(typedInto("input", "Checkbox"));
  EXPECT_FALSE(typedInto("select", ""));
}

TEST(Secret, PasswordsPinsAndDigitsNeverTravelBack) {
  for (const char* name : {"password", "door_pass", "pin", "senior_pin", "senior_digit", "digit", "new_password", "PIN"})
    EXPECT_TRUE(Secret(name)) << name;
  // These only contain or resemble the secret words: pink holds pin, passport begins like
  // password, and senior_for shares its first half with senior_pin. A looser match would drop
  // ordinary values from the sheet.
  for (const char* name : {"name", "pink", "keeping", "passport", "senior_for", "price"}) EXPECT_FALSE(Secret(name)) << name;
}

// The values come back sorted by field name, with the two b values in the order sent, and note is
// form-decoded and then escaped for HTML.
TEST(RefusalSheet, CarriesTheTypedValuesButNoSecret) {
  auto r = http::Request::Make("POST", "/office/staff/1?tab=pay",
                         "b=2&a=1&b=3&pin=1234&door_pass=s3cret&senior_digit=7&note=%3Cx%3E");
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  http::Recorder w;
  NoRight(w, r, Refusal{.What = "Люди", .Gives = "управляющий: Олег", .Sees = true});
  EXPECT_EQ(w.Code, 403);
  const std::string& b = w.Body;
  EXPECT_NE(b.find("<h1>Нет права: «Люди»</h1>"), std::string::npos);
  EXPECT_NE(b.find("Смотреть раздел можно, менять — нет. Права даёт управляющий: Олег."), std::string::npos);
  // The form returns to the same address, query included, and bears the data-again mark that
  // locked leaves alone; without it the repeat button could be disabled on its own sheet.
  EXPECT_NE(b.find("action=\"/office/staff/1?tab=pay\" data-again"), std::string::npos) << b;
  std::size_t a = b.find("name=\"a\" value=\"1\""), b2 = b.find("name=\"b\" value=\"2\""), b3 = b.find("name=\"b\" value=\"3\""),
              note = b.find("name=\"note\" value=\"&lt;x&gt;\"");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b2);
  EXPECT_LT(b2, b3);
  EXPECT_LT(b3, note);
  for (const char* secret : {"1234", "s3cret", "senior_digit", "door_pass"}) EXPECT_EQ(b.find(secret), std::string::npos) << secret;
  EXPECT_NE(b.find("когда право дадут, нажмите «Повторить» — оно сохранится."), std::string::npos);
}

TEST(RefusalSheet, UnsentAndBrokenBodies) {
  auto r = http::Request::Make("POST", "/office/menu/item/1", "x=1");
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  http::Recorder w;
  Unsent(w, r, "Офис сети не ответил.");
  EXPECT_EQ(w.Code, 503);
  EXPECT_NE(w.Body.find("<h1>Не сохранено</h1>"), std::string::npos);
  EXPECT_NE(w.Body.find("<p>Офис сети не ответил.</p>"), std::string::npos);
  EXPECT_NE(w.Body.find("нажмите «Повторить», когда связь вернётся — оно сохранится."), std::string::npos);

  // The body opens a part but neither finishes its headers nor closes the boundary, so no values
  // can be recovered and the answer is a plain 400 instead of a sheet.
  auto broken = http::Request::Make("POST", "/office/menu/item/1", "--b\r\nbroken");
  broken.Header.Set("Content-Type", "multipart/form-data; boundary=b");
  http::Recorder bad;
  NoRight(bad, broken, Refusal{.What = "Меню"});
  EXPECT_EQ(bad.Code, 400);
  EXPECT_EQ(bad.Body, "Не разобрать, что прислал экран.\n");

  // A GET has nothing to send again, so the sheet carries no form. The text of Why stands before
  // the sentence built from Gives.
  auto look = http::Request::Make("GET", "/office/menu");
  http::Recorder seen;
  NoRight(seen, look, Refusal{.What = "Меню", .Gives = "управляющий", .Why = "Это общее для сети."});
  EXPECT_NE(seen.Body.find("<p>Это общее для сети. Права даёт управляющий.</p>"), std::string::npos);
  EXPECT_EQ(seen.Body.find("data-again"), std::string::npos);
}

}  // namespace
}  // namespace tarn::pages
