// The slip layout and its bytes.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>

#include "platform/printer/printer.h"
#include "platform/printer/printertest.h"

namespace tarn::printer {
namespace {

const Device narrow{"network", "192.168.1.50", 58}, broad{"network", "192.168.1.50", 80};

std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::vector<std::string> texts(const Sheet& s) {
  std::vector<std::string> out;
  for (const auto& l : s.Lines()) out.push_back(l.text);
  return out;
}

TEST(Bytes, TheSlipFrame) {
  Sheet empty(narrow);
  EXPECT_EQ(hex(empty.Bytes()), "1B 40 1C 2E 1B 74 11 1B 21 00 0A 0A 0A 0A 1D 56 01");
  Sheet abc(narrow);
  abc.Left(0, 0, "abc");
  EXPECT_EQ(hex(abc.Bytes()), "1B 40 1C 2E 1B 74 11 1B 21 00 61 62 63 0A 0A 0A 0A 0A 1D 56 01");

  // a mode is sent only when it changes, and plain comes back before the feeds
  Sheet looks(broad);
  looks.Left(56, 0, "a");
  looks.Left(56, 0, "b");
  looks.Left(0, 0, "c");
  looks.Left(8, 0, "d");
  EXPECT_EQ(hex(looks.Bytes()),
            "1B 40 1C 2E 1B 74 11 1B 21 00 1B 21 38 61 0A 62 0A 1B 21 00 63 0A 1B 21 08 64 0A 1B 21 00 0A 0A 0A 0A 1D 56 01");

  // trailing blanks never reach the printer, leading ones do
  Sheet blanks(narrow);
  blanks.Pair(0, "a", "");
  blanks.Center(0, "x");
  EXPECT_EQ(texts(blanks)[1], std::string(15, ' ') + "x");
  auto lines = test::LinesOf(blanks.Bytes());
  EXPECT_EQ(lines[0].bytes, "a");
  EXPECT_EQ(lines[1].bytes, std::string(15, ' ') + "x");
}

TEST(Layout, CentringGapsAndRules) {
  Sheet a(narrow), b(broad);
  a.Center(56, "Пробная печать");
  b.Center(56, "Пробная печать");
  EXPECT_EQ(texts(a), std::vector<std::string>{" Пробная печать"});
  EXPECT_EQ(texts(b), std::vector<std::string>{"     Пробная печать"});
  a.Center(0, "");
  a.Left(8, 2, "   ");
  a.Gap();
  a.Rule();
  b.Rule();
  std::vector<std::string> printed;
  for (const test::Printed& l : test::LinesOf(a.Bytes())) printed.push_back(l.bytes);
  EXPECT_EQ(printed, (std::vector<std::string>{" \x8f\xe0\xae\xa1\xad\xa0\xef \xaf\xa5\xe7\xa0\xe2\xec", "", "", "",
                                               std::string(32, '-')}));
  EXPECT_EQ(texts(b)[1], std::string(48, '-'));
  // an indent that leaves no room is dropped
  Sheet c(narrow);
  c.Left(0, 40, std::string(40, 'a'));
  EXPECT_EQ(texts(c), (std::vector<std::string>{std::string(32, 'a'), std::string(8, 'a')}));
}

TEST(Layout, Wrapping) {
  struct Case {
    std::string text;
    int room;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"a bb ccc", 4, {"a bb", "ccc"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"x abcdefg y", 4, {"x", "abcd", "efg", "y"}},
      {"one  two\tthree\u00a0four", 40, {"one two three four"}},
      {"", 5, {""}},
      {" \t ", 5, {""}},
      {"abc", 0, {"a", "b", "c"}},
      // a code point wider than the room stands alone
      {"a…b", 2, {"a", "…", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Wrap(c.text, c.room), c.lines) << c.text << " to " << c.room;

  // sixteen code points with the ellipsis tenth are eighteen wide: fourteen of them fill 16
  std::string word = "абвгдежзи…клмноп";
  EXPECT_EQ(Width(word), 18);
  Sheet s(narrow);
  s.Center(56, word);
  EXPECT_EQ(texts(s), (std::vector<std::string>{"абвгдежзи…клмн", "       оп"}));
}

TEST(Layout, PairsEndTheirRightTextAtTheEdge) {
  Sheet s(narrow);
  s.Pair(24, "Пшеничное нефильтрованное светлое", "0,5 л");
  EXPECT_EQ(Width("Пшеничное"), 9);
  EXPECT_EQ(texts(s), (std::vector<std::string>{"Пшеничное нефильтрованное  0,5 л", "светлое"}));
  EXPECT_EQ(Width(texts(s)[0]), 32);
  // a no-break space inside the right text stays and prints as 0xFF
  Sheet nb(narrow);
  nb.Pair(0, "Сыр", "2\u00a0шт");
  EXPECT_EQ(test::LinesOf(nb.Bytes())[0].bytes, "\x91\xeb\xe0" + std::string(25, ' ') + "2\xff\xe8\xe2");
}

// A right text as wide as the slip, or wider, or nearly so, lays without failing and without a
// line past the edge; the right text still ends at the right edge.
TEST(Layout, APairWhoseRightTextFillsTheSlip) {
  for (Look look : {Look(0), Look(24), Look(56)})
    for (const Device& d : {narrow, broad}) {
      int room = (look & Wide) ? d.Columns() / 2 : d.Columns();
      for (int w : {room - 2, room - 1, room, room + 3, 2 * room + 1}) {
        Sheet s(d);
        std::string right(static_cast<std::size_t>(w), '9');
        s.Pair(look, "Сет «Большая компания» на шестерых", right);
        std::string all;
        for (const std::string& l : texts(s)) {
          EXPECT_LE(Width(l), room) << "look " << int(look) << " width " << w << ": " << l;
          all += l;
        }
        if (w < room - 1) continue;  // room enough for one letter beside it: an ordinary pair
        std::string last = texts(s).back();
        EXPECT_EQ(last.back(), '9');
        EXPECT_EQ(Width(last), room) << last;
        EXPECT_NE(all.find("шестерых"), std::string::npos);
      }
    }
  Sheet dots(narrow);
  dots.Pair(56, "…", "…………");  // the ellipsis lays wider than it reads
  for (const std::string& l : texts(dots)) EXPECT_LE(Width(l), 16) << l;
}

// Code page 866 byte for byte, as iconv knows it, and the stand-ins for what it lacks.
TEST(Encoding, CodePage866) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[1] = {static_cast<char>(b)}, out[8] = {};
    char *ip = in, *op = out;
    std::size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << b;
    std::string utf8(out, static_cast<std::size_t>(op - out));
    EXPECT_EQ(Encode(utf8), std::string(1, static_cast<char>(b))) << "byte " << b << " " << utf8;
    EXPECT_EQ(Width(utf8), 1);
  }
  iconv_close(cd);
  struct Case {
    std::string text, bytes;
  };
  const std::vector<Case> cases = {
      {"Ёё№", "\xf0\xf1\xfc"},
      {"150 ₽", "150 \xe0"},
      {"«Жигулёвское»", "\"\x86\xa8\xa3\xe3\xab\xf1\xa2\xe1\xaa\xae\xa5\""},
      {"2×3", "2x3"},
      {"а—б–в−г", "\xa0-\xa1-\xa2-\xa3"},
      {"„x“ ‘y’", "\"x\" 'y'"},
      {"…", "..."},
      {"a\u202fb\u00a0c", "a b\xff" "c"},
      {"пиво 🍺 啤酒", "\xaf\xa8\xa2\xae ? ??"},
      {std::string("a\x1b\x69z\nq\x7f", 7), "a?iz?q?"},
      {std::string("\xff\xc3(", 3), "??("},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(Encode(c.text)), hex(c.bytes)) << c.text;
    EXPECT_EQ(Width(c.text), static_cast<int>(c.bytes.size())) << c.text;
  }
}

std::string dump(const Sheet& s) {
  std::string out;
  for (const auto& l : s.Lines()) out += "\n" + std::to_string(l.look) + " {" + l.text + "} " + std::to_string(Width(l.text));
  return out;
}

// Random slips of long names and odd widths: laying never fails, and no printed line is wider
// than the tape (a wide line counts twice).
TEST(Layout, FuzzedSlipsStayOnTheTape) {
  std::mt19937 rng(20261219);
  const std::vector<std::string> bits = {
      "Пиво",        "светлое",   "нефильтрованное", "ЖИГУЛЁВСКОЕ",  "«Трипель»", "—",   "…",   "₽",   "×",   "№",
      "\u00a0",      "\u202f",    " ",               "  ",           "\t",        "\n",  "🍺",  "啤",  "\xff", "\xe2\x82",
      "x",           "0,5 л",     "150 мл",          "Бургер-с-беконом-и-халапеньо-двойной-острый", "a\u0301", "\x1b"};
  auto text = [&](int words) {
    std::string t;
    int n = std::uniform_int_distribution<int>(0, words)(rng);
    for (int i = 0; i < n; ++i) {
      std::string b = bits[std::uniform_int_distribution<std::size_t>(0, bits.size() - 1)(rng)];
      if (rng() % 5 == 0) {  // a word with no blank in it, longer than any tape
        std::string longer;
        for (int k = 0, m = 1 + static_cast<int>(rng() % 40); k < m; ++k) longer += b;
        b = longer;
      }
      t += b;
      if (rng() % 2) t += ' ';
    }
    return t;
  };
  const std::vector<int> widths = {58, 80, 0, -1, 57, 59, 79, 81, 1000, 76};
  const std::vector<Look> looks = {0, 8, 24, 56, 16, 32, 40, 255};
  for (int round = 0; round < 3000; ++round) {
    Device d{"network", "x", widths[rng() % widths.size()]};
    Sheet s(d);
    std::string laid;  // what was laid, for the failure's message
    for (int op = 0, ops = 1 + static_cast<int>(rng() % 12); op < ops; ++op) {
      Look look = looks[rng() % looks.size()];
      int kind = static_cast<int>(rng() % 6);
      std::string left = text(kind == 5 ? 3 : kind == 2 ? 10 : 12), right;
      int indent = std::uniform_int_distribution<int>(-3, 60)(rng);
      if (kind == 2) right = text(rng() % 3 ? 2 : 12);
      if (kind == 5) right = std::string(static_cast<std::size_t>(rng() % 60), '7');
      laid += " | " + std::to_string(kind) + "/" + std::to_string(look) + "/" + std::to_string(indent) + " [" + left +
              "] [" + right + "]";
      switch (kind) {
        case 0: s.Center(look, left); break;
        case 1: s.Left(look, indent, left); break;
        case 3: s.Gap(); break;
        case 4: s.Rule(); break;
        default: s.Pair(look, left, right); break;
      }
    }
    for (const test::Printed& l : test::LinesOf(s.Bytes())) {
      int cells = static_cast<int>(l.bytes.size()) * ((l.look & Wide) ? 2 : 1);
      ASSERT_LE(cells, d.Columns()) << "round " << round << " width " << d.Width << " look " << int(l.look) << ": "
                                    << hex(l.bytes) << laid << dump(s);
    }
  }
}

}  // namespace
}  // namespace tarn::printer
