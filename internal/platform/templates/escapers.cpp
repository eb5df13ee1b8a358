/*
 * Turns template values into text that fits the place where they are drawn: HTML text, attributes,
 * URLs, JavaScript or CSS. Apply walks a chain of escaper steps and feeds the result of one into
 * the next, with Run choosing the function for a step. The value's Kind reaches the first step
 * alone, so content already marked as HTML, URL, JS or CSS can keep its form there, while later
 * steps see plain text. The filters swap a refused value for kFailsafe, whereas JSON throws when
 * values nest too deep. Nothing is remembered between calls.
 */
#include <string>

#include "platform/base/fail.h"
#include "platform/templates/escape.h"

namespace tarn::templates::detail {
namespace {

constexpr std::string_view kFailsafe = "ZgotmplZ";  // what an unsafe value becomes: plainly wrong, never active
const char* kHex = "0123456789ABCDEF";

// Tests ASCII by hand, so the locale plays no part and bytes of 0x80 and up, as in UTF-8
// sequences, count as not alphanumeric.
bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// What a byte becomes in HTML text or an attribute; null when it stays.
const char* HTMLEntity(char c, bool keep_amp, bool unquoted) {
  switch (c) {
    // These three bytes are U+FFFD in UTF-8, the replacement character.
    case '\0': return "\xEF\xBF\xBD";
    case '"': return "&#34;";
    case '\'': return "&#39;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    // With keep_amp, entities already in the markup survive: "&lt;" would otherwise become
    // "&amp;lt;" and show as typed.
    case '&': return keep_amp ? nullptr : "&amp;";
    default: break;
  }
  // Quoted values and text stop here. Without quotes a blank would end the attribute's value, so
  // the characters below need entities too.
  if (!unquoted) return nullptr;
  switch (c) {
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\v': return "&#11;";
    case '\f': return "&#12;";
    case '\r': return "&#13;";
    case ' ': return "&#32;";
    case '=': return "&#61;";
    case '`': return "&#96;";
    default: return nullptr;
  }
}

// Copies unchanged stretches in one go; `run` is the start of the stretch not yet written. For
// "a<b" the loop writes "a" and "&lt;" and sets run to 2, and the append after the loop adds "b".
std::string HTMLEscape(std::string_view s, bool keep_amp, bool unquoted) {
  std::string out;
  out.reserve(s.size() + 8);
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* e = HTMLEntity(s[i], keep_amp, unquoted);
    if (!e) continue;
    out.append(s, run, i - run);
    out += e;
    run = i + 1;
  }
  out.append(s, run, s.size() - run);
  return out;
}

// The text of trusted markup without its tags, for an attribute or RCDATA.
std::string StripTags(std::string_view s) {
  std::string out;
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    if (s[i] != '<') {
      out += s[i++];
      continue;
    }
    // A comment is dropped whole, including tags inside it; an unclosed one swallows the rest of
    // the text.
    if (s.substr(i, 4) == "<!--") {
      size_t j = s.find("-->", i + 4);
      i = j == std::string_view::npos ? n : j + 3;
      continue;
    }
    char next = i + 1 < n ? s[i + 1] : '\0';
    bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    // A "<" that can't open a tag is ordinary text, so "a < b" comes through whole.
    if (!letter && next != '/' && next != '!' && next != '?') {
      out += s[i++];
      continue;
    }
    size_t name_end = i + 1;
    while (name_end < n && IsAlnum(s[name_end])) ++name_end;
    std::string name = letter ? Lower(s.substr(i + 1, name_end - i - 1)) : "";
    // Inside a quoted attribute value ">" doesn't end the tag: <a title="x>y"> is dropped as one
    // piece.
    char quote = 0;
    size_t j = i + 1;
    for (; j < n; ++j) {
      char c = s[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    // A tag that is never closed takes the rest of the text with it.
    i = j < n ? j + 1 : n;
    if (name == "script" || name == "style" || name == "textarea" || name == "title") {
      // Their content is not text of the page.
      for (size_t k = i; k < n; ++k) {
        // Leaves i on the "<" of the closing tag, so the outer loop removes that tag like any
        // other.
        if (s[k] == '<' && k + 1 < n && s[k + 1] == '/' && Lower(s.substr(k + 2, name.size())) == name) {
          i = k;
          break;
        }
        // No closing tag was found, so the remainder is dropped.
        if (k + 1 == n) i = n;
      }
    }
  }
  return out;
}

// Passes a URL through unless it names a scheme outside http, https and mailto; Kind::URL skips
// the test.
std::string URLFilter(std::string_view s, Kind k) {
  if (k == Kind::URL) return std::string(s);
  size_t colon = s.find(':');
  // A slash before the colon means the colon belongs to a path: "/a:b" is relative and passes,
  // while "tel:1" has the scheme "tel" and becomes "#ZgotmplZ".
  if (colon != std::string_view::npos && s.substr(0, colon).find('/') == std::string_view::npos) {
    std::string scheme = Lower(s.substr(0, colon));
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return "#" + std::string(kFailsafe);
  }
  return std::string(s);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Percent-encodes what a URL may not hold; `norm` keeps reserved characters and existing escapes
// (a "%" without two hex digits after it is no escape: it becomes "%25").
std::string URLProcess(std::string_view s, bool norm) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    bool keep;
    switch (c) {
      case '!': case '#': case '$': case '&': case '*': case '+': case ',': case '/': case ':': case ';':
      case '=': case '?': case '@': case '[': case ']':
        keep = norm;
        break;
      case '-': case '.': case '_': case '~': keep = true; break;
      // In "%2F" the percent sign stays when norm is set; "%2" is too short and turns into "%252".
      case '%': keep = norm && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2]); break;
      default: keep = IsAlnum(c);
    }
    if (keep) {
      out += char(c);
    } else {
      // Works byte by byte, so a two-byte character such as C3 A9 becomes "%C3%A9". Quotes and
      // parentheses are encoded in both modes.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string JSEscape(std::string_view s, bool regexp) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\u0022"; continue;
      case '\'': out += "\\u0027"; continue;
      case '`': out += "\\u0060"; continue;
      case '&': out += "\\u0026"; continue;
      case '<': out += "\\u003c"; continue;
      case '>': out += "\\u003e"; continue;
      case '+': out += "\\u002b"; continue;
      case '/': out += "\\/"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, which older JavaScript treats as line ends
    // inside a string. The loop's own ++i skips the first byte, hence only 2 more here.
    if (c == 0xE2 && i + 2 < s.size() && (unsigned char)s[i + 1] == 0x80 &&
        ((unsigned char)s[i + 2] == 0xA8 || (unsigned char)s[i + 2] == 0xA9)) {
      out += (unsigned char)s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    // In a pattern these would act as operators, so a backslash makes them match themselves.
    if (regexp && std::string_view("$()*.?[]^{|}").find(char(c)) != std::string_view::npos) {
      out += '\\';
      out += char(c);
      continue;
    }
    out += char(c);
  }
  return out;
}

// Appends the value to `out` and calls itself for elements with depth + 1. The limit turns runaway
// nesting into an Error before the stack suffers.
void JSON(std::string& out, const Value& v, int depth = 0) {
  if (depth > kMaxValueDepth) throw Error("value nested deeper than " + std::to_string(kMaxValueDepth) + " levels");
  switch (v.kind()) {
    case Kind::Null:
    // A function has no JSON form, so it is written like a null.
    case Kind::Func: out += "null"; return;
    case Kind::Bool: out += v.AsBool() ? "true" : "false"; return;
    case Kind::Int: out += std::to_string(v.AsInt()); return;
    case Kind::Text:
    case Kind::HTML:
    case Kind::URL:
    case Kind::JS:
    case Kind::CSS:
      out += '"';
      out += JSEscape(v.AsText(), false);
      out += '"';
      return;
    case Kind::List: {
      out += '[';
      for (size_t i = 0; i < v.Len(); ++i) {
        if (i) out += ',';
        JSON(out, v.At(i), depth + 1);
      }
      out += ']';
      return;
    }
    case Kind::Map: {
      out += '{';
      bool first = true;
      v.Each([&](std::string_view k, const Value& e) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += JSEscape(k, false);
        out += "\":";
        JSON(out, e, depth + 1);
        // True tells Each to go on to the next entry.
        return true;
      });
      out += '}';
      return;
    }
    case Kind::Record: {
      out += '{';
      bool first = true;
      for (const auto& f : v.Record()->fields) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += JSEscape(f.name, false);
        out += "\":";
        JSON(out, *v.Get(f.name), depth + 1);
      }
      out += '}';
      return;
    }
  }
}

