/*
 * Turns secrets into prints that can be stored, and tests secrets against them. Print draws a
 * salt, derives a key and joins scheme, rounds, salt and key with "$"; Fits takes that text apart
 * and repeats the derivation with the stored values. Browser keys take a shorter path: NewKey
 * encodes random bytes as text and keeps a plain SHA-256 digest of it.
 */
#include "platform/door/print.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <climits>
#include <vector>

#include "platform/base/fail.h"
#include "platform/base/text.h"

namespace tarn::door {
namespace {

const char* const Standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* const UrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Reads three bytes as one 24-bit number and cuts it into four 6-bit indexes. One byte left over
// gives two characters and two give three, so a 16-byte salt becomes 22 characters and a 32-byte
// key 43.
std::string Base64(std::string_view bytes, const char* alphabet) {
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts a byte above 0x7F could be negative as a char and would set the bits of
    // its neighbours.
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
  } else if (rest == 2) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
  }
  return out;
}

// Unpadded standard Base64; false for any other character, a padding sign, an impossible
// length or stray bits in the last character.
bool Unbase64(std::string_view text, std::string& out) {
  // One character beyond a group of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return false;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out.clear();
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    // By now out may hold the bytes decoded so far, so its content means nothing after a false.
    if (v < 0) return false;
    // At most 6 bits wait from earlier characters, so the mask drops only bits already written
    // out.
    acc = (acc << 6 | v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  // For 22 characters, 132 bits give 16 bytes and leave 4 bits over. They must be zero, or several
  // texts would decode to the same salt.
  return (acc & ((1u << bits) - 1)) == 0;
}

// Takes the oldest error off the calling thread's OpenSSL queue, so it must run on the thread
// where the call failed, and a second call does not repeat the same entry.
std::string OpensslWhy() {
  unsigned long code = ERR_get_error();
  if (!code) return "unknown failure";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// The size of key on entry sets how many bytes are derived, so the caller must size it first.
bool Derive(std::string_view secret, std::string_view salt, int rounds, std::string& key) {
  return PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), rounds,
                           EVP_sha256(), static_cast<int>(key.size()), reinterpret_cast<unsigned char*>(key.data())) == 1;
}

}  // namespace

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw tarn::Error("random source: " + OpensslWhy());
  return out;
}

std::string Print(std::string_view secret, int rounds) {
  std::string salt;
  try {
    salt = RandomBytes(16);
  } catch (...) {
    throw tarn::Error::Wrap("salt for a print");
  }
  std::string key(32, '\0');
  if (rounds <= 0 || !Derive(secret, salt, rounds, key))
    throw tarn::Error("print: " + (rounds <= 0 ? std::string("rounds must be above zero") : OpensslWhy()));
  return "pbkdf2-sha256$" + std::to_string(rounds) + "$" + Base64(salt, Standard) + "$" + Base64(key, Standard);
}

bool Fits(std::string_view print, std::string_view secret) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  // Empty fields are kept: an empty print yields one empty field and fails the count below.
  while (true) {
    size_t d = print.find('$', at);
    parts.push_back(print.substr(at, d == std::string_view::npos ? std::string_view::npos : d - at));
    if (d == std::string_view::npos) break;
    at = d + 1;
  }
  if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
  int rounds = 0;
  // The end test refuses "1000x", ec reports a number too large for int, and "-1000" parses but
  // falls to the test for rounds above zero.
  auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), rounds);
  if (ec != std::errc() || end != parts[1].data() + parts[1].size() || rounds <= 0) return false;
  std::string salt, want;
  // An empty key must be refused here, because a comparison of zero bytes finds them equal.
  if (!Unbase64(parts[2], salt) || !Unbase64(parts[3], want) || want.empty()) return false;
  std::string got(want.size(), '\0');
  if (!Derive(secret, salt, rounds, got)) return false;
  return CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

BrowserKey NewKey() {
  std::string bytes;
  try {
    bytes = RandomBytes(32);
  } catch (...) {
    throw tarn::Error::Wrap("key for a browser");
  }
  BrowserKey k;
  k.Key = Base64(bytes, UrlSafe);
  // The print covers the key's text, not the raw bytes, so KeyPrint can be applied directly to the
  // text a browser sends back.
  k.Print = KeyPrint(k.Key);
  return k;
}

// No salt enters, so one key always gives one print and can be looked up by it.
std::string KeyPrint(std::string_view key) { return Sha256Hex(key); }

// Print draws a new salt each time, so setting the same password again changes the mark too.
std::string Mark(std::string_view print) { return Sha256Hex(print); }

}  // namespace tarn::door
