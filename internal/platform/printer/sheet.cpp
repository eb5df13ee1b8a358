// The slip layout and its bytes: wrapping by the tape's width, and code page 866 with a fixed
// table of stand-ins for the characters the page lacks.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "platform/printer/inside.h"
#include "platform/printer/printer.h"

namespace tarn::printer {

// Splits UTF-8 into code points, each with its source bytes. A malformed sequence gives up only
// its first byte as an invalid point and decoding resumes at the next byte, so the bytes of all
// points joined give back the input: FF C3 28 becomes invalid, invalid, "(".
std::vector<Point> points(std::string_view s) {
  std::vector<Point> out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xD0 >> 5 is 6, so two bytes. A stray
    // continuation byte gives 0 and is rejected below.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    bool ok = n > 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    // overlong forms, surrogates and code points past the last one are not UTF-8
    if (ok && ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) n = 1;
    out.push_back({ok ? cp : invalid, s.substr(i, n)});
    i += n;
  }
  return out;
}

namespace {

// IBM code page 866 above 0x7F, by byte.
constexpr char32_t cp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439,
    0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441,
    0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4,
    0x25A0, 0x00A0};

// Built once, before any request, and only read afterwards.
struct Tables {
  std::unordered_map<char32_t, char> page;
  std::unordered_map<char32_t, std::string> stand;
  Tables() {
    for (int b = 0; b < 128; ++b) page[cp866[b]] = static_cast<char>(0x80 + b);
    stand = {{0x2014, "-"},  {0x2013, "-"},   {0x2212, "-"},   {0x00AB, "\""}, {0x00BB, "\""},
             {0x201E, "\""}, {0x201C, "\""},  {0x201D, "\""},  {0x2018, "'"},  {0x2019, "'"},
             {0x20BD, "р"},  {0x00D7, "x"},   {0x2026, "..."}, {0x00A0, " "},  {0x202F, " "}};
  }
};
const Tables tables;

int width(const Point& p) {
  if (p.cp == invalid || p.cp < 0x80 || tables.page.count(p.cp)) return 1;
  auto s = tables.stand.find(p.cp);
  return s == tables.stand.end() ? 1 : static_cast<int>(points(s->second).size());
}

int width(const std::vector<Point>& ps) {
  int w = 0;
  for (const Point& p : ps) w += width(p);
  return w;
}

// No-break spaces and line breaks count too, so Wrap splits words at them like at a plain blank.
bool space(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// A negative count would turn into a huge size, so it is clamped to none.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

std::string joined(const std::vector<Point>& ps, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) s += ps[i].bytes;
  return s;
}

}  // namespace

int Width(std::string_view text) { return width(points(text)); }

std::string Encode(std::string_view text) {
  std::string out;
  for (const Point& p : points(text)) {
    // a control byte inside a text would be a printer command (a cut, a feed, a mode) or an
    // extra line: it prints as "?" like anything else the tape cannot show
    if (p.cp == invalid || p.cp < 0x20 || p.cp == 0x7F) out += '?';
    else if (p.cp < 0x80) out += static_cast<char>(p.cp);
    else if (auto b = tables.page.find(p.cp); b != tables.page.end()) out += b->second;
    else if (auto s = tables.stand.find(p.cp); s != tables.stand.end()) out += Encode(s->second);
    else out += '?';
  }
  return out;
}

// Fills lines greedily with words, turning each run of white space between them into one blank. A
// room below 1 is taken as 1, and there is always at least one line, even for empty text, which
// lets Pair read lines[0].
std::vector<std::string> Wrap(std::string_view text, int room) {
  int limit = room > 0 ? room : 1;
  std::vector<std::vector<Point>> words;
  std::vector<Point> word;
  for (const Point& p : points(text)) {
    if (p.cp != invalid && space(p.cp)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(p);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));

  std::vector<std::string> lines;
  std::string line;
  int at = 0;  // the width of `line`
  auto close = [&] {
    lines.push_back(line);
    line.clear();
    at = 0;
  };
  for (std::vector<Point>& w : words) {
    int ww = width(w);
    // A word wider than the line starts on a fresh line and is cut into full pieces; what is left
    // goes on as an ordinary word that later words may join. With room 4, "x abcdefg y" gives "x",
    // "abcd", "efg", "y".
    while (ww > limit) {
      if (!line.empty()) close();
      std::size_t n = 0;
      int head = 0;
      while (n < w.size() && head + width(w[n]) <= limit) head += width(w[n++]);
      // A point wider than the whole line is taken alone, or the loop would never advance. Such a
      // line exceeds the limit, so callers have to check its width.
      if (n == 0) head = width(w[n++]);
      line = joined(w, 0, n);
      close();
      w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n));
      ww -= head;
    }
    if (w.empty()) continue;
    if (line.empty()) {
      line = joined(w, 0, w.size());
      at = ww;
    } else if (at + 1 + ww <= limit) {
      line += ' ' + joined(w, 0, w.size());
      at += 1 + ww;
    } else {
      close();
      line = joined(w, 0, w.size());
      at = ww;
    }
  }
  if (!line.empty() || lines.empty()) close();
  return lines;
}

