// Preps cooked in batches, goods guests give back, and price corrections of posted receipts.
#include "stock/stocktest.h"

namespace tarn::stock {
namespace {

// Helpers for tests that write stock documents and read the cost of single movements. The default
// ages put a receipt three hours back and a cooking one hour back, so products lie on the shelf
// before they are cooked unless a test says otherwise.
struct Documents : Stock {
  // A receipt given no note gets a new key and so stands as a document of its own. Tests that
  // later reprice or cancel the receipt pass the note in, to be able to name it again.
  void Receive(const std::string& item, const std::string& quantity, const std::string& cost,
               const std::string& ago = "3 hours", const std::string& note = "") {
    One("select stock.receive_line($1::uuid, $2, $3, $4::uuid, now() - $5::interval)::text",
        {item, quantity, cost, note.empty() ? Key() : note, ago});
  }
  // Products and quantities are matched by position. The products are joined into an array literal
  // here, while the quantities arrive as one already. The answer is the id of the batch's own
  // movement, which Cost, batch_worth and batch_final take.
  std::string Cook(const std::string& prep, const std::string& quantity, const std::vector<std::string>& products,
                   const std::string& quantities, const std::string& cooking, const std::string& ago = "1 hour") {
    std::string list = "{";
    // The list is longer than its opening brace only once an id has gone in, so the comma falls
    // between ids and an empty list stays "{}".
    for (const auto& p : products) list += (list.size() > 1 ? "," : "") + p;
    return One("select stock.cook_line($1::uuid, $2, $3::uuid[], $4::numeric[], $5::uuid, now() - $6::interval)::text",
               {prep, quantity, list + "}", quantities, cooking, ago});
  }
  // The flag tells whether the cost is settled or still a guess that a later receipt may replace.
  std::string Cost(const std::string& movement) {
    return One("select unit_cost::text || ' ' || cost_is_final::text from stock.movements where id = $1::uuid",
               {movement});
  }
};

TEST_F(Documents, ALiqueurFromFourProducts) {
  std::string liqueur = Add("Ликёр", "prep", "л"), vodka = Add("Водка", "ingredient", "л"),
              cream = Add("Сливки", "ingredient", "л"), puree = Add("Пюре", "ingredient", "кг"),
              milk = Add("Сгущёнка", "ingredient", "кг");
  Receive(vodka, "10", "900");
  Receive(cream, "10", "400");
  Receive(puree, "10", "300.80");
  Receive(milk, "10", "320");
  std::string cooking = Key();
  // The products are worth 2 × 900 + 1.4 × 400 + 1 × 300.80 + 0.82 × 320 = 2923.20, and five
  // litres share that at 584.64 each.
  std::string batch = Cook(liqueur, "5", {vodka, cream, puree, milk}, "{2,1.4,1,0.82}", cooking);
  EXPECT_EQ(Cost(batch), "584.6400 true");
  EXPECT_EQ(One("select stock.batch_worth($1::uuid)::numeric(14,2)::text || ' ' || stock.batch_final($1::uuid)::text",
                {batch}),
            "2923.20 true");
  EXPECT_EQ(Shelf(liqueur), "5.00 2923.20");
  // Each product leaves at its own average: vodka keeps 8 litres at 900, and the milk 9.18 kg at
  // 320.
  EXPECT_EQ(Shelf(vodka), "8.00 7200.00");
  EXPECT_EQ(Shelf(milk), "9.18 2937.60");
  // Used products have a negative quantity and worth, so the batch and its products cancel out to
  // zero. Ascending order puts the largest use first.
  EXPECT_EQ(One("select string_agg(kind || ' ' || quantity::numeric(20,2) || ' ' || worth::numeric(14,2) || ' ' || "
                "final, '; '"
                "                  order by kind, quantity)"
                "  from stock.cooked($1::uuid)",
                {cooking}),
            "cooked 5.00 2923.20 true; used -2.00 -1800.00 true; used -1.40 -560.00 true; used -1.00 -300.80 true; "
            "used -0.82 -262.40 true");
}

TEST_F(Documents, ProductsFromBelowZeroAndPrepsSoldBeforeTheirBatch) {
  std::string prep = Add("Морс", "prep", "л"), berries = Add("Ягоды", "ingredient", "кг");
  // One kilogram comes in and is sold at once, which leaves the shelf empty but with 100 as its
  // last known cost.
  Receive(berries, "1", "100", "5 hours");
  One("select stock.issue_for_sale($1::uuid, 1, gen_random_uuid())::text", {berries});
  // the prep sold before it was cooked waits for the batch's cost
  One("select stock.issue_for_sale($1::uuid, 2, gen_random_uuid())::text", {prep});
  std::string sale = One("select id::text from stock.movements where item_id = $1::uuid and kind = 'sale'", {prep});
  // The prep has no receipt and no batch yet, so the sale is booked at zero and marked as not
  // final.
  EXPECT_EQ(Cost(sale), "0.0000 false");
  // the berries' shelf is empty: they go in at the last known cost, as a guess
  std::string batch = Cook(prep, "4", {berries}, "{3}", Key(), "0 seconds");
  // The movements of used products point to their batch through batch_id; with a single product
  // the query gives one row.
  std::string used = One("select id::text from stock.movements where batch_id = $1::uuid", {batch});
  EXPECT_EQ(Cost(used), "100.0000 false");
  // The batch costs 3 × 100 / 4 = 75. Its own flag is already true although its product is a
  // guess; batch_final is what looks through to the products and says false.
  EXPECT_EQ(Cost(batch), "75.0000 true");
  EXPECT_EQ(One("select stock.batch_final($1::uuid)::text", {batch}), "false");
  // The two litres sold earlier take the batch's cost and become final at that moment, which is
  // why they stay at 75 when the batch is later revalued.
  EXPECT_EQ(Cost(sale), "75.0000 true");
  // the berries' receipt names their cost; the batch and the prep on the shelf follow, the
  // prep's earlier sale keeps its price
  Receive(berries, "10", "120", "0 seconds");
  // The guess of 100 gives way to 120, so the batch becomes 3 × 120 / 4 = 90.
  EXPECT_EQ(Cost(used), "120.0000 true");
  EXPECT_EQ(Cost(batch), "90.0000 true");
  EXPECT_EQ(One("select stock.batch_final($1::uuid)::text", {batch}), "true");
  EXPECT_EQ(Cost(sale), "75.0000 true");
  // The batch is worth 360 and the earlier sale took 2 × 75 = 150, so the two litres left carry
  // 210. The whole correction lands on what still lies on the shelf.
  EXPECT_EQ(Shelf(prep), "2.00 210.00");
  // The shelf stood at -3 before ten came in, so 7 are left, all at 120.
  EXPECT_EQ(Shelf(berries), "7.00 840.00");
}

// A cooking or a sale that took more than lay is a guess only for the part the shelf did not
// cover: the receipt that names the cost settles that part, so the shelf is not left worth less
// than nothing while goods lie, and a return from a guest ends at its sale's cost.
TEST_F(Documents, OnlyTheUncoveredPartIsSettled) {
  std::string prep = Add("Варенье", "prep", "кг"), berries = Add("Ягоды", "ingredient", "кг");
  Receive(berries, "10", "100", "5 hours");
  std::string batch = Cook(prep, "6", {berries}, "{12}", Key(), "2 hours");
  std::string used = One("select id::text from stock.movements where batch_id = $1::uuid", {batch});
  // Twelve were taken where ten lay, so only two are guessed.
  EXPECT_EQ(One("select guessed::text from stock.movements where id = $1::uuid", {used}), "2.000000");
  Receive(berries, "3", "120", "0 seconds");
  // 10 left at 100 and 2 at 120
  EXPECT_EQ(Cost(used), "103.3333 true");
  // The batch is valued from the rounded unit cost: 12 × 103.3333 / 6 = 206.6666, not the 206.6667
  // that 1240 / 6 would give. The shelf still prints 1240.00, as the difference is below a kopeck.
  EXPECT_EQ(Cost(batch), "206.6666 true");
  // In came 1000 and 360, out went 1240: the one kilogram left is worth 120. Settling all twelve
  // at 120 would have left it at -80.
  EXPECT_EQ(Shelf(berries), "1.00 120.00");
  EXPECT_EQ(Shelf(prep), "6.00 1240.00");
  // Selling the last kilogram must take the remaining worth with it, so that an empty shelf is
  // worth nothing.
  EXPECT_EQ(One("select stock.issue_for_sale($1::uuid, 1, gen_random_uuid())::text", {berries}), "120.00");
  EXPECT_EQ(Shelf(berries), "0.00 0.00");

  std::string can = Add("Банка", "packaged", "шт"), bill = Key();
  Receive(can, "10", "100", "5 hours");
  One("select stock.issue_for_sale($1::uuid, 12, $2::uuid)::text", {can, bill});
  One("select stock.return_from_guest($1::uuid, 6, $2::uuid, gen_random_uuid())::text", {can, bill});
  std::string back = One("select id::text from stock.movements where item_id = $1::uuid and kind = 'returned'", {can});
  // The sale of 12 has 2 guessed, and a return of half of it takes over half of the guess.
  EXPECT_EQ(One("select guessed::text from stock.movements where id = $1::uuid", {back}), "1.000000");
  Receive(can, "3", "120", "0 seconds");
  // Both end at (10 × 100 + 2 × 120) / 12 = 103.3333; had the return stayed at 100, the guest's
  // cans would lie on the shelf at a cost other than the one they were sold at.
  EXPECT_EQ(One("select string_agg(kind || ' ' || unit_cost || ' ' || cost_is_final, '; ' order by kind desc)"
                "  from stock.movements where item_id = $1::uuid and kind in ('sale', 'returned')",
                {can}),
            "sale 103.3333 true; returned 103.3333 true");
  // The quantity is 10 - 12 + 6 + 3 = 7, and the worth 1000 - 1240 + 620 + 360 = 740.
  EXPECT_EQ(Shelf(can), "7.00 740.00");
}

TEST_F(Documents, ACookingTakenBack) {
  std::string prep = Add("Соус", "prep", "л"), oil = Add("Масло", "ingredient", "л"),
              salt = Add("Соль", "ingredient", "кг");
  Receive(oil, "10", "200");
  Receive(salt, "10", "30");
  std::string cooking = Key();
  // Two batches under one cooking key: 2 litres worth 203 and 1 litre worth 100, so the shelf
  // averages 303 / 3 = 101.
  Cook(prep, "2", {oil, salt}, "{1,0.1}", cooking, "2 hours");
  Cook(prep, "1", {oil}, "{0.5}", cooking, "1 hour");
  // one product in two lines is listed once per kind
  EXPECT_EQ(
      One("select string_agg(kind || ' ' || quantity::numeric(20,2), '; ' order by kind) from stock.cooked($1::uuid)"
          " where item_id = $2::uuid",
          {cooking, oil}),
      "used -1.50");
  // The sale of 2.5 takes 252.50 and leaves half a litre worth 50.50, less than the cancellation
  // is about to take away.
  One("select stock.issue_for_sale($1::uuid, 2.5, gen_random_uuid())::text", {prep});
  One("select stock.cancel_cooking($1::uuid)::text", {cooking});
  EXPECT_EQ(Shelf(oil), "10.00 2000.00");
  // Taking back both batches removes 3 litres worth 303 from 0.5 litres worth 50.50.
  EXPECT_EQ(Shelf(salt), "10.00 300.00");
  // what was sold of the batch keeps its price, and the prep goes below zero
  EXPECT_EQ(Shelf(prep), "-2.50 -252.50");
  EXPECT_EQ(One("select count(*)::text from stock.movements where cooking_id = $1::uuid", {cooking}), "0");
  EXPECT_EQ(One("select count(*)::text from stock.cooked($1::uuid)", {cooking}), "0");
  // Cancelling a cooking that is already gone must pass without an error.
  One("select stock.cancel_cooking($1::uuid)::text", {cooking});
}

TEST_F(Documents, CookingRefusals) {
  std::string prep = Add("Заготовка", "prep", "л"), a = Add("Продукт а"), b = Add("Продукт б"), kept = Add("Продукт"),
              extra = Add("Продукт двойник");
  // The join is a bare row here with no carry after it, which is enough for cook_line to refuse
  // the extra and name the item to use instead.
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, kept});
  const std::string once = "cooking takes each product once, in a positive quantity, and not itself";
  struct Case {
    std::string what, prep, quantity, products, quantities, cooking, state, message;
  };
  // The cases that name a document share this key, so one query at the end can show that none of
  // them left a movement behind.
  const std::string doc = Key(), unknown = Key();
  // The quantity 0.0000001 is above zero as typed but would be stored as zero at six decimals, so
  // it is refused like a zero. The repeated product stands apart from its twin in the list, so
  // comparing neighbours alone would miss it.
  const Case cases[] = {
      {"nothing cooked", prep, "0", "{" + a + "}", "{1}", doc, "P0001", "cooked quantity must be positive"},
      {"no document", prep, "1", "{" + a + "}", "{1}", "", "P0001", "cooking without a document is not cooking"},
      {"no products", prep, "1", "{}", "{}", doc, "P0001", once},
      {"more quantities than products", prep, "1", "{" + a + "}", "{1,2}", doc, "P0001", once},
      {"itself", prep, "1", "{" + a + "," + prep + "}", "{1,1}", doc, "P0001", once},
      {"twice", prep, "1", "{" + a + "," + b + "," + a + "}", "{1,1,1}", doc, "P0001", once},
      {"a product of nothing", prep, "1", "{" + a + "," + b + "}", "{1,0.0000001}", doc, "P0001", once},
      {"not a prep", a, "1", "{" + b + "}", "{1}", doc, "ZB001", "Приготовляют только заготовку."},
      {"an unknown product", prep, "1", "{" + unknown + "}", "{1}", doc, "P0002", "stock item not found"},
      {"a joined product", prep, "1", "{" + extra + "}", "{1}", doc, "ZB001",
       "«" + NameOf(extra) + "» склеили с «" + NameOf(kept) + "»: поставьте в строку «" + NameOf(kept) + "»."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case with no document passes a default Arg instead of text, because text would have to
    // parse as a uuid before cook_line could give its own refusal.
    db::Arg cooking = c.cooking.empty() ? db::Arg() : db::Arg(c.cooking);
    Refusal r = Refused("select stock.cook_line($1::uuid, $2, $3::uuid[], $4::numeric[], $5::uuid)",
                        {c.prep, c.quantity, c.products, c.quantities, cooking});
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_EQ(One("select count(*)::text from stock.movements where cooking_id = $1::uuid", {doc}), "0");
}

TEST_F(Documents, GoodsAGuestGaveBack) {
  std::string can = Add("Банка", "packaged", "шт");
  Receive(can, "3", "123.3333");
  std::string bill = Key(), r1 = Key(), r2 = Key();
  // Two cans come to 246.6666, and the sale answers with 246.67.
  EXPECT_EQ(One("select stock.issue_for_sale($1::uuid, 2, $2::uuid)::text", {can, bill}), "246.67");
  auto back = [&](const std::string& item, const std::string& refund) {
    return One("select stock.return_from_guest($1::uuid, 1, $2::uuid, $3::uuid)::text", {item, bill, refund});
  };
  // Returns are valued by their running total on the bill: the first is 123.33, the second is
  // 246.67 - 123.33 = 123.34, so together they give back exactly what the sale took.
  EXPECT_EQ(back(can, r1), "123.33");
  EXPECT_EQ(back(can, r2), "123.34");
  EXPECT_EQ(back(can, r1), "123.33");  // a repeat writes nothing and answers the same
  // Three calls were made, but the repeat under the first refund's key added no movement.
  EXPECT_EQ(One("select count(*)::text from stock.movements where kind = 'returned' and order_id = $1::uuid", {bill}),
            "2");
  EXPECT_EQ(Shelf(can), "3.00 370.00");
  EXPECT_EQ(One("select string_agg(kind || ' ' || quantity::numeric(20,0) || ' ' || worth || ' ' || final, '; ')"
                "  from stock.moved_by_bill($1::uuid, array[$2::uuid, $3::uuid])",
                {bill, r1, r2}),
            "sale -2 -246.67 true; returned 1 123.33 true; returned 1 123.34 true");
  // a refund returns all its lines at once, summed per item
  std::string again = Key();
  // The same can stands in two lines, 0.5 and 1.5. Summed first they return the whole sale as one
  // row of 246.67; valued line by line they could drift by a kopeck.
  One("select stock.issue_for_sale($1::uuid, 2, $2::uuid)::text", {can, again});
  EXPECT_EQ(One("select string_agg(item_id || ' ' || cost, '; ')"
                "  from stock.return_for_refund($1::uuid, gen_random_uuid(), array[$2::uuid, $2::uuid], '{0.5,1.5}')",
                {again, can}),
            can + " 246.67");

  // a bill paid before a join sold the extra; its return on the kept item takes that sale's cost
  std::string kept = Add("Банка новая", "packaged", "шт"), extra = Add("Банка старая", "packaged", "шт"), other = Key();
  Receive(kept, "5", "50");
  Receive(extra, "5", "80");
  // One of the extra's five is sold at 80, which leaves four worth 320 for carry to move onto the
  // kept item.
  One("select stock.issue_for_sale($1::uuid, 1, $2::uuid)::text", {extra, other});
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, kept});
  // The row in joins only names the pair; carry is the step that moves the remaining stock over.
  One("select stock.carry(array[$1::uuid])::text", {extra});
  EXPECT_EQ(One("select stock.return_from_guest($1::uuid, 1, $2::uuid, gen_random_uuid())::text", {kept, other}),
            "80.00");
  // and a return onto the extra goes on to the kept item
  EXPECT_EQ(One("select stock.return_from_guest($1::uuid, 1, $2::uuid, gen_random_uuid())::text", {extra, other}),
            "80.00");
  // Carry brings the kept item to 9 worth 250 + 320 = 570, and the two returns add 80 each: 11
  // worth 730. At the kept item's own average the worth would come out lower.
  EXPECT_EQ(Shelf(extra), "0.00 0.00");
  EXPECT_EQ(Shelf(kept), "11.00 730.00");

