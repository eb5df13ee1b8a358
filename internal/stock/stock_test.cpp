/*
 * Checks the stock schema's SQL functions against a real PostgreSQL database: weighted-average
 * costing, stocktakes, joined items and the order in which locks are taken. Apart from one
 * in-memory test of item predicates, a test creates fresh items, drives them through statements
 * and compares texts, chiefly the stored balance against the sum of the item's movements. The
 * tests share one database and stay apart by their random keys; the two Sale tests open databases
 * of their own, because they check totals over whole tables. The Locks tests describe transactions
 * as lists of steps, and RunSteps turns their outcome into a text that is empty on success.
 */
#include "stock/stock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

#include "platform/base/fail.h"
#include "platform/dbtest/dbtest.h"

namespace tarn::stock {
namespace {

// The pool is shared by the tests that go through One and Read, so rows of earlier tests are still
// there. A check on this pool must filter by its own item, document or tag; a count over a whole
// table belongs on a WidePool.
db::Pool& Pool() { return dbtest::SharedPool({Area()}); }

const db::Ctx ctx;

// Runs one statement outside any db::Tx and returns its single value as text. What it writes is
// visible to other connections when it returns, which the lock tests rely on when they prepare
// stock for competing transactions.
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

// Asks the server for a random uuid. It serves as an item id, as the id of a note, bill or
// stocktake that needs no row of its own here, and as a suffix that makes a name unique.
std::string Key() { return One("select gen_random_uuid()::text"); }

// A new item with a name of its own, so tests share one database.
std::string NewItem(const std::string& kind = "draught", const std::string& unit = "л",
                    const std::string& keeper = "bar") {
  // The id is drawn before the insert because the name contains it. The table refuses a second
  // item of the same name with 23505, so a fixed name would work only once in the shared database.
  std::string id = Key();
  One("insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, $3, $4, $5) returning id::text",
      {id, "позиция " + id, unit, kind, keeper});
  return id;
}

// The stored row beside the sums of the item's movements: quantity, worth, average now.
struct Shelf {
  // Numbers stay text, so a comparison is exact to the last decimal and no floating point comes
  // in. The guesses are the movements whose cost is not final yet: they were priced without goods
  // on the shelf to back them.
  std::string quantity, worth, average, sumQuantity, sumWorth, guesses;
};

// The left join and the coalesces make an item without a balance row or movements read as zeros. A
// movement without a cost adds its quantity and no worth. Both sides are cast to the same scales,
// six decimals for quantity and ten for worth, so that equal numbers are also equal texts. The
// item itself must exist, or there is no row 0 to read.
Shelf Read(const std::string& item) {
  db::Rows r = Pool().Query(ctx, "shelf",
                            "select coalesce(b.quantity, 0)::numeric(20,6)::text, coalesce(b.worth, 0)::numeric(24,10)::text,"
                            "       stock.average_cost(i.id)::text,"
                            "       coalesce(s.q, 0)::numeric(20,6)::text, coalesce(s.w, 0)::numeric(24,10)::text,"
                            "       s.guesses::text"
                            "  from stock.items i"
                            "  left join stock.balances b on b.item_id = i.id"
                            "  cross join lateral (select sum(m.quantity) as q, sum(m.quantity * coalesce(m.unit_cost, 0)) as w,"
                            "                             count(*) filter (where not m.cost_is_final) as guesses"
                            "                        from stock.movements m where m.item_id = i.id) s"
                            " where i.id = $1::uuid",
                            {item});
  // Filled by position: the order of the selected columns must stay the order of the Shelf fields,
  // or two texts would silently change places.
  return {r.Text(0, 0), r.Text(0, 1), r.Text(0, 2), r.Text(0, 3), r.Text(0, 4), r.Text(0, 5)};
}

// A statement of a table of cases, over one item given as $1.
struct Statement {
  std::string what, sql;
};

// The database failure of running sql, or nullptr when it ran.
struct Refusal {
  // An empty state means that the statement ran. Otherwise it is the five-character SQLSTATE, or
  // "?" for a failure that did not come from the database.
  std::string state, message;
};
// A statement that is not refused has run for real and its rows stay. The table of item rows uses
// this for the rows it expects to be stored, and the days test uses it for steps that must go
// through.
Refusal Refused(const std::string& sql, const db::Args& args = {}) {
  try {
    One(sql, args);
  } catch (const std::exception& e) {
    if (auto d = db::DbErrorOf(e)) return {d->State, d->Message};
    // A "?" equals neither an expected SQLSTATE nor the empty state of success, so a lost
    // connection or a wrong argument cannot pass for a refusal.
    return {"?", e.what()};
  }
  return {};
}

TEST(Item, Predicates) {
  struct Case {
    std::string kind, balance, average, worth;
    std::string kindName;
    bool sold, priced, valued, isShort;
  };
  // The rows fix how the texts are read. A balance may carry a decimal comma: "-0,5" is short.
  // Priced follows the average, so 0.01 counts and 0.00 does not. Valued follows the worth being
  // other than zero: -50.00 has a value, while "-0.00" has none. Draught, goods and packaged items
  // are sold; a supply and a prep are not. An unknown kind is shown under its own text and is not
  // sold.
  const Case cases[] = {
      {"supply", "0", "0.00", "0.00", "расходник", false, false, false, false},
      {"draught", "-0,5", "100.00", "-50.00", "разливное", true, true, true, true},
      {"goods", "3", "0.00", "-0.00", "товар", true, false, false, false},
      {"prep", "1", "0.00", "0.01", "заготовка", false, false, true, false},
      {"packaged", "2", "0.01", "0.02", "фасованное", true, true, true, false},
      {"mystery", "0", "0.00", "0.00", "mystery", false, false, false, false},
  };
  for (const auto& c : cases) {
    Item it;
    it.Kind = c.kind;
    it.Balance = c.balance;
    it.Average = c.average;
    it.Worth = c.worth;
    SCOPED_TRACE(c.kind + " " + c.balance + " " + c.average + " " + c.worth);
    EXPECT_EQ(it.KindName(), c.kindName);
    EXPECT_EQ(it.Sold(), c.sold);
    EXPECT_EQ(it.Priced(), c.priced);
    EXPECT_EQ(it.Valued(), c.valued);
    EXPECT_EQ(it.Short(), c.isShort);
  }
  // Stops the test on a wrong count, so front() below is not taken from an empty list of kinds.
  ASSERT_EQ(Kinds().size(), 6u);
  EXPECT_EQ(Kinds().front().ID, "draught");
  EXPECT_EQ(Keepers().front().Name, "Кухня");
}

TEST(Items, RowsTheTableRefuses) {
  std::string taken = NewItem();
  struct Case {
    std::string name, unit, kind, keeper;
    std::string state;  // empty: stored
  };
  // The first row repeats a stored name in other letter case and with outer spaces, and 23505
  // shows that names are compared without either. The 23514 rows break table checks: a blank name,
  // a packaged item in litres, a draught one in pieces, a draught one kept by the kitchen, an
  // ingredient in grams. The last three rows differ from those in unit, kind or keeper and are
  // stored.
  const Case cases[] = {
      {"  ПОЗИЦИЯ " + taken + " ", "л", "draught", "bar", "23505"},
      {"   ", "л", "ingredient", "kitchen", "23514"},
      {"бутылка в литрах", "л", "packaged", "bar", "23514"},
      {"кег в штуках", "шт", "draught", "bar", "23514"},
      {"кег на кухне", "л", "draught", "kitchen", "23514"},
      {"штука в граммах", "г", "ingredient", "kitchen", "23514"},
      {"мука", "кг", "ingredient", "kitchen", ""},
      {"салфетки", "шт", "supply", "kitchen", ""},
      {"соус", "л", "prep", "bar", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A random suffix keeps the stored rows from colliding with an earlier run on the same
    // database. The blank name and the repeated one must go in as written, since a suffix would
    // remove the very thing they are refused for.
    std::string name = c.name == "   " || c.state == "23505" ? c.name : c.name + " " + Key();
    Refusal r = Refused("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3, $4)"
                        " returning id::text",
                        {name, c.unit, c.kind, c.keeper});
    EXPECT_EQ(r.state, c.state) << r.message;
  }
  EXPECT_EQ(One("select stock.item_exists($1::uuid)::text", {Key()}), "false");
  EXPECT_EQ(One("select stock.item_exists($1::uuid)::text", {taken}), "true");
  // A missing item gives SQL null here, not an error; the coalesce turns it into a text that can
  // be compared.
  EXPECT_EQ(One("select coalesce(stock.added_at($1::uuid)::text, 'null')", {Key()}), "null");
}

TEST(Items, ListIsInRussianOrderAndKeepsJoinedItems) {
  // Eight characters of a random key end each name, and the filter below picks this test's four
  // rows out of a list that also holds other tests' items.
  std::string tag = Key().substr(0, 8);
  auto make = [&](const std::string& name) {
    return One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, 'шт', 'goods', 'bar')"
               " returning id::text",
               {name + " " + tag});
  };
  // The four names tell the alphabet from code points. By code points the capitals would come
  // first and "ё" after "я", giving Бочка, Яблоко, арбуз, ёлка; the expected order is арбуз,
  // Бочка, ёлка, Яблоко.
  std::string yo = make("ёлка");
  std::string be = make("Бочка");
  std::string a = make("арбуз");
  std::string ya = make("Яблоко");
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning item_id::text", {yo, be});
  // The select adds no order of its own, so what is checked is the order in which list_items gives
  // its rows. The joined "ёлка" must be among them, hence four rows and not three.
  db::Rows r = Pool().Query(ctx, "list", "select id::text from stock.list_items() where name like '% ' || $1", {tag});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r.Text(0, 0), a);
  EXPECT_EQ(r.Text(1, 0), be);
  EXPECT_EQ(r.Text(2, 0), yo);
  EXPECT_EQ(r.Text(3, 0), ya);
}

