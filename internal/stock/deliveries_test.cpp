// What still lies of each delivery, the recorded rows of a note, and supplies kept off the shelf.
#include "stock/stocktest.h"

namespace tarn::stock {
namespace {

// Records deliveries, sales, write-offs, cooking and counts through SQL functions, then compares
// what is left of each income with a worked-out string. Receive and Sell write movements and Lying
// reads the split back as text, so one comparison checks order, note and both amounts. Receipts
// are dated back by an interval, because their age decides which of them a sale empties first. The
// last two tests check the rows of a note and the supplies spent on an article.
struct Deliveries : Stock {
  std::string Receive(const std::string& item, const std::string& quantity, const std::string& note,
                      const std::string& ago, const std::string& cost = "10") {
    return One("select stock.receive_line($1::uuid, $2, $3, $4::uuid, now() - $5::interval)::text",
               {item, quantity, cost, note, ago});
  }
  void Sell(const std::string& item, const std::string& quantity) {
    One("select stock.issue_for_sale($1::uuid, $2, gen_random_uuid())::text", {item, quantity});
  }
  // "note came lying" per income, oldest first; "-" for an income without a note.
  std::string Lying(const std::string& item, const db::Args& losses = {"{}", "{}", "{}", "{}"}) {
    // The losses fill $2 to $5, so a caller passes exactly four array literals: write-offs, notes,
    // amounts and items, matched by position.
    db::Args args = {item};
    args.insert(args.end(), losses.begin(), losses.end());
    return One(
        "select coalesce(string_agg(coalesce(l.receipt_id::text, '-') || ' ' || platform.number(l.came) || ' '"
        "                          || platform.number(l.lying), '; '), '')"
        "  from stock.still_lying(array[$1::uuid], $2::uuid[], $3::uuid[], $4::numeric[], $5::uuid[]) l",
        args);
  }
};

TEST_F(Deliveries, TheOldestLeaveFirst) {
  {
    SCOPED_TRACE("three notes of 10, 18 sold");
    std::string item = Add("Пиво", "packaged", "шт");
    std::string n1 = Key(), n2 = Key(), n3 = Key();
    Receive(item, "10", n1, "3 hours");
    Receive(item, "10", n2, "2 hours");
    Receive(item, "10", n3, "1 hour");
    Sell(item, "18");
    // 18 sold empties n1 and takes 8 of n2, which leaves 2; n3 is not reached.
    EXPECT_EQ(Lying(item), n1 + " 10 0; " + n2 + " 10 2; " + n3 + " 10 10");
  }
  {
    SCOPED_TRACE("an undelivered part is one income at the first receipt");
    std::string item = Add("Сидр", "packaged", "шт");
    std::string n = Key(), m = Key();
    Receive(item, "10", n, "3 hours");
    Receive(item, "5", m, "2 hours");
    One("select stock.undeliver_line($1::uuid, 2, 10, $2::uuid, now() - interval '1 hour')::text", {item, n});
    Sell(item, "6");
    // The 2 taken back count against n itself: it came to 10 - 2 = 8, and the 6 sold leave 2.
    // Counted as a plain outflow, they would give "10 2" instead.
    EXPECT_EQ(Lying(item), n + " 8 2; " + m + " 5 5");
  }
  {
    SCOPED_TRACE("below zero nothing lies");
    std::string item = Add("Квас", "packaged", "шт");
    std::string n = Key();
    Receive(item, "2", n, "1 hour");
    Sell(item, "5");
    // Stock stands at 2 - 5 = -3, yet the rest of an income stops at 0.
    EXPECT_EQ(Lying(item), n + " 2 0");
  }
  {
    SCOPED_TRACE("a surplus and a cooked batch come without a note");
    std::string prep = Add("Настойка", "prep", "л"), vodka = Add("Водка", "ingredient", "л");
    Receive(vodka, "10", Key(), "3 hours");
    One("select stock.cook_line($1::uuid, 3, array[$2::uuid], '{1}', gen_random_uuid(), now() - interval '2 "
        "hours')::text",
        {prep, vodka});
    One("select stock.count_item($1::uuid, 5, gen_random_uuid(), now() - interval '1 hour')::text", {prep});
    // The count finds 5 where 3 were cooked, so the other 2 form an income of their own.
    EXPECT_EQ(Lying(prep), "- 3 3; - 2 2");
  }
}

TEST_F(Deliveries, ASuppliersShortageComesOffItsNote) {
  std::string item = Add("Лимонад", "packaged", "шт");
  std::string old = Key(), n = Key(), w = Key();
  Receive(item, "10", old, "4 hours");
  Receive(item, "10", n, "3 hours");
  One("select stock.write_off_line($1::uuid, 5, $2::uuid, now() - interval '1 hour')::text", {item, w});
  // without a word from the caller the write-off leaves in order like a sale
  EXPECT_EQ(Lying(item), old + " 10 5; " + n + " 10 10");
  // 3 of the 5 were note n's shortage: n brought 7, and only 2 came off the shelf in order
  EXPECT_EQ(Lying(item, {"{" + w + "}", "{" + n + "}", "{3}", "{" + item + "}"}), old + " 10 8; " + n + " 7 7");
  // the caller cannot name more than the write-off took
  EXPECT_EQ(Lying(item, {"{" + w + "}", "{" + n + "}", "{9}", "{" + item + "}"}), old + " 10 10; " + n + " 5 5");
}

TEST_F(Deliveries, WhatCameToAnExtraLiesOnItsKeptItem) {
  std::string kept = Add("Лагер"), extra = Add("Лагер двойник");
  std::string e = Key(), k = Key();
  Receive(extra, "4", e, "3 hours");
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, kept});
  One("select stock.carry(array[$1::uuid])::text", {extra});
  Receive(kept, "6", k, "1 hour");
  Sell(kept, "5");
  // The 5 sold use up the 4 that came to the extra, which are older, and 1 of the 6 received on
  // the kept item.
  EXPECT_EQ(Lying(kept), e + " 4 0; " + k + " 6 5");
  // Asked by the extra, the rows carry the extra's id, so a caller can match them to what it asked
  // for.
  EXPECT_EQ(One("select string_agg(distinct item_id::text, ' ') from stock.still_lying(array[$1::uuid])", {extra}),
            extra);
  EXPECT_EQ(Lying(extra), e + " 4 0; " + k + " 6 5");
}