// A wide character takes two columns, so 32 columns hold 16 of them.
int Sheet::room(Look look) const { return (look & Wide) ? columns_ / 2 : columns_; }

// An odd blank left over falls on the right: "x" on 32 columns gets 31 / 2 = 15 blanks before it.
void Sheet::Center(Look look, std::string_view text) {
  int r = room(look);
  for (const std::string& l : Wrap(text, r)) lines_.push_back({look, blanks((r - Width(l)) / 2) + l});
}

// An indent that leaves no room is dropped entirely: 40 on 32 columns wraps the text at the full
// 32. A negative one counts as 0.
void Sheet::Left(Look look, int indent, std::string_view text) {
  indent = std::max(indent, 0);
  int full = room(look), r = full - indent;
  if (r <= 0) {
    indent = 0;
    r = full;
  }
  for (const std::string& l : Wrap(text, r))
    // a code point wider than a narrow room stands alone and would push the indent past the edge
    lines_.push_back({look, (indent + Width(l) > full ? "" : blanks(indent)) + l});
}

// Sets the right text at the end of the first line, with the left text wrapped to leave it and one
// blank free. On 32 columns with "0,5 л" (5), the left side wraps at 26; a first line of 25 then
// gets 32 - 25 - 5 = 2 blanks.
void Sheet::Pair(Look look, std::string_view left, std::string_view right) {
  int r = room(look), w = Width(right);
  if (r - w - 1 >= 1) {
    std::vector<std::string> lines = Wrap(left, r - w - 1);
    int pad = r - Width(lines[0]) - w;
    // The pad falls below 1 when the first point is wider than its narrow room: an ellipsis beside
    // a right text of 14 on 16 columns gives 16 - 3 - 14 = -1, and the stacked layout below is
    // used.
    if (pad >= 1) {
      lines_.push_back({look, lines[0] + blanks(pad) + std::string(right)});
      for (std::size_t i = 1; i < lines.size(); ++i) lines_.push_back({look, lines[i]});
      return;
    }
  }
  // No room for the right text beside the left one: the left text on its own lines, then the
  // right text ending at the right edge, wrapped only when it is wider than the tape.
  if (Width(left) > 0 || w == 0)
    for (const std::string& l : Wrap(left, r)) lines_.push_back({look, l});
  // A right text that fits is kept as it is, because Wrap would collapse its own spacing.
  std::vector<std::string> tail = w <= r ? std::vector<std::string>{std::string(right)} : Wrap(right, r);
  for (const std::string& l : tail) lines_.push_back({look, blanks(r - Width(l)) + l});
}

void Sheet::Gap() { lines_.push_back({Plain, ""}); }

void Sheet::Rule() { lines_.push_back({Plain, std::string(static_cast<std::size_t>(columns_), '-')}); }

std::string Sheet::Bytes() const {
  // Building a string from a literal stops at the first zero byte, so the zero that ends the print
  // mode command is appended by itself.
  std::string out = "\x1b\x40\x1c\x2e\x1b\x74\x11\x1b\x21";
  out += '\0';
  Look now = Plain;
  for (const Line& l : lines_) {
    // The printer keeps a mode until told otherwise, so one is sent only when the look differs
    // from the previous line's.
    if (l.look != now) {
      out += "\x1b\x21";
      out += static_cast<char>(l.look);
      now = l.look;
    }
    // Padding at the end of a line is cut only here, so Lines() still shows it; a line of blanks
    // alone still sends its feed.
    std::string_view t = l.text;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    out += Encode(t);
    out += '\n';
  }
  if (now != Plain) {
    out += "\x1b\x21";
    out += '\0';
  }
  out += "\n\n\n\n\x1d\x56\x01";
  return out;
}

}  // namespace tarn::printer