TEST(Balance, RefusalsOfCallersMistakes) {
  std::string item = NewItem();
  std::string ingredient = NewItem("ingredient", "кг", "kitchen");
  std::string kept = NewItem();
  std::string extra = NewItem();
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning item_id::text", {extra, kept});
  std::string unknown = Key();
  std::string doc = Key();
  std::string extraName = One("select name from stock.items where id = $1::uuid", {extra});
  std::string keptName = One("select name from stock.items where id = $1::uuid", {kept});
  struct Case {
    std::string sql;
    db::Args args;
    std::string state, message;
  };
  // States tell the kinds of refusal apart: P0001 for a caller's mistake, P0002 for an unknown
  // item, ZB001 with a Russian message, and 23514 or 23503 from table constraints. A sale of
  // 0.0000001 is refused like 0, as it vanishes at six decimals. NaN needs its own rows because
  // PostgreSQL sorts it above every number, so a plain "greater than zero" would let it in.
  // Receipts, write-offs and counts refuse a joined item and name the kept one to use instead.
  const Case cases[] = {
      {"select stock.issue_for_sale($1::uuid, 0, $2::uuid)::text", {item, doc}, "P0001", "sold quantity must be positive"},
      {"select stock.issue_for_sale($1::uuid, 0.0000001, $2::uuid)::text", {item, doc}, "P0001", "sold quantity must be positive"},
      {"select stock.issue_for_sale($1::uuid, 1, $2::uuid)::text", {unknown, doc}, "P0002", "stock item " + unknown + " not found"},
      {"select stock.receive_line($1::uuid, -1, 10, $2::uuid)::text", {item, doc}, "P0001", "received quantity must be positive"},
      {"select stock.receive_line($1::uuid, 'NaN', 10, $2::uuid)::text", {item, doc}, "P0001", "received quantity must be positive"},
      {"select stock.receive_line($1::uuid, 1, 10, null)::text", {item}, "P0001", "a receipt without a note is not a receipt"},
      {"select stock.receive_line($1::uuid, 1, 'NaN', $2::uuid)::text", {item, doc}, "23514", ""},
      {"select stock.receive_line($1::uuid, 1, 10, $2::uuid)::text", {unknown, doc}, "23503", ""},
      {"select stock.undeliver_line($1::uuid, 0, 10, $2::uuid)::text", {item, doc}, "P0001", "undelivered quantity must be positive"},
      {"select stock.undeliver_line($1::uuid, 1, 10, null)::text", {item}, "P0001", "an undelivered line without a note is not one"},
      {"select stock.write_off_line($1::uuid, 0, $2::uuid)::text", {item, doc}, "P0001", "written off quantity must be positive"},
      {"select stock.write_off_line($1::uuid, 1, null)::text", {item}, "P0001", "a write-off without a document is not a write-off"},
      {"select stock.write_off_line($1::uuid, 1, $2::uuid)::text", {unknown, doc}, "P0002", "stock item " + unknown + " not found"},
      {"select stock.count_item($1::uuid, -1, $2::uuid, now())::text", {item, doc}, "P0001", "a count needs a fact, its document and its moment"},
      {"select stock.count_item($1::uuid, 1, $2::uuid, null)::text", {item, doc}, "P0001", "a count needs a fact, its document and its moment"},
      {"select stock.count_item($1::uuid, 1, $2::uuid, now())::text", {unknown, doc}, "P0002", "stock item " + unknown + " not found"},
      {"select stock.hold_item($1::uuid)::text", {unknown}, "ZB001", "Складская позиция не найдена."},
      {"select stock.prep_door($1::uuid)::text", {ingredient}, "ZB001", "Техкарта на складе бывает только у заготовки."},
      {"select stock.receive_line($1::uuid, 1, 10, $2::uuid)::text", {extra, doc}, "ZB001",
       "«" + extraName + "» склеили с «" + keptName + "»: поставьте в строку «" + keptName + "»."},
      {"select stock.write_off_line($1::uuid, 1, $2::uuid)::text", {extra, doc}, "ZB001",
       "«" + extraName + "» склеили с «" + keptName + "»: поставьте в строку «" + keptName + "»."},
      {"select stock.count_item($1::uuid, 1, $2::uuid, now())::text", {extra, doc}, "ZB001",
       "«" + extraName + "» склеили с «" + keptName + "»: поставьте в строку «" + keptName + "»."},
      {"select stock.sheet_not_joined($1::uuid)::text", {extra}, "ZB001", "Позицию склеили с «" + keptName + "»: правьте её."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Refusal r = Refused(c.sql, c.args);
    EXPECT_EQ(r.state, c.state) << r.message;
    // The message is left empty for constraint failures, whose text comes from the server; there
    // only the state is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(r.message, c.message);
    }
  }
  // nothing of a refused call stays behind
  EXPECT_EQ(One("select count(*)::text from stock.movements where item_id = any (array[$1, $2]::uuid[])", {item, extra}), "0");
}

