// Prints of secrets: the database keeps only these, never a password, PIN or browser key.
#pragma once

#include <string>
#include <string_view>

namespace tarn::door {

// Rounds of the two kinds of typed secret.
inline constexpr int PasswordRounds = 600000;
inline constexpr int PinRounds = 50000;

// "pbkdf2-sha256$<rounds>$<salt>$<key>": PBKDF2-HMAC-SHA-256 of the secret's bytes with a fresh
// 16-byte salt and a 32-byte key, both in unpadded standard Base64. Throws tarn::Error
// "salt for a print: …" when the random source fails, "print: …" when the derivation refuses.
std::string Print(std::string_view secret, int rounds);

// Whether the secret matches the print, tested with the print's own salt and rounds and a
// constant-time comparison. A malformed print fits nothing; never throws.
bool Fits(std::string_view print, std::string_view secret);

// A browser key: 32 random bytes in unpadded URL-safe Base64, and its print.
struct BrowserKey {
  std::string Key;
  std::string Print;
};
// Throws tarn::Error "key for a browser: …" when the random source fails.
BrowserKey NewKey();

// SHA-256 of the key's text as 64 lower-case hex digits: how the database finds a key's holder.
std::string KeyPrint(std::string_view key);

// The same digest over a password print: it changes whenever the password changes.
std::string Mark(std::string_view print);

// Bytes from the secure random source; throws tarn::Error "random source: …" when it fails.
std::string RandomBytes(size_t n);

}  // namespace tarn::door
