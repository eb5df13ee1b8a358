/*
 * Works out which escaping each template action needs from the place in HTML, CSS, JavaScript or a
 * URL where it lands. Transition and the T functions form a state machine over literal text, and
 * AfterText drives it, turning one Context into the next. Analyser walks the template nodes with
 * that Context, joins what branches and loops end in, and stores a chain of escapers per action in
 * an Instance, one for each template name and starting Context. Analyse runs this over the whole
 * set and decides which failures matter. Ambiguous places are reported as errors instead of being
 * guessed at.
 */
#include "platform/templates/escape.h"

#include <algorithm>
#include <functional>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/templates/entities.h"

namespace tarn::templates::detail {
namespace {

using Step = std::pair<Context, size_t>;
constexpr size_t npos = std::string_view::npos;

// Leaves out '\v', which is white space in JavaScript but not in HTML; NextJSCtx tests for it
// separately.
bool IsHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9'); }

// Changes ASCII letters only, whatever the locale, and keeps the length, so bytes of UTF-8 text
// stay whole and offsets remain valid.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

size_t EatSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsHTMLSpace(s[i])) ++i;
  return i;
}

// Answers `i` itself when no name starts there, which callers test for. In "h1>" from 0 it answers
// 2.
size_t EatTagName(std::string_view s, size_t i) {
  if (i >= s.size() || !IsAsciiAlpha(s[i])) return i;
  size_t j = i + 1;
  while (j < s.size() && (IsAsciiAlnum(s[j]) || s[j] == ':' || s[j] == '-')) ++j;
  return j;
}

// Answers `i` when a separator stands there, so an empty name is for the caller to judge. Reaching
// the end of `s` means that the name may go on after a template action.
size_t EatAttrName(std::string_view s, size_t i) {
  for (size_t j = i; j < s.size(); ++j) {
    switch (s[j]) {
      case ' ': case '\t': case '\n': case '\f': case '\r': case '=': case '>': case '/':
        return j;
      case '\'': case '"': case '<':
        throw TextError{j, Quote(s.substr(j, 1)) + " in an attribute name"};
      default:
        break;
    }
  }
  return s.size();
}

// These four are singled out because their content is not read as ordinary markup and runs on to
// their own end tag. Other names give None, and their content is plain HTML text.
Element ElementOf(std::string_view name) {
  std::string n = Lower(name);
  if (n == "script") return Element::Script;
  if (n == "style") return Element::Style;
  if (n == "textarea") return Element::Textarea;
  if (n == "title") return Element::Title;
  return Element::None;
}

std::string_view ElementName(Element e) {
  switch (e) {
    case Element::Script: return "script";
    case Element::Style: return "style";
    case Element::Textarea: return "textarea";
    case Element::Title: return "title";
    default: return "";
  }
}

State ContentState(Element e) {
  switch (e) {
    case Element::Script: return State::JS;
    case Element::Style: return State::CSS;
    case Element::Textarea:
    case Element::Title: return State::RCDATA;
    default: return State::Text;
  }
}

// What an attribute's value holds, by the attribute's (lower-case) name.
AttrKind AttrKindOf(std::string name) {
  // Remembers the prefix after it is cut off: "data-href" is treated as "href", while
  // "data-onclick" must not become a script.
  bool data = false;
  if (name.rfind("data-", 0) == 0) {
    name = name.substr(5);
    data = true;
  } else if (auto colon = name.find(':'); colon != std::string::npos) {
    if (name.substr(0, colon) == "xmlns") return AttrKind::URL;
    name = name.substr(colon + 1);  // xlink:href is href
  }
  // Exact names are looked up before the guesses below. "srclang" has to be listed, since the
  // search for "src" would otherwise make it a URL.
  static const std::map<std::string, AttrKind, std::less<>> kinds = {
      {"action", AttrKind::URL},     {"archive", AttrKind::URL},   {"background", AttrKind::URL},
      {"cite", AttrKind::URL},       {"classid", AttrKind::URL},   {"codebase", AttrKind::URL},
      {"data", AttrKind::URL},       {"formaction", AttrKind::URL}, {"href", AttrKind::URL},
      {"icon", AttrKind::URL},       {"longdesc", AttrKind::URL},  {"manifest", AttrKind::URL},
      {"ping", AttrKind::URL},       {"poster", AttrKind::URL},    {"profile", AttrKind::URL},
      {"src", AttrKind::URL},        {"usemap", AttrKind::URL},    {"xmlns", AttrKind::URL},
      {"style", AttrKind::Style},    {"srcset", AttrKind::Unsafe}, {"imagesrcset", AttrKind::Unsafe},
      {"srcdoc", AttrKind::Unsafe},  {"open", AttrKind::None},     {"srclang", AttrKind::None},
  };
  if (auto it = kinds.find(name); it != kinds.end()) return it->second;
  // Event handlers; data attributes are never run as script by the browser.
  if (!data && name.rfind("on", 0) == 0) return AttrKind::Script;
  // Custom attributes that carry addresses.
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos)
    return AttrKind::URL;
  return AttrKind::None;
}

// Parameters, case and outer spaces do not count: " Text/JavaScript; charset=utf-8" is cut at the
// semicolon, trimmed and found. For a type outside the list One forgets the script element, and
// the body is then read as HTML text.
bool IsJSType(std::string_view type) {
  std::string t = Lower(type);
  if (auto semi = t.find(';'); semi != std::string::npos) t.resize(semi);
  while (!t.empty() && IsHTMLSpace(t.back())) t.pop_back();
  size_t b = 0;
  while (b < t.size() && IsHTMLSpace(t[b])) ++b;
  t = t.substr(b);
  static const std::set<std::string, std::less<>> js = {
      "",
      "application/ecmascript",
      "application/javascript",
      "application/json",
      "application/ld+json",
      "application/x-ecmascript",
      "application/x-javascript",
      "importmap",
      "module",
      "speculationrules",
      "text/ecmascript",
      "text/javascript",
      "text/javascript1.0",
      "text/javascript1.1",
      "text/javascript1.2",
      "text/javascript1.3",
      "text/javascript1.4",
      "text/javascript1.5",
      "text/jscript",
      "text/livescript",
      "text/x-ecmascript",
      "text/x-javascript",
  };
  return js.count(t) > 0;
}

