// Reading the presses of a document sheet.
#include <openssl/rand.h>
#include <utf8proc.h>

#include <charconv>
#include <climits>

#include "platform/lists/lists.h"
#include "platform/paper/inside.h"
#include "platform/paper/paper.h"

namespace tarn::paper {

std::optional<long long> Whole(std::string_view s) {
  // std::from_chars takes a leading minus but no plus, so the plus is removed by hand; a second
  // one is refused on the next line.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12a" stops at the letter and is refused, as is a number
  // beyond 64 bits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Turns a posted row number into an index. The -1 for missing, broken, negative or too large input
// is what callers test for as "no row".
int Place(std::string_view s) {
  auto v = Whole(s);
  if (!v || *v < 0 || *v > INT_MAX) return -1;
  return static_cast<int>(*v);
}

namespace detail {

namespace {
// The code point at the start of s and its length in bytes; a broken byte reads as itself.
std::pair<utf8proc_int32_t, std::size_t> Next(std::string_view s) {
  utf8proc_int32_t c = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                            static_cast<utf8proc_ssize_t>(s.size()), &c);
  // A length of one is returned even for a broken byte, so that loops over the text move on and
  // come to an end.
  if (n <= 0) return {-1, 1};
  return {c, static_cast<std::size_t>(n)};
}

bool Blank(utf8proc_int32_t c) {
  // Unicode's white space, as people paste it into a field (no-break spaces included).
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are the spaces of various widths, such as the thin space.
      return c >= 0x2000 && c <= 0x200A;
  }
}
}  // namespace

// Walks by code points, since the blanks may take several bytes. Start is set at the first
// non-blank and end moves past each further one, so blanks inside stay: " a  b " gives "a  b".
std::string Trim(std::string_view s) {
  std::size_t start = std::string_view::npos, end = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto [c, n] = Next(s.substr(i));
    if (!Blank(c)) {
      if (start == std::string_view::npos) start = i;
      end = i + n;
    }
    i += n;
  }
  return start == std::string_view::npos ? "" : std::string(s.substr(start, end - start));
}

// Lowers one code point at a time, so the result may differ in length from the input; broken bytes
// are copied unchanged.
std::string Lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [c, n] = Next(s);
    if (c < 0) {
      out += s.front();
    } else {
      // Four bytes are the longest a code point takes in UTF-8.
      utf8proc_uint8_t buf[4];
      auto len = utf8proc_encode_char(utf8proc_tolower(c), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    }
    s.remove_prefix(n);
  }
  return out;
}

}  // namespace detail

using detail::Trim;

// Reads which row the press is about. Query is that row's typed name, and stays empty when no row
// is picked.
Asked Ask(http::Request& press) {
  const http::Values& f = press.Form();
  Asked a;
  a.Row = Place(f.Get("pick"));
  a.Focus = Place(f.Get("focus"));
  if (a.Row >= 0) a.Query = Trim(At(f.All("item_name"), a.Row));
  return a;
}

// The value at a row, or an empty text outside the list. Columns posted with fewer values than
// there are rows are therefore read without harm.
std::string At(const std::vector<std::string>& values, int at) {
  return at >= 0 && static_cast<std::size_t>(at) < values.size() ? values[static_cast<std::size_t>(at)] : "";
}

std::vector<std::string> Named(http::Request& press, std::string_view name) { return press.Form().All(name); }

std::string LineAt(http::Request& press, int at) { return At(press.Form().All("line_id"), at); }

