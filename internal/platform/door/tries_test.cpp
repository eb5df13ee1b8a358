#include <gtest/gtest.h>

#include "platform/door/tries.h"

namespace tarn::door {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

struct Counter : testing::Test {
  Tries::Time now = Tries::Time{} + 1000h;
  Tries tries{[this] { return now; }};
  const std::string key = "office 10.0.0.7";

  // n wrong secrets in a row; the pause the last one started
  Tries::Duration Miss(int n) {
    Tries::Duration pause{};
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(tries.Take(key).Allowed) << "try " << i + 1;
      pause = tries.Missed(key);
    }
    return pause;
  }
};

TEST_F(Counter, ShutOutsDoubleUpToFifteenMinutes) {
  for (auto want : {1min, 2min, 4min, 8min, 15min, 15min}) {
    EXPECT_EQ(Miss(4), Tries::Duration::zero());
    Tries::Duration pause = Miss(1);
    EXPECT_EQ(pause, want);
    now += 10s;
    auto t = tries.Take(key);
    EXPECT_FALSE(t.Allowed);
    EXPECT_EQ(t.Left, want - 10s);  // a refused take does not lengthen the shut-out
    now += want - 10s;
  }
  EXPECT_EQ(ShutWhy("офис не принимает пароль", 1min), "Пять неверных попыток: офис не принимает пароль минуту.");
  EXPECT_EQ(ShutWhy("офис не принимает пароль", 2min), "Пять неверных попыток: офис не принимает пароль 2 минуты.");
  EXPECT_EQ(ShutWhy("касса не принимает цифры", 15min), "Пять неверных попыток: касса не принимает цифры 15 минут.");
  EXPECT_EQ(PausedWhy("Офис не принимает пароль", duration_cast<Tries::Duration>(37.4s)),
            "Офис не принимает пароль ещё 38 с.: было пять неверных попыток.");
}

TEST_F(Counter, RightGivesBackOnlyItsOwnTry) {
  Miss(4);
  ASSERT_TRUE(tries.Take(key).Allowed);
  tries.Right(key);
  ASSERT_TRUE(tries.Take(key).Allowed);
  EXPECT_EQ(tries.Missed(key), 1min);  // the sixth press shuts
}

TEST_F(Counter, SixthTakeWithFiveOutShutsByItself) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tries.Take(key).Allowed);
  auto t = tries.Take(key);
  EXPECT_FALSE(t.Allowed);
  EXPECT_EQ(t.Left, 1min);
}

TEST_F(Counter, ForgottenAfterFifteenQuietMinutes) {
  Miss(5);  // one shut-out
  now += 1min;
  Miss(3);
  now += 15min + 1s;
  EXPECT_EQ(Miss(4), Tries::Duration::zero());  // a clean streak: four misses do not shut
  EXPECT_EQ(Miss(1), 1min);                     // and the count of shut-outs starts again
}

TEST_F(Counter, KeysNeverShare) {
  Miss(5);
  EXPECT_FALSE(tries.Take(key).Allowed);
  EXPECT_TRUE(tries.Take("till 10.0.0.7").Allowed);
  EXPECT_TRUE(tries.Take("office 10.0.0.8").Allowed);
  tries.Right("never seen");  // a zero streak, swept later
  now += 16min;
  EXPECT_TRUE(tries.Take("never seen").Allowed);
}

// IPv6 browsers change their address within their network at will: the network is the key.
TEST(Source, NetworksAndMappedAddresses) {
  struct Case {
    std::string host, key;
  } cases[] = {
      {"10.0.0.7", "10.0.0.7"},
      {"::ffff:10.0.0.7", "10.0.0.7"},
      {"2001:db8:1:2:a:b:c:d", "2001:db8:1:2::"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::"},
      {"fe80::1%eth0", "fe80::"},
      {"::1", "::"},
      {"bar.local", "bar.local"},
  };
  for (const auto& c : cases) EXPECT_EQ(Source(c.host), c.key) << c.host;
}

}  // namespace
}  // namespace tarn::door