TEST_F(Deliveries, RecordedRowsOfANote) {
  std::string item = Add("Вода", "goods", "шт");
  std::string n = Key();
  // Read once as text, so the three rows of the note share exactly one moment.
  std::string at = One("select (now() - interval '1 hour')::text");
  std::vector<std::string> keys;
  for (const char* q : {"6", "6", "4"})
    keys.push_back(
        One("select stock.receive_line($1::uuid, $2, 12.5, $3::uuid, $4::timestamptz)::text", {item, q, n, at}));
  Receive(item, "6", Key(), "1 hour", "12.5");  // another note
  // Places among equal amounts follow the movement id, so the two keys of 6 are sorted first; the
  // third key stays put as the only 4.
  std::sort(keys.begin(), keys.begin() + 2);
  EXPECT_EQ(One("select string_agg(movement_id || ' ' || quantity::numeric(20,1) || ' ' || place, '; '"
                "                  order by quantity desc, place)"
                "  from stock.received_lines($1::uuid, array[$2::uuid])",
                {item, n}),
            keys[0] + " 6.0 1; " + keys[1] + " 6.0 2; " + keys[2] + " 4.0 1");
}

TEST_F(Deliveries, SuppliesBoughtOntoAnArticle) {
  std::string napkins = Add("Салфетки", "supply", "шт"), gloves = Add("Перчатки", "supply", "шт"),
              foil = Add("Фольга", "supply", "шт"), cups = Add("Стаканы", "supply", "шт"),
              beer = Add("Пиво", "draught", "л");
  const std::string article = "art-" + Key();
  for (const auto& item : {napkins, gloves, foil})
    One("insert into stock.bar_items (item_id, stocked, article) values ($1::uuid, false, $2) returning 1",
        {item, article});
  One("insert into stock.bar_items (item_id, stocked, article) values ($1::uuid, true, $2) returning 1",
      {cups, article});
  // Foil becomes an extra of napkins, which is why spent_items leaves it out below though its own
  // row names the same article.
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {foil, napkins});
  EXPECT_EQ(One("select stock.spent_on($1::uuid)", {napkins}), article);
  // Cups name the article too, but they are stocked, so spent_on gives nothing; beer has no
  // bar_items row here.
  EXPECT_EQ(One("select stock.spent_on($1::uuid)", {cups}), "");
  EXPECT_EQ(One("select stock.spent_on($1::uuid)", {beer}), "");
  EXPECT_EQ(One("select string_agg(n, ', ') from stock.spent_items($1) as n", {article}),
            NameOf(gloves) + ", " + NameOf(napkins));
  EXPECT_EQ(One("select count(*)::text from stock.spent_items('nothing-here')"), "0");
}

}  // namespace
}  // namespace tarn::stock