// Puts the lines together from parallel columns, where the n-th value of each field belongs to the
// n-th row. The number of line_id values decides how many rows there are.
std::vector<Line> Typed(http::Request& press, const std::vector<std::string>& numbers) {
  const http::Values& f = press.Form();
  auto ids = f.All("line_id"), keys = f.All("item_id"), names = f.All("item_name");
  std::vector<std::vector<std::string>> columns;
  for (const auto& n : numbers) columns.push_back(f.All(n));
  int removed = Removed(press);
  int sought = Entering(press) ? Ask(press).Row : -1;

  std::vector<Line> lines;
  for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
    // The index keeps counting posted rows after a removal, so it still matches the other columns
    // and the sought row.
    if (i == removed) continue;
    Line l{At(ids, i), At(keys, i), Trim(At(names, i))};
    for (const auto& column : columns) l.Numbers.push_back(At(column, i));
    l.Sought = i == sought;
    lines.push_back(std::move(l));
  }
  // Drops empty lines from the end only. A line stays if it has an id, a key or a name, or is the
  // one being sought; empty lines in the middle keep their place.
  while (!lines.empty()) {
    const Line& last = lines.back();
    if (last.Sought || !last.ID.empty() || !last.Key.empty() || !last.Name.empty()) break;
    lines.pop_back();
  }
  return lines;
}

std::string Unpicked(std::string_view name) {
  return "«" + std::string(name) + "» — не позиция склада: возьмите её из подсказки под полем или лупой.";
}

std::string Unchosen(std::string_view name) { return "«" + std::string(name) + "» — позиция не выбрана."; }

// Returns the complaint about the first line that has a name or a number but no item, or an empty
// text if there is none. The sought line is passed over, and while there is one, a further unknown
// name gets its own wording.
std::string Loose(const std::vector<Line>& lines) {
  bool seeking = std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.Sought; });
  for (const auto& l : lines) {
    if (!l.Key.empty() || l.Sought) continue;
    bool numbered = std::any_of(l.Numbers.begin(), l.Numbers.end(), [](const auto& n) { return !Trim(n).empty(); });
    if (!l.Name.empty()) {
      if (seeking)
        return "Новые позиции заводят по одной: в строке «" + l.Name + "» позиции склада тоже нет. " +
               "Возьмите её из подсказки или сотрите название и заведите следом.";
      return Unpicked(l.Name);
    }
    if (numbered) return "В строке набрано число, а позиция не выбрана: возьмите её из подсказки под полем или лупой.";
  }
  return "";
}

// Turns a typed number into a plain one: spaces go, a comma becomes a dot and a typographic minus
// a hyphen, so "1 234,5" gives "1234.5". Nothing typed counts as 1. Other characters pass through,
// so the result may still be no number.
std::string Amount(std::string_view typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    std::string_view rest = typed.substr(i);
    if (rest.starts_with("\u00A0")) {
      // The no-break space takes two bytes and the minus sign below three; the loop's own step
      // covers one of them.
      i += 1;
    } else if (rest.starts_with("\u2212")) {
      out += '-';
      i += 2;
    } else if (typed[i] == ' ') {
    } else if (typed[i] == ',') {
      out += '.';
    } else {
      out += typed[i];
    }
  }
  return out.empty() ? "1" : out;
}

// Makes a random key in the form of a version 4 UUID, and throws when the random source fails
// instead of using unfilled bytes.
std::string Key() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw Error("new key: the system's random source failed");
  // Sets the version and variant bits: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF on the next
  // line.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

bool Picking(http::Request& press) {
  const http::Values& f = press.Form();
  return f.Has("pick") || f.Has("focus") || Took(press) || Narrowing(press);
}

// True while the picker is being opened for a row and has no search field yet; a q that is present
// but empty already counts as searching.
bool Opening(http::Request& press) { return Ask(press).Row != -1 && !press.Form().Has("q"); }

// Starts the search with the name typed in the row. Once q is set, Opening is false for the same
// press, so whoever needs that answer must ask before this.
void Seed(http::Request& press) {
  if (!Opening(press)) return;
  std::string name = Ask(press).Query;
  if (!name.empty()) press.Form().Set("q", name);
}

// Closing posts pick twice, "-1" first and the row second; the row is returned so that the page
// can go back to it.
int Closed(http::Request& press) {
  auto picks = press.Form().All("pick");
  if (picks.size() >= 2 && picks[0] == "-1") return Place(picks[1]);
  return -1;
}

bool Took(http::Request& press) {
  const http::Values& f = press.Form();
  return !f.Get("take_one").empty() || f.Get("do") == "take";
}