int DigitOf(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a numeric reference stands for: nothing valid becomes U+FFFD, and C1 controls are read
// as windows-1252, as browsers do.
uint32_t NumericRef(uint32_t r) {
  static constexpr uint16_t kC1[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  // Tested before the table, whose index is valid only for 0x80 to 0x9F. For example, 0xD800 is
  // half of a surrogate pair and gives U+FFFD, while 0x80 reads entry 0, which is 0x20AC.
  if (r == 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
  if (r >= 0x80 && r <= 0x9F) return kC1[r - 0x80];
  return r;
}

// The binary search depends on the byte order of the table; an entry out of order could be missed
// without any error. The result points into the table and is null for an unknown name.
const Entity* FindEntity(std::string_view name) {
  auto table = Entities();
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const Entity& e, std::string_view n) { return e.name < n; });
  return it != table.end() && it->name == name ? &*it : nullptr;
}

// Appends what the character reference at s[i] (an "&") stands for inside an attribute value, as
// the HTML standard reads it; answers how many bytes it took (1 with "&" itself when it is none).
size_t DecodeRef(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    size_t k = j + 1;
    bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
    if (hex) ++k;
    size_t digits = k;
    uint32_t r = 0;
    // The cap keeps `r` at 0x110000 or below, so the next multiplication by 16 cannot overflow 32
    // bits, and NumericRef turns the capped value into U+FFFD.
    for (int d; k < s.size() && (d = DigitOf(s[k], hex)) >= 0; ++k)
      r = std::min<uint32_t>(r * (hex ? 16 : 10) + d, 0x110000);  // any number of digits; too big is too big
    // "&#" or "&#x" without digits is no reference. Only the "&" is taken, and the caller goes on
    // with the rest as text.
    if (k == digits) {
      out += '&';
      return 1;
    }
    if (k < s.size() && s[k] == ';') ++k;
    PutRune(out, NumericRef(r));
    return k - i;
  }
  // The longest name of the table that the text starts with (names are letters and digits, most
  // with a ";" after them).
  size_t k = j;
  while (k < s.size() && k - j < 32 && IsAsciiAlnum(s[k])) ++k;
  size_t longest = k - j + (k < s.size() && s[k] == ';' ? 1 : 0);
  // Tries the longest candidate first and shortens it. For "&ampx" the candidate "ampx" is
  // unknown, then "amp" matches without a ";", but "x" follows, so the "&" stays text. For
  // "&amp;x" the first candidate "amp;" already matches.
  for (size_t n = longest; n > 0; --n) {
    const Entity* e = FindEntity(s.substr(j, n));
    if (!e) continue;
    size_t end = j + n;
    // A legacy name without ";" stays as text before a letter, a digit or "=" in an attribute.
    if (e->name.back() != ';' && end < s.size() && (s[end] == '=' || IsAsciiAlnum(s[end]))) break;
    out += e->text;
    return end - i;
  }
  out += '&';
  return 1;
}

// An attribute value's text as the browser hands it on: character references decoded.
std::string UnescapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t amp = s.find('&', i);
    if (amp == npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    // Reading goes on after the reference in the source and never over the decoded output, so
    // "&amp;lt;" becomes "&lt;" and not "<".
    i = amp + DecodeRef(s, amp, out);
  }
  return out;
}

// Where a character reference starts that runs to the end of `s`, so that what comes after would
// decide how the browser reads it ("&quot" before "x" or before ";"); npos when there is none.
size_t OpenRefAt(std::string_view s) {
  // Only the last "&" can still be open, since a later "&" ends an earlier reference. "a&quot"
  // answers 1, "a&quot;" answers npos because ";" closes it, and a lone "&" at the end counts as
  // open.
  size_t amp = s.rfind('&');
  if (amp == npos) return npos;
  std::string_view tail = s.substr(amp + 1);
  bool hex = false;
  if (!tail.empty() && tail[0] == '#') {
    tail.remove_prefix(1);
    if (!tail.empty() && (tail[0] == 'x' || tail[0] == 'X')) {
      tail.remove_prefix(1);
      hex = true;
    }
    for (char c : tail)
      if (DigitOf(c, hex) < 0) return npos;
    return amp;
  }
  for (char c : tail)
    if (!IsAsciiAlnum(c)) return npos;
  return amp;
}

// Where `</name` followed by a separator (or the end of the text) starts, case-insensitively.
size_t IndexTagEnd(std::string_view s, std::string_view name) {
  // `name` must be lower-case, as only the text is lowered before comparing. "</scripts>" does not
  // end a script, because the "s" after the name is no separator, so the search moves on behind
  // that "</".
  for (size_t from = 0;;) {
    size_t i = s.find("</", from);
    if (i == npos) return npos;
    size_t j = i + 2;
    if (s.size() - j >= name.size() && Lower(s.substr(j, name.size())) == name) {
      size_t k = j + name.size();
      if (k == s.size() || IsHTMLSpace(s[k]) || s[k] == '/' || s[k] == '>') return i;
    }
    from = i + 2;
  }
}

// Unsafe and ScriptType attributes share State::Attr with plain ones; Action tells them apart by
// the attribute kind still held in the context.
State AttrStart(AttrKind a) {
  switch (a) {
    case AttrKind::Script: return State::JS;
    case AttrKind::Style: return State::CSS;
    case AttrKind::URL: return State::URL;
    default: return State::Attr;
  }
}

Step TText(Context c, std::string_view s) {
  for (size_t k = 0;;) {
    size_t i = s.find('<', k);
    if (i == npos) return {c, s.size()};
    // A "<" at the very end may still become a tag, a comment or plain text; TTagName decides when
    // the next text arrives.
    if (i + 1 == s.size()) return {Context{.state = State::TagName}, s.size()};
    if (s.substr(i, 4) == "<!--") return {Context{.state = State::HTMLComment, .cmt = Cmt::Start}, i + 4};
    size_t j = i + 1;
    bool end = false;
    if (s[j] == '/') {
      if (j + 1 == s.size()) return {Context{.state = State::TagName, .closing = true}, s.size()};
      end = true;
      ++j;
    }
    size_t e = EatTagName(s, j);
    if (e == s.size())  // the name may go on after an action
      return {Context{.state = State::TagName, .element = end ? Element::None : ElementOf(s.substr(j, e - j)),
                      .closing = end, .named = true},
              e};
    if (e != j)
      return {Context{.state = State::Tag, .element = end ? Element::None : ElementOf(s.substr(j, e - j))}, e};
    // No name follows, so the "<" is text, as in "a < b", and the search goes on behind it.
    k = j;
  }
}