// Content marked as JS goes out verbatim; everything else is written as JSON. The blanks around
// bare words and numbers also keep signs apart: "x-" followed by -5 gives "x- -5 " and not "x--5".
std::string JSValue(const Value& v) {
  if (v.kind() == Kind::JS) return std::string(v.AsText());
  std::string out;
  JSON(out, v);
  // Keep numbers and words from running into the code around them ("in", "x5").
  if (v.kind() == Kind::Null || v.kind() == Kind::Bool || v.kind() == Kind::Int || v.kind() == Kind::Func)
    return " " + out + " ";
  return out;
}

// Judges the value as a whole: one forbidden byte replaces all of it with kFailsafe. `id` is a
// scratch copy for the word search below, and an accepted value is returned as it came.
std::string CSSFilter(std::string_view s, Kind k) {
  if (k == Kind::CSS) return std::string(s);
  std::string id;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    switch (c) {
      case '"': case '\'': case '(': case ')': case '/': case ';': case '@': case '[': case '\\': case ']':
      case '`': case '{': case '}': case '<': case '>': case '!': case ':':
        return std::string(kFailsafe);
      case '-':
        if (i != 0 && s[i - 1] == '-') return std::string(kFailsafe);  // <!-- and -->
        id += '-';
        break;
      default:
        if (c < 0x20 || c == 0x7F) return std::string(kFailsafe);
        if (IsAlnum(c)) id += char(c);
    }
  }
  id = Lower(id);
  if (id.find("expression") != std::string::npos || id.find("mozbinding") != std::string::npos)
    return std::string(kFailsafe);
  return std::string(s);
}