// Receive, sell, write off and cancel against one item: after every step the stored balance is
// the sum of the item's movements and the average follows the weighted-average rule.
TEST(Balance, WeightedAverageThroughEveryKindOfStep) {
  std::string item = NewItem();
  std::string n1 = Key(), n2 = Key(), n3 = Key(), b1 = Key(), b2 = Key(), b3 = Key(), w1 = Key();
  struct Step {
    // The answer is what the statement returns: a sale gives its cost rounded to kopecks, a
    // write-off the quantity that lay before it, and a cancellation an empty text. The other
    // fields are the shelf right after the step.
    std::string what, sql;
    db::Args args;
    std::string answer, quantity, worth, average, guesses;
  };
  const std::string receive = "select (stock.receive_line($1::uuid, $2, $3, $4::uuid) is not null)::text";
  const std::string sell = "select stock.issue_for_sale($1::uuid, $2, $3::uuid)::text";
  const std::string writeOff = "select stock.write_off_line($1::uuid, $2, $3::uuid)::text";
  // The steps build on one another, so a change in one shifts all later numbers. Writing off 2
  // when 1.333333 lies prices all 2 at 99.9982 for now. The receipt at 120.5 then re-prices the
  // 0.666667 over the shelf: (1.333333 * 99.9982 + 0.666667 * 120.5) / 2 = 106.8321, kept at four
  // decimals. Cancelling the write-off gives back 2 * 106.8321 = 213.6642, which takes the worth
  // from 251.04166667 to 464.70586667.
  const Step steps[] = {
      {"receive 1.5 at 100", receive, {item, "1.5", "100.00", n1}, "true", "1.500000", "150.0000000000", "100.0000", "0"},
      {"receive 0.333333 at 99.99", receive, {item, "0.333333", "99.99", n2}, "true", "1.833333", "183.3299666700", "99.9982", "0"},
      {"sell 0.5 at the average", sell, {item, "0.5", b1}, "50.00", "1.333333", "133.3308666700", "99.9982", "0"},
      {"write off 2 over what lies", writeOff, {item, "2", w1}, "1.333333", "-0.666667", "-66.6655333300", "99.9900", "1"},
      {"sell 0.25 below zero at the last cost", sell, {item, "0.25", b2}, "25.00", "-0.916667", "-91.6630333300", "99.9900", "2"},
      // the parts over the shelf (0.666667 written off, 0.25 sold) take 120.5; what lies is the new receipt's
      {"receive 3 at 120.5 settles the guesses", receive, {item, "3", "120.5", n3}, "true", "2.083333", "251.0416666700", "120.5000", "0"},
      {"cancel the write-off", "select stock.cancel_writeoff($1::uuid)::text", {w1}, "", "4.083333", "464.7058666700", "113.8055", "0"},
      {"cancel the second note", "select stock.cancel_receipt($1::uuid)::text", {n2}, "", "3.750000", "431.3759000000", "115.0336", "0"},
      {"a repeated sale answers its first cost", sell, {item, "0.5", b1}, "50.00", "3.750000", "431.3759000000", "115.0336", "0"},
      {"sell 1.234567", sell, {item, "1.234567", b3}, "142.02", "2.515433", "289.3592135488", "115.0336", "0"},
  };
  // The stored row is read after each step, not just at the end, because a later step could hide a
  // difference between the balance and its movements.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(One(s.sql, s.args), s.answer);
    Shelf got = Read(item);
    EXPECT_EQ(got.quantity, s.quantity);
    EXPECT_EQ(got.worth, s.worth);
    EXPECT_EQ(got.average, s.average);
    EXPECT_EQ(got.guesses, s.guesses);
    EXPECT_EQ(got.sumQuantity, got.quantity);
    EXPECT_EQ(got.sumWorth, got.worth);
  }
  // The sale of this bill was sent twice with the same key. One movement shows that the repeat
  // wrote nothing and only gave back the first cost.
  EXPECT_EQ(One("select count(*)::text from stock.movements where source_id = $1::uuid", {b1}), "1");
  // the last receipt is the latest posted note; with every note cancelled there is none
  EXPECT_EQ(One("select unit_cost::text from stock.last_receipt($1::uuid)", {item}), "120.5000");
  // The second note was cancelled in the steps above, so once the third goes too the last receipt
  // falls back to the first, at 100. After that one is cancelled there is no row at all, and the
  // last cost of the balance returns to zero.
  One("select stock.cancel_receipt($1::uuid)::text", {n3});
  EXPECT_EQ(One("select unit_cost::text from stock.last_receipt($1::uuid)", {item}), "100.0000");
  One("select stock.cancel_receipt($1::uuid)::text", {n1});
  EXPECT_EQ(One("select count(*)::text from stock.last_receipt($1::uuid)", {item}), "0");
  EXPECT_EQ(One("select last_cost::text from stock.balances where item_id = $1::uuid", {item}), "0.0000");
  Shelf got = Read(item);
  EXPECT_EQ(got.sumQuantity, got.quantity);
  EXPECT_EQ(got.sumWorth, got.worth);
}

TEST(Balance, ShelfAtAndUndelivered) {
  std::string item = NewItem("goods", "шт");
  std::string note = Key();
  EXPECT_EQ(One("select quantity::text || ' ' || unit_cost::text from stock.shelf_at($1::uuid, now())", {item}), "0.000000 0");
  // Both receipts are dated in the past, so the shelf can be asked at moments around them: three
  // hours ago precedes both, and ninety minutes ago lies between them and sees only the 3 at 10.
  One("select stock.receive_line($1::uuid, 3, 10, $2::uuid, now() - interval '2 hours')::text", {item, note});
  One("select stock.receive_line($1::uuid, 1, 40, $2::uuid, now() - interval '1 hour')::text", {item, Key()});
  EXPECT_EQ(One("select quantity::text || ' ' || unit_cost::text from stock.shelf_at($1::uuid, now() - interval '3 hours')",
                {item}),
            "0.000000 0");
  EXPECT_EQ(One("select quantity::text || ' ' || unit_cost::text from stock.shelf_at($1::uuid, now() - interval '90 minutes')",
                {item}),
            "3.000000 10.0000");
  // a worth of 70 over 4 pieces
  EXPECT_EQ(One("select stock.average_cost($1::uuid)::text", {item}), "17.5000");
  // what the note did not bring leaves at the note's cost, whatever the average is
  One("select stock.undeliver_line($1::uuid, 1, 10, $2::uuid)::text", {item, note});
  Shelf got = Read(item);
  EXPECT_EQ(got.quantity, "3.000000");
  EXPECT_EQ(got.worth, "60.0000000000");
  // a worth of 10 over 3 gives 3.3333
  std::string other = NewItem("goods", "шт");
  // The receipt has no cost, so its movement is worth nothing. The 10 is then put straight into
  // the balance row without a movement behind it.
  One("select stock.receive_line($1::uuid, 3, null, $2::uuid)::text", {other, Key()});
  One("select stock.add_balance($1::uuid, 0, 10)::text", {other});
  EXPECT_EQ(One("select stock.average_cost($1::uuid)::text", {other}), "3.3333");
  // Rebuilds the row from the movements alone, so the 10 that no movement carries disappears and
  // the worth is zero again.
  One("select stock.recompute_balance($1::uuid)::text", {other});
  EXPECT_EQ(Read(other).worth, "0.0000000000");
}

