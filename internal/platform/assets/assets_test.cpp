/*
 * Holds the shipped web files to what refers to them: pages to their links, icon references to the
 * sprite, manifests to the real sizes of their pictures. Tests name a file by its web address; At
 * looks that address up in the trees listed by Mounts, and Body gives its bytes, or nothing when
 * no tree has it. Symbols and SizeOf then read the sprite and the PNG headers out of those bytes.
 * No server runs here, so the files are checked, not how they are served.
 */
#include "platform/assets/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/kit.h"
#include "platform/leave/leave.h"
#include "platform/place/place.h"

namespace {

using tarn::embed::Tree;

// Every shipped tree by the address prefix the shelf lays it under.
const std::vector<std::pair<std::string, const Tree*>>& Mounts() {
  // Two trees share "/", so a prefix match alone does not settle which tree holds a file; At has
  // to go on to the next entry after a miss.
  static const std::vector<std::pair<std::string, const Tree*>> mounts = {
      {"/static/", &tarn::assets::Files()},
      {"/kit/", &tarn::kit::Files()},
      {"/", &tarn::leave::Files()},
      {"/", &tarn::place::Files()},
  };
  return mounts;
}

// The first tree that has the file wins. "/leave.js" fits neither "/static/" nor "/kit/", so it is
// looked up as "leave.js" under the two "/" entries in turn. The prefix is compared first, which
// keeps the second substr within the address.
const tarn::embed::File* At(std::string_view address) {
  for (const auto& [mount, tree] : Mounts())
    if (address.substr(0, mount.size()) == mount)
      if (const auto* f = tree->Find(address.substr(mount.size()))) return f;
  return nullptr;
}

// A missing file and an empty one look the same here, so callers fail on the content they expect
// rather than on a null pointer.
std::string_view Body(std::string_view address) {
  const auto* f = At(address);
  return f ? f->body : std::string_view{};
}

// The length test comes first because the subtraction is unsigned: with a shorter `s` it would
// wrap and substr would throw.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

TEST(Assets, ShipsEveryFileTheFramesLink) {
  for (const char* address : {
           "/static/app/till.html", "/static/app/shell.css", "/static/app/shell.js", "/static/app/app.js",
           "/static/app/till.webmanifest", "/static/app/office.webmanifest", "/static/icons.svg",
           "/static/keys.js", "/static/more.js", "/static/office.css", "/static/lists.css", "/static/till.css",
           "/static/till-screens.css", "/static/till-order.css", "/kit/base.css", "/kit/parts.css",
           "/kit/facet.css", "/kit/marks.css", "/kit/blocks.css", "/kit/talk.css", "/kit/talk.html",
           "/leave.js", "/place.js"}) {
    // Testing the body rather than the pointer also catches a file that is shipped but empty.
    EXPECT_FALSE(Body(address).empty()) << address;
  }
}

TEST(Assets, FontsAreTheThreeWoff2Alphabets) {
  for (const char* alphabet : {"cyrillic", "latin", "latin-ext"}) {
    std::string address = std::string("/static/fonts/geist-") + alphabet + ".woff2";
    std::string_view body = Body(address);
    // ASSERT ends the test at the first missing or stunted font; "wOF2" below is the signature
    // that opens a WOFF2 file.
    ASSERT_GT(body.size(), 1000u) << address;
    EXPECT_EQ(body.substr(0, 4), "wOF2") << address;
  }
  EXPECT_NE(Body("/static/fonts/LICENSE.txt").find("SIL Open Font License"), std::string_view::npos);
}

// Maps each symbol's id to the markup inside it: <symbol id="x" viewBox="0 0 24
// 24"><path/></symbol> gives "x" → "<path/>". The search text includes the id attribute, so id has
// to come first in the tag for a symbol to be found.
std::map<std::string, std::string> Symbols() {
  std::map<std::string, std::string> symbols;
  std::string_view sprite = Body("/static/icons.svg");
  const std::string_view open = "<symbol id=\"";
  for (size_t at = sprite.find(open); at != std::string_view::npos; at = sprite.find(open, at + 1)) {
    size_t id = at + open.size();
    size_t quote = sprite.find('"', id);
    size_t head = sprite.find('>', quote);
    size_t end = sprite.find("</symbol>", head);
    // A find that starts from npos gives npos again, so one check after the three searches covers
    // a break at any of them. It must stay ahead of the substr calls, which rely on real
    // positions.
    if (quote == std::string_view::npos || head == std::string_view::npos || end == std::string_view::npos) {
      ADD_FAILURE() << "broken symbol at " << at;
      break;
    }
    std::string name(sprite.substr(id, quote - id));
    // The map would silently overwrite a repeated id, so repeats are caught before the store.
    EXPECT_FALSE(symbols.count(name)) << "symbol twice: " << name;
    // Only the opening tag is searched, from "<symbol" up to its ">", so a viewBox deeper in the
    // drawing does not count.
    EXPECT_NE(sprite.substr(at, head - at).find("viewBox=\"0 0 24 24\""), std::string_view::npos) << name;
    symbols[name] = std::string(sprite.substr(head + 1, end - head - 1));
  }
  return symbols;
}

TEST(Assets, SpriteHoldsExactlyTheIconsTheScreensUse) {
  const std::set<std::string> wanted = {
      "chevron-up", "chevron-down", "chevron-right", "plus", "minus", "x", "alert-circle", "search", "trash",
      "check", "plug", "pencil", "menu", "list", "box", "gift", "clock", "users", "wallet", "settings",
      "arrow-right", "arrows-exchange", "dots", "chevron-left", "arrow-left", "calendar", "paperclip", "file",
      "photo", "message", "chart", "logout", "history", "printer", "external-link", "desktop", "cloud", "flask",
      "server", "laptop", "tablet", "credit-card", "usb", "shield", "home", "sitemap", "copy", "download",
      "map-pin"};
  // A set drops repeats, so this count fails if a name is typed twice in the list above. Change
  // the number together with the list.
  ASSERT_EQ(wanted.size(), 49u);
  auto symbols = Symbols();
  std::set<std::string> got;
  for (const auto& [name, body] : symbols) {
    got.insert(name);
    EXPECT_NE(body.find("<path"), std::string::npos) << name << " draws nothing";
  }
  // Equality works both ways: an icon added to the sprite but not to the list fails just like a
  // missing one.
  EXPECT_EQ(got, wanted);
}

// Every "icons.svg#name" in any shipped file names a symbol of the sprite.
TEST(Assets, EveryIconReferenceHasItsSymbol) {
  auto symbols = Symbols();
  int seen = 0;
  for (const auto& [mount, tree] : Mounts()) {
    for (const auto& f : tree->files) {
      std::string_view body = f.body;
      const std::string_view ref = "icons.svg#";
      for (size_t at = body.find(ref); at != std::string_view::npos; at = body.find(ref, at + 1)) {
        // The name runs to the first character that is neither alphanumeric nor a dash: in
        // icons.svg#map-pin" it stops at the quote and gives "map-pin". The cast to unsigned char
        // matters because file bytes can be negative as char, which isalnum does not accept.
        size_t from = at + ref.size();
        size_t to = from;
        while (to < body.size() && (std::isalnum(static_cast<unsigned char>(body[to])) || body[to] == '-')) ++to;
        std::string name(body.substr(from, to - from));
        if (name.empty()) continue;  // a script that adds the name itself
        ++seen;
        EXPECT_TRUE(symbols.count(name)) << mount << f.path << " uses icon " << name;
      }
    }
  }
  // Without this, a change in how icons are referenced would leave the loop with nothing to check
  // and the test would still pass.
  EXPECT_GT(seen, 0);
}

// The links the shelf versions (href=, src=, url( of a local file) must find their file: a link
// that finds none stays unversioned and answers 404.
TEST(Assets, EveryLocalLinkOfSheetsAndPagesFindsItsFile) {
  int seen = 0;
  for (const auto& [mount, tree] : Mounts()) {
    for (const auto& f : tree->files) {
      if (!EndsWith(f.path, ".css") && !EndsWith(f.path, ".html")) continue;
      std::string_view body = f.body;
      // Looks at each "=" and "(" and reads backwards for href, src or url, so the same scan
      // serves both markup and styles.
      for (size_t at = 0; at < body.size(); ++at) {
        size_t start;
        if (body[at] == '=' && at >= 4 && (body.substr(at - 4, 4) == "href" || body.substr(at - 3, 3) == "src"))
          start = at + 1;
        else if (body[at] == '(' && at >= 3 && body.substr(at - 3, 3) == "url")
          start = at + 1;
        else
          continue;
        if (start < body.size() && (body[start] == '"' || body[start] == '\'')) ++start;
        // Only addresses from the site's root go on: a second slash means another host, and
        // relative links, data: addresses and bare "#id" do not begin with a slash.
        if (start + 1 >= body.size() || body[start] != '/' || body[start + 1] == '/') continue;
        // Stopping at "#" and "?" leaves the bare file address: /static/icons.svg#plus is looked
        // up as /static/icons.svg. If no stop character follows, the rest of the body is taken.
        size_t end = body.find_first_of(" \t\r\n\"'#()>?", start);
        std::string address(body.substr(start, end - start));
        // Pages (no extension, or ".html" drawn by a handler such as the kit's showcase) are not shelf files.
        if (address.find('.') == std::string::npos || EndsWith(address, ".html")) continue;
        ++seen;
        EXPECT_NE(At(address), nullptr) << mount << f.path << " links " << address;
      }
    }
  }
  EXPECT_GT(seen, 10);
}

// A size of 0 by 0 stands for "not a PNG", which no expected size matches.
struct Png {
  uint32_t width = 0, height = 0;
};

// Reads the fixed start of a PNG: 8 bytes of signature, 4 of chunk length, "IHDR", then width at
// 16 and height at 20. That is why at least 24 bytes are needed.
Png SizeOf(std::string_view body) {
  if (body.size() < 24 || body.substr(0, 8) != "\x89PNG\r\n\x1a\n" || body.substr(12, 4) != "IHDR") return {};
  // Big-endian: bytes 00 00 02 00 give 512. The cast keeps high bytes positive; 180 is stored as
  // 00 00 00 B4, and a signed B4 would fill the upper bits with ones.
  auto be = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(body[at + i]);
    return v;
  };
  return {be(16), be(20)};
}

