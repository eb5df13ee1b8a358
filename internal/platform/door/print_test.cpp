/*
 * Checks the form of prints and browser keys, and that Fits accepts the right secret and refuses
 * wrong secrets and damaged prints. The tests take a real print apart with Split, so they depend
 * on the "$" separator and the order of the fields.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/door/print.h"

namespace tarn::door {
namespace {

// Keeps empty fields, so a doubled or trailing "$" would show in the count.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t d; (d = s.find('$', at)) != std::string::npos; at = d + 1) out.push_back(s.substr(at, d - at));
  out.push_back(s.substr(at));
  return out;
}

TEST(Print, FormAndFit) {
  std::string a = Print("квас1987", PinRounds), b = Print("квас1987", PinRounds);
  EXPECT_NE(a, b);  // fresh salts
  for (const auto& p : {a, b}) {
    auto parts = Split(p);
    ASSERT_EQ(parts.size(), 4u) << p;
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_EQ(parts[1], "50000");
    // 16 bytes are five groups of three, 20 characters, and one byte over, 2 more. The 32-byte key
    // is ten groups and two bytes over: 40 and 3.
    EXPECT_EQ(parts[2].size(), 22u);
    EXPECT_EQ(parts[3].size(), 43u);
    EXPECT_EQ(p.find('='), std::string::npos);
    EXPECT_TRUE(Fits(p, "квас1987"));
    EXPECT_FALSE(Fits(p, "квас1988"));
    EXPECT_FALSE(Fits(p, ""));
  }
}

TEST(Print, MalformedPrintsNeverFit) {
  std::string good = Print("1234", 1000);
  auto parts = Split(good);
  // Shows that the untouched print fits, so each refusal below is due to the one change made to
  // it.
  ASSERT_TRUE(Fits(good, "1234"));
  auto join = [](std::vector<std::string> p) {
    std::string s;
    for (size_t i = 0; i < p.size(); ++i) s += (i ? "$" : "") + p[i];
    return s;
  };
  // The changes fail at different steps. "1001" is well formed and fails only in the final
  // comparison; the "==" brings the salt to 24 characters, a possible length, so the sign itself
  // is refused.
  std::vector<std::string> bad = {
      join({parts[0], "1001", parts[2], parts[3]}),          // rounds changed
      join({parts[0], "0", parts[2], parts[3]}),             // zero rounds
      join({parts[0], "-1000", parts[2], parts[3]}),         // negative
      join({parts[0], "1000x", parts[2], parts[3]}),         // unreadable
      join({"PBKDF2-SHA256", parts[1], parts[2], parts[3]}),  // scheme in capitals
      join({parts[0], parts[1], parts[2]}),                  // three fields
      join({parts[0], parts[1], parts[2], parts[3], "x"}),   // five fields
      join({parts[0], parts[1], parts[2] + "==", parts[3]}),  // padded
      join({parts[0], parts[1], parts[2], ""}),              // empty key
      join({parts[0], parts[1], "%%%", parts[3]}),           // not Base64
      "",
  };
  for (const auto& p : bad) EXPECT_FALSE(Fits(p, "1234")) << p;
}

TEST(Print, Keys) {
  BrowserKey a = NewKey(), b = NewKey();
  EXPECT_NE(a.Key, b.Key);
  EXPECT_TRUE(std::regex_match(a.Key, std::regex("[A-Za-z0-9_-]{43}")));
  EXPECT_TRUE(std::regex_match(a.Print, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(a.Print, KeyPrint(a.Key));
  // The well-known SHA-256 example for "abc" ties the digest to the standard, not just to itself.
  EXPECT_EQ(KeyPrint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string p = Print("пароль", 1000);
  EXPECT_EQ(Mark(p), KeyPrint(p));
}

}  // namespace
}  // namespace tarn::door