// Days that once left an item worth less than nothing while goods lay, so that its average went
// below zero and the next sale, write-off or count broke the movements' cost check. Each day ends
// with a sale, a write-off and a count that go through, and the stored row equal to the sums.
TEST(Balance, EveryDayEndsSellable) {
  struct Step {
    std::string op, quantity, cost = "";
    int doc = 0;  // which note or write-off of the day
  };
  struct Day {
    std::string what;
    std::vector<Step> steps;
    std::string quantity, worth;  // at the end of the day
  };
  // A settled movement keeps one unit cost of four decimals, which is where the odd 0.0004 comes
  // from. Of 12 sold, 10 cost 100 and 2 cost 120: 1240 / 12 = 103.3333, and 12 of those are
  // 1239.9996. So the first day ends at 1000 + 360 - 1239.9996 = 120.0004. With the second note
  // cancelled, 1000 - 1239.9996 = -239.9996 remains, so the sale keeps its settled price. A note
  // without a cost adds its 5 pieces but settles nothing.
  const Day days[] = {
      {"10 at 100, 12 sold in one bill, 3 at 120: the bill's 2 over the shelf take 120",
       {{"receive", "10", "100", 1}, {"bill", "12"}, {"receive", "3", "120", 2}},
       "1.000000", "120.0004000000"},
      {"10 at 100, 10 at 10, 5 sold, the first note cancelled: the worth stays, the sale takes the last cost",
       {{"receive", "10", "100", 1}, {"receive", "10", "10", 2}, {"sell", "5"}, {"cancel", "", "", 1}},
       "5.000000", "-175.0000000000"},
      {"12 written off of 10 at 100, then 3 at 120",
       {{"receive", "10", "100", 1}, {"write off", "12", "", 1}, {"receive", "3", "120", 2}},
       "1.000000", "120.0004000000"},
      {"two sales below zero, then 6 at 130",
       {{"receive", "10", "100", 1}, {"sell", "12"}, {"sell", "3"}, {"receive", "6", "130", 2}},
       "1.000000", "130.0000000000"},
      {"a surplus found on an empty shelf, then 2 at 120",
       {{"receive", "10", "100", 1}, {"sell", "12"}, {"count", "1"}, {"receive", "2", "120", 2}},
       "3.000000", "360.0004000000"},
      {"a note without a cost before the one that names it",
       {{"receive", "10", "100", 1}, {"sell", "12"}, {"receive", "5", "", 2}, {"receive", "1", "120", 3}},
       "4.000000", "-119.9996000000"},
      {"the note that settled the guess cancelled",
       {{"receive", "10", "100", 1}, {"sell", "12"}, {"receive", "3", "120", 2}, {"cancel", "", "", 2}},
       "-2.000000", "-239.9996000000"},
      {"the note under the sale cancelled after the guess was settled",
       {{"receive", "10", "100", 1}, {"sell", "12"}, {"receive", "3", "120", 2}, {"cancel", "", "", 1}},
       "-9.000000", "-879.9996000000"},
  };
  for (const auto& day : days) {
    SCOPED_TRACE(day.what);
    std::string item = NewItem();
    std::map<int, std::string> docs;
    // Gives the same key for the same number within a day, so a cancel step reaches the note that
    // an earlier receive step wrote. The map is new for each day, so days do not share documents.
    auto doc = [&](int n) {
      if (!docs.count(n)) docs[n] = Key();
      return docs[n];
    };
    for (const auto& s : day.steps) {
      SCOPED_TRACE(s.op + " " + s.quantity);
      if (s.op == "receive") {
        // An empty cost is sent as a null argument, meaning a note that names no price; an empty
        // text would not be a number.
        One("select stock.receive_line($1::uuid, $2, $3, $4::uuid)::text",
            {item, s.quantity, s.cost.empty() ? db::Arg() : db::Arg(s.cost), doc(s.doc)});
      } else if (s.op == "bill") {
        // One bill with two lines of the same item, each of half the quantity: 12 goes in as 6 and
        // 6. The two lines together must be priced against the shelf of 10, not each against a
        // full one.
        One("select sum(cost)::text from stock.issue_for_bill(gen_random_uuid(), array[$1::uuid, $1::uuid],"
            " array[$2::numeric / 2, $2::numeric / 2])",
            {item, s.quantity});
      } else if (s.op == "sell") {
        One("select stock.issue_for_sale($1::uuid, $2, gen_random_uuid())::text", {item, s.quantity});
      } else if (s.op == "write off") {
        // Adding 100 keeps write-off numbers apart from note numbers, so write-off 1 and note 1 of
        // a day get different keys.
        One("select stock.write_off_line($1::uuid, $2, $3::uuid)::text", {item, s.quantity, doc(100 + s.doc)});
      } else if (s.op == "count") {
        One("select stock.count_item($1::uuid, $2, gen_random_uuid(), now())::text", {item, s.quantity});
      } else if (s.op == "cancel") {
        One("select stock.cancel_receipt($1::uuid)::text", {doc(s.doc)});
      }
    }
    Shelf got = Read(item);
    EXPECT_EQ(got.quantity, day.quantity);
    EXPECT_EQ(got.worth, day.worth);
    EXPECT_EQ(got.sumQuantity, got.quantity);
    EXPECT_EQ(got.sumWorth, got.worth);
    // Must hold even where the worth is negative over a positive quantity. The second day ends
    // with 5 and a worth of -175, which divided plainly would be -35, and a movement at such a
    // cost would break the cost check.
    EXPECT_EQ(One("select (stock.average_cost($1::uuid) >= 0)::text", {item}), "true");
    // The order matters for the end: the count comes last and sets the shelf to 5, so every day
    // finishes at the same quantity however far below zero it was.
    const Statement next[] = {
        {"a further sale", "select stock.issue_for_sale($1::uuid, 1, gen_random_uuid())::text"},
        {"a write-off", "select stock.write_off_line($1::uuid, 1, gen_random_uuid())::text"},
        {"a count", "select stock.count_item($1::uuid, 5, gen_random_uuid(), now())::text"},
    };
    for (const auto& n : next) {
      SCOPED_TRACE(n.what);
      Refusal r = Refused(n.sql, {item});
      EXPECT_EQ(r.state, "") << r.message;
    }
    got = Read(item);
    EXPECT_EQ(got.quantity, "5.000000");
    EXPECT_EQ(got.sumQuantity, got.quantity);
    EXPECT_EQ(got.sumWorth, got.worth);
  }
}

TEST(Counts, FactsHoldTheBalanceAtTheirMoment) {
  std::string item = NewItem();
  std::string take = Key(), late = Key();
  // Dated before both stocktakes, which stand at one hour and thirty minutes ago. The functions
  // work by these moments and not by the order of the calls, which is what the rest of the test
  // turns on.
  One("select stock.receive_line($1::uuid, 7, 10, $2::uuid, now() - interval '3 hours')::text", {item, Key()});
  // found 5 against a book of 7: the stocktake keeps the book
  EXPECT_EQ(One("select stock.count_item($1::uuid, 5, $2::uuid, now() - interval '1 hour')::text", {item, take}), "7.000000");
  // Joins all the rows of a stocktake into one text, so an unexpected second row shows up in the
  // comparison. A stocktake that wrote no difference gives an empty text.
  auto counted = [&](const std::string& st) {
    return One("select coalesce(string_agg(quantity::text || ' ' || unit_cost::text || ' ' || final::text, ';'), '')"
               "  from stock.counted($1::uuid)",
               {st});
  };
  EXPECT_EQ(counted(take), "-2.000000 10.0000 true");
  // a receipt typed later with an earlier date: the balance at the stocktake is again the fact
  std::string note = Key();
  // The book at the stocktake grows from 7 to 11 while the fact stays 5, so its difference must
  // move from -2 to -6. Cancelling the note below brings it back to -2.
  One("select stock.receive_line($1::uuid, 4, 10, $2::uuid, now() - interval '2 hours')::text", {item, note});
  EXPECT_EQ(counted(take), "-6.000000 10.0000 true");
  EXPECT_EQ(One("select quantity::text from stock.shelf_at($1::uuid, now() - interval '1 hour')", {item}), "5.000000");
  EXPECT_EQ(One("select coalesce(stock.short_counted($1::uuid, 6, null, now())::text, 'none')", {item}) == "none", false);
  EXPECT_EQ(One("select coalesce(stock.short_counted($1::uuid, 7, null, now())::text, 'none')", {item}), "none");
  One("select stock.cancel_receipt($1::uuid)::text", {note});
  EXPECT_EQ(counted(take), "-2.000000 10.0000 true");
  // a later stocktake that finds exactly the book writes nothing and answers the fact
  EXPECT_EQ(One("select stock.count_item($1::uuid, 5, $2::uuid, now() - interval '30 minutes')::text", {item, late}),
            "5.000000");
  EXPECT_EQ(counted(late), "");
  // the first stocktake back in draft: the later one counts its own difference anew
  One("select stock.cancel_count($1::uuid)::text", {take});
  EXPECT_EQ(counted(take), "");
  EXPECT_EQ(counted(late), "-2.000000 10.0000 true");
  Shelf got = Read(item);
  EXPECT_EQ(got.quantity, "5.000000");
  EXPECT_EQ(got.sumQuantity, got.quantity);
  EXPECT_EQ(got.sumWorth, got.worth);
  // Asks about movements between two moments, where null leaves the start open. The earliest one
  // here is three hours old and the latest thirty minutes old, so both the time up to four hours
  // ago and the last twenty minutes are empty.
  EXPECT_EQ(One("select stock.moved($1::uuid, null, now() - interval '4 hours')::text", {item}), "false");
  EXPECT_EQ(One("select stock.moved($1::uuid, null, now())::text", {item}), "true");
  EXPECT_EQ(One("select stock.moved($1::uuid, now() - interval '20 minutes', now())::text", {item}), "false");
}

