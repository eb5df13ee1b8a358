/*
 * Draws whole pages from small templates embedded below and checks the status, headers and pieces
 * of HTML that come out. Requests are made in memory and answered into an http::Recorder, so no
 * server is needed. Till tests parse a page into a Layout set. Office tests go through OfficePage,
 * which takes in the registered menu, so they run on a fixture that registers it first. The
 * template data picks the variant: Section chooses the current link and Window decides whether the
 * card opens a window.
 */
#include "platform/pages/page.h"

#include <gtest/gtest.h>

#include "platform/door/person.h"
#include "platform/pages/marks.h"
#include "platform/pages/network.h"
#include "platform/pages/papers.h"

namespace tarn::pages {
namespace {

using templates::Map;
using templates::Value;

bool Has(const std::string& page, std::string_view part) { return page.find(part) != std::string::npos; }
// Moves on by one byte after each match, so overlapping matches count too: "aa" in "aaa" gives 2.
std::size_t Count(const std::string& page, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1)) ++n;
  return n;
}

// One small tree serves every test. The card opens its window only when .Window is true, so the
// same file gives both the plain and the modal page. The menu marks its link with data-here only
// for the section "stock/receipts". The broken page parses but fails when executed, because the
// data given to it has no Rows to index. The till page calls money to show that the frame's
// functions reach a page file.
const embed::File pageFiles[] = {
    {"web/card.html",
     "{{define \"content\"}}<h1>Накладная 7</h1><form method=\"post\" action=\"/office/stock/receipts/x\">"
     "<input name=\"n\"><button>Сохранить</button></form><a href=\"/office/staff\">Люди</a>"
     "{{if .Window}}{{template \"window-open\" (args \"name\" \"Окно\" \"back\" \"/office/stock\")}}<p>в окне</p>"
     "{{template \"window-close\"}}{{end}}{{end}}"},
    {"web/menu.html",
     "{{define \"rail-stock\"}}<a href=\"/office/stock/receipts\"{{if eq .Section \"stock/receipts\"}} data-here{{end}}>"
     "Накладные</a>{{end}}"},
    {"web/broken.html", "{{define \"content\"}}{{index .Rows 3}}{{end}}"},
    {"web/till.html", "{{define \"content\"}}<p>Зал {{money \"1234.5\"}}</p>{{end}}"},
};
const embed::Tree pageTree{pageFiles};

// The menu registration is shared by the whole process and a second one throws, so each test
// forgets whatever is registered before adding its own, and forgets it again afterwards so that
// later tests start without a menu.
struct Menued : ::testing::Test {
  void SetUp() override {
    ForgetMenu();
    Menu(pageTree, {"web/menu.html"});
  }
  void TearDown() override { ForgetMenu(); }
};

TEST(Paints, TenInTheirOrder) {
  ASSERT_EQ(Paints().size(), 10u);
  EXPECT_EQ(Paints().front().Key, "amber");
  EXPECT_EQ(Paints().front().Name, "Янтарный");
  EXPECT_EQ(Paints().back().Key, "graphite");
  EXPECT_EQ(Paints().back().Name, "Графит");
}

TEST(Args, PairsIntoAMap) {
  // Five values make two pairs and a leftover: "a" with 1, then 2 with "x". The last value has no
  // partner, so the length is 2.
  Value pairs[] = {Value("a"), Value(1), Value(2), Value("x"), Value("odd")};
  Value m = Args(pairs);
  EXPECT_EQ(m.Len(), 2u);
  EXPECT_EQ(m.Get("a")->AsInt(), 1);
  EXPECT_EQ(m.Get("")->AsText(), "x");  // a key that is not text becomes the empty key
}

TEST_F(Menued, RegisteringTheMenuTwiceStopsTheStart) {
  try {
    // SetUp has already registered a menu, so this call is the second one.
    Menu(pageTree, {"web/menu.html"});
    FAIL() << "a second menu was taken";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "меню офиса подключено дважды");
  }
}