bool Narrowing(http::Request& press) {
  const http::Values& f = press.Form();
  return f.Has("kind_to") || f.Has("q_to") || f.Get("do") == "find";
}

// A q_to field wins over q even when it is empty, so a link can clear the search.
std::string QueryOf(http::Request& press) {
  const http::Values& f = press.Form();
  return Trim(f.Has("q_to") ? f.Get("q_to") : f.Get("q"));
}

std::string KindOf(http::Request& press) {
  const http::Values& f = press.Form();
  return f.Has("kind_to") ? f.Get("kind_to") : f.Get("kind");
}

// Tells a press of Enter that came in as a search: the text is the same as before, yet an item is
// marked.
bool EnterOnDot(http::Request& press) {
  const http::Values& f = press.Form();
  return f.Has("q_was") && f.Get("do") == "find" && !f.Get("take").empty() && Trim(f.Get("q")) == Trim(f.Get("q_was"));
}

// Ticked items count only when the press takes them or Entering holds; the single item of take_one
// is added after them in either case.
std::vector<std::string> Taken(http::Request& press) {
  const http::Values& f = press.Form();
  std::vector<std::string> keys;
  if (f.Get("do") == "take" || Entering(press)) keys = f.All("take");
  std::string one = f.Get("take_one");
  if (!one.empty()) keys.push_back(one);
  return keys;
}

// The one key to put in place of the row's item, or an empty text. A take_one key is returned
// whatever the row holds; ticks replace only when the row holds an item and exactly one is ticked.
std::string Replacing(http::Request& press, bool holds) {
  const http::Values& f = press.Form();
  std::string one = f.Get("take_one");
  if (!one.empty()) return one;
  auto takes = f.All("take");
  if (holds && f.Get("do") == "take" && takes.size() == 1) return takes.front();
  return "";
}

std::string Button(http::Request& press, bool holds) {
  return holds && press.Form().All("take").size() <= 1 ? "Заменить" : "Добавить отмеченные";
}

// Rewrites the press's own form as if the picker had just been opened for this row. With q gone,
// Opening is true again for a valid row.
void OpenFor(http::Request& press, int at) {
  http::Values& f = press.Form();
  for (const char* name : {"q", "do", "take", "focus"}) f.Del(name);
  f.Set("pick", std::to_string(at));
}

int Removed(http::Request& press) { return Place(press.Form().Get("remove")); }

// Where a line was removed: a fresh removal goes before the remembered one, and a place past the
// end is cut to rows. It is -1 if nothing was removed.
int Crossed(http::Request& press, int rows) {
  int at = Removed(press);
  if (at == -1) at = Place(press.Form().Get("crossed"));
  if (at > rows) at = rows;
  return at;
}

// Writes the picker's state as a query, so that a page opened from it shows the same row, search
// and ticks. Returns an empty text when there is nothing to keep.
std::string Kept(http::Request& press) {
  const http::Values& f = press.Form();
  http::Values out;
  std::string kind = KindOf(press), query = QueryOf(press);
  if (!kind.empty()) out.Add("kind", kind);
  if (!query.empty()) out.Add("q", query);
  // Ticks that were just taken are not carried over, or they would be offered again.
  if (f.Get("do") != "take")
    for (auto& t : f.All("take")) out.Add("take", t);
  Asked a = Ask(press);
  if (a.Row != -1) {
    // After taking, the row only gets the focus; otherwise pick keeps the picker open, with the
    // row's typed name as the search when it is just opening.
    if (Took(press)) {
      out.Set("focus", std::to_string(a.Row));
    } else {
      out.Set("pick", std::to_string(a.Row));
      if (Opening(press) && query.empty() && !a.Query.empty()) out.Set("q", a.Query);
    }
  }
  int removed = Removed(press);
  if (removed != -1) out.Set("crossed", std::to_string(removed));
  std::string q = http::Encode(out);
  return q.empty() ? "" : "?" + q;
}

}  // namespace tarn::paper