TEST(Counts, SurplusOnAnEmptyShelfIsAGuessUntilAReceipt) {
  std::string item = NewItem();
  std::string take = Key();
  One("select stock.receive_line($1::uuid, 1, 80, $2::uuid, now() - interval '3 hours')::text", {item, Key()});
  One("select stock.issue_for_sale($1::uuid, 1, $2::uuid)::text", {item, Key()});
  // The answer is the book before the count, zero, and the 2 found have no goods to take an
  // average from. They enter at the last cost, 80, marked as not final.
  EXPECT_EQ(One("select stock.count_item($1::uuid, 2, $2::uuid, now())::text", {item, take}), "0.000000");
  EXPECT_EQ(One("select string_agg(quantity::text || ' ' || unit_cost::text || ' ' || final::text, ';') from stock.counted($1::uuid)",
                {take}),
            "2.000000 80.0000 false");
  // The next receipt prices the guess: the 2 found move from 80 to 95.5 and become final. With the
  // 1 received that makes 3 * 95.5 = 286.5.
  One("select stock.receive_line($1::uuid, 1, 95.5, $2::uuid)::text", {item, Key()});
  EXPECT_EQ(One("select string_agg(quantity::text || ' ' || unit_cost::text || ' ' || final::text, ';') from stock.counted($1::uuid)",
                {take}),
            "2.000000 95.5000 true");
  Shelf got = Read(item);
  EXPECT_EQ(got.quantity, "3.000000");
  EXPECT_EQ(got.worth, "286.5000000000");
  EXPECT_EQ(got.sumWorth, got.worth);
}

TEST(Joins, CarryMovesTheExtrasShelfToTheKeptItem) {
  auto join = [](const std::string& extra, const std::string& kept) {
    One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning item_id::text", {extra, kept});
  };
  auto carry = [](const std::string& extra) { One("select stock.carry(array[$1::uuid])::text", {extra}); };
  // Reads only the movements written by a carry. The kept item holds the mirror image of the
  // extra's rows: the same costs with opposite signs of quantity.
  auto pairs = [](const std::string& extra) {
    return One("select coalesce(string_agg(quantity::text || ' @ ' || unit_cost::text, '; ' order by occurred_at, quantity), '')"
               "  from stock.movements where item_id = $1::uuid and kind = 'joined'",
               {extra});
  };
  {
    SCOPED_TRACE("10 l worth 1000");
    std::string kept = NewItem(), extra = NewItem();
    One("select stock.receive_line($1::uuid, 10, 100, $2::uuid)::text", {extra, Key()});
    join(extra, kept);
    carry(extra);
    EXPECT_EQ(pairs(extra), "-10.000000 @ 100.0000");
    EXPECT_EQ(pairs(kept), "10.000000 @ 100.0000");
    // A second carry finds an empty extra and must add no further pair; otherwise the kept item
    // would receive the same 10 litres twice.
    carry(extra);
    EXPECT_EQ(pairs(extra), "-10.000000 @ 100.0000");
    EXPECT_EQ(Read(extra).quantity, "0.000000");
    EXPECT_EQ(Read(kept).worth, "1000.0000000000");
  }
  {
    SCOPED_TRACE("-2 l worth +50");
    // A quantity below zero with a worth above it cannot be moved as one movement, since that
    // would need a negative unit cost. The carry splits it. The kept item has 4 worth 120 and
    // gives 2 at no cost, leaving 2 at 60. One unit then goes over at 60 + 50 = 110 and one comes
    // back at 60, which moves the worth of 50 without changing a quantity: 120 + 50 = 170.
    std::string kept = NewItem(), extra = NewItem();
    One("select stock.receive_line($1::uuid, 4, 30, $2::uuid)::text", {kept, Key()});
    // a shelf that sold more than it took, at a lower price: -2 l with a worth of +50
    One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, receipt_id)"
        " values (gen_random_uuid(), $1::uuid, 'receipt', 1, 56, gen_random_uuid()) returning 1",
        {extra});
    // Written straight into the table because a sale made through issue_for_sale would take the
    // shelf's average, not the 2 needed here: 1 * 56 - 3 * 2 = 50.
    One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, source_kind, source_id)"
        " values (gen_random_uuid(), $1::uuid, 'sale', -3, 2, 'order', gen_random_uuid()) returning 1",
        {extra});
    // Brings the balance row in line with the movements inserted by hand, as the carry below has
    // to find -2 with a worth of 50.
    One("select stock.recompute_balance($1::uuid)::text", {extra});
    EXPECT_EQ(Read(extra).worth, "50.0000000000");
    join(extra, kept);
    carry(extra);
    Shelf e = Read(extra), k = Read(kept);
    EXPECT_EQ(e.quantity, "0.000000");
    EXPECT_EQ(e.worth, "0.0000000000");
    EXPECT_EQ(k.quantity, "2.000000");
    EXPECT_EQ(k.worth, "170.0000000000");
    // the litres leave at no cost, then one unit leaves at 110 and comes back at the shelf's 60
    EXPECT_EQ(pairs(extra), "-1.000000 @ 110.0000; 1.000000 @ 60.0000; 2.000000 @ 0.0000");
    EXPECT_EQ(k.sumWorth, k.worth);
  }
  {
    SCOPED_TRACE("an old receipt of the extra cancelled after the carry");
    std::string kept = NewItem(), extra = NewItem(), note = Key();
    One("select stock.receive_line($1::uuid, 10, 750, $2::uuid)::text", {extra, note});
    join(extra, kept);
    carry(extra);
    // The note belongs to the extra, whose litres already lie with the kept item. Cancelling it
    // must take them back through the join, so that neither item is left with a quantity or a
    // worth.
    One("select stock.cancel_receipt($1::uuid)::text", {note});
    Shelf e = Read(extra), k = Read(kept);
    EXPECT_EQ(e.quantity, "0.000000");
    EXPECT_EQ(e.worth, "0.0000000000");
    EXPECT_EQ(k.quantity, "0.000000");
    EXPECT_EQ(k.worth, "0.0000000000");
  }
  {
    SCOPED_TRACE("a receipt of the kept item settles what the extra sold from below zero");
    std::string kept = NewItem(), extra = NewItem();
    One("select stock.receive_line($1::uuid, 1, 100, $2::uuid, now() - interval '1 hour')::text", {extra, Key()});
    One("select stock.issue_for_sale($1::uuid, 3, $2::uuid)::text", {extra, Key()});
    join(extra, kept);
    carry(extra);
    One("select stock.receive_line($1::uuid, 10, 120, $2::uuid)::text", {kept, Key()});
    // the 2 sold over the extra's shelf take 120, the one that lay keeps 100; the 8 that lie are
    // the new keg's, and the extra keeps a crumb below a kopeck
    Shelf e = Read(extra), k = Read(kept);
    // The sale of 3 settles at (100 + 2 * 120) / 3 = 113.3333, or 339.9999 in all. The extra took
    // in 100 from its own receipt and 240 with the joined litres, so 0.0001 remains on it. The
    // kept item has 10 * 120 - 2 * 120 = 960.
    EXPECT_EQ(e.quantity, "0.000000");
    EXPECT_EQ(e.worth, "0.0001000000");
    EXPECT_EQ(k.quantity, "8.000000");
    EXPECT_EQ(k.worth, "960.0000000000");
    EXPECT_EQ(k.average, "120.0000");
  }
}

