/*
 * Runs the SQL functions of the stock schema and compares their answers as text, so the number of
 * decimals counts as much as the value. Made inserts an item and Fresh gives keys for documents;
 * receipts, write-offs, counts and sales then write movements against them, and the tests read the
 * result back from balances, movements and the functions that report per document. The tests share
 * one pool, so they ask only about items and keys they made themselves. Within a test the order of
 * calls matters, because a later step starts from the quantity and worth the earlier ones left.
 */
#include <gtest/gtest.h>

#include "platform/dbtest/dbtest.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

db::Pool& Pool() { return dbtest::SharedPool({Area()}); }

const db::Ctx ctx;

std::string Ask(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

std::string Fresh() { return Ask("select gen_random_uuid()::text"); }

// The columns are listed as unit, then kind, so the arguments are bound in that order, the reverse
// of the parameters. The random tail of the name keeps items made by different tests apart.
std::string Made(const std::string& kind, const std::string& unit) {
  return Ask("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), 'для книг ' || gen_random_uuid(),"
             " $1, $2, 'bar') returning id::text",
             {unit, kind});
}

// Quantity, average and worth of the stored balance, as text.
std::string Stored(const std::string& item) {
  // The casts fix the printed form: six decimals of quantity and two of worth. The average comes
  // from stock.average_cost, so a wrong average shows even when quantity and worth are right.
  return Ask("select b.quantity::numeric(20,6) || ' ' || stock.average_cost(b.item_id) || ' ' || round(b.worth, 2)"
             "  from stock.balances b where b.item_id = $1::uuid",
             {item});
}

TEST(Books, ChangeOfUnit) {
  // one bottle ("шт") is half a litre: 6.5 l at 80 become 13 bottles at 40, still worth 520
  std::string cola = Made("ingredient", "л");
  // Ten litres at 80 are worth 800; writing off 3.5 takes 280 and leaves 6.5 litres worth 520.
  Ask("select stock.receive_line($1::uuid, 10, 80, gen_random_uuid())::text", {cola});
  Ask("select stock.write_off_line($1::uuid, 3.5, gen_random_uuid())::text", {cola});
  // The last two arguments are a ratio: quantities are multiplied by 1 / 0.5 and costs divided by
  // it, so 6.5 becomes 13, 80 becomes 40 and the worth does not move.
  Ask("select stock.change_unit($1::uuid, 'шт', 1, 0.5)::text", {cola});
  EXPECT_EQ(Stored(cola), "13.000000 40.0000 520.00");
  EXPECT_EQ(Ask("select unit from stock.items where id = $1::uuid", {cola}), "шт");

  // a millionth stays a millionth: a movement is never zero
  std::string drop = Made("prep", "л");
  Ask("select stock.receive_line($1::uuid, 0.000001, 5, gen_random_uuid())::text", {drop});
  // A tenth of 0.000001 would round to zero at six decimals, so the conversion has to hold the
  // movement at the smallest quantity that can be stored.
  Ask("select stock.change_unit($1::uuid, 'шт', 1, 10)::text", {drop});
  EXPECT_EQ(Ask("select quantity::text from stock.movements where item_id = $1::uuid", {drop}), "0.000001");

  // a posted stocktake keeps the balance at its moment equal to its converted fact exactly
  std::string syrup = Made("ingredient", "л");
  std::string count = Fresh();
  // Two receipts are needed to make the rounding show. Each litre becomes 0.333333, together
  // 0.666666, and the count's difference of -1.5 becomes -0.5. That would leave 0.166666, one
  // millionth short of the fact 0.5 / 3 = 0.166667, so the conversion must make up the gap.
  Ask("select stock.receive_line($1::uuid, 1, 30, gen_random_uuid(), now() - interval '2 hours')::text", {syrup});
  Ask("select stock.receive_line($1::uuid, 1, 30, gen_random_uuid(), now() - interval '2 hours')::text", {syrup});
  Ask("select stock.count_item($1::uuid, 0.5, $2::uuid, now() - interval '1 hour')::text", {syrup, count});
  Ask("select stock.change_unit($1::uuid, 'шт', 1, 3)::text", {syrup});
  EXPECT_EQ(Ask("select fact::text from stock.counts where stocktake_id = $1::uuid", {count}), "0.166667");
  EXPECT_EQ(Ask("select quantity::numeric(20,6)::text from stock.shelf_at($1::uuid, now() - interval '1 hour')", {syrup}),
            "0.166667");
  // The stored balance must equal the sum of the converted movements to the last digit; the query
  // counts balances that differ, so zero is the passing answer.
  EXPECT_EQ(Ask("select count(*)::text from stock.balances b where b.item_id = $1::uuid and b.quantity <>"
                " (select sum(quantity) from stock.movements m where m.item_id = b.item_id)",
                {syrup}),
            "0");

  struct Case {
    std::string what, item, unit, times, state, message, detail;
  };
  // The cases rely on the steps above: cola is already counted in "шт", which makes "шт" the same
  // unit for it. Refusals meant for a person carry ZB001, and those about the unit field repeat
  // the message in the detail behind the field's name; a wrong share is a plain P0001 with no
  // detail.
  const Case refusals[] = {
      {"a keg", Made("draught", "л"), "кг", "1", "ZB001", "В чём считают кегу, бутылку и товар, не меняют.",
       "unit: В чём считают кегу, бутылку и товар, не меняют."},
      {"the same unit", cola, "шт", "1", "ZB001", "Выберите, в чём считают.", "unit: Выберите, в чём считают."},
      {"no unit of the bar", cola, "м", "1", "ZB001", "Выберите, в чём считают.", "unit: Выберите, в чём считают."},
      {"a share of nothing", cola, "л", "0", "P0001", "a unit changes by a positive share", ""},
      {"no such item", Fresh(), "л", "1", "ZB001", "Складская позиция не найдена.", ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    try {
      Ask("select stock.change_unit($1::uuid, $2, $3::numeric, 1)::text", {c.item, c.unit, c.times});
      // Reached only when the change went through. It records a failure without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << "changed";
    } catch (const std::exception& e) {
      auto d = db::DbErrorOf(e);
      // Without a database error there is nothing to compare, so the assertion ends the test
      // before the pointer is read.
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->State, c.state);
      EXPECT_EQ(d->Message, c.message);
      EXPECT_EQ(d->Detail, c.detail);
    }
  }
}

// The card's food values follow the unit, the piece weight goes, and a card saved meanwhile in
// another window refuses the change.
TEST(Books, ChangeOfUnitCarriesTheCard) {
  // In SQL, joining text with null gives null, so one missing food value is enough to print "no
  // values"; the piece weight falls back in the same way.
  auto food = [](const std::string& item) {
    return Ask("select coalesce(protein || ' ' || fat || ' ' || carbs || ' ' || kcal, 'no values') || ', '"
               "       || coalesce('piece ' || piece_grams, 'no piece') || ', ' || unit"
               "  from stock.items where id = $1::uuid",
               {item});
  };
  struct Case {
    std::string what, kind, unit, values, hundred, weight, to, times, changed;
  };
  // Here times is how many new units one old unit makes. A litre is 2 bottles, so a bottle holds
  // 500 ml and values per 100 ml grow fivefold: 10.6 to 53 and 42 to 210. A piece of 0.2 kg goes
  // the other way: values per piece are halved to give 100 g, 100 kcal becoming 50.
  const Case cases[] = {
      {"42 kcal per 100 ml of cola become 210 per bottle of 0.5 l", "ingredient", "л", "{0,0,10.6,42}", "false", "",
       "шт", "2", "0.000 0.000 53.000 210.000, no piece, шт"},
      {"a bun written per 100 g with its weight of 50 g stays per 100 g in kilograms", "ingredient", "шт",
       "{8,4,50,280}", "true", "50", "кг", "0.05", "8.000 4.000 50.000 280.000, no piece, кг"},
      {"a portion of 200 g written per piece becomes per 100 g", "prep", "шт", "{2,5,10,100}", "false", "", "кг", "0.2",
       "1.000 2.500 5.000 50.000, no piece, кг"},
      {"kilograms to litres one for one", "ingredient", "кг", "{0,0,80,320}", "false", "", "л", "1",
       "0.000 0.000 80.000 320.000, no piece, л"},
      {"no values stay none", "ingredient", "л", "", "false", "", "кг", "1", "no values, no piece, кг"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string item = Made(c.kind, c.unit);
    // An item without values skips save_food altogether, so the change of unit meets a card on
    // which no food was ever saved.
    if (!c.values.empty())
      Ask("select stock.save_food($1::uuid, v[1], v[2], v[3], v[4], '{}', false, $3::boolean, $4)::text"
          "  from (select $2::text[] as v) s",
          {item, c.values, c.hundred, c.weight});
    Ask("select stock.change_unit($1::uuid, $2, $3::numeric, 1)::text", {item, c.to, c.times});
    EXPECT_EQ(food(item), c.changed);
  }

  std::string juice = Made("ingredient", "л");
  // The stamp is taken before the save, as a window does when it opens. The save passes with it
  // and thereby makes it stale for the change of unit that follows.
  std::string opened = Ask("select stock.item_stamp($1::uuid)", {juice});
  // another window saves the card's food values meanwhile
  Ask("select stock.save_food($1::uuid, '1', '0', '10', '45', '{}', p_stamp => $2)::text", {juice, opened});
  try {
    Ask("select stock.change_unit($1::uuid, 'кг', 1, 1, $2)::text", {juice, opened});
    ADD_FAILURE() << "changed over a card saved meanwhile";
  } catch (const std::exception& e) {
    auto d = db::DbErrorOf(e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Message, "Карточку изменили — откройте заново.");
    EXPECT_EQ(d->Detail, "stale");
  }
  // The refused change must leave both the unit and the other window's values as they were. The
  // same change with a stamp read at that moment then goes through.
  EXPECT_EQ(food(juice), "1.000 0.000 10.000 45.000, no piece, л");
  Ask("select stock.change_unit($1::uuid, 'кг', 1, 1, stock.item_stamp($1::uuid))::text", {juice});
  EXPECT_EQ(food(juice), "1.000 0.000 10.000 45.000, no piece, кг");
}

TEST(Books, WhatEachDocumentMoved) {
  // a note that moved money on two Moscow days gives one receipt row per day
  std::string tea = Made("goods", "шт"), note = Fresh();
  // The receipt three days ago is worth 10 × 12.345 = 123.45, and the two taken back today are
  // worth 24.69 with a minus. Netting them into one row would hide that they belong to different
  // days.
  Ask("select stock.receive_line($1::uuid, 10, 12.345, $2::uuid, now() - interval '3 days')::text", {tea, note});
  Ask("select stock.undeliver_line($1::uuid, 2, 12.345, $2::uuid)::text", {tea, note});
  EXPECT_EQ(Ask("select string_agg(side || ' ' || worth, '; ' order by day) from stock.book_rows(array[$1::uuid])", {note}),
            "receipt 123.45; receipt -24.69");

  // a stocktake's worth per item, with its signed difference
  std::string other = Made("goods", "шт"), count = Fresh();
  Ask("select stock.receive_line($1::uuid, 4, 10, gen_random_uuid())::text", {other});
  // Tea stands at 8 after the return, so a count of 7 is one short, 12.345 rounded to 12.35. The
  // other item goes from 4 to 1, three short at 10.
  Ask("select stock.count_item($1::uuid, 7, $2::uuid, now())::text", {tea, count});
  Ask("select stock.count_item($1::uuid, 1, $2::uuid, now())::text", {other, count});
  // The stocktake's key is passed twice on purpose: a repeated key must not double the rows or the
  // sums.
  EXPECT_EQ(Ask("select string_agg(kind || ' ' || quantity || ' ' || worth, '; ' order by quantity)"
                "  from stock.worth_of(array[$1::uuid, $1::uuid])",
                {count}),
            "goods -3.000000 -30.00; goods -1.000000 -12.35");

  // a movement that is gone names no document
  std::string act = Fresh();
  Ask("select stock.write_off_line($1::uuid, 1, $2::uuid)::text", {other, act});
  // The movement's id is read before the cancellation, since afterwards there is no row left to
  // find it by.
  std::string gone = Ask("select id::text from stock.movements where writeoff_id = $1::uuid", {act});
  EXPECT_EQ(Ask("select key::text from stock.moved_keys(array[$1::uuid])", {gone}), act);
  Ask("select stock.cancel_writeoff($1::uuid)::text", {act});
  EXPECT_EQ(Ask("select count(*)::text from stock.moved_keys(array[$1::uuid])", {gone}), "0");
  EXPECT_EQ(Ask("select count(*)::text from stock.book_rows(array[$1::uuid])", {act}), "0");
}

// Two returns of one can each of a sale of two at 123.3333 give the ledger 123.33 and 123.34:
// a return is valued by a running total per bill and item, also when it is asked alone.
TEST(Books, ReturnsByTheirRunningTotal) {
  std::string can = Made("packaged", "шт"), bill = Fresh(), first = Fresh(), second = Fresh();
  Ask("select stock.receive_line($1::uuid, 3, 123.3333, gen_random_uuid())::text", {can});
  Ask("select stock.issue_for_sale($1::uuid, 2, $2::uuid)::text", {can, bill});
  // the guest's returns as the returns area writes them (its function is not in this area yet)
  for (const auto& [refund, minutes] : {std::pair{first, "2"}, std::pair{second, "1"}}) {
    // The row is written directly, so add_balance has to put the can back on the shelf separately.
    // The minutes place the first return before the second, which decides which of them gets the
    // odd kopeck.
    Ask("insert into stock.movements (id, item_id, kind, quantity, unit_cost, source_kind, source_id, order_id, occurred_at)"
        " values (gen_random_uuid(), $1::uuid, 'returned', 1, 123.3333, 'refund', $2::uuid, $3::uuid,"
        "         now() - $4::interval) returning id::text",
        {can, refund, bill, std::string(minutes) + " minutes"});
    Ask("select stock.add_balance($1::uuid, 1, 123.3333)::text", {can});
  }
  // The second return is asked for without the first, yet its worth depends on it: two cans come
  // to 246.6666, rounded to 246.67, less the 123.33 already given to the first.
  EXPECT_EQ(Ask("select string_agg(worth::text, ' ') from stock.book_rows(array[$1::uuid])", {second}), "123.34");
  EXPECT_EQ(Ask("select string_agg(worth::text, ' ') from stock.book_rows(array[$1::uuid])", {first}), "123.33");
  // Asked together, the two returns and the sale add up to exactly zero.
  EXPECT_EQ(Ask("select string_agg(side || ' ' || worth, '; ' order by side, worth) from stock.book_rows(array[$1::uuid, $2::uuid,"
                " $3::uuid])",
                {first, second, bill}),
            "returned 123.33; returned 123.34; sale -246.67");
  // A null list asks for the rows of all documents, so the filter keeps those other tests left
  // behind out of the count.
  EXPECT_EQ(Ask("select count(*)::text from stock.book_rows(null) where key in ($1::uuid, $2::uuid, $3::uuid)",
                {first, second, bill}),
            "3");
}

}  // namespace
}  // namespace tarn::stock
