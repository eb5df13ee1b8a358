/*
 * Checks how shipped files are laid out, how links to them get their marks, and which headers and
 * bodies come back when they are served directly or through Kept. One small shelf, laid on first
 * use from two trees and then shared read-only, stands behind these tests, so expected marks are
 * read from it or computed with MarkOf instead of being written out. Requests go straight to a
 * handler through Do, and the recorded answer is compared with the shelf's own bytes. Learned
 * marks are the one state that builds up between requests; they live in the handler Kept returns,
 * so a test of learning has to keep using the same handler.
 */
#include "platform/http/shelf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/http/links.h"

namespace tarn::http {
namespace {

// Unpacks in a single inflate call, so the whole text has to fit the buffer: 50 times the packed
// size plus 1024 bytes, ample for the short repetitive texts here. Otherwise inflate would not
// answer Z_STREAM_END and the expectation would fail.
std::string Gunzip(const std::string& in) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(in.size() * 50 + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// The count is in bytes, not copies: Repeat("text ", 511) is 102 whole copies and one more "t".
// The text must not be empty when bytes are asked for, or the loop would never end.
std::string Repeat(std::string_view s, std::size_t n) {
  std::string out;
  while (out.size() < n) out += s;
  out.resize(n);
  return out;
}

const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">" + Repeat("<symbol id=\"x\"><path d=\"M1 1h2\"/></symbol>", 600) + "</svg>";
const std::string css =
    "@font-face{src:url(/static/fonts/geist.woff2) format('woff2')}"
    ".a{background:url(data:image/png;base64,AAAA)}.b{background:url(//cdn/x.png)}"
    ".c{background:url('/static/icons.svg#x')}.d{background:url(/static/app.js?x=1)}";
// One byte below the size from which a copy is packed; the next text sits exactly on it.
const std::string small = Repeat("text ", 511);
const std::string edge = Repeat("text ", 512);

// Objects at namespace scope in one file are initialised in the order they are written, so the
// texts used here have to stay above this array.
const embed::File staticFiles[] = {
    {"app.js", "console.log(1)"},
    {"app/till.html", "<html></html>"},
    {"edge.txt", edge},
    {"fonts/geist.woff2", "wOF2\x01\x02\x03"},
    {"icons.svg", svg},
    {"site.css", css},
    {"small.txt", small},
};
const embed::File doorFiles[] = {{"door.css", "body{color:red}"}};

// Laid once, at the first call, and returned by reference, so it fits wherever a ShelfOf is
// wanted. Passing it to Files and Kept keeps these tests off Current and its program-wide
// shipments.
const Shelf& Laid() {
  static const Shelf shelf = Lay({{"/static/", embed::Tree{staticFiles}}, {"/", embed::Tree{doorFiles}}});
  return shelf;
}

// Lookup with at() throws for an address that is not on the shelf, where operator[] would not even
// compile on the const map.
const ShelfFile& At(const std::string& address) { return Laid().files.at(address); }

TEST(Shelf, Laying) {
  const Shelf& s = Laid();
  // Seven files under "/static/" and one under "/".
  EXPECT_EQ(s.files.size(), 8u);
  EXPECT_EQ(At("/static/icons.svg").mark, MarkOf(svg));
  EXPECT_EQ(At("/static/icons.svg").mark.size(), 16u);
  EXPECT_EQ(At("/static/site.css").kind, "text/css; charset=utf-8");
  EXPECT_EQ(At("/static/fonts/geist.woff2").kind, "font/woff2");
  EXPECT_EQ(At("/static/small.txt").kind, "text/plain; charset=utf-8");

  // style sheets name the exact versions of what they link
  const std::string& laid = At("/static/site.css").body;
  EXPECT_NE(laid.find("url(/static/fonts/geist.woff2?v=" + At("/static/fonts/geist.woff2").mark + ")"), std::string::npos) << laid;
  // The mark goes before the fragment; after the "#" it would be part of the fragment and never
  // reach the server.
  EXPECT_NE(laid.find("url('/static/icons.svg?v=" + At("/static/icons.svg").mark + "#x')"), std::string::npos) << laid;
  EXPECT_NE(laid.find("url(data:image/png;base64,AAAA)"), std::string::npos);
  EXPECT_NE(laid.find("url(//cdn/x.png)"), std::string::npos);
  EXPECT_NE(laid.find("url(/static/app.js?x=1)"), std::string::npos);
  // The mark is taken from the sheet after its links were versioned. A changed font therefore
  // changes the sheet's text and with it the sheet's own mark, so a copy cached for a year under
  // the old address is not reused.
  EXPECT_EQ(At("/static/site.css").mark, MarkOf(laid));

  // compressed copies only from 512 bytes of a compressible type, and only when shorter
  EXPECT_FALSE(At("/static/small.txt").packed);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(At("/static/edge.txt").packed);
  EXPECT_EQ(Gunzip(*At("/static/edge.txt").packed), edge);
  EXPECT_TRUE(At("/static/icons.svg").packed);
  // A script is compressible, but this one has only 14 bytes.
  EXPECT_FALSE(At("/static/app.js").packed);

  try {
    Lay({{"/", embed::Tree{doorFiles}}, {"/", embed::Tree{doorFiles}}});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "looks: /door.css is shipped twice");
  }
}

TEST(Shelf, VersionedLinks) {
  Memo learned;
  learned.Learn("/area/learned.js", "0123456789abcdef");
  std::string icons = At("/static/icons.svg").mark, js = At("/static/app.js").mark;
  // Quotes of either kind or none are handled, and "href=" is found inside "data-href=" too, while
  // upper-case HREF is left alone. The page till.html is on the shelf and still gets no mark,
  // because of its extension; /static/none.js gets none because neither the shelf nor the memo
  // knows it.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<img src=\"/static/icons.svg\">", "<img src=\"/static/icons.svg?v=" + icons + "\">"},
      {"<use href=\"/static/icons.svg#cart\">", "<use href=\"/static/icons.svg?v=" + icons + "#cart\">"},
      {"<a data-href='/static/app.js'>", "<a data-href='/static/app.js?v=" + js + "'>"},
      {"<script src=/static/app.js></script>", "<script src=/static/app.js?v=" + js + "></script>"},
      {"<a href=\"/static/app.js?x=1\">", "<a href=\"/static/app.js?x=1\">"},
      {"<a href=\"/\">", "<a href=\"/\">"},
      {"<a href=\"/?q=1\">", "<a href=\"/?q=1\">"},
      {"<a href=\"//cdn/app.js\">", "<a href=\"//cdn/app.js\">"},
      {"<a href=\"/static/app/till.html\">", "<a href=\"/static/app/till.html\">"},
      {"<a href=\"/office/list\">", "<a href=\"/office/list\">"},
      {"<a href=\"/static/none.js\">", "<a href=\"/static/none.js\">"},
      {"<a HREF=\"/static/app.js\">", "<a HREF=\"/static/app.js\">"},
      {"<script src=\"/area/learned.js\">", "<script src=\"/area/learned.js?v=0123456789abcdef\">"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Laid().Versioned(c.in, &learned), c.out) << c.in;
  // Without a memo just the shelf's marks count, so the same link stays as it was.
  EXPECT_EQ(Laid().Versioned("<script src=\"/area/learned.js\">", nullptr), "<script src=\"/area/learned.js\">");
}

struct Ask {
  std::string method = "GET";
  std::string target;
  std::string encoding = "";  // Accept-Encoding
  std::string none = "";      // If-None-Match
};

// An empty encoding or none leaves that header off the request altogether, rather than sending it
// empty.
Recorder Do(const Handler& h, const Ask& a) {
  auto r = Request::Make(a.method, a.target);
  if (!a.encoding.empty()) r.Header.Set("Accept-Encoding", a.encoding);
  if (!a.none.empty()) r.Header.Set("If-None-Match", a.none);
  Recorder w;
  h(w, r);
  return w;
}

TEST(Shelf, Serving) {
  // StripPrefix cuts "/static/" from the path and Files puts its mount back in front to find the
  // address, so the two must name the same prefix.
  Handler h = StripPrefix("/static/", Files("/static/", Laid));
  const ShelfFile& f = At("/static/icons.svg");
  // The plain and the packed body differ in bytes, so each has its own tag.
  const std::string tag = "\"" + f.mark + "\"", gzTag = "\"" + f.mark + "-gz\"";
  const std::string year = "public, max-age=31536000, immutable";
  // A year of caching needs the file's current mark in the address; a wrong "v" gets the current
  // body with "no-cache", so it is not pinned under that address. Either tag in If-None-Match
  // gives 304, also in a list or with "W/", but the ETag sent back follows what this request
  // accepts: asking with the "-gz" tag and no Accept-Encoding returns the plain one. "gzip;q=0"
  // and "*" both get the plain body.
  struct Case {
    Ask ask;
    int code;
    std::string cache, etag, encoding, type;
    bool packed;
  } cases[] = {
      {{"GET", "/static/icons.svg?v=" + f.mark}, 200, year, tag, "", "image/svg+xml", false},
      {{"GET", "/static/icons.svg?v=0000000000000000"}, 200, "no-cache", tag, "", "image/svg+xml", false},
      {{"GET", "/static/icons.svg"}, 200, "no-cache", tag, "", "image/svg+xml", false},
      {{"GET", "/static/icons.svg", "gzip"}, 200, "no-cache", gzTag, "gzip", "image/svg+xml", true},
      {{"GET", "/static/icons.svg", "br, gzip"}, 200, "no-cache", gzTag, "gzip", "image/svg+xml", true},
      {{"GET", "/static/icons.svg", "gzip;q=0, br"}, 200, "no-cache", tag, "", "image/svg+xml", false},
      {{"GET", "/static/icons.svg", "*"}, 200, "no-cache", tag, "", "image/svg+xml", false},
      {{"GET", "/static/icons.svg", "", tag}, 304, "no-cache", tag, "", "", false},
      {{"GET", "/static/icons.svg", "", gzTag}, 304, "no-cache", tag, "", "", false},
      {{"GET", "/static/icons.svg", "gzip", "W/" + tag}, 304, "no-cache", gzTag, "", "", false},
      {{"GET", "/static/icons.svg", "", "\"other\", " + gzTag}, 304, "no-cache", tag, "", "", false},
      {{"GET", "/static/icons.svg", "", "\"other\""}, 200, "no-cache", tag, "", "image/svg+xml", false},
  };
  for (const auto& c : cases) {
    auto w = Do(h, c.ask);
    SCOPED_TRACE(c.ask.target + " " + c.ask.encoding + " " + c.ask.none);
    EXPECT_EQ(w.Code, c.code);
    EXPECT_EQ(w.Head.Get("Cache-Control"), c.cache);
    EXPECT_EQ(w.Head.Get("ETag"), c.etag);
    EXPECT_EQ(w.Head.Get("Content-Encoding"), c.encoding);
    EXPECT_EQ(w.Head.Get("Content-Type"), c.type);
    // Expected on plain answers and on 304 too: the file has a packed copy, so a shared cache must
    // keep the variants apart whichever one it saw first.
    EXPECT_EQ(w.Head.Get("Vary"), "Accept-Encoding");
    if (c.code == 304) {
      EXPECT_EQ(w.Body, "");
    } else {
      EXPECT_EQ(w.Body, c.packed ? *f.packed : f.body);
      EXPECT_EQ(w.Head.Get("Content-Length"), std::to_string(w.Body.size()));
    }
  }

  auto head = Do(h, {"HEAD", "/static/icons.svg"});
  EXPECT_EQ(head.Code, 200);
  EXPECT_EQ(head.Head.Get("Content-Length"), std::to_string(svg.size()));
  EXPECT_EQ(head.Body, "");

  // With no packed copy there is a single variant, so the answer does not vary even when gzip is
  // accepted.
  EXPECT_EQ(Do(h, {"GET", "/static/small.txt", "gzip"}).Head.Get("Vary"), "");
  auto missing = Do(StripPrefix("/kit/", Files("/kit/", Laid)), {"GET", "/kit/none.css"});
  EXPECT_EQ(missing.Code, 404);
  EXPECT_EQ(missing.Body, "404 page not found\n");
  // At the root no StripPrefix is needed, as Files drops the leading "/" itself.
  EXPECT_EQ(Do(Files("/", Laid), {"GET", "/door.css"}).Body, "body{color:red}");
}

// A page of n bytes that links a shelf file and an area file.
std::string Page(std::size_t n) {
  std::string head = "<html><link href=\"/static/app.js\"><script src=\"/area/app.js\"></script>";
  // The subtraction is unsigned, so n must be at least the 70 bytes of the head; a smaller one
  // would wrap round to a huge length.
  return head + Repeat("<p>строка</p>", n - head.size());
}

TEST(Kept, Answers) {
  struct Case {
    std::string name;
    Handler h;
    Ask ask;
    std::function<void(const Recorder&)> check;
  };
  // The size and type are captured by value because the handler outlives this call. An empty type
  // leaves Content-Type unset, which is how the sniffing case is made.
  auto page = [](std::size_t n, std::string type = "text/html; charset=utf-8") {
    return [n, type](Response& w, Request&) {
      w.Header().Set("Cache-Control", "no-store");
      if (!type.empty()) w.Header().Set("Content-Type", type);
      w.Write(Page(n));
    };
  };
  const std::string js = At("/static/app.js").mark;
  Case cases[] = {
      {"a short page is versioned, not compressed", page(300), {"GET", "/office", "gzip"},
       [&](const Recorder& w) {
         // Kept starts with an empty memo, so versioning with no memo gives the same text: the
         // shelf link gains 19 bytes, making 319, and /area/app.js stays bare.
         EXPECT_EQ(w.Body, Laid().Versioned(Page(300), nullptr));
         EXPECT_NE(w.Body.find("/static/app.js?v=" + js), std::string::npos);
         EXPECT_EQ(w.Head.Get("Vary"), "");
         EXPECT_EQ(w.Head.Get("Content-Encoding"), "");
         EXPECT_EQ(w.Head.Get("Content-Length"), std::to_string(w.Body.size()));
       }},
      {"a long page is compressed", page(600), {"GET", "/office", "gzip"},
       [&](const Recorder& w) {
         EXPECT_EQ(w.Head.Get("Content-Encoding"), "gzip");
         EXPECT_EQ(w.Head.Get("Vary"), "Accept-Encoding");
         EXPECT_EQ(w.Head.Get("Content-Length"), std::to_string(w.Body.size()));
         EXPECT_EQ(Gunzip(w.Body), Laid().Versioned(Page(600), nullptr));
       }},
      {"an unnamed page is sniffed", page(600, ""), {"GET", "/office"},
       [&](const Recorder& w) {
         EXPECT_EQ(w.Head.Get("Content-Type"), "text/html; charset=utf-8");
         EXPECT_NE(w.Body.find("?v=" + js), std::string::npos);
       }},
      {"a page's HEAD has the length and no body", page(600), {"HEAD", "/office"},
       [&](const Recorder& w) {
         // The length is that of the versioned page, not of what the handler wrote, so HEAD agrees
         // with a GET that does not accept gzip.
         EXPECT_EQ(w.Head.Get("Content-Length"), std::to_string(Laid().Versioned(Page(600), nullptr).size()));
         EXPECT_EQ(w.Body, "");
       }},
      {"JSON is compressed, never versioned",
       [](Response& w, Request&) {
         w.Header().Set("Cache-Control", "no-store");
         w.Header().Set("Content-Type", "application/json");
         // The body is a page with links on purpose: if JSON were versioned, the unpacked text
         // would differ from Page(600).
         w.Write(Page(600));
       },
       {"GET", "/office/paper/hints", "gzip"},
       [&](const Recorder& w) {
         EXPECT_EQ(w.Head.Get("Content-Encoding"), "gzip");
         EXPECT_EQ(Gunzip(w.Body), Page(600));
       }},
      {"an encoded answer passes",
       [](Response& w, Request&) {
         w.Header().Set("Cache-Control", "no-store");
         w.Header().Set("Content-Encoding", "gzip");
         w.Write("already");
       },
       {"GET", "/office", "gzip"},
       [&](const Recorder& w) {
         EXPECT_EQ(w.Body, "already");
         // No length was added, which shows the answer went through without being held.
         EXPECT_EQ(w.Head.Get("Content-Length"), "");
       }},
      {"a flushed stream passes",
       [](Response& w, Request&) {
         w.Header().Set("Content-Type", "text/html");
         // The flush sends the answer on before "no-store" is set, so the page written afterwards
         // can no longer be held, versioned or compressed.
         w.Flush();
         w.Header().Set("Cache-Control", "no-store");
         w.Write(Page(600));
       },
       {"GET", "/office/stream", "gzip"},
       [&](const Recorder& w) {
         EXPECT_TRUE(w.Flushed);
         EXPECT_EQ(w.Body, Page(600));
         EXPECT_EQ(w.Head.Get("Content-Encoding"), "");
       }},
      {"204 passes", [](Response& w, Request&) { w.WriteHeader(204); }, {"GET", "/x.js"},
       [&](const Recorder& w) {
         EXPECT_EQ(w.Code, 204);
         // The path ends in .js and the method is GET, so the status alone keeps this answer from
         // being marked.
         EXPECT_EQ(w.Head.Get("ETag"), "");
       }},
      {"a POST of a style sheet is not marked", [](Response& w, Request&) { w.Write("body{}"); }, {"POST", "/area/x.css"},
       [&](const Recorder& w) {
         EXPECT_EQ(w.Head.Get("ETag"), "");
         EXPECT_EQ(w.Body, "body{}");
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case wraps its handler anew and so starts with an empty memo; no case depends on what
    // an earlier one fetched.
    c.check(Do(Kept(Laid)(c.h), c.ask));
  }
}

TEST(Kept, LearnsAreaFiles) {
  const std::string script = Repeat("console.log('касса');\n", 700);
  // The same script is served at every path ending in .js, so one mark is right for all of them.
  Handler inner = [&](Response& w, Request& r) {
    if (r.Path.ends_with(".js")) {
      w.Header().Set("Content-Type", "text/javascript; charset=utf-8");
      return w.Write(script);
    }
    w.Header().Set("Cache-Control", "no-store");
    w.Write(Page(300));
  };
  // The memo belongs to this one handler, and the steps below rely on their order: page, script,
  // then page again.
  Handler h = Kept(Laid)(inner);
  std::string mark = MarkOf(script);

  EXPECT_EQ(Do(h, {"GET", "/office"}).Body.find("/area/app.js?v="), std::string::npos) << "linked before it was fetched";
  auto first = Do(h, {"GET", "/area/app.js", "gzip"});
  EXPECT_EQ(first.Code, 200);
  EXPECT_EQ(first.Head.Get("ETag"), "\"" + mark + "-gz\"");
  EXPECT_EQ(first.Head.Get("Cache-Control"), "no-cache");
  EXPECT_EQ(Gunzip(first.Body), script);

  // The mark in the address matches the body, so even the 304 carries the year of caching.
  auto again = Do(h, {"GET", "/area/app.js?v=" + mark, "", "\"" + mark + "\""});
  EXPECT_EQ(again.Code, 304);
  EXPECT_EQ(again.Body, "");
  EXPECT_EQ(again.Head.Get("Cache-Control"), "public, max-age=31536000, immutable");

  EXPECT_NE(Do(h, {"GET", "/office"}).Body.find("/area/app.js?v=" + mark), std::string::npos);
  // KeptShelf learns nothing
  Handler shelfOnly = KeptShelf(Laid)(inner);
  Do(shelfOnly, {"GET", "/area/app.js"});
  EXPECT_EQ(Do(shelfOnly, {"GET", "/office"}).Body.find("/area/app.js?v="), std::string::npos);

  // no more than 1024 paths are learned; a path known already is still updated
  for (int i = 0; i < 1030; ++i) Do(h, {"GET", "/area/n" + std::to_string(i) + ".js"});
  Memo m;
  // /p0 to /p1023 fill the memo's 1024 places and the last six are dropped. The update of /p0
  // comes when it is full, to show that the limit stops new paths and not new marks.
  for (int i = 0; i < 1030; ++i) m.Learn("/p" + std::to_string(i), "m");
  m.Learn("/p0", "updated");
  EXPECT_EQ(m.MarkOf("/p0"), "updated");
  EXPECT_EQ(m.MarkOf("/p1023"), "m");
  EXPECT_EQ(m.MarkOf("/p1024"), "");
  // The memo of h took /area/app.js first and was full after n1022, so this path was never
  // learned. Its answer still gets an ETag, since that mark comes from the body at hand.
  auto late = Do(h, {"GET", "/area/n1029.js"});
  EXPECT_EQ(late.Head.Get("ETag"), "\"" + mark + "\"");
}

}  // namespace
}  // namespace tarn::http