// The text right after a "<" or "</" that ended the previous text.
Step TTagName(Context c, std::string_view s) {
  // The name had reached the end of the previous text. More name characters here would mean that a
  // template node splits the name, and the element chosen from its first half could be wrong.
  // Otherwise nothing is consumed, and TTag reads the same character next.
  if (c.named) {
    if (EatAttrName(s, 0) > 0) throw TextError{0, "a tag name is split by a template action"};
    return {Context{.state = State::Tag, .element = c.element}, 0};
  }
  if (!c.closing && s.substr(0, 3) == "!--") return {Context{.state = State::HTMLComment, .cmt = Cmt::Start}, 3};
  size_t j = 0;
  if (!c.closing && s[0] == '/') {
    if (s.size() == 1) return {Context{.state = State::TagName, .closing = true}, 1};
    c.closing = true;
    j = 1;
  }
  size_t e = EatTagName(s, j);
  // What follows cannot start a tag, so the earlier "<" was text after all. The state changes even
  // when no byte is taken, which AfterText accepts as progress.
  if (e == j) return {Context{}, j};
  return {Context{.state = State::Tag, .element = c.closing ? Element::None : ElementOf(s.substr(j, e - j))}, e};
}

Step TTag(Context c, std::string_view s) {
  // A "/" is skipped like a space, so "<script/>" still opens a script, as it does in a browser.
  size_t i = 0;
  while (i < s.size() && (IsHTMLSpace(s[i]) || s[i] == '/')) ++i;
  if (i == s.size()) return {c, s.size()};
  if (s[i] == '>') return {Context{.state = ContentState(c.element), .element = c.element}, i + 1};
  size_t j = EatAttrName(s, i);
  if (j == i) throw TextError{i, "expected a space, an attribute name or the end of the tag, got " + Quote(s.substr(i, 1))};
  std::string name = Lower(s.substr(i, j - i));
  // Only on a script does "type" get its own kind. Action then refuses a value there, and One uses
  // the written value to choose how the body is read.
  AttrKind attr = c.element == Element::Script && name == "type" ? AttrKind::ScriptType : AttrKindOf(name);
  return {Context{.state = j == s.size() ? State::AttrName : State::AfterName, .attr = attr, .element = c.element}, j};
}

Step TAttrName(Context c, std::string_view s) {
  // The previous text ended inside the name and the attribute's kind was chosen from that part, so
  // a longer name could need another kind.
  if (EatAttrName(s, 0) > 0) throw TextError{0, "an attribute name is split by a template action"};
  c.state = State::AfterName;
  return {c, 0};
}

Step TAfterName(Context c, std::string_view s) {
  size_t i = EatSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  // The character is left for TTag to read. In "<input checked>" the ">" is seen here first and
  // closes the tag there.
  if (s[i] != '=') {
    c.state = State::Tag;  // a valueless attribute, or the end of the tag
    return {c, i};
  }
  c.state = State::BeforeValue;
  return {c, i + 1};
}

Step TBeforeValue(Context c, std::string_view s) {
  size_t i = EatSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  // Space stands for an unquoted value. Its first character is not consumed, so in "href=>" One
  // meets the ">" at once and the value is empty.
  Delim d = Delim::Space;
  if (s[i] == '\'') d = Delim::Single, ++i;
  else if (s[i] == '"') d = Delim::Double, ++i;
  c.state = AttrStart(c.attr);
  c.delim = d;
  return {c, i};
}

// A comment ends where a browser ends it: "-->", but also "<!-->", "<!--->" and "--!>".
Step THTMLComment(Context c, std::string_view s) {
  Cmt m = c.cmt;
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    switch (m) {
      case Cmt::Body:
        i = s.find('-', i);
        if (i == npos) return {c, s.size()};
        m = Cmt::EndDash;
        continue;
      case Cmt::Start:
      case Cmt::StartDash:
        if (ch == '>') return {Context{}, i + 1};
        // Traced for "<!--->": the "-" after the opening moves Start to StartDash, and the ">"
        // then closes the comment. With one more dash, as in "<!---->", StartDash moves to End
        // first, and ">" closes it from there.
        m = ch != '-' ? Cmt::Body : m == Cmt::Start ? Cmt::StartDash : Cmt::End;
        break;
      case Cmt::EndDash: m = ch == '-' ? Cmt::End : Cmt::Body; break;
      case Cmt::End:
        if (ch == '>') return {Context{}, i + 1};
        if (ch != '-') m = ch == '!' ? Cmt::EndBang : Cmt::Body;
        break;
      case Cmt::EndBang:
        if (ch == '>') return {Context{}, i + 1};
        m = ch == '-' ? Cmt::EndDash : Cmt::Body;
        break;
    }
  }
  c.cmt = m;
  return {c, s.size()};
}

Step TURL(Context c, std::string_view s) {
  // The part only moves forward: "/a" leads to PreQuery and "/a?b=" to QueryOrFrag, and later text
  // never leads back. White space alone leaves None, so an action after it still counts as the
  // start of the URL and gets URLFilter.
  if (s.find_first_of("#?") != npos) {
    c.url = UrlPart::QueryOrFrag;
  } else if (EatSpace(s, 0) != s.size() && c.url == UrlPart::None) {
    c.url = UrlPart::PreQuery;
  }
  return {c, s.size()};
}

bool IsJSIdentPart(char c) { return IsAsciiAlnum(c) || c == '_' || c == '$'; }

