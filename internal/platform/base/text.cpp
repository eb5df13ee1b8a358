/*
 * Escapes arbitrary bytes for printing and holds a few small string helpers. Quote and Visible
 * both run AppendEscaped, which walks the input one UTF-8 sequence at a time, Utf8Len telling it
 * how long each one is; only Quote has quotes and backslashes escaped too. Sha256Hex passes its
 * raw digest through Hex. Nothing is kept between calls.
 */
#include "platform/base/text.h"

#include <openssl/sha.h>

#include <cstdlib>

namespace tarn {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t Utf8Len(std::string_view s, size_t i) {
  unsigned char c = s[i];
  size_t n;
  unsigned cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  // Must come before the loop reads s[i + k]; a sequence cut off by the end of the text counts as
  // invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = s[i + k];
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Refuses overlong forms and values past U+10FFFF: C0 AF decodes to 0x2F, which is below 0x80.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

// Appends `s` with control characters (C0, DEL, C1) and invalid UTF-8 bytes escaped; with
// `marks`, also double quotes and backslashes.
void AppendEscaped(std::string& out, std::string_view s, bool marks) {
  static const char* digits = "0123456789abcdef";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    size_t n = Utf8Len(s, i);
    if (n == 0 || c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          out += "\\x";
          out += digits[c >> 4];
          out += digits[c & 15];
      }
      // One byte only, whatever length the lead byte announced, so that a good character after a
      // broken sequence survives: E2 41 gives \xe2, then A.
      ++i;
      continue;
    }
    // U+0080..U+009F: terminals act on these as on their escape sequences.
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      unsigned char d = s[i + 1];
      out += "\\u00";
      out += digits[d >> 4];
      out += digits[d & 15];
      i += n;
      continue;
    }
    if (marks && (c == '"' || c == '\\')) out += '\\';
    out.append(s.substr(i, n));
    i += n;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  AppendEscaped(out, s, true);
  return out + "\"";
}

std::string Visible(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, false);
  return out;
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string Bracketed(const std::vector<std::string>& items) { return "[" + Join(items, " ") + "]"; }

bool IsUuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so that c >> 4 stays within 0 to 15; a negative char would index outside digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  // The digest can contain zero bytes, so its length is given: 32 bytes make 64 digits.
  return Hex(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  // A std::string must not be built from null; unset and empty variables therefore look alike to
  // the caller.
  return v ? v : "";
}

}  // namespace tarn
