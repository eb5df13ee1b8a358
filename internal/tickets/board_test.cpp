// The board and the presses on a real database: what a screen draws after a send, how a press
// moves a dish, and that a stale or foreign press changes nothing.
#include <gtest/gtest.h>

#include "tickets/board.h"
#include "tickets/testing.h"

namespace tarn::tickets {
namespace {

using namespace testing;
// Each call makes a new line key, so two dishes of the same name stay apart; the place is the one
// the kitchen screen draws.
Line Dish(const std::string& name) { return Line{.ID = Key(), .Name = name, .Quantity = "1", .Place = "kitchen"}; }

// Gives every bill the same stand words, which the board then splits into the hall "1 этаж" and
// the table "Стол 104".
const Heads hall = [](const db::Ctx&, const std::string&) { return Head{1, "1 этаж, стол 104"}; };

// The card of one bill on the live kitchen board; nullptr when it is not there.
const Card* Find(const Board& b, const std::string& bill) {
  // The board knows cards by their own id, so the bill is first turned into one. The coalesce
  // makes the query give a row even when the bill has no card.
  std::string card = One("select coalesce((select id::text from tickets.cooking_cards where order_id = $1::uuid), '')", {bill});
  for (const Card& c : b.Cards)
    if (c.ID == card) return &c;
  return nullptr;
}
Board Live() { return ReadBoard(ctx, Pool(), KitchenScreen(), false, {}, hall); }
Board Handed() { return ReadBoard(ctx, Pool(), KitchenScreen(), true, {}, hall); }

TEST(Board, ASentDishIsCookedThenHandedOverAndLeavesTheLiveBoard) {
  std::string bill = Key();
  Line soup = Dish("Суп"), steak = Dish("Стейк");
  S().Send(ctx, bill, {soup}, "");
  // The second send repeats the soup with the same line key and adds a steak. The soup is not
  // doubled: only the steak forms the new batch.
  S().Send(ctx, bill, {soup, steak}, "");

  Board b = Live();
  const Card* c = Find(b, bill);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Hall, "1 этаж");
  EXPECT_EQ(c->Table, "Стол 104");
  EXPECT_EQ(c->Tone, "");
  ASSERT_EQ(c->Batches.size(), 2u) << "the added send is a batch of its own";
  EXPECT_EQ(c->Batches[0].Dishes[0].Name, "Суп");
  EXPECT_EQ(c->Batches[1].Dishes[0].Name, "Стейк");
  EXPECT_EQ(c->Pending.size(), 2u);
  std::string card = c->ID;

  ReadyDishes(ctx, Pool(), card, {soup.ID}, {0});
  // The same press sent twice, as by a double tap: the soup must be prepared once and not counted
  // again.
  ReadyDishes(ctx, Pool(), card, {soup.ID}, {0});
  // The board is stored in b before the search, because the pointer Find returns goes into that
  // board's cards. The earlier c belongs to the old board and must not be used after this.
  c = Find(b = Live(), bill);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Prepared.size(), 1u);
  EXPECT_EQ(c->Prepared[0].ID, soup.ID);
  EXPECT_EQ(c->Portions, "1");
  EXPECT_EQ(c->Pending.size(), 1u);

  HandDishes(ctx, Pool(), card, {steak.ID}, {0});
  EXPECT_EQ(One("select (handed_at is null)::text from tickets.cooking_lines where item_id = $1::uuid", {steak.ID}), "true")
      << "a dish not yet cooked is not handed over";
  // The list of rounds may be left empty; the dish is then marked ready without a round being
  // compared.
  ReadyDishes(ctx, Pool(), card, {steak.ID}, {});
  HandDishes(ctx, Pool(), card, {soup.ID, steak.ID}, {0, 0});
  EXPECT_EQ(Find(Live(), bill), nullptr) << "all handed over: the card leaves the live board";
  c = Find(b = Handed(), bill);
  ASSERT_NE(c, nullptr) << "and stands in the history";
  EXPECT_FALSE(c->Batches[0].Dishes[0].Handed.empty());
}

// A press from a page drawn before a recall, or one carrying a dish of another card, changes nothing.
TEST(Board, AStaleOrForeignPressChangesNothing) {
  std::string bill = Key(), other = Key();
  Line soup = Dish("Суп"), tea = Dish("Чай");
  S().Send(ctx, bill, {soup}, "");
  S().Send(ctx, other, {tea}, "");
  std::string card = Find(Live(), bill)->ID;
  auto ready = [&] {
    return One("select (ready_at is not null)::text from tickets.cooking_lines where item_id = $1::uuid", {soup.ID});
  };

  // The soup is in round 0 and the press names round 1, so it is passed over silently. A dish of
  // another card, below, is refused with an error instead.
  ReadyDishes(ctx, Pool(), card, {soup.ID}, {1});
  EXPECT_EQ(ready(), "false") << "another round";
  // The soup alone would be a valid press. Sent together with the foreign tea it must stay unready
  // too: the press is taken whole or not at all.
  EXPECT_EQ(dbtest::Said([&] { ReadyDishes(ctx, Pool(), card, {soup.ID, tea.ID}, {0, 0}); }),
            "ZB001 Блюдо из другой карточки: обновите экран.");
  EXPECT_EQ(ready(), "false") << "a refused press moves no dish";
  EXPECT_EQ(dbtest::Said([&] { HandDishes(ctx, Pool(), card, {tea.ID}, {0}); }),
            "ZB001 Блюдо из другой карточки: обновите экран.");
  EXPECT_EQ(dbtest::Said([&] { StartCooking(ctx, Pool(), card, Key()); }),
            "ZB001 Блюдо из другой карточки: обновите экран.");
}

TEST(Board, ACardTurnsYellowThenRedAtTheThresholds) {
  // Each threshold is tested from both sides: 9 minutes has no tone and 10 warns, 19 still warns
  // and 20 is late.
  struct Case { int minutes; const char* tone; } cases[] = {{9, ""}, {10, "warn"}, {19, "warn"}, {20, "late"}};
  for (const Case& k : cases) {
    std::string bill = Key();
    S().Send(ctx, bill, {Dish("Суп")}, "");
    // The extra second puts the age just past the whole minute, so 10 gives 10 minutes 1 second
    // and reads as 10. The empty returning gives One a row to read.
    One("update tickets.cooking_cards set sent_at = now() - make_interval(mins => $2::int) - interval '1 second' "
        "where order_id = $1::uuid returning ''", {bill, std::to_string(k.minutes)});
    const Card* c = Find(Live(), bill);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Minutes, k.minutes);
    EXPECT_EQ(c->Tone, k.tone) << k.minutes;
  }
}

TEST(Board, StandWordsSplitAtTheLastTableMark) {
  // In the last case "стол" stands twice and only the last one starts the table, so "стол у окна"
  // stays with the hall. Words that open with the mark leave the hall empty, and the table's first
  // letter is made a capital.
  struct Case { const char *words, *hall, *table; } cases[] = {
      {"1 этаж, стол 104", "1 этаж", "Стол 104"},
      {"Стол убран", "", "Стол убран"},
      {"", "", ""},
      {"Зал, стол у окна, стол 7", "Зал, стол у окна", "Стол 7"},
  };
  for (const Case& k : cases) {
    std::string hall, table;
    SplitStand(k.words, hall, table);
    EXPECT_EQ(hall, k.hall) << k.words;
    EXPECT_EQ(table, k.table) << k.words;
  }
}

}  // namespace
}  // namespace tarn::tickets