// A dedicated pool with room for every thread at once, over a database of its own.
std::unique_ptr<db::Pool> WidePool() { return db::Pool::Open(dbtest::MigratedDatabase({Area()}) + " pool_max_conns=64"); }

// Runs n transactions at once, each from its own thread; answers the failures' texts.
std::vector<std::string> AtOnce(db::Pool& pool, int n, const std::function<void(db::Tx&, int)>& body) {
  // Guards the list of failures, which several threads may add to. The list is read only after
  // every thread has been joined.
  std::mutex mu;
  std::vector<std::string> failures;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      try {
        db::Tx tx(pool, ctx);
        // A starting line: a body runs only when all n transactions are open, so that they really
        // overlap. Each thread keeps its transaction while it spins, so the pool must have room
        // for n at once; 64 connections stand against the 50 and 48 used here.
        ++ready;
        while (ready < n) std::this_thread::yield();
        body(tx, i);
        tx.Commit();
      } catch (const std::exception& e) {
        std::lock_guard lock(mu);
        failures.push_back(e.what());
      }
    });
  for (auto& t : threads) t.join();
  return failures;
}

TEST(Sale, FiftyBillsOfTwoItemsInBothOrders) {
  auto pool = WidePool();
  auto one = [&](const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); };
  std::string a = one("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), 'пиво', 'л', 'draught', 'bar') returning id::text");
  std::string b = one("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), 'сироп', 'л', 'ingredient', 'bar') returning id::text");
  one("select stock.receive_line($1::uuid, 1000, 100.1234, gen_random_uuid())::text", {a});
  one("select stock.receive_line($1::uuid, 10, 7.5, gen_random_uuid())::text", {b});
  // Sized up front, so each thread writes only the element of its own index and needs no lock.
  std::vector<std::string> costs(50);
  auto failures = AtOnce(*pool, 50, [&](db::Tx& tx, int i) {
    // Odd bills name the items as a, b and even ones as b, a, with the quantities swapped to
    // match. Bills that locked rows in the order given would deadlock here; each bill still sells
    // 0.333333 of a and 0.25 of b.
    std::string items = i % 2 ? "{" + a + "," + b + "}" : "{" + b + "," + a + "}";
    std::string qs = i % 2 ? "{0.333333,0.25}" : "{0.25,0.333333}";
    costs[i] = tx.One("sell", "select sum(cost)::text from stock.issue_for_bill(gen_random_uuid(), $1::uuid[], $2::numeric[])",
                      {items, qs});
  });
  EXPECT_TRUE(failures.empty()) << failures.front();
  // every sale found the same average on both items: 33.37 + 1.88
  for (const auto& c : costs) EXPECT_EQ(c, "35.25");
  // Counts the whole table, which works only because this test has a database of its own: 50 bills
  // with two lines each.
  EXPECT_EQ(one("select count(*)::text from stock.movements where kind = 'sale'"), "100");
  auto shelf = [&](const std::string& item) {
    return one("select b.quantity::text || ' ' || b.worth::text || ' ' || s.q::text || ' ' || s.w::text"
               "  from stock.balances b,"
               "       lateral (select sum(quantity)::numeric(20,6) as q, sum(quantity * unit_cost)::numeric(24,10) as w"
               "                  from stock.movements where item_id = b.item_id) s"
               " where b.item_id = $1::uuid",
               {item});
  };
  EXPECT_EQ(shelf(a), "983.333350 98454.6783353900 983.333350 98454.6783353900");
  // Fifty times 0.25 is 12.5 against 10 received, so the syrup ends at -2.5. The later bills find
  // nothing on the shelf and still get 7.5, the last cost, hence a worth of -18.75.
  EXPECT_EQ(shelf(b), "-2.500000 -18.7500000000 -2.500000 -18.7500000000");
}

// Bills that sell an item joined into another stand in the document queue before any item row,
// as receipt lines do; so sales and documents on common items wait for one another, in any order.
TEST(Sale, JoinedItemSalesBesideDocumentsNeverDeadlock) {
  auto pool = WidePool();
  auto one = [&](const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); };
  auto item = [&](const std::string& id, const std::string& name) {
    return one("insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, 'л', 'draught', 'bar')"
               " returning id::text",
               {id, name});
  };
  // keys in the order plain < kept < extra: a bill of plain and extra locks plain first
  std::string plain = item("10000000-0000-4000-8000-000000000001", "сидр");
  std::string kept = item("20000000-0000-4000-8000-000000000002", "кег");
  std::string extra = item("30000000-0000-4000-8000-000000000003", "кег двойник");
  one("select stock.receive_line($1::uuid, 100, 50, gen_random_uuid())::text", {kept});
  // The extra gets its stock before it is joined, because a receipt line refuses an item that has
  // already been joined into another.
  one("select stock.receive_line($1::uuid, 100, 50, gen_random_uuid())::text", {extra});
  one("select stock.receive_line($1::uuid, 100, 50, gen_random_uuid())::text", {plain});
  one("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, kept});
  one("select stock.carry(array[$1::uuid])::text", {extra});
  // Twelve transactions of each kind: bills naming the joined item first, bills naming it last,
  // receipts of two items and single write-offs. All of them touch the plain item, so they meet on
  // its row whatever their other locks are.
  auto failures = AtOnce(*pool, 48, [&](db::Tx& tx, int i) {
    switch (i % 4) {
      case 0:
        tx.One("sell", "select count(*) from stock.issue_for_bill(gen_random_uuid(), $1::uuid[], '{1,1}')",
               {"{" + extra + "," + plain + "}"});
        break;
      case 1:
        tx.One("sell", "select count(*) from stock.issue_for_bill(gen_random_uuid(), $1::uuid[], '{1,1}')",
               {"{" + plain + "," + extra + "}"});
        break;
      case 2:
        // The document has two lines, so it takes both items at once before the first one, and its
        // lines then ask only for locks it already holds.
        tx.One("receive", "select stock.lock_items($1::uuid[])::text", {"{" + plain + "," + kept + "}"});
        tx.One("receive", "select stock.receive_line($1::uuid, 1, 50, gen_random_uuid())::text", {plain});
        tx.One("receive", "select stock.receive_line($1::uuid, 1, 50, gen_random_uuid())::text", {kept});
        break;
      default:
        tx.One("write off", "select stock.write_off_line($1::uuid, 1, gen_random_uuid())::text", {plain});
        break;
    }
  });
  EXPECT_TRUE(failures.empty()) << failures.front();
  auto quantity = [&](const std::string& id) {
    return one("select quantity::text from stock.balances where item_id = $1::uuid", {id});
  };
  // 24 sales and 12 write-offs against 12 receipts of the plain item; 24 sales of the extra
  // carried to the kept item, which also took 12 receipts
  EXPECT_EQ(quantity(plain), "76.000000");
  EXPECT_EQ(quantity(extra), "0.000000");
  EXPECT_EQ(quantity(kept), "188.000000");
  // Looks at every balance in this database and at both quantity and worth, so an update lost
  // between the threads would show on whichever item it hit.
  EXPECT_EQ(one("select count(*)::text from stock.balances b where b.quantity <> (select sum(quantity) from stock.movements m"
                " where m.item_id = b.item_id) or b.worth <> (select sum(quantity * unit_cost) from stock.movements m"
                " where m.item_id = b.item_id)"),
            "0");
}

