/*
 * Exercises requests and responses in memory: Request::Make builds the request, a Recorder takes
 * the answer, and no socket is opened. Several tests walk a table of cases and print the input
 * when one fails. The multipart test also touches the disk, since a large upload is spooled to a
 * temporary file that has to vanish with its request. Part and Filler build the bodies for it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/http/multipart.h"
#include "platform/http/http.h"

namespace tarn::http {
namespace {

// Query and path escaping part ways at the space, the plus and "$&:=@". Each case is also decoded
// again and has to give back its input.
TEST(Escape, LikeBrowsers) {
  struct Case {
    std::string in, query, path;
  } cases[] = {
      {"/office/staff", "%2Foffice%2Fstaff", "%2Foffice%2Fstaff"},
      {"a b+c", "a+b%2Bc", "a%20b+c"},
      {"x;y,z?w", "x%3By%2Cz%3Fw", "x%3By%2Cz%3Fw"},
      {"$&:=@", "%24%26%3A%3D%40", "$&:=@"},
      {"-_.~AZaz09", "-_.~AZaz09", "-_.~AZaz09"},
      {"ёж", "%D1%91%D0%B6", "%D1%91%D0%B6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
    EXPECT_EQ(QueryUnescape(c.query), c.in);
    EXPECT_EQ(PathUnescape(c.path), c.in);
  }
  // A plus stands for a space in a query but for itself in a path.
  EXPECT_EQ(QueryUnescape("a+b"), "a b");
  EXPECT_EQ(PathUnescape("a+b"), "a+b");
  // A cut-off or non-hex escape is refused by both decoders rather than passed through as text.
  for (std::string bad : {"%", "%4", "%zz", "a%g0"}) {
    EXPECT_FALSE(QueryUnescape(bad)) << bad;
    EXPECT_FALSE(PathUnescape(bad)) << bad;
  }
}

TEST(Request, Cookies) {
  auto r = Request::Make("GET", "/");
  // The header repeats one name and quotes one value: the first "till" has to win, and the quotes
  // around "q w" have to come off. The second header line checks that the search doesn't stop
  // after the first.
  r.Header.Add("Cookie", "till=a1; office=\"q w\"; till=second");
  r.Header.Add("Cookie", "pad=12");
  EXPECT_EQ(r.Cookie("till"), "a1");
  EXPECT_EQ(r.Cookie("office"), "q w");
  EXPECT_EQ(r.Cookie("pad"), "12");
  EXPECT_FALSE(r.Cookie("papers"));
}

// The initialisers run name, value, path, max age, HttpOnly, Secure, SameSite. A max age of 0
// writes no attribute and -1 writes Max-Age=0. The "x" case shows bytes dropped from value and
// path, and a bad or empty name sets no cookie.
TEST(Response, SetCookie) {
  struct Case {
    Cookie c;
    std::string line;  // "" when nothing is set
  } cases[] = {
      {{"till", "k1", "/", 0, true, false, SameSite::lax}, "till=k1; Path=/; HttpOnly; SameSite=Lax"},
      {{"papers", "a,b", "/office", 43200, true, false, SameSite::lax},
       "papers=\"a,b\"; Path=/office; Max-Age=43200; HttpOnly; SameSite=Lax"},
      {{"office", "", "/office", -1}, "office=; Path=/office; Max-Age=0"},
      {{"x", "a;b\"c\r\nd", "/p;q"}, "x=abcd; Path=/pq"},
      {{"device", "ipad", "/", 34560000, false, true, SameSite::strict}, "device=ipad; Path=/; Max-Age=34560000; Secure; SameSite=Strict"},
      {{"bad name", "v"}, ""},
      {{"", "v"}, ""},
  };
  for (const auto& c : cases) {
    Recorder w;
    SetCookie(w, c.c);
    // Get gives "" for a header that isn't there, so an empty line in the table matches a cookie
    // that wasn't set.
    EXPECT_EQ(w.Head.Get("Set-Cookie"), c.line);
  }
}

TEST(Request, Form) {
  auto r = Request::Make("POST", "/office/staff?a=query&c=3", "a=body&b=x+y%21&a=again");
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(r.FormValue("a"), "body");
  // Body values come first in their own order and the query value follows, which is why FormValue
  // above gives "body".
  EXPECT_EQ(r.Form().All("a"), (std::vector<std::string>{"body", "again", "query"}));
  EXPECT_EQ(r.FormValue("b"), "x y!");
  EXPECT_EQ(r.FormValue("c"), "3");
  EXPECT_EQ(r.PostFormValue("c"), "");
  EXPECT_EQ(r.Query().Get("a"), "query");
  // Set replaces all three values of "a", those from the body and the one from the query.
  r.SetFormValue("a", "set");
  EXPECT_EQ(r.Form().All("a"), std::vector<std::string>{"set"});

  auto unread = Request::Make("POST", "/x", "b=1");
  unread.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  EXPECT_FALSE(unread.FormRead());
  // Setting a value on an unread form parses the body first. Otherwise the later parse would
  // replace the form and lose "done".
  unread.SetFormValue("done", "k");
  EXPECT_TRUE(unread.FormRead());
  EXPECT_EQ(unread.FormValue("b"), "1");
  EXPECT_EQ(unread.FormValue("done"), "k");

  // a GET has no body values; a bad pair of the query is left out
  auto g = Request::Make("GET", "/x?a=%zz&b=2;c&d=4", "a=1");
  g.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  // The GET body with a=1 is not parsed, and "a=%zz" fails to decode, so nothing is left for "a".
  // The pair "b=2;c" falls to its semicolon and d=4 stays.
  EXPECT_EQ(g.FormValue("a"), "");
  EXPECT_EQ(g.FormValue("d"), "4");
  EXPECT_FALSE(g.Form().Has("b"));
}

// A body of exactly the limit passes and one byte more fails. With a limit of 0 an empty body
// still reads well.
TEST(Request, BodyLimit) {
  struct Case {
    std::string body;
    std::int64_t limit;
    bool fails;
  } cases[] = {
      {"1234567890", 10, false},
      {"12345678901", 10, true},
      {"", 0, false},
      {"1", 0, true},
  };
  for (const auto& c : cases) {
    auto r = Request::Make("POST", "/", c.body);
    r.LimitBody(c.limit);
    if (c.fails) {
      // Make declares the body's length, so these cases are refused on that number before a byte
      // is read.
      EXPECT_THROW(r.ReadAll(), TooLarge) << c.body;
      EXPECT_TRUE(r.BodyTooLarge());
    } else {
      EXPECT_EQ(r.ReadAll(), c.body);
      EXPECT_FALSE(r.BodyTooLarge());
    }
  }
  // a form past the limit fails every time it is asked, not only the first
  auto r = Request::Make("POST", "/", "a=" + std::string(100, 'x'));
  r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
  // The body has 102 bytes against a limit of 50. The limit has to be set before the first
  // FormValue, which is what reads the body.
  r.LimitBody(50);
  EXPECT_THROW(r.FormValue("a"), TooLarge);
  EXPECT_THROW(r.FormValue("a"), TooLarge);
}

// Gives one part with its opening delimiter line. The caller adds the closing "--boundary--" after
// the last part, and an empty type leaves out the Content-Type line.
std::string Part(const std::string& boundary, const std::string& disposition, const std::string& body,
                 const std::string& type = "") {
  std::string out = "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n";
  if (!type.empty()) out += "Content-Type: " + type + "\r\n";
  return out + "\r\n" + body + "\r\n";
}

// Repeats six bytes rich in the beginnings of "\r\n--", so the search for a boundary meets many
// near misses inside the data.
std::string Filler(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>("-\r\n-ab"[i % 6]);
  return s;
}

TEST(Request, Multipart) {
  const std::string b = "----b0und4ry";
  // Ten bytes over the in-memory size, so this part is spooled while the small scan stays in
  // memory. The body also carries a preamble and an epilogue, which must not turn up in any value.
  std::string big = Filler(partInMemory + 10);
  std::string body = "preamble\r\n" + Part(b, "name=\"note\"", "два слова") +
                     Part(b, "name=\"scan\"; filename=\"C:\\\\docs\\\\скан.pdf\"", "%PDF-1.4 small", "application/pdf") +
                     Part(b, "name=\"big\"; filename=\"big.bin\"", big) + Part(b, "name=\"empty\"; filename=\"\"", "") +
                     "--" + b + "--\r\nepilogue";
  std::filesystem::path spooled;
  {
    auto r = Request::Make("POST", "/office/docs?note=query", body);
    r.Header.Set("Content-Type", "multipart/form-data; boundary=" + b);
    EXPECT_EQ(r.FormValue("note"), "два слова");
    // One value comes from the body and one from the query.
    EXPECT_EQ(r.Form().All("note").size(), 2u);
    EXPECT_EQ(r.PostFormValue("empty"), "");
    const FilePart* scan = r.File("scan");
    ASSERT_TRUE(scan);
    // The client sent a full path with backslashes, and just its last component is kept.
    EXPECT_EQ(scan->FileName, "скан.pdf");
    EXPECT_EQ(scan->ContentType, "application/pdf");
    EXPECT_EQ(scan->Bytes(), "%PDF-1.4 small");
    EXPECT_TRUE(scan->Spooled.empty());
    const FilePart* large = r.File("big");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->Size, static_cast<std::int64_t>(big.size()));
    ASSERT_FALSE(large->Spooled.empty());
    EXPECT_TRUE(std::filesystem::exists(large->Spooled));
    EXPECT_EQ(large->Bytes(), big);
    // The path is copied out because `large` points into the request, which ends with this scope.
    // The check after the scope needs the path to see that the file is gone.
    spooled = large->Spooled;
  }
  EXPECT_FALSE(std::filesystem::exists(spooled)) << "the temporary file outlives its request";

  // a part whose closing boundary falls across the reader's 64 KiB steps
  for (std::size_t n = 65536 - 140; n < 65536 + 40; ++n) {
    // The part's opening lines take 74 bytes and n runs from 65396 to 65575, so the line break
    // before the closing boundary starts at each offset from 65470 to 65649. That covers each way
    // the boundary can straddle the 65536 mark.
    std::string data = Filler(n);
    auto r = Request::Make("POST", "/office/docs", Part(b, "name=\"f\"; filename=\"f\"", data) + "--" + b + "--");
    // The boundary is quoted here and bare elsewhere, so both forms of the parameter are covered.
    r.Header.Set("Content-Type", "multipart/form-data; boundary=\"" + b + "\"");
    const FilePart* f = r.File("f");
    ASSERT_TRUE(f) << n;
    ASSERT_EQ(f->Bytes(), data) << n;
  }

  // text parts are held in memory, so together they stop at formTextCap; files still spool past it
  {
    struct Case {
      std::vector<std::size_t> texts;
      bool fails;
    } cases[] = {
        {{formTextCap}, false},
        {{formTextCap + 1}, true},
        {{formTextCap / 2, formTextCap / 2}, false},
        {{formTextCap / 2, formTextCap / 2, 1}, true},
    };
    // The file alone is twice the text cap. If file bytes counted towards the cap, the passing
    // cases would fail.
    std::string file = Filler(formTextCap * 2);
    for (const auto& c : cases) {
      // The file comes before the texts, whose names alternate between "" and "note". The single
      // text one byte over the cap has an empty name, so unnamed parts have to count as well.
      std::string body = Part(b, "name=\"scan\"; filename=\"scan.bin\"", file);
      for (std::size_t i = 0; i < c.texts.size(); ++i)
        body += Part(b, i % 2 ? "name=\"note\"" : "name=\"\"", std::string(c.texts[i], 'x'));
      body += "--" + b + "--";
      auto r = Request::Make("POST", "/office/docs", body);
      r.Header.Set("Content-Type", "multipart/form-data; boundary=" + b);
      if (c.fails) {
        EXPECT_THROW(r.Form(), TooLarge) << c.texts.size();
      } else {
        const FilePart* f = r.File("scan");
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->Spooled.empty());
        EXPECT_EQ(f->Size, static_cast<std::int64_t>(file.size()));
      }
    }
  }

  // Three broken bodies: no boundary at all, a part that is never closed, and a part header
  // without a colon. Each has to throw rather than give a partial form.
  for (std::string bad : {std::string("no boundary at all"), "--" + b + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nunended",
                          "--" + b + "\r\nbroken header\r\n\r\nx\r\n--" + b + "--"}) {
    auto r = Request::Make("POST", "/office/docs", bad);
    r.Header.Set("Content-Type", "multipart/form-data; boundary=" + b);
    EXPECT_THROW(r.Form(), Error) << bad;
  }
}

// Values are kept by type, so the Person and the int live side by side and a second Person
// replaces the first. A type that was never set gives a null pointer.
TEST(Request, TypedValues) {
  struct Person {
    std::string Name;
  };
  auto r = Request::Make("GET", "/");
  EXPECT_EQ(r.Get<Person>(), nullptr);
  r.Set(Person{"Анна"});
  r.Set(7);
  ASSERT_NE(r.Get<Person>(), nullptr);
  EXPECT_EQ(r.Get<Person>()->Name, "Анна");
  EXPECT_EQ(*r.Get<int>(), 7);
  r.Set(Person{"Олег"});
  EXPECT_EQ(r.Get<Person>()->Name, "Олег");
}

// The second case needs leading blanks skipped and a lower-case tag matched. The last gives its
// length of 3 because the literal would otherwise stop at the zero byte, which is the byte that
// makes it binary.
TEST(Response, Sniff) {
  struct Case {
    std::string head, type;
  } cases[] = {
      {"<!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"\n  <p>Привет</p>", "text/html; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\x89PNG\r\n\x1a\nrest", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a...", "image/gif"},
      {"{\"a\": 1}", "text/plain; charset=utf-8"},
      {"Касса открыта", "text/plain; charset=utf-8"},
      {std::string("a\0b", 3), "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sniff(c.head), c.type) << c.head;

  Recorder w;
  // Nothing set a type before this first Write, so the Recorder works it out from the bytes.
  w.Write("<html><body>");
  EXPECT_EQ(w.Head.Get("Content-Type"), "text/html; charset=utf-8");
}

// Relative targets resolve against the directory of the request path: "../kit/" from
// "/office/staff/" gives "/office/kit/". Two leading slashes shrink to one, so the target stays a
// path on the same host.
TEST(Response, Redirect) {
  struct Case {
    std::string method, path, to, location;
  } cases[] = {
      {"GET", "/office/staff/1", "/orders", "/orders"},
      {"GET", "/office/staff/1", "edit?x=1", "/office/staff/edit?x=1"},
      {"POST", "/office/staff/", "../kit/", "/office/kit/"},
      {"GET", "/a", "//evil.example/x", "/evil.example/x"},
      {"GET", "/a", "https://bar.example/x", "https://bar.example/x"},
      {"GET", "/a", "/сверка", "/%d1%81%d0%b2%d0%b5%d1%80%d0%ba%d0%b0"},
      // control bytes can neither end the header nor hide in it
      {"GET", "/a", "/x\r\nSet-Cookie: a=1", "/x%0d%0aSet-Cookie: a=1"},
      {"POST", "/a/b", "c?d=\t\x7f&e=1", "/a/c?d=%09%7f&e=1"},
      {"GET", "/a", std::string("/x\0y\x1b", 5), "/x%00y%1b"},
      {"GET", "/a", "https://bar.example/\nx", "https://bar.example/%0ax"},
  };
  for (const auto& c : cases) {
    Recorder w;
    auto r = Request::Make(c.method, c.path);
    Redirect(w, r, c.to, 303);
    EXPECT_EQ(w.Code, 303);
    EXPECT_EQ(w.Head.Get("Location"), c.location) << c.to;
    // GET gets a small page with a link, and the POST cases get an empty body.
    EXPECT_EQ(w.Body.empty(), c.method != "GET");
  }
}

TEST(Handler, ChainAndStripPrefix) {
  std::string order;
  // Each link writes its letter before it calls the next, so "abc!" shows that the first link in
  // the list is the outermost.
  auto mark = [&](char c) -> Link {
    return [&order, c](Handler next) -> Handler {
      return [&order, c, next](Response& w, Request& r) {
        order += c;
        next(w, r);
      };
    };
  };
  std::string seen;
  Handler h = Chain({mark('a'), mark('b'), mark('c')}, StripPrefix("/static/", [&](Response&, Request& r) {
                      order += '!';
                      seen = r.Path + " " + r.RawPath;
                    }));
  Recorder w;
  auto r = Request::Make("GET", "/static/app/%D1%91.css");
  h(w, r);
  EXPECT_EQ(order, "abc!");
  EXPECT_EQ(seen, "app/ё.css app/%D1%91.css");
  // The handler saw the short path, while the caller finds the whole one again after the call.
  EXPECT_EQ(r.Path, "/static/app/ё.css");

  Recorder other;
  auto o = Request::Make("GET", "/kit/x.css");
  h(other, o);
  // The links still run for this path, but the prefix doesn't match, so the inner handler is
  // skipped and 404 is the answer.
  EXPECT_EQ(other.Code, 404);
}

}  // namespace
}  // namespace tarn::http
