/*
 * Checks the network helpers on small handmade pages and requests: what gets replaced, marked or
 * locked, what passes through untouched, and that a body can be read again after its key was
 * taken. The tests of single edits compare the whole page, so the order of attributes and the
 * spaces count. The last test runs NetworkSheet through the real office template and therefore
 * looks for fragments.
 */
#include "platform/pages/network.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "platform/door/person.h"

namespace tarn::pages {
namespace {

bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(Framed, ReplacesRailAndLineAndLocks) {
  // The page has a papers mark but no rail, so the frame's Line appears in the result and its Rail
  // does not.
  const std::string page =
      "<div data-papers></div><main class=\"panel\"><form method=\"post\"><button>Да</button></form>"
      "<form method=\"get\"><input name=\"q\"></form></main>";
  auto plain = http::Request::Make("GET", "/office/x");
  EXPECT_EQ(framedPage(page, plain), std::make_pair(page, false));

  auto r = http::Request::Make("GET", "/office/x");
  // This person may do everything, yet the button comes out disabled: a look-only frame outweighs
  // the person's rights.
  door::With(r, door::Person{.Name = "Анна", .May = [](std::string_view, std::string_view) { return true; }});
  WithFrame(r, Frame{.Rail = "<nav>облако</nav>", .Line = "<p>Бар · вчера</p>", .Look = true, .Network = true});
  auto [out, framed] = framedPage(page, r);
  EXPECT_TRUE(framed);
  // data-network stands before data-look because framedPage adds it after the lock has run. The
  // GET form stays usable, as it only reads.
  EXPECT_EQ(out,
            "<p>Бар · вчера</p><main data-network data-look class=\"panel\"><form method=\"post\"><button disabled "
            "data-shut>Да</button></form><form method=\"get\"><input name=\"q\"></form></main>");
}

TEST(Lined, TellsTheLineOnlyWhenKnown) {
  auto none = http::Request::Make("GET", "/office/x");
  EXPECT_EQ(lined("<main>", none), "<main>");
  auto up = http::Request::Make("GET", "/office/x");
  WithLine(up, true);
  // Only the first main is marked.
  EXPECT_EQ(lined("<main><main>", up), "<main data-line=\"on\"><main>");
  auto down = http::Request::Make("GET", "/office/x");
  // A line told to be down gives "off", unlike the request above that tells nothing.
  WithLine(down, false);
  EXPECT_EQ(lined("<main>", down), "<main data-line=\"off\">");
  // The key is random, so only its shape can be checked.
  EXPECT_TRUE(RE2::FullMatch(pressKey(), "[0-9a-f]{16}"));
}

TEST(PressOf, ReadsTheKeyAndPutsTheBodyBack) {
  struct Case {
    const char* name;
    std::string type, body, key;
  };
  // The file part carries the field name of the key but must not supply it, and the part after it
  // has another name, so no key is found.
  const std::string file =
      "--b\r\nContent-Disposition: form-data; name=\"network-press\"; filename=\"k.txt\"\r\n\r\nfromfile\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--b--\r\n";
  // The key sits in the second part, so the search has to step over the first one.
  const std::string multi =
      "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"network-press\"\r\n\r\n00ff00ff00ff00ff\r\n--b--\r\n";
  const Case cases[] = {
      {"urlencoded without a key", "application/x-www-form-urlencoded", "name=%D0%9F%D0%B8%D0%B2%D0%BE&n=2", ""},
      {"urlencoded with a key", "application/x-www-form-urlencoded", "network-press=abc&n=2", "abc"},
      {"a file part gives no key", "multipart/form-data; boundary=b", file, ""},
      {"a multipart key", "multipart/form-data; boundary=b", multi, "00ff00ff00ff00ff"},
      {"another type", "text/plain", "network-press=abc", ""},
  };
  for (const auto& c : cases) {
    auto r = http::Request::Make("POST", "/office/menu/item/1", c.body);
    r.Header.Set("Content-Type", c.type);
    // Should both readings count against this limit, the second would run past it, since only two
    // bytes are spare.
    r.LimitBody(static_cast<std::int64_t>(c.body.size()) + 2);  // the chain's limit is already set
    Press p = PressOf(r);
    EXPECT_EQ(p.key, c.key) << c.name;
    EXPECT_EQ(p.body, c.body) << c.name;
    EXPECT_EQ(r.ReadAll(), c.body) << c.name << ": the next handler reads the body in full";
  }
  auto get = http::Request::Make("GET", "/office/x");
  EXPECT_EQ(PressOf(get).body, "");
}

TEST(OfNetwork, MarksThePostFormsInsideMain) {
  // One form for each case: outside main, POST, GET, marked data-again, and upper case. Only
  // opening tags are rewritten, so </FORM> keeps its capitals.
  EXPECT_EQ(ofNetwork("<form method=\"post\"></form><main><form method=\"post\" action=\"/a\"></form><form method=\"get\">"
                      "</form><form data-again method=\"post\"></form><FORM method=\"POST\"></FORM></main>"),
            "<form method=\"post\"></form><main><form data-of-network method=\"post\" action=\"/a\"></form><form "
            "method=\"get\"></form><form data-again method=\"post\"></form><form data-of-network method=\"POST\"></FORM>"
            "</main>");
}

TEST(NetworkSheet, ShowsTheNetworkOfficesAnswerInThisFrame) {
  // The answer holds a title with an entity and the office ending, a main with attributes of its
  // own, a network form with a foreign key, a plain POST form, and four scripts of which one is a
  // path of this origin.
  const std::string answer =
      "<html><head><title>Сорта &amp; стили — офис</title></head><body><main class=\"panel\" data-x>"
      "<h1>Сорта</h1><form method=\"post\" data-of-network><input type=\"hidden\" name=\"network-press\" "
      "value=\"0123456789abcdef\"><button>Сохранить</button></form><form method=\"post\" action=\"/office/sorts/1\">"
      "</form></main><script src=\"/static/more.js\" defer></script><script src=\"https://evil.example/x.js\"></script>"
      "<script src=\"//evil.example/y.js\"></script><script>alert(1)</script></body></html>";
  auto r = http::Request::Make("GET", "/office/stock/sorts");
  WithLine(r, true);
  http::Recorder w;
  NetworkSheet(w, r, 200, answer);
  ASSERT_EQ(w.Code, 200) << w.Body;
  const std::string& b = w.Body;
  EXPECT_TRUE(Has(b, "<title>Сорта &amp; стили — офис</title>")) << b;
  // This main comes from the office template, with data-line put in by screen because the request
  // tells the line is up.
  EXPECT_TRUE(Has(b, "<main data-line=\"on\" id=\"main\" class=\"panel\" data-network>"));
  EXPECT_FALSE(Has(b, "0123456789abcdef"));  // the network office's own key is gone
  // data-x stood on the answer's main tag, and only what is inside that tag is taken over.
  EXPECT_FALSE(Has(b, "data-x"));
  // The plain form was first marked as a network form and then given a key while the page was
  // drawn; the key differs on each run, hence the pattern.
  EXPECT_TRUE(RE2::PartialMatch(b, "<form data-of-network method=\"post\" action=\"/office/sorts/1\"><input type=\"hidden\" "
                                   "name=\"network-press\" value=\"[0-9a-f]{16}\">"));
  EXPECT_TRUE(Has(b, "<script src=\"/static/more.js\" defer></script>"));
  EXPECT_FALSE(Has(b, "evil.example"));
  EXPECT_FALSE(Has(b, "alert(1)"));

  // With neither a title nor a main, the sheet stays empty and the default title is used, while
  // the status still passes through.
  auto bare = http::Request::Make("GET", "/office/stock/sorts");
  http::Recorder untitled;
  NetworkSheet(untitled, bare, 503, "<p>нет</p>");
  EXPECT_EQ(untitled.Code, 503);
  EXPECT_TRUE(Has(untitled.Body, "<title>Офис сети — офис</title>"));
}

}  // namespace
}  // namespace tarn::pages