// Two keys of new items, the lower first.
std::pair<std::string, std::string> TwoItems() {
  // Comparing the texts gives the database's own order of keys: a uuid prints as lowercase hex
  // with hyphens in fixed places, which sorts the same way as its bytes.
  std::string a = NewItem(), b = NewItem();
  if (b < a) std::swap(a, b);
  return {a, b};
}

// Gives an item whose 100 litres have already been carried to another one. It can still be sold,
// but the sale has to reach the kept item's shelf and so goes through the document queue. The
// receipt must come before the join, since a joined item takes no receipts.
std::string JoinedExtra() {
  std::string kept = NewItem(), extra = NewItem();
  One("select stock.receive_line($1::uuid, 100, 50, gen_random_uuid())::text", {extra});
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, kept});
  One("select stock.carry(array[$1::uuid])::text", {extra});
  return extra;
}

// The common end of both refusals, compared word for word with what the database raises. It stands
// before kQueueLate because strings at this level are built in the order in which they are
// defined.
const std::string kAtOnce =
    "take all items at once first (stock.issue_for_bill, stock.return_for_refund, stock.lock_items, stock.hold_cooking)";

const std::string kQueueLate = "the stock document queue is asked after item rows in this transaction: " + kAtOnce;

// Names the item that was asked for too late, which is the one with the lower key, not the one
// already held.
std::string OutOfOrder(const std::string& item) {
  return "stock item " + item + " is asked after a greater key in this transaction: " + kAtOnce;
}

// A step of a transaction: a statement and the one value it is given.
struct Step {
  // The value is the only argument and becomes $1. Whatever else a statement needs is written into
  // its text, as ReturnOf does with the bill.
  std::string sql, value;
};

const std::string kSell = "select stock.issue_for_sale($1::uuid, 1, gen_random_uuid())::text";
const std::string kReceive = "select stock.receive_line($1::uuid, 1, 10, gen_random_uuid())::text";
// The quantities are fixed at two, so the array given as the value must hold exactly two items.
const std::string kBill = "select count(*)::text from stock.issue_for_bill(gen_random_uuid(), $1::uuid[], '{1,1}')";
const std::string kLockItems = "select stock.lock_items($1::uuid[])::text";

// A return of one of the item from the bill, and a refund of one of each of the items.
std::string ReturnOf(const std::string& bill) {
  return "select stock.return_from_guest($1::uuid, 1, '" + bill + "'::uuid, gen_random_uuid())::text";
}
std::string RefundOf(const std::string& bill) {
  return "select count(*)::text from stock.return_for_refund('" + bill + "'::uuid, gen_random_uuid(), $1::uuid[], '{1,1}')";
}

// A bill that sold 5 of each of the items.
std::string SoldBill(const std::string& items) {
  // Sells 5 of each item, enough for the returns of 1 that the lock cases make against the same
  // bill.
  std::string bill = Key();
  One("select count(*)::text from stock.issue_for_bill($1::uuid, $2::uuid[], '{5,5}')", {bill, items});
  return bill;
}

std::string FailureOf(const std::exception& e) {
  const db::Error* d = db::DbErrorOf(e);
  return d ? d->State + " " + d->Message : std::string(e.what());
}

