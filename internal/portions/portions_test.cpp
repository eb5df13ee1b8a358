/*
 * Runs Service against a migrated PostgreSQL database, because the rules under test live in the
 * SQL functions and constraints. One test follows what is stored and how the list is ordered and
 * written; the other collects the refusals and ends with a save that works. Values that List does
 * not show are read straight from the table through One.
 */
#include "portions/portions.h"

#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"

namespace tarn::portions {
namespace {

const db::Ctx ctx;

// A book of its own for every test: the order and the numbering depend on what else is in it.
struct Book : ::testing::Test {
  // Declared before `s`, which keeps a reference to the pool: members are built in this order and
  // destroyed in reverse.
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase({Area()}));
  Service s{*pool};
  std::string One(const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); }
};

TEST_F(Book, AddListsInUnitOrderWithNumbersOfTheBar) {
  std::string fifty = s.Add(ctx, " 50 мл ", "0.05", "л");
  s.Add(ctx, "Шот", "0.04", "л");
  s.Add(ctx, "Кусок", "0.15", "кг");
  // Lies above a thousand to show that the number is written without a separator between the
  // thousands: "1000,5".
  s.Add(ctx, "Литр", "1000.5", "л");
  std::vector<Portion> book = s.List(ctx);
  ASSERT_EQ(book.size(), 4u);
  EXPECT_EQ(book[0].Name, "Кусок");  // "кг" before "л"
  EXPECT_EQ(book[0].Quantity, "0,15");
  EXPECT_EQ(book[1].ID, fifty);
  EXPECT_EQ(book[1].Name, "50 мл");  // stored trimmed
  EXPECT_EQ(book[1].Quantity, "0,05");
  EXPECT_EQ(book[3].Quantity, "1000,5");
  // The numbering starts anew in each unit: "Кусок" is кг1, although it was added third, and the
  // three measures in litres are л1 to л3.
  EXPECT_EQ(One("select string_agg(unit || sort_order, ' ' order by unit, sort_order) from portions.portions"),
            "кг1 л1 л2 л3");
  // The stored column keeps six decimals; the short "0,05" comes from the list's formatting.
  EXPECT_EQ(One("select quantity::text from portions.portions where id = $1::uuid", {fifty}), "0.050000");
}

TEST_F(Book, RefusedMeasures) {
  // Gives the refusals something to hit: the duplicate name clashes with it, and the refused saves
  // aim at its key.
  std::string fifty = s.Add(ctx, "50 мл", "0.05", "л");
  const std::string unit =
      "ZB001 Порции бывают у того, что лежит в литрах или килограммах. Штучное продаётся так, как привезли.";
  const std::string positive = "ZB001 Порция — это положительное количество.";
  struct Case {
    std::string what;
    std::function<void()> f;
    std::string said;  // state and message; a bare state when the message is the database's own
  } cases[] = {
      {"counted in шт", [&] { s.Add(ctx, "Бутылка", "1", "шт"); }, unit},
      {"no unit", [&] { s.Add(ctx, "Бутылка", "1", ""); }, unit},
      // names compare without case and outer blanks, Cyrillic included
      {"the same name in capitals", [&] { s.Add(ctx, " 50 МЛ ", "0.05", "л"); }, "23505"},
      {"a blank name", [&] { s.Add(ctx, "  ", "0.05", "л"); }, "23514"},
      {"zero on add", [&] { s.Add(ctx, "Ноль", "0", "л"); }, "23514"},
      {"not a number", [&] { s.Add(ctx, "Буквы", "пять", "л"); }, "22P02"},
      {"saved as zero", [&] { s.Save(ctx, fifty, "50 мл", "0"); }, positive},
      {"saved below zero", [&] { s.Save(ctx, fifty, "50 мл", "-0.05"); }, positive},
      {"saved as NaN", [&] { s.Save(ctx, fifty, "50 мл", "NaN"); }, positive},
      {"a missing measure", [&] { s.Save(ctx, "00000000-0000-4000-8000-000000000009", "x", "1"); },
       "ZB001 Порция не найдена."},
  };
  for (const auto& c : cases) {
    std::string got = dbtest::Said(c.f);
    // A `said` of five characters is a bare SQLSTATE such as "23505", so only the start of the
    // answer is compared. Longer ones must match in full.
    EXPECT_EQ(c.said.size() == 5 ? got.substr(0, 5) : got, c.said) << c.what;
  }
  // The same measure still takes a good save: the name is trimmed, the quantity becomes 0.5 and
  // the unit stays "л".
  s.Save(ctx, fifty, "  Полтинник ", "0.5");
  EXPECT_EQ(One("select name || ' ' || quantity || ' ' || unit from portions.portions where id = $1::uuid", {fifty}),
            "Полтинник 0.500000 л");
}

}  // namespace
}  // namespace tarn::portions
