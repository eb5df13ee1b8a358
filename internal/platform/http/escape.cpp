/*
 * Escapes and unescapes text for URLs byte by byte. The public functions differ only in the mode
 * or plus flag they hand to Escape and Unescape, and Escaped holds the rules that set the modes
 * apart.
 */
#include <cstring>

#include "platform/http/inside.h"
#include "platform/http/http.h"

namespace tarn::http {
namespace {

enum class Mode { query, segment, path };

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

bool Escaped(unsigned char c, Mode mode) {
  if (Unreserved(c)) return false;
  // strchr also finds the string's closing zero, so a zero byte is excluded here and escaped
  // below.
  if (std::strchr("$&+,/:;=?@", c) && c != 0) {
    switch (mode) {
      case Mode::query: return true;
      case Mode::segment: return c == '/' || c == ';' || c == ',' || c == '?';
      // Slashes stay, but a "?" would start the query: "a/b?c" becomes "a/b%3Fc".
      case Mode::path: return c == '?';
    }
  }
  // Blanks, "%", quotes and each byte of a UTF-8 letter end here.
  return true;
}

std::string Escape(std::string_view s, Mode mode) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // A real "+" becomes "%2B" in this mode, so the two stay distinct when read back.
    if (c == ' ' && mode == Mode::query) {
      out += '+';
    } else if (Escaped(c, mode)) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s, bool plus) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" at the end is refused before anything past it
      // is read.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      // Steps over the digits, so decoded bytes are not decoded again: "%2541" gives "%41".
      i += 2;
    } else if (c == '+' && plus) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string QueryEscape(std::string_view s) { return Escape(s, Mode::query); }
std::string PathEscape(std::string_view s) { return Escape(s, Mode::segment); }
std::string EscapePathKeepingSlashes(std::string_view s) { return Escape(s, Mode::path); }
std::optional<std::string> QueryUnescape(std::string_view s) { return Unescape(s, true); }
std::optional<std::string> PathUnescape(std::string_view s) { return Unescape(s, false); }

}  // namespace tarn::http