TEST(Stripped, DrawsTheMessageIntoTheLastMarker) {
  templates::Set set = Layout();
  // Two marks, as on a page whose window brings its own after the sheet's. The message has to land
  // in the second, and the first has to vanish.
  const std::string page = "<title>Зал</title><div data-strip></div><div data-strip></div>";
  // An empty `has` means that no message is expected; `title` is how the result must begin, since
  // the sample page starts with its title.
  struct Case {
    const char* name;
    std::string done;
    std::optional<Sentence> wrong;
    std::vector<std::string> has;
    std::string title;
  };
  const Case cases[] = {
      {"wrong wins over done and shows in the window's marker", "Сохранено.",
       Sentence{"wrong", "Не сохранено", "Нет цены.", {}}, {"role=\"alert\"", "<b>Не сохранено</b>", "Нет цены."},
       "<title>Не сохранено. Нет цены. — Зал</title>"},
      {"an empty heading reads Не выполнено", "", Sentence{"wrong", "", "Нет цены.", {}}, {"<b>Не выполнено</b>"},
       "<title>Не выполнено. Нет цены. — Зал</title>"},
      {"done alone", "Проведено.", std::nullopt, {"role=\"status\"", "Проведено."}, "<title>Проведено. — Зал</title>"},
      {"nothing said", "", std::nullopt, {}, "<title>Зал</title>"},
  };
  for (const auto& c : cases) {
    std::string out = stripped(set, page, c.done, c.wrong);
    // Holds for the case with no message too: unused marks must not reach the browser.
    EXPECT_EQ(Count(out, "<div data-strip></div>"), 0u) << c.name;
    for (const auto& h : c.has) EXPECT_TRUE(Has(out, h)) << c.name << ": " << h;
    EXPECT_TRUE(out.starts_with(c.title)) << c.name << ": " << out;
    if (!c.has.empty()) {
      // Keeps the message in the body: the title carries its words, but the drawn toast comes
      // after it.
      EXPECT_GT(out.find("toast"), out.find("</title>")) << c.name;
    }
  }
}

TEST(Screen, TillPageStatusFollowsTheMessage) {
  templates::Set till = Layout().Clone();
  till.Parse(pageTree, {"web/till.html"});
  struct Case {
    std::string kind;
    int status;
  };
  for (const auto& c : std::vector<Case>{{"wrong", 409}, {"done", 200}, {"", 200}}) {
    // KeyFor turns the message into a key, and the name of the query field gives its kind. The
    // empty kind sends no query, which is the ordinary page.
    std::string query = c.kind.empty() ? "" : "?" + c.kind + "=" + KeyFor(c.kind, "", "Текст.");
    auto r = http::Request::Make("GET", "/orders" + query);
    door::With(r, door::Person{.Name = "Анна", .Quiet = 60});
    http::Recorder w;
    Screen(w, r, till, "layout", Map{{"Title", "Зал"}, {"Section", "shift"}});
    EXPECT_EQ(w.Code, c.status) << c.kind;
    EXPECT_EQ(w.Head.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(w.Head.Get("Cache-Control"), "no-store");
    EXPECT_TRUE(Has(w.Body, "1\u00a0234,5")) << "money of the frame's functions";
    EXPECT_TRUE(Has(w.Body, "<span class=\"who-name\">Анна</span>"));
    // Quiet is 60 and the refresh comes at 61, one later. The address is "/orders?look=1" in all
    // three cases, so a message key in the request's query is not carried into the refresh.
    EXPECT_TRUE(Has(w.Body, "http-equiv=\"refresh\" content=\"61;url=/orders?look=1\""));
    EXPECT_TRUE(Has(w.Body, "class=\"place-mark\""));  // the fallback mark without a place
    EXPECT_TRUE(Has(w.Body, "<a href=\"/shift\" class=\"on\" aria-current=\"page\">Смена</a>"));
    EXPECT_FALSE(Has(w.Body, "data-papers"));
  }
}

TEST_F(Menued, OfficePageGetsTheFrameTheLockAndThePapers) {
  templates::Set set = OfficePage(pageTree, "web/card.html");
  // The last segment is a UUID, which is what makes withPapers record this page as a paper.
  std::string paper = "/office/stock/receipts/0b9f3c52-8d3e-4c5a-9f0e-5a1b2c3d4e5f";
  auto r = http::Request::Make("GET", paper);
  r.Header.Set("Host", "bar");
  r.Host = "bar";
  r.Header.Set("Referer", "http://bar/office/stock/receipts?page=2");
  // Refuses only targets under "/office/staff", so the card's link to them must lose its href and
  // gain data-shut.
  door::With(r, door::Person{.Name = "Анна", .May = [](std::string_view method, std::string_view target) {
                               return !target.starts_with("/office/staff");
                             }});
  http::Recorder w;
  Screen(w, r, set, "office", Map{{"Title", "Накладная 7"}, {"Section", "stock/receipts"}, {"Window", false}});
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w.Body, "<title>Накладная 7 — офис</title>"));
  EXPECT_TRUE(Has(w.Body, "<a data-shut>Люди</a>"));                        // the lock
  EXPECT_TRUE(Has(w.Body, "class=\"paper paper--on\""));                   // the strip
  EXPECT_TRUE(Has(w.Body, "<a href=\"/office/stock/receipts\">Накладные</a>"));  // on a paper: no current mark
  EXPECT_FALSE(Has(w.Body, "data-here"));
  EXPECT_TRUE(Has(w.Head.Get("Set-Cookie"), "papers="));

  // The same set at the list's own address. Section is unchanged, yet the rail link now gets
  // aria-current, because the path is the link's own target and not a paper below it.
  auto list = http::Request::Make("GET", "/office/stock/receipts");
  http::Recorder l;
  Screen(l, list, set, "office", Map{{"Title", "Накладные"}, {"Section", "stock/receipts"}, {"Window", false}});
  EXPECT_TRUE(Has(l.Body, "<a href=\"/office/stock/receipts\" aria-current=\"page\">Накладные</a>"));
  EXPECT_FALSE(Has(l.Body, "data-shut"));  // nobody with a test: nothing locked
}