// Runs the steps in the transaction; answers the failure, or "" when every step ran.
std::string RunSteps(db::Tx& tx, const std::vector<Step>& steps) {
  // Stops at the first failure, since PostgreSQL accepts no further work in a failed transaction
  // until it is rolled back. It neither commits nor rolls back; that stays with the caller.
  try {
    for (const auto& s : steps) tx.One("step", s.sql, {s.value});
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
  return "";
}

// One transaction that takes stock locks out of their order is refused before it waits; the same
// work through the functions that take every lock at once goes through.
TEST(Locks, OrderIsTheOnlyWayIn) {
  auto [a, b] = TwoItems();
  std::string extra = JoinedExtra();
  One("select stock.receive_line($1::uuid, 100, 10, gen_random_uuid())::text", {a});
  One("select stock.receive_line($1::uuid, 100, 10, gen_random_uuid())::text", {b});
  const std::string hold = "select stock.hold_item($1::uuid)::text";
  const std::string bill = SoldBill("{" + a + "," + extra + "}");
  // two preps, the lower first, cooked from one product
  std::string low = NewItem("prep", "л", "kitchen"), high = NewItem("prep", "л", "kitchen"), fruit = NewItem("ingredient");
  if (high < low) std::swap(low, high);
  One("select stock.receive_line($1::uuid, 100, 10, gen_random_uuid())::text", {fruit});
  const std::string cook = "select stock.cook_line($1::uuid, 1, array['" + fruit + "'::uuid], '{1}', gen_random_uuid())::text";
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::string refused;  // empty: every step runs
  };
  // Two rules stand behind the refusals: the document queue comes before any item row, and item
  // rows come in ascending key order. A sale of a plain item takes only its row, while documents
  // and anything on a joined item need the queue too. So selling a and then the joined extra asks
  // for the queue too late, and receiving b and then a asks for a lower key. Calls that take the
  // whole set first may name the items in any order.
  const Case cases[] = {
      {"a payment item by item, a plain item and then a joined one", {{kSell, a}, {kSell, extra}}, kQueueLate},
      {"a payment item by item in descending key order", {{kSell, b}, {kSell, a}}, OutOfOrder(a)},
      {"a payment item by item in ascending key order", {{kSell, a}, {kSell, b}}, ""},
      {"the same payment as one bill", {{kBill, "{" + a + "," + extra + "}"}}, ""},
      {"a document's lines in descending key order", {{kReceive, b}, {kReceive, a}}, OutOfOrder(a)},
      {"the same lines after all the document's items", {{kLockItems, "{" + b + "," + a + "}"}, {kReceive, b}, {kReceive, a}},
       ""},
      {"a price write held, then a document", {{hold, a}, {kReceive, a}}, kQueueLate},
      {"a document, then its price writes", {{kReceive, b}, {hold, b}}, ""},
      {"a write-off after a sale", {{kSell, a}, {"select stock.write_off_line($1::uuid, 1, gen_random_uuid())::text", b}},
       kQueueLate},
      {"a refund item by item, a plain item and then a joined one", {{ReturnOf(bill), a}, {ReturnOf(bill), extra}},
       kQueueLate},
      {"the same refund in one call", {{RefundOf(bill), "{" + extra + "," + a + "}"}}, ""},
      {"a cooking's lines without the whole cooking held first", {{cook, high}, {cook, low}}, OutOfOrder(low)},
      {"the same lines after the whole cooking is held",
       {{"select stock.hold_cooking($1::uuid[])::text", "{" + high + "," + low + "," + fruit + "}"}, {cook, high}, {cook, low}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Not committed even when all the steps run, so each case is rolled back at the end of its
    // round and the next one finds the same stock and no locks held.
    db::Tx tx(Pool(), ctx);
    EXPECT_EQ(RunSteps(tx, c.steps), c.refused.empty() ? "" : "P0001 " + c.refused);
  }
}

// Waits until another connection stands waiting for a lock, or has finished.
void UntilWaiting(const std::string& pid, const std::atomic<bool>& done) {
  // Asks the server every 2 ms whether that backend is waiting for a lock. A pid that is not
  // connected reads as false, so in that case the loop ends through done.
  while (!done && One("select coalesce((select wait_event_type = 'Lock' from pg_stat_activity where pid = $1::int),"
                      " false)::text",
                      {pid}) != "true")
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A transaction begins, another one that needs its locks starts and waits for it, and then the
// first goes on: the orders that once closed a waiting circle (40P01) now end with both done, or
// with the out-of-order one refused before it waits.
TEST(Locks, InterleavingsEndWithoutDeadlock) {
  auto [low, high] = TwoItems();
  std::string extra = JoinedExtra();
  One("select stock.receive_line($1::uuid, 100, 10, gen_random_uuid())::text", {low});
  One("select stock.receive_line($1::uuid, 100, 10, gen_random_uuid())::text", {high});
  const std::string bill = SoldBill("{" + low + "," + extra + "}");
  // a prep whose batch took a product from below zero, the prep's key below the product's: the
  // product's receipt re-values the batch, and a bill sells both
  auto [prep, product] = TwoItems();
  // TwoItems makes draught items, while only a prep can be cooked. Changing the kind afterwards
  // keeps the order of keys that this case depends on: the prep below the product.
  One("update stock.items set kind = 'prep' where id = $1::uuid returning 1", {prep});
  One("select stock.receive_line($1::uuid, 1, 100, gen_random_uuid())::text", {product});
  // Cooking takes 3 of the product while 1 lies, which leaves it at -2 and the batch priced partly
  // on a guess. A later receipt of the product has to reach back to the prep, whose key is lower.
  One("select stock.cook_line($1::uuid, 1, array[$2::uuid], '{3}', gen_random_uuid())::text", {prep, product});
  struct Case {
    std::string what;
    std::vector<Step> before;  // the first transaction, before the second starts
    std::vector<Step> second;  // the other connection, which waits for the first
    std::vector<Step> after;   // the first transaction again
    std::string refused;       // what the first is refused with; empty: both commit
  };
  // In the first case the sale holds the row of the low item, and the receipt beside it holds the
  // queue and waits for that row. If the sale then waited for the queue, each would wait for the
  // other. Refusing it at once lets it roll back, and the receipt goes on. Cases with nothing left
  // to do afterwards commit as soon as the other side is seen waiting.
  const Case cases[] = {
      {"a payment item by item, a plain item and then a joined one, beside a document",
       {{kSell, low}}, {{kReceive, low}}, {{kSell, extra}}, kQueueLate},
      {"the same payment as one bill", {{kBill, "{" + low + "," + extra + "}"}}, {{kReceive, low}}, {}, ""},
      {"a document's lines in descending key order beside a bill",
       {{kReceive, high}}, {{kBill, "{" + low + "," + high + "}"}}, {{kReceive, low}}, OutOfOrder(low)},
      {"the same lines after all the document's items",
       {{kLockItems, "{" + low + "," + high + "}"}, {kReceive, high}}, {{kBill, "{" + low + "," + high + "}"}},
       {{kReceive, low}}, ""},
      {"a receipt that re-values a batch beside a bill of the batch's prep and the product",
       {{kLockItems, "{" + product + "}"}}, {{kBill, "{" + prep + "," + product + "}"}}, {{kReceive, product}}, ""},
      {"a refund item by item, a plain item and then a joined one, beside a document",
       {{ReturnOf(bill), low}}, {{kReceive, low}}, {{ReturnOf(bill), extra}}, kQueueLate},
      {"the same refund in one call", {{RefundOf(bill), "{" + low + "," + extra + "}"}}, {{kReceive, low}}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Held in an optional so that the transaction can be ended before the other thread is joined.
    // That thread waits for its locks, and a join while they are held would not return.
    std::optional<db::Tx> tx;
    tx.emplace(Pool(), ctx);
    std::string first = RunSteps(*tx, c.before), second;
    // Checked before the thread is started: leaving the test here later would destroy a running
    // std::thread, which ends the whole program.
    ASSERT_EQ(first, "");
    std::atomic<bool> done{false};
    std::mutex mu;
    std::condition_variable began;
    std::string pid;
    std::thread other([&] {
      try {
        db::Tx tx2(Pool(), ctx);
        {
          std::lock_guard lock(mu);
          // The pid is handed over before the steps run, because once they block this thread can
          // no longer tell anyone which backend to watch.
          pid = tx2.One("pid", "select pg_backend_pid()::text");
        }
        began.notify_one();
        second = RunSteps(tx2, c.second);
        if (second.empty()) tx2.Commit();
      } catch (const std::exception& e) {
        second = FailureOf(e);
      }
      done = true;
      {
        std::lock_guard lock(mu);
        // Reached without a pid only if the transaction or the pid query failed. The "0" releases
        // the main thread from its wait, and as done is already set, UntilWaiting returns at once.
        if (pid.empty()) pid = "0";
      }
      began.notify_one();
    });
    {
      std::unique_lock lock(mu);
      began.wait(lock, [&] { return !pid.empty(); });
    }
    UntilWaiting(pid, done);
    // An expectation and not an assertion, because the test must go on to release its locks and
    // join the thread even when this fails.
    EXPECT_FALSE(done) << "the second transaction did not wait for the first";
    first = RunSteps(*tx, c.after);
    if (first.empty()) {
      try {
        tx->Commit();
      } catch (const std::exception& e) {
        first = FailureOf(e);
      }
    }
    tx.reset();  // a refused transaction rolls back here, and the other one goes on
    // From here on the other thread's result can be read without a lock, since the join puts its
    // writes before the checks below.
    other.join();
    EXPECT_EQ(first, c.refused.empty() ? "" : "P0001 " + c.refused);
    EXPECT_EQ(second, "");
  }
}

// A receipt in flight holds its items against sales, not against price writes: a menu write
// that holds the item goes through at once, while a sale waits for the receipt.
TEST(Locks, PriceWritesDoNotWaitForReceiptsInFlight) {
  // Each statement takes the item the way a document in flight does. The last one finds the note
  // through the item's movements, which works because the fresh item has exactly one receipt.
  const Statement cases[] = {
      {"a receipt line", "select stock.receive_line($1::uuid, 5, 20, gen_random_uuid())::text"},
      {"a document's items", "select stock.lock_items(array[$1::uuid])::text"},
      {"an undelivered line", "select stock.undeliver_line($1::uuid, 1, 10, gen_random_uuid())::text"},
      {"a cancelled note", "select stock.cancel_receipt(receipt_id)::text from stock.movements"
                           " where item_id = $1::uuid and kind = 'receipt'"},
  };
  // Answers the SQLSTATE of the failure, or an empty text when the statement ran. The limit is set
  // with true as its last argument, so it ends with the transaction and does not follow the pooled
  // connection into other tests.
  auto briefly = [](db::Tx& tx, const std::string& sql, const std::string& item) {
    try {
      tx.One("limit", "select set_config('lock_timeout', '200ms', true)");
      tx.One("try", sql, {item});
      return std::string();
    } catch (const std::exception& e) {
      const db::Error* d = db::DbErrorOf(e);
      return d ? d->State : std::string(e.what());
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string item = NewItem();
    One("select stock.receive_line($1::uuid, 10, 10, gen_random_uuid())::text", {item});
    // Stays open through both attempts below, so its locks are what they meet.
    db::Tx receipt(Pool(), ctx);
    receipt.One("receipt", c.sql, {item});
    {
      // The price write has a scope of its own and is rolled back before the sale starts;
      // otherwise the sale might be waiting for this transaction and not for the receipt.
      db::Tx menu(Pool(), ctx);
      EXPECT_EQ(briefly(menu, "select stock.hold_item($1::uuid)::text", item), "");
    }
    {
      db::Tx payment(Pool(), ctx);
      // 55P03 is PostgreSQL's lock_not_available, raised here when the 200 ms run out. It shows
      // that the sale was waiting for the receipt's lock and was not refused for some other
      // reason.
      EXPECT_EQ(briefly(payment, "select stock.issue_for_sale($1::uuid, 1, gen_random_uuid())::text", item), "55P03");
    }
    receipt.Commit();
  }
}

}  // namespace
}  // namespace tarn::stock
