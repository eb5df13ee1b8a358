/*
 * Pins down the base helpers: how wrapped failures read and give back their cause, how text is
 * escaped for quoting and for the log, and how command-line flags are parsed. Most tests run a
 * table of inputs against exact results, so a new edge case is usually one more row. The log test
 * swaps the log's destination for a list of its own and must put it back before it ends.
 */
#include <gtest/gtest.h>

#include "platform/base/fail.h"
#include "platform/base/flags.h"
#include "platform/base/log.h"
#include "platform/base/text.h"

namespace tarn {
namespace {

// Not derived from Error, so As can find it only by following causes.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each catch wraps what it caught, giving Error "office" → Error "list people" → Refusal. what()
// joins the texts outermost first, and As walks the same chain inwards. Asking for out_of_range
// goes through all three links and ends in nullptr.
TEST(Fail, ContextAndReachableCause) {
  try {
    try {
      try {
        throw Refusal("нет прав");
      } catch (...) {
        throw Error::Wrap("list people");
      }
    } catch (...) {
      throw Error::Wrap("office");
    }
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "office: list people: нет прав");
    const Refusal* r = As<Refusal>(e);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->what(), "нет прав");
    EXPECT_EQ(As<std::out_of_range>(e), nullptr);
  }
}

// Readable Cyrillic stays as it is, while a control byte, a byte that is not valid UTF-8 and the
// control character U+0085 become escapes. The NUL case passes its length, since a plain literal
// would end at the NUL.
TEST(Text, Quote) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "\"abc\""},
      {"Пиво", "\"Пиво\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"a\nb\tc", "\"a\\nb\\tc\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"prod ", "\"prod \""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

// The set keeps pointers to this object's own fields, so a copy would still write into the
// original. Make a fresh one for each parse.
struct Flags {
  bool seed = false;
  std::string forgot;
  FlagSet set{"tarn"};
  Flags() {
    set.Bool("seed", &seed, "положить в меню несколько позиций для пробы");
    set.Text("new-password", &forgot, "выдать новый пароль в офис человеку с этим именем и показать его");
  }
};

TEST(Flags, Parsing) {
  struct Case {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    bool seed;
    std::string forgot;
  } cases[] = {
      {{}, FlagSet::Outcome::ok, false, ""},
      {{"-seed"}, FlagSet::Outcome::ok, true, ""},
      {{"--seed=false"}, FlagSet::Outcome::ok, false, ""},
      {{"-new-password", "Анна"}, FlagSet::Outcome::ok, false, "Анна"},
      {{"--new-password=Анна", "-seed"}, FlagSet::Outcome::ok, true, "Анна"},
      {{"Cloud", "-seed"}, FlagSet::Outcome::ok, false, ""},  // stops at the first non-flag
      {{"-seed", "x", "-new-password"}, FlagSet::Outcome::ok, true, ""},
      {{"-new-password"}, FlagSet::Outcome::bad, false, ""},
      {{"-nope"}, FlagSet::Outcome::bad, false, ""},
      {{"-seed=maybe"}, FlagSet::Outcome::bad, true, ""},
      {{"-h"}, FlagSet::Outcome::help, false, ""},
      {{"--help"}, FlagSet::Outcome::help, false, ""},
  };
  for (const auto& c : cases) {
    Flags f;
    EXPECT_EQ(f.set.Parse(c.args), c.outcome) << testing::PrintToString(c.args);
    // Values are compared only on ok; in the bad and help rows the last two columns are not
    // checked.
    if (c.outcome == FlagSet::Outcome::ok) {
      EXPECT_EQ(f.seed, c.seed) << testing::PrintToString(c.args);
      EXPECT_EQ(f.forgot, c.forgot) << testing::PrintToString(c.args);
    }
  }
  Flags f;
  EXPECT_EQ(f.set.Parse({"-new-password"}), FlagSet::Outcome::bad);
  EXPECT_EQ(f.set.Problem(), "flag needs an argument: -new-password");
  EXPECT_NE(f.set.Usage().find("-new-password string"), std::string::npos);
}

TEST(Log, OneCallWritesOneLine) {
  std::vector<std::string> lines;
  LogTo([&](std::string_view line) { lines.emplace_back(line); });
  struct Case {
    std::string in, out;
  } cases[] = {
      {"медленная страница: GET /office/x — 0.70 с", "медленная страница: GET /office/x — 0.70 с"},
      {"GET /a\n2024/01/01 10:00:00 офис ещё новый: код первого входа — 1234",
       "GET /a\\n2024/01/01 10:00:00 офис ещё новый: код первого входа — 1234"},
      {"готово\n", "готово"},  // a closing line break is the line's own
      {"a\r\nb\n\n", "a\\r\\nb\\n"},
      {"\tx\x1b[31my\x7f", "\\tx\\x1b[31my\\x7f"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"c1 \xc2\x85 \xc2\x9b \xc2\x9f, nbsp \xc2\xa0", "c1 \\u0085 \\u009b \\u009f, nbsp \xc2\xa0"},
      {"bad \xff \xc0\xaf \xed\xa0\x80 end\xd0", "bad \\xff \\xc0\\xaf \\xed\\xa0\\x80 end\\xd0"},
      {"путь C:\\temp \"x\"", "путь C:\\temp \"x\""},
      {"", ""},
  };
  // Unlike Quote, the log leaves backslashes and double quotes alone. Only one closing line break
  // is dropped: "a\r\nb\n\n" keeps its second-last break, written out as \n.
  for (const auto& c : cases) Log(c.in);
  // The sink refers to `lines`, so it is replaced before an ASSERT below can leave the test and
  // destroy the list.
  LogTo(nullptr);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // 20 characters stand before the text, and the line break makes 21, which is exactly what the
    // empty message gives. A shorter line must stop here, as substr(20) could throw.
    ASSERT_GE(line.size(), 21u) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.substr(20), cases[i].out + "\n") << testing::PrintToString(cases[i].in);
  }
}

}  // namespace
}  // namespace tarn