// Whether a "/" after `s` would start a regular expression or a division.
JsCtx NextJSCtx(std::string_view s, JsCtx preceding) {
  while (!s.empty()) {
    char c = s.back();
    if (IsHTMLSpace(c) || c == '\v') {
      s.remove_suffix(1);
    } else if (s.size() >= 3 && s.substr(s.size() - 3, 2) == "\xE2\x80" && (c == '\xA8' || c == '\xA9')) {
      s.remove_suffix(3);
    } else {
      break;
    }
  }
  // Nothing but white space says nothing new, so the earlier answer holds.
  if (s.empty()) return preceding;
  char c = s.back();
  size_t n = s.size();
  switch (c) {
    case '+':
    case '-': {
      // Counts the run of equal signs. An even run is read as "++" or "--" after a value, an odd
      // one as ending in an operator that waits for an operand.
      size_t start = n - 1;
      while (start > 0 && s[start - 1] == c) --start;
      return (n - start) % 2 == 1 ? JsCtx::Regexp : JsCtx::DivOp;  // "x++ /" divides, "x + /re/" does not
    }
    case '.':
      // In "1." the dot belongs to a number, so a slash divides.
      if (n != 1 && s[n - 2] >= '0' && s[n - 2] <= '9') return JsCtx::DivOp;
      return JsCtx::Regexp;
    case ',': case '<': case '>': case '=': case '*': case '%': case '&': case '|': case '^': case '?':
    case '!': case '~': case '(': case '[': case ':': case ';': case '{': case '}':
      return JsCtx::Regexp;
    default: {
      size_t j = n;
      while (j > 0 && IsJSIdentPart(s[j - 1])) --j;
      static const std::set<std::string, std::less<>> keywords = {
          "break", "case", "continue", "delete", "do", "else", "finally", "in",
          "instanceof", "return", "throw", "try", "typeof", "void"};
      // The whole last word is compared, so "return" lets a regular expression follow but
      // "myreturn" does not. After ")" or "]" the word is empty, which counts as the end of a
      // value, and a slash divides.
      if (keywords.count(s.substr(j))) return JsCtx::Regexp;
      return JsCtx::DivOp;
    }
  }
}

// Jumps to the first quote, backquote or slash, since other characters matter only for what a
// later slash means. An Unknown left by Join is an error only when a slash arrives before other
// code has settled the question.
Step TJS(Context c, std::string_view s) {
  size_t i = s.find_first_of("\"'`/");
  if (i == npos) {
    c.js = NextJSCtx(s, c.js);
    return {c, s.size()};
  }
  c.js = NextJSCtx(s.substr(0, i), c.js);
  switch (s[i]) {
    case '"': c.state = State::JSDqStr, c.js = JsCtx::Regexp; break;
    case '\'': c.state = State::JSSqStr, c.js = JsCtx::Regexp; break;
    case '`': c.state = State::JSTmplLit, c.js = JsCtx::Regexp; break;
    default:  // '/'
      if (i + 1 < s.size() && s[i + 1] == '/') {
        c.state = State::JSLineCmt;
        ++i;
      } else if (i + 1 < s.size() && s[i + 1] == '*') {
        c.state = State::JSBlockCmt;
        ++i;
      } else if (c.js == JsCtx::Regexp) {
        c.state = State::JSRegexp;
      } else if (c.js == JsCtx::DivOp) {
        // After a division an operand is expected, so the next slash would start a regular
        // expression.
        c.js = JsCtx::Regexp;
      } else {
        throw TextError{i, "'/' could start a division or a regular expression"};
      }
  }
  return {c, i + 1};
}

// Strings and regular expressions of JavaScript.
Step TJSDelimited(Context c, std::string_view s) {
  // Brackets are special in regular expressions only. In "[/]/" the first slash lies inside the
  // set and is passed over; the one after "]" ends the expression.
  std::string_view specials = c.state == State::JSSqStr ? "\\'" : c.state == State::JSRegexp ? "\\/[]" : "\\\"";
  bool charset = false;
  for (size_t k = 0;;) {
    size_t i = s.find_first_of(specials, k);
    if (i == npos) break;
    switch (s[i]) {
      case '\\':
        // Steps onto the escaped character so that an escaped quote does not end the string. A
        // backslash at the very end is refused, because it would apply to whatever the template
        // puts next.
        ++i;
        if (i == s.size()) throw TextError{i - 1, "unfinished escape sequence in a JavaScript string"};
        break;
      case '[': charset = true; break;
      case ']': charset = false; break;
      default:
        if (!charset) {
          c.state = State::JS;
          // The finished literal is a value, so a slash after it divides.
          c.js = JsCtx::DivOp;
          return {c, i + 1};
        }
    }
    k = i + 1;
  }
  if (charset) throw TextError{0, "unfinished character set in a JavaScript regular expression"};
  return {c, s.size()};
}

Step TJSTmplLit(Context c, std::string_view s) {
  for (size_t k = 0;;) {
    size_t i = s.find_first_of("\\`", k);
    if (i == npos) return {c, s.size()};
    if (s[i] == '\\') {
      if (i + 1 == s.size()) throw TextError{i, "unfinished escape sequence in a JavaScript template literal"};
      k = i + 2;
      continue;
    }
    c.state = State::JS;
    c.js = JsCtx::DivOp;
    return {c, i + 1};
  }
}

Step TBlockCmt(Context c, std::string_view s) {
  size_t i = s.find("*/");
  if (i == npos) return {c, s.size()};
  // The slash context in `js` is left alone, so a comment does not change how the code after it is
  // read.
  c.state = c.state == State::JSBlockCmt ? State::JS : State::CSS;
  return {c, i + 2};
}

Step TLineCmt(Context c, std::string_view s) {
  size_t i;
  if (c.state == State::JSLineCmt) {
    i = s.find_first_of("\n\r");
    // npos is the largest size_t, so the minimum keeps the earliest line end found and stays npos
    // only when there is none.
    for (std::string_view sep : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) i = std::min(i, s.find(sep));
    c.state = State::JS;
  } else {
    i = s.find_first_of("\n\f\r");
    c.state = State::CSS;
  }
  if (i == npos) {
    // The state was already set to the one after the comment; without a line end the comment goes
    // on, so it is put back.
    c.state = c.state == State::JS ? State::JSLineCmt : State::CSSLineCmt;
    return {c, s.size()};
  }
  return {c, i};  // the line end itself belongs to the code
}

bool EndsWithCSSKeyword(std::string_view s, std::string_view kw) {
  if (s.size() < kw.size() || Lower(s.substr(s.size() - kw.size())) != kw) return false;
  // The keyword must be a whole identifier: "URL" matches, "my-url" does not. Bytes from 0x80 up
  // count as part of an identifier, since CSS names may hold non-ASCII letters.
  if (s.size() == kw.size()) return true;
  char c = s[s.size() - kw.size() - 1];
  return !(IsAsciiAlnum(c) || c == '-' || c == '_' || (unsigned char)c >= 0x80);
}