std::string CSSEscape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    bool special = c < 0x20 || c == 0x7F || std::string_view("\"&'()+/:;<>\\{}`@!*=[]").find(char(c)) != std::string_view::npos;
    if (!special) {
      out += char(c);
      continue;
    }
    out += '\\';
    // Codes below 16 take a single digit, so a newline is written as "\a".
    if (c >= 16) out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
    // A hexadecimal escape runs on into a following hex digit or blank.
    if (i + 1 < s.size()) {
      char n = s[i + 1];
      if ((n >= '0' && n <= '9') || (n >= 'a' && n <= 'f') || (n >= 'A' && n <= 'F') || n == ' ' || n == '\t')
        out += ' ';
    }
  }
  return out;
}

// `k` says what `s` already is, and steps that don't use it treat `s` as plain text.
std::string Run(Esc e, std::string_view s, Kind k) {
  switch (e) {
    case Esc::HTML: return k == Kind::HTML ? std::string(s) : HTMLEscape(s, false, false);
    // Markup keeps its entities here but its tags are escaped, since RCDATA content such as a
    // title's has no tags.
    case Esc::RCDATA: return k == Kind::HTML ? HTMLEscape(s, true, false) : HTMLEscape(s, false, false);
    case Esc::Attr: return k == Kind::HTML ? HTMLEscape(StripTags(s), true, false) : HTMLEscape(s, false, false);
    case Esc::AttrUnquoted: {
      std::string v = k == Kind::HTML ? HTMLEscape(StripTags(s), true, true) : HTMLEscape(s, false, true);
      // After "x=" an empty unquoted value would make the browser take the next attribute as the
      // value.
      return v.empty() ? std::string(kFailsafe) : v;
    }
    case Esc::URLFilter: return URLFilter(s, k);
    case Esc::URLNorm: return URLProcess(s, true);
    case Esc::URLEsc: return URLProcess(s, false);
    // Here the text is a former step's result, so it becomes a quoted string. Apply handles JSVal
    // itself when it comes first.
    case Esc::JSVal: return JSValue(Value(std::string(s)));
    case Esc::JSStr: return JSEscape(s, false);
    case Esc::JSRegexp: {
      std::string v = JSEscape(s, true);
      // An empty pattern would leave "//", which starts a comment; "(?:)" matches the empty string
      // instead.
      return v.empty() ? "(?:)" : v;
    }
    case Esc::CSSFilter: return CSSFilter(s, k);
    case Esc::CSSEsc: return CSSEscape(s);
  }
  return std::string(kFailsafe);
}

}  // namespace

std::string EscapeHTML(std::string_view s) { return HTMLEscape(s, false, false); }
std::string EscapeJSString(std::string_view s) { return JSEscape(s, false); }

// Form encoding: a space becomes "+", so a real "+" must become "%2B" to stay distinct.
std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The order of the steps matters, because one step escapes what the step before it produced. An
// empty chain draws nothing.
std::string Apply(const Chain& chain, const Value& v) {
  if (chain.steps.empty()) return "";
  std::string s;
  // JSVal needs the value itself: v.String() would lose the structure of lists, maps and records.
  if (chain.steps[0] == Esc::JSVal) {
    s = JSValue(v);
  } else {
    s = Run(chain.steps[0], v.String(), v.kind());
  }
  // Earlier output no longer counts as marked content, so it is passed on as plain text.
  for (size_t i = 1; i < chain.steps.size(); ++i) s = Run(chain.steps[i], s, Kind::Text);
  return s;
}

}  // namespace tarn::templates::detail