TEST_F(Menued, AWindowMakesThePageInertAndTakesTheMessage) {
  templates::Set set = OfficePage(pageTree, "web/card.html");
  auto r = http::Request::Make("GET", "/office/stock/receipts?done=" + KeyFor("done", "", "Готово."));
  http::Recorder w;
  Screen(w, r, set, "office", Map{{"Title", "Накладные"}, {"Section", "stock/receipts"}, {"Window", true}});
  // The attribute goes in straight after "<nav", ahead of the class, so a step that searches for
  // the rail's plain opening tag has to run before this one.
  EXPECT_TRUE(Has(w.Body, "<nav inert class=\"rail\""));
  EXPECT_TRUE(Has(w.Body, "<div class=\"veil\">"));
  std::size_t toast = w.Body.find("toast--done");
  // The window's mark comes later in the page than the sheet's, and the message takes the last
  // one. Behind the veil it would be out of reach.
  EXPECT_GT(toast, w.Body.find("window-head"));  // the message shows inside the window
}

TEST_F(Menued, AFramedPageTakesTheFramesRailAndLine) {
  templates::Set set = OfficePage(pageTree, "web/card.html");
  auto r = http::Request::Make("GET", "/office/stock/receipts");
  // The given rail still carries data-here, so it must be put in before the current place is
  // marked; the check below expects aria-current in its stead.
  WithFrame(r, Frame{.Rail = "<nav class=\"cloud-rail\"><a href=\"/office/stock/receipts\" data-here>x</a></nav>",
                     .Line = "<div class=\"venue-line\">Бар</div>",
                     .Look = true});
  http::Recorder w;
  Screen(w, r, set, "office", Map{{"Title", "Накладные"}, {"Section", "stock/receipts"}, {"Window", false}});
  EXPECT_TRUE(Has(w.Body, "<nav class=\"cloud-rail\"><a href=\"/office/stock/receipts\" aria-current=\"page\">x</a>"));
  EXPECT_TRUE(Has(w.Body, "<div class=\"venue-line\">Бар</div>"));
  EXPECT_TRUE(Has(w.Body, "<main data-look"));
  // The request has no person, so it is Look that disables the button here, not a test of rights.
  EXPECT_TRUE(Has(w.Body, "<button disabled data-shut>Сохранить</button>"));
  EXPECT_FALSE(Has(w.Head.Get("Set-Cookie"), "papers="));  // not the venue's own frame
}

TEST(Screen, AFailingTemplateSendsNothingOfThePage) {
  templates::Set till = Layout().Clone();
  // Parsing succeeds; the failure comes only when Screen executes the template.
  till.Parse(pageTree, {"web/broken.html"});
  auto r = http::Request::Make("GET", "/orders");
  http::Recorder w;
  Screen(w, r, till, "layout", Map{{"Title", "Зал"}, {"Section", ""}});
  EXPECT_EQ(w.Code, 500);
  // The status can still become 500 because the template runs before anything is written. The body
  // is the failure text alone.
  EXPECT_TRUE(w.Body.starts_with("render layout: ")) << w.Body;
  EXPECT_FALSE(Has(w.Body, "<html"));
}

}  // namespace
}  // namespace tarn::pages