Step TCSS(Context c, std::string_view s) {
  for (size_t k = 0;;) {
    size_t i = s.find_first_of("(\"'/", k);
    if (i == npos) return {c, s.size()};
    switch (s[i]) {
      case '(': {
        std::string_view p = s.substr(0, i);
        while (!p.empty() && IsHTMLSpace(p.back())) p.remove_suffix(1);
        if (EndsWithCSSKeyword(p, "url")) {
          size_t j = EatSpace(s, i + 1);
          if (j < s.size() && s[j] == '"') {
            c.state = State::CSSDqURL;
            ++j;
          } else if (j < s.size() && s[j] == '\'') {
            c.state = State::CSSSqURL;
            ++j;
          } else {
            c.state = State::CSSURL;
          }
          // Each url() starts a new address, so the first action inside it must be filtered as the
          // start of a URL.
          c.url = UrlPart::None;
          return {c, j};
        }
        break;
      }
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '/') {
          c.state = State::CSSLineCmt;
          return {c, i + 2};
        }
        if (i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::CSSBlockCmt;
          return {c, i + 2};
        }
        break;
      case '"':
        c.state = State::CSSDqStr;
        // Plain strings are followed as addresses too: an action at the start of one goes through
        // URLFilter before it is escaped for CSS.
        c.url = UrlPart::None;
        return {c, i + 1};
      case '\'':
        c.state = State::CSSSqStr;
        c.url = UrlPart::None;
        return {c, i + 1};
    }
    k = i + 1;
  }
}

Step TCSSStr(Context c, std::string_view s) {
  std::string_view ends;
  switch (c.state) {
    case State::CSSDqStr:
    case State::CSSDqURL: ends = "\\\""; break;
    case State::CSSSqStr:
    case State::CSSSqURL: ends = "\\'"; break;
    default: ends = "\\\t\n\f\r )"; break;  // unquoted url()
  }
  for (size_t k = 0;;) {
    size_t i = s.find_first_of(ends, k);
    if (i == npos) {
      // The text read so far is also passed to TURL, so that a "?" or "#" before an action is
      // noticed.
      c = TURL(c, s.substr(k)).first;
      return {c, s.size()};
    }
    if (s[i] == '\\') {
      ++i;
      if (i == s.size()) throw TextError{i - 1, "unfinished escape sequence in a CSS string"};
    } else {
      // The closing character is consumed here, also the space or ")" that ends an unquoted url().
      c.state = State::CSS;
      c.url = UrlPart::None;
      return {c, i + 1};
    }
    c = TURL(c, s.substr(k, i + 1 - k)).first;
    k = i + 1;
  }
}

Step Transition(Context c, std::string_view s) {
  switch (c.state) {
    case State::Text: return TText(c, s);
    case State::TagName: return TTagName(c, s);
    case State::Tag: return TTag(c, s);
    case State::AttrName: return TAttrName(c, s);
    case State::AfterName: return TAfterName(c, s);
    case State::BeforeValue: return TBeforeValue(c, s);
    case State::HTMLComment: return THTMLComment(c, s);
    case State::URL: return TURL(c, s);
    case State::JS: return TJS(c, s);
    case State::JSDqStr:
    case State::JSSqStr:
    case State::JSRegexp: return TJSDelimited(c, s);
    case State::JSTmplLit: return TJSTmplLit(c, s);
    case State::JSBlockCmt:
    case State::CSSBlockCmt: return TBlockCmt(c, s);
    case State::JSLineCmt:
    case State::CSSLineCmt: return TLineCmt(c, s);
    case State::CSS: return TCSS(c, s);
    case State::CSSDqStr:
    case State::CSSSqStr:
    case State::CSSDqURL:
    case State::CSSSqURL:
    case State::CSSURL: return TCSSStr(c, s);
    case State::RCDATA:
    case State::Attr:
    case State::Dead: return {c, s.size()};
  }
  return {c, s.size()};
}

bool IsInTag(State s) {
  return s == State::TagName || s == State::Tag || s == State::AttrName || s == State::AfterName ||
         s == State::BeforeValue;
}

// One step over the text: an element's content stops at its end tag; an attribute value stops
// at its delimiter, and is read decoded.
Step One(Context c, std::string_view s) {
  if (c.delim == Delim::None) {
    size_t limit = s.size();
    if (c.element != Element::None) {
      size_t i = IndexTagEnd(s, ElementName(c.element));
      // Leaves the element without taking a byte, and TText then reads the end tag. For "var
      // a;</script>" the first step is limited to the 6 bytes of code, the second lands here, and
      // the third reads "</script".
      if (i == 0) return {Context{}, 0};
      if (i != npos) limit = i;
      // After "<!--" a browser may not end the script at the next "</script>".
      if (c.element == Element::Script && !IsInTag(c.state))
        if (size_t at = s.substr(0, limit).find("<!--"); at != npos)
          throw TextError{at, "\"<!--\" inside a script: the browser may read on past its end tag"};
    }
    return Transition(c, s.substr(0, limit));
  }
  std::string_view ends = c.delim == Delim::Double ? "\"" : c.delim == Delim::Single ? "'" : " \t\n\f\r>";
  size_t i = s.find_first_of(ends);
  if (i == npos) i = s.size();
  if (c.delim == Delim::Space) {
    // Browsers disagree on where such a value ends.
    size_t j = s.substr(0, i).find_first_of("\"'<=`");
    if (j != npos) throw TextError{j, Quote(s.substr(j, 1)) + " in an unquoted attribute value"};
  }
  // The value is still open at the end of this text, so its content has to be followed up to the
  // point where an action may stand. In a value that closes here the inner state no longer
  // matters, and only the end is needed.
  if (i == s.size()) {
    // In a script or a style, the decoded text decides where strings and comments end.
    if (c.attr == AttrKind::Script || c.attr == AttrKind::Style)
      if (size_t at = OpenRefAt(s); at != npos)
        throw TextError{at, "the character reference " + Quote(s.substr(at)) +
                                " runs into what follows it, which would decide how the browser reads it"};
    // The state machine must see what the browser hands to CSS, JavaScript or the URL parser:
    // "&quot;" in an onclick value opens a string there.
    std::string u = UnescapeHTML(s);
    std::string_view rest = u;
    try {
      for (int guard = 0; !rest.empty(); ++guard) {
        auto [c1, n] = Transition(c, rest);
        // A step of zero bytes is allowed when it changes the context, as when TLineCmt leaves the
        // line end to the code. With neither change this loop would never finish.
        if (n == 0 && c1 == c) throw TextError{0, "no progress reading an attribute value"};
        c = c1;
        rest.remove_prefix(n);
      }
    } catch (TextError& e) {
      e.at = 0;  // offsets of the decoded text do not map back
      throw;
    }
    return {c, s.size()};
  }
  Element e = c.element;
  // The value of "type" is judged only once its end is known. With None as the element, the ">" of
  // the tag leads to HTML text instead of JavaScript.
  if (c.attr == AttrKind::ScriptType && c.element == Element::Script && !IsJSType(UnescapeHTML(s.substr(0, i))))
    e = Element::None;
  // A closing quote belongs to the value; a space or ">" after an unquoted one is left for TTag,
  // which must see the ">" to close the tag.
  if (c.delim != Delim::Space) ++i;
  return {Context{.state = State::Tag, .element = e}, i};
}