// The "touch" picture is not among the icons the manifest test expects, so its size is checked
// only here.
TEST(Assets, AppIconsHaveTheirSizes) {
  for (const char* room : {"till", "office"}) {
    for (auto [name, side] : std::vector<std::pair<std::string, uint32_t>>{
             {"192", 192}, {"512", 512}, {"maskable", 512}, {"touch", 180}}) {
      std::string address = std::string("/static/app/") + room + "-" + name + ".png";
      Png png = SizeOf(Body(address));
      EXPECT_EQ(png.width, side) << address;
      EXPECT_EQ(png.height, side) << address;
    }
  }
}

TEST(Assets, ManifestsSayWhatTheAppIs) {
  // Some fields serve twice: `name` is also the expected short_name, and `colour` is both the
  // background and the theme colour. `room` is the start of the icon file names, as in
  // "till-192.png".
  struct Case {
    const char* file;
    const char* id;
    const char* name;
    const char* description;
    const char* start;
    const char* scope;
    const char* display;
    const char* colour;
    const char* room;
  };
  const Case cases[] = {
      {"/static/app/till.webmanifest", "/static/app/till.html", "kelmor", "Касса, экран кухни и экран бара",
       "/static/app/till.html", "/", "fullscreen", "#100e0b", "till"},
      {"/static/app/office.webmanifest", "/office", "kelmor офис", "Офис бара", "/office", "/office", "standalone",
       "#fafafa", "office"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    nlohmann::json m = nlohmann::json::parse(Body(c.file));  // throws on a broken manifest
    EXPECT_EQ(m.value("id", ""), c.id);
    EXPECT_EQ(m.value("name", ""), c.name);
    EXPECT_EQ(m.value("short_name", ""), c.name);
    EXPECT_EQ(m.value("description", ""), c.description);
    EXPECT_EQ(m.value("lang", ""), "ru");
    EXPECT_EQ(m.value("start_url", ""), c.start);
    EXPECT_EQ(m.value("scope", ""), c.scope);
    EXPECT_EQ(m.value("display", ""), c.display);
    EXPECT_EQ(m.value("background_color", ""), c.colour);
    EXPECT_EQ(m.value("theme_color", ""), c.colour);

    std::map<std::string, std::string> purposes;  // src → purpose
    for (const auto& icon : m.at("icons")) {
      std::string src = icon.at("src");
      purposes[src] = icon.value("purpose", "");
      Png png = SizeOf(Body(src));
      // The declared size is compared with the one in the picture's own header; a missing picture
      // yields "0x0" and fails here.
      EXPECT_EQ(icon.value("sizes", ""), std::to_string(png.width) + "x" + std::to_string(png.height)) << src;
      EXPECT_EQ(icon.value("type", ""), "image/png") << src;
    }
    std::string at = std::string("/static/app/") + c.room;
    // Comparing the whole map means an extra icon fails as well as a missing one or a wrong
    // purpose.
    EXPECT_EQ(purposes, (std::map<std::string, std::string>{
                            {at + "-192.png", "any"}, {at + "-512.png", "any"}, {at + "-maskable.png", "maskable"}}));
  }
}

TEST(Assets, TillShellFramesTheStartScreen) {
  std::string_view shell = Body("/static/app/till.html");
  // These are matched letter for letter, so reordering attributes or changing quotes in the page
  // fails even when the browser would see no difference.
  for (const char* part : {"<html lang=\"ru\">", "<title>kelmor</title>", "content=\"#100e0b\"",
                           "href=\"/static/app/till.webmanifest\"", "href=\"/static/app/shell.css\"",
                           "<iframe id=\"screen\" src=\"/\" title=\"kelmor\"></iframe>",
                           "<script src=\"/static/app/shell.js\"></script>"}) {
    EXPECT_NE(shell.find(part), std::string_view::npos) << part;
  }
}

}  // namespace
