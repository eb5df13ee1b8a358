/*
 * Text helpers for finished HTML and addresses: they decode character references, trim and join
 * queries, split addresses and pick out a page's heading. They keep no state between calls beyond
 * one constant table, and each returns a new value. Their scans look for ASCII marks byte by byte,
 * which leaves UTF-8 text whole, because no byte of a multi-byte character is below 0x80.
 */
#include "platform/pages/inside.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace tarn::pages::inside {
namespace {

// Appends one code point as one to four bytes: U+0416 is below 0x800 and becomes D0 96. The caller
// has already refused surrogates and values above 0x10FFFF.
void PutUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string UnescapeHTML(std::string_view s) {
  static const std::map<std::string, std::string, std::less<>> named = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    std::size_t semi = s.find(';', i + 1);
    // A reference may have at most 11 characters between the ampersand and the semicolon. Beyond
    // that the ampersand is taken as plain text, and the scan goes on with the next character.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    std::string_view ref = s.substr(i + 1, semi - i - 1);
    if (ref.size() > 1 && ref[0] == '#') {
      bool hex = ref[1] == 'x' || ref[1] == 'X';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      std::uint32_t c = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        int v = d >= '0' && d <= '9' ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
        // The range is checked before the next digit is added, so c is at most 0x10FFFF when
        // multiplied and cannot overflow 32 bits however many digits follow.
        if (v < 0 || c > 0x10FFFF) {
          ok = false;
          break;
        }
        c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      // Zero, surrogates and values past the last code point have no valid encoding here; such a
      // reference stays as written.
      if (ok && c > 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
        PutUtf8(out, c);
        i = semi;
        continue;
      }
    } else if (auto it = named.find(ref); it != named.end()) {
      out += it->second;
      i = semi;
      continue;
    }
    // Only the ampersand is written and i stays on it, so the following text is scanned again. In
    // "a & b &lt;" the first ampersand finds the far semicolon and fails, yet the real reference
    // after it is still decoded.
    out += '&';
  }
  return out;
}

http::Values Without(http::Values values, std::initializer_list<std::string_view> names) {
  for (auto name : names) values.Del(name);
  return values;
}

std::string KeptQuery(const http::Values& query) { return http::Encode(Without(query, {"wrong", "done", "saved", "new"})); }

std::string Joined(std::string_view path, std::string_view query) {
  std::string out(path);
  if (!query.empty()) out += "?" + std::string(query);
  return out;
}

// The search resumes after the match in the source and never looks at inserted text, so `to` may
// contain `from`: replacing "a" by "aa" in "aba" gives "aabaa".
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (std::size_t hit = s.find(from); hit != std::string_view::npos; hit = s.find(from, at)) {
    out.append(s, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out.append(s, at, std::string_view::npos);
  return out;
}

Split SplitAddress(std::string_view address) {
  // The fragment goes first, so a question mark inside it is not taken for the start of a query.
  address = address.substr(0, address.find('#'));
  std::size_t q = address.find('?');
  if (q == std::string_view::npos) return {std::string(address), "", false};
  return {std::string(address.substr(0, q)), std::string(address.substr(q + 1)), true};
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace tarn::pages::inside

namespace tarn::pages::inside {

std::string Heading1(std::string_view page) {
  std::size_t at = 0;
  for (;;) {
    at = page.find("<h1", at);
    if (at == std::string_view::npos) return "";
    char next = at + 3 < page.size() ? page[at + 3] : '\0';
    // The character after "<h1" must end the name, otherwise a longer tag name with the same
    // beginning would match.
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') break;
    at += 3;
  }
  std::size_t open = page.find('>', at);
  if (open == std::string_view::npos) return "";
  std::size_t close = page.find("</h1>", open);
  std::string_view inner = page.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  std::string text;
  bool inTag = false;
  for (char c : inner) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) text += c;
  }
  // Decoding comes after the tags are removed: "&lt;b&gt;" in a heading ends as the visible text
  // "<b>" and is not dropped as a tag.
  text = UnescapeHTML(text);
  std::size_t a = text.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return "";
  std::size_t b = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(a, b - a + 1);
}

}  // namespace tarn::pages::inside