// Moves a context on to the place where an action would put its output. After "<a href="
// BeforeValue becomes a URL with the Space delimiter, as an unquoted value starts there. Join uses
// it too, to compare a branch that wrote something with one that wrote nothing.
Context Nudge(Context c) {
  switch (c.state) {
    case State::TagName:
      if (c.named) c = Context{.state = State::Tag, .element = c.element};
      break;
    case State::Tag: c.state = State::AttrName; break;
    case State::BeforeValue:
      c.state = AttrStart(c.attr);
      c.delim = Delim::Space;
      break;
    case State::AfterName:
      c.state = State::AttrName;
      c.attr = AttrKind::None;
      break;
    default: break;
  }
  return c;
}

std::string StateName(State s) {
  switch (s) {
    case State::Text: return "HTML text";
    case State::TagName: return "a tag name";
    case State::Tag: return "a tag";
    case State::AttrName: return "an attribute name";
    case State::AfterName: return "the place after an attribute name";
    case State::BeforeValue: return "the place before an attribute value";
    case State::HTMLComment: return "an HTML comment";
    case State::RCDATA: return "textarea or title text";
    case State::Attr: return "an attribute value";
    case State::URL: return "a URL";
    case State::JS: return "JavaScript";
    case State::JSDqStr:
    case State::JSSqStr: return "a JavaScript string";
    case State::JSRegexp: return "a JavaScript regular expression";
    case State::JSTmplLit: return "a JavaScript template literal";
    case State::JSBlockCmt:
    case State::JSLineCmt: return "a JavaScript comment";
    case State::CSS: return "CSS";
    case State::CSSDqStr:
    case State::CSSSqStr: return "a CSS string";
    case State::CSSDqURL:
    case State::CSSSqURL:
    case State::CSSURL: return "a CSS url()";
    case State::CSSBlockCmt:
    case State::CSSLineCmt: return "a CSS comment";
    case State::Dead: return "unreachable text";
  }
  return "?";
}

}  // namespace

std::string Describe(const Context& c) {
  std::string out = StateName(c.state);
  if (c.element != Element::None) out += " of <" + std::string(ElementName(c.element)) + ">";
  if (c.delim == Delim::Double) out += ", in a double-quoted attribute";
  if (c.delim == Delim::Single) out += ", in a single-quoted attribute";
  if (c.delim == Delim::Space) out += ", in an unquoted attribute";
  // The range test relies on State declaring the CSS string and url() states next to each other,
  // from CSSDqStr to CSSURL; reordering that enum changes what is described here.
  if (c.state == State::URL || (c.state >= State::CSSDqStr && c.state <= State::CSSURL)) {
    if (c.url == UrlPart::PreQuery) out += ", in the path";
    if (c.url == UrlPart::QueryOrFrag) out += ", in the query or fragment";
    if (c.url == UrlPart::Unknown) out += ", in an unknown part of the URL";
  }
  if (c.state == State::JS && c.js == JsCtx::Unknown) out += ", where a '/' is ambiguous";
  return out;
}

Context AfterText(Context c, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    Step st;
    try {
      st = One(c, text.substr(i));
    } catch (TextError& e) {
      // One counts from the start of the remaining text, so the bytes already read are added.
      // Analyser::One turns the offset into a line number.
      e.at += i;
      throw;
    }
    // Changing the context alone is progress, as at the end of a script. If neither moves, the
    // loop would run forever.
    if (st.second == 0 && st.first == c) throw TextError{i, "no progress reading the text (in " + Describe(c) + ")"};
    c = st.first;
    i += st.second;
  }
  return c;
}

std::optional<Context> Join(const Context& a, const Context& b) {
  // Dead marks a branch that left through break or continue. Nothing after it is reached from
  // there, so the other side decides alone.
  if (a.state == State::Dead) return b;
  if (b.state == State::Dead) return a;
  if (a == b) return a;
  Context c = a;
  // Tests whether the URL part is the only difference. Branches ending in "/a" and "/a?b" join to
  // Unknown, which is no error in itself: Action fails only if a value is placed there before
  // later text settles the part.
  c.url = b.url;
  if (c == b) {
    c.url = UrlPart::Unknown;
    return c;
  }
  c = a;
  c.js = b.js;
  if (c == b) {
    c.js = JsCtx::Unknown;
    return c;
  }
  // `<p title={{if .C}}{{.}}{{end}}` ends in an unquoted value either way.
  Context na = Nudge(a), nb = Nudge(b);
  // Tries again with nudged contexts, and stops with no result once nudging changes neither side.
  if (!(na == a && nb == b)) return Join(na, nb);
  return std::nullopt;
}

namespace {

bool IsComment(State s) {
  return s == State::HTMLComment || s == State::JSBlockCmt || s == State::JSLineCmt || s == State::CSSBlockCmt ||
         s == State::CSSLineCmt;
}

class Analyser {
 public:
  explicit Analyser(Analysis& a) : a_(a) {}