  struct Case {
    std::string item, quantity, state, message;
  };
  const std::string unknown = Key();
  // The last case asks about the first bill, where only the can was sold; the extra's sale stands
  // on another bill, so the join does not help it.
  const Case cases[] = {
      {can, "0", "P0001", "returned quantity must be positive"},
      {unknown, "1", "P0002", "stock item " + unknown + " not found"},
      {kept, "1", "P0002", "stock item " + kept + " was not sold by order " + bill},
  };
  for (const auto& c : cases) {
    Refusal r = Refused("select stock.return_from_guest($1::uuid, $2, $3::uuid, gen_random_uuid())",
                        {c.item, c.quantity, bill});
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.message, c.message);
  }
}

TEST_F(Documents, ASignedPriceCorrectionOfAReceipt) {
  // The moment of an hour ago lies after the receipts, dated two hours back, and before the sales,
  // dated now. The answer is the cost the line really ends at, which may differ from the one asked
  // for.
  auto reprice = [&](const std::string& item, const std::string& quantity, const std::string& from,
                     const std::string& to, const std::string& note) {
    return One("select stock.reprice_line($1::uuid, $2, $3, $4, $5::uuid, now() - interval '1 hour')::text",
               {item, quantity, from, to, note});
  };
  // A correction is a pair of movements, the quantity out at the old cost and in at the new one,
  // so it changes worth and never quantity. Empty text means that no pair was written.
  auto pairs = [&](const std::string& item) {
    return One(
        "select coalesce(string_agg(quantity::numeric(20,0) || ' @ ' || unit_cost, '; ' order by id), '')"
        "  from stock.movements where item_id = $1::uuid and kind = 'repriced'",
        {item});
  };
  {
    SCOPED_TRACE("a fall that the shelf's lowest worth since bounds");
    std::string item = Add("Пиво", "draught", "л"), note = Key();
    Receive(item, "10", "100", "2 hours", note);
    One("select stock.issue_for_sale($1::uuid, 7, gen_random_uuid())::text", {item});
    // A zero quantity or an unchanged cost answers with the asked cost and writes nothing.
    EXPECT_EQ(reprice(item, "0", "100", "60", note), "60.0000");
    EXPECT_EQ(reprice(item, "10", "100", "100", note), "100.0000");
    EXPECT_EQ(pairs(item), "");
    // The full fall would be 10 × 40 = 400, but after the sale of 7 only 300 of worth is left. The
    // fall is cut to 30 a litre, the cost stops at 70 and the shelf ends at zero, not below.
    EXPECT_EQ(reprice(item, "10", "100", "60", note), "70.0000");
    EXPECT_EQ(pairs(item), "-10 @ 100.0000; 10 @ 70.0000");
    EXPECT_EQ(Shelf(item), "3.00 0.00");
    // the note's cancellation takes its repricing with it
    One("select stock.cancel_receipt($1::uuid)::text", {note});
    EXPECT_EQ(pairs(item), "");
  }
  {
    SCOPED_TRACE("nothing to take the fall from");
    std::string item = Add("Эль", "draught", "л"), note = Key();
    Receive(item, "10", "100", "2 hours", note);
    One("select stock.issue_for_sale($1::uuid, 10, gen_random_uuid())::text", {item});
    // With everything sold the shelf is worth nothing, so no part of the fall can be taken and the
    // old cost comes back.
    EXPECT_EQ(reprice(item, "10", "100", "60", note), "100.0000");
    EXPECT_EQ(pairs(item), "");
  }
  {
    SCOPED_TRACE("a rise on an extra's receipt stands on the kept item");
    std::string kept = Add("Стаут", "draught", "л"), extra = Add("Стаут двойник", "draught", "л"), note = Key();
    Receive(extra, "5", "100", "2 hours", note);
    One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, kept});
    One("select stock.carry(array[$1::uuid])::text", {extra});
    // A rise needs no bound: 5 × 30 = 150 is added in full. The call names the extra, but the
    // stock has been carried over, so the pair is written on the kept item and lifts it from 500
    // to 650.
    EXPECT_EQ(reprice(extra, "5", "100", "130", note), "130.0000");
    EXPECT_EQ(pairs(extra), "");
    EXPECT_EQ(pairs(kept), "-5 @ 100.0000; 5 @ 130.0000");
    EXPECT_EQ(Shelf(kept), "5.00 650.00");
  }
  {
    SCOPED_TRACE("the moment moves after a later count");
    std::string item = Add("Сидр", "draught", "л");
    Receive(item, "10", "100", "3 hours");
    One("select stock.count_item($1::uuid, 9, gen_random_uuid(), now() - interval '30 minutes')::text", {item});
    // A moment before the count is pushed to one microsecond after it, so that the repricing does
    // not change the worth the count had already settled.
    EXPECT_EQ(One("select (stock.repricing_moment($1::uuid, now() - interval '1 hour')"
                  "        = (select counted_at from stock.counts where item_id = $1::uuid) + interval '1 "
                  "microsecond')::text",
                  {item}),
              "true");
    // A moment later than the count is kept as given. The comparison can be exact because now()
    // stays the same throughout one statement.
    EXPECT_EQ(One("select (stock.repricing_moment($1::uuid, now() - interval '10 minutes') = now() - interval '10 "
                  "minutes')::text",
                  {item}),
              "true");
    EXPECT_EQ(Refused("select stock.repricing_moment($1::uuid, now())", {Key()}).message,
              "Складская позиция не найдена.");
  }
  // The item does not exist here either, yet the refusal is about the arguments: they are checked
  // before the item is looked up.
  EXPECT_EQ(Refused("select stock.reprice_line($1::uuid, -1, 100, 60, gen_random_uuid(), now())", {Key()}).message,
            "a repricing needs a quantity, two costs and a moment");
  EXPECT_EQ(Refused("select stock.reprice_line($1::uuid, 1, 100, 60, null, now())", {Key()}).message,
            "a repricing without a note is not one");
}

}  // namespace
}  // namespace tarn::stock