  // Analyses a template once for each starting context and keeps the result, so the same template
  // may have different escaping in text and in an attribute. The instance is stored before its
  // body is walked: a recursive call finds it unfinished, marks it as recursed and takes the start
  // as its end. That assumption is checked after the walk.
  Instance* Get(const std::string& name, const Context& c) {
    auto key = std::make_pair(name, c);
    if (auto it = a_.instances.find(key); it != a_.instances.end()) {
      Instance* in = it->second.get();
      if (!in->error.empty()) throw Error(in->error);
      if (!in->done) in->recursed = true;
      return in;
    }
    auto owned = std::make_unique<Instance>();
    Instance* in = owned.get();
    a_.instances.emplace(key, std::move(owned));
    in->name = name;
    in->start = in->end = c;
    auto t = a_.trees.find(name);
    // A name without a tree is no error here; the call is taken to leave the context unchanged.
    if (t == a_.trees.end()) {
      in->done = true;
      return in;
    }
    in->tree = t->second;
    in->actions.resize(in->tree->actions);
    in->calls.resize(in->tree->calls);
    try {
      Context end = List(*in, c, in->tree->root);
      if (in->recursed && end != c)
        Fail(*in, in->tree->line,
             "template " + Quote(name) + " calls itself but ends in " + Describe(end) + ", not where it started: " +
                 Describe(c));
      in->end = end;
      in->done = true;
    } catch (const std::exception& e) {
      // Kept so that a later call in the same context fails with the same message, which names the
      // original place.
      in->error = e.what();
      throw;
    }
    return in;
  }

  bool IsCalled(const std::string& name) const { return called_.count(name) > 0; }

 private:
  [[noreturn]] void Fail(const Instance& in, int line, const std::string& what) {
    throw Error(in.tree->file + ":" + std::to_string(line) + ": " + what);
  }

  Context List(Instance& in, Context c, const std::vector<Node>& list) {
    for (const auto& n : list) {
      // Nothing after a break or continue is reached, so those nodes are not analysed and their
      // actions keep an empty chain.
      if (c.state == State::Dead) break;
      c = One(in, c, n);
    }
    return c;
  }

  Context JoinOr(Instance& in, const Node& n, const Context& a, const Context& b, const std::string& what) {
    auto j = Join(a, b);
    if (!j) Fail(in, n.line, what + ": " + Describe(a) + " and " + Describe(b));
    return *j;
  }

  Context One(Instance& in, Context c, const Node& n) {
    switch (n.type) {
      case NodeType::Text:
        try {
          return AfterText(c, n.text);
        } catch (const TextError& e) {
          // Counts the line breaks before the failing offset, which is limited to the text's size
          // so that the iterator stays in range.
          int line = n.line + static_cast<int>(std::count(n.text.begin(), n.text.begin() + std::min(e.at, n.text.size()), '\n'));
          Fail(in, line, e.what);
        }
      case NodeType::Action: return Action(in, c, n);
      case NodeType::If:
      case NodeType::With: {
        std::string word = n.type == NodeType::If ? "if" : "with";
        Context then = List(in, c, n.list);
        // Without an else the body may be skipped, so the context from before it is the other
        // branch.
        Context other = n.otherwise.empty() ? c : List(in, c, n.otherwise);
        return JoinOr(in, n, then, other, "{{" + word + "}} branches end in different contexts");
      }
      case NodeType::Range: return Range(in, c, n);
      case NodeType::Template: {
        if (c.state == State::TagName) Fail(in, n.line, "{{template " + Quote(n.text) + "}} is inside a tag name");
        // Recorded before the callee is analysed, so a template that fails here still counts as
        // called when Analyse judges it.
        called_.insert(n.text);
        const Instance* callee = Get(n.text, c);
        const Instance*& slot = in.calls[n.index];
        // A loop's second pass may start the call elsewhere; the first pass's callee serves both.
        if (slot && !SameEscaping(slot, callee))
          Fail(in, n.line,
               "{{template " + Quote(n.text) + "}} on {{range}} loop re-entry starts in " + Describe(callee->start) +
                   ", where it is escaped otherwise than in " + Describe(slot->start));
        if (!slot) slot = callee;
        return callee->end;
      }
      case NodeType::Break:
      case NodeType::Continue:
        // The context is saved for the innermost range, which joins it to the end of its body.
        loops_.back().push_back(c);
        return Context{.state = State::Dead};
    }
    return c;
  }

  Context Range(Instance& in, Context c, const Node& n) {
    loops_.emplace_back();
    auto body = [&](Context from) {
      loops_.back().clear();
      Context end = List(in, from, n.list);
      for (const auto& b : loops_.back()) end = JoinOr(in, n, end, b, "{{break}} or {{continue}} leaves {{range}} in a different context");
      return end;
    };
    Context end = body(c);
    // The body may run again from where it ended: widen until it settles.
    Context loop = JoinOr(in, n, c, end, "on {{range}} loop re-entry the context differs");
    // Take a URL in its path and a body that writes "?a": the body ends in QueryOrFrag, so the
    // join gives Unknown. The second pass starts from Unknown and ends in QueryOrFrag, which joins
    // to Unknown again, so the loop has settled. Only one widening is tried; a body that still
    // differs is refused.
    if (loop != c) {
      Context again = body(loop);
      auto settled = Join(loop, again);
      if (!settled || *settled != loop)
        Fail(in, n.line, "{{range}} body does not end where it starts: " + Describe(loop) + " and " + Describe(again));
    }
    loops_.pop_back();
    Context other = n.otherwise.empty() ? c : List(in, c, n.otherwise);
    // The range may have no items, so its end is joined with the else list or, without one, with
    // the context from before it.
    return JoinOr(in, n, loop, other, "{{range}} branches end in different contexts");
  }

  // A function registered under the name "html" hides the built-in one, and its result is then
  // escaped like any other value.
  bool Builtin(std::string_view name) const { return !a_.funcs->count(name); }

  Context Action(Instance& in, Context c, const Node& n) {
    const Pipe& p = *n.pipe;
    auto fail = [&](const std::string& why) { Fail(in, n.line, "{{" + p.source + "}} " + why); };
    if (c.state == State::TagName) fail("is inside a tag name; tag names must be written in the template");
    // After "title=" the context is still BeforeValue; the nudge makes it an unquoted value, so
    // the action gets AttrUnquoted instead of being refused.
    c = Nudge(c);
    Chain chain;
    auto& s = chain.steps;
    switch (c.state) {
      case State::URL:
      case State::CSSDqStr:
      case State::CSSSqStr:
      case State::CSSDqURL:
      case State::CSSSqURL:
      case State::CSSURL: {
        bool css_string = c.state == State::CSSDqStr || c.state == State::CSSSqStr;
        switch (c.url) {
          // The part decides the chain. In href="{{.X}}" the value chooses the whole address and
          // gets URLFilter, URLNorm and Attr; after "/find?q=" it is one piece of a query and gets
          // URLEsc and Attr.
          case UrlPart::None:
            s.push_back(Esc::URLFilter);
            [[fallthrough]];
          case UrlPart::PreQuery: s.push_back(css_string ? Esc::CSSEsc : Esc::URLNorm); break;
          case UrlPart::QueryOrFrag: s.push_back(Esc::URLEsc); break;
          case UrlPart::Unknown: fail("is in an ambiguous part of a URL (the branches before it end in different parts)");
        }
        break;
      }
      case State::JS:
        s.push_back(Esc::JSVal);
        // The printed value is an operand, so a slash after the action divides.
        c.js = JsCtx::DivOp;
        break;
      case State::JSDqStr:
      case State::JSSqStr: s.push_back(Esc::JSStr); break;
      case State::JSRegexp: s.push_back(Esc::JSRegexp); break;
      case State::JSTmplLit: fail("is inside a JavaScript template literal; put the value outside the backquotes"); break;
      case State::CSS: s.push_back(Esc::CSSFilter); break;
      case State::Text: s.push_back(Esc::HTML); break;
      case State::RCDATA: s.push_back(Esc::RCDATA); break;
      case State::Attr:
        if (c.attr == AttrKind::Unsafe) fail("is in an attribute whose value cannot be made safe (srcset, srcdoc)");
        if (c.attr == AttrKind::ScriptType) fail("would decide the type of a script");
        break;
      case State::AttrName:
      case State::Tag:
      case State::AfterName:
      case State::BeforeValue:
        fail("is where an attribute name goes; attribute names must be written in the template");
        break;
      case State::Dead: return c;
      default:
        if (IsComment(c.state)) fail("is inside " + StateName(c.state));
        fail("is in " + Describe(c));
    }
    // Added last because the browser undoes the attribute's escaping first, before it reads the
    // value as a URL, CSS or JavaScript.
    if (c.delim == Delim::Space) s.push_back(Esc::AttrUnquoted);
    if (c.delim == Delim::Double || c.delim == Delim::Single) s.push_back(Esc::Attr);
    // {{.X | html}} where the chain already escapes for HTML: drop the inner escaping.
    if (p.decl.empty() && !s.empty()) {
      const Arg& last = p.cmds.back().args[0];
      if (last.type == ArgType::Function && Builtin(last.name)) {
        Esc first = s[0];
        if ((last.name == "html" && (first == Esc::HTML || first == Esc::RCDATA || first == Esc::Attr ||
                                      first == Esc::AttrUnquoted)) ||
            (last.name == "urlquery" && first == Esc::URLEsc) || (last.name == "js" && first == Esc::JSStr))
          chain.drop_last = true;
      }
    }
    // A loop's second pass sees the action again, maybe in a wider context: it must get the same
    // escaping, since one chain serves every pass.
    auto [first, fresh] = seen_.try_emplace({&in, n.index}, c);
    // Only the chains are compared, so a context that became wider is accepted as long as the same
    // escapers result.
    if (!fresh && in.actions[n.index] != chain)
      fail("on {{range}} loop re-entry lands in " + Describe(c) + ", where it is escaped otherwise than in " +
           Describe(first->second));
    in.actions[n.index] = std::move(chain);
    return c;
  }

  // Whether two analysed instances escape every action alike.
  bool SameEscaping(const Instance* a, const Instance* b) {
    // Pairs already under comparison are taken as equal, which lets templates that call each other
    // in a circle be compared without endless recursion. A real difference is still found at the
    // pair where it lies.
    std::set<std::pair<const Instance*, const Instance*>> assumed;
    std::function<bool(const Instance*, const Instance*)> same = [&](const Instance* x, const Instance* y) {
      if (x == y) return true;
      // The start contexts may differ; what counts is the same tree with the same chains. An
      // unfinished instance has chains still to come, so it equals nothing but itself.
      if (!x || !y || !x->done || !y->done || x->tree != y->tree || x->actions != y->actions) return false;
      if (!assumed.insert({x, y}).second) return true;
      for (size_t i = 0; i < x->calls.size(); ++i)
        if (!same(x->calls[i], y->calls[i])) return false;
      return true;
    };
    return same(a, b);
  }

  Analysis& a_;
  std::map<std::pair<const Instance*, int>, Context> seen_;  // where each action was first analysed
  std::set<std::string> called_;
  // One list for each range being walked, the innermost last, holding the contexts at its break
  // and continue nodes.
  std::vector<std::vector<Context>> loops_;
};

}  // namespace

// Works in two passes, since which templates are called is known only after every tree has been
// walked. The first analyses each one as if it started in HTML text and lets failures pass; the
// second throws for those that no one calls. The Analyser holds a reference to the Analysis and is
// needed only during this call.
std::shared_ptr<const Analysis> Analyse(Trees trees, std::shared_ptr<const std::map<std::string, Func, std::less<>>> funcs) {
  auto a = std::make_shared<Analysis>();
  a->trees = std::move(trees);
  a->funcs = std::move(funcs);
  Analyser an(*a);
  for (const auto& [name, tree] : a->trees) {
    try {
      an.Get(name, Context{});
    } catch (const std::exception&) {
      // kept in the instance; judged below
    }
  }
  // A template that others call is checked where they call it: started in HTML text it may fail
  // or end elsewhere (a piece of a script, an opened tag), which matters only if someone executes
  // it directly. Templates nobody calls are the pages themselves and must be whole.
  for (const auto& [name, tree] : a->trees) {
    // The lookup cannot miss, because Get stores the instance before anything in the body can
    // throw.
    Instance* in = a->instances.at({name, Context{}}).get();
    a->entries[name] = in;
    if (!in->error.empty()) {
      if (!an.IsCalled(name)) throw Error(in->error);
      continue;
    }
    if (in->end != Context{}) {
      // A called template that ends elsewhere keeps its entry, with the reason in `partial`; it
      // may be a proper piece of its caller.
      in->partial = in->tree->file + ":" + std::to_string(in->tree->line) + ": template " + Quote(name) +
                  " ends inside " + Describe(in->end) + ", not in HTML text";
      if (!an.IsCalled(name)) throw Error(in->partial);
    }
  }
  return a;
}

}  // namespace tarn::templates::detail
