/*
 * Runs the SQL functions of the book against a database that also holds the stock, and checks the
 * postings they leave. A test moves the stock or records a note, a sale or a keg, then calls the
 * following functions, which compare both sides of a document and write entries for the
 * difference, and reads the outcome back as text. The sign carries the side: stock grows with a
 * plus, a debt to a supplier with a minus. The database is shared, so tests make fresh keys and
 * items and assert mostly on their own documents.
 */
#include <gtest/gtest.h>

#include "ledger/book_testing.h"

namespace tarn::ledger {
namespace {

using namespace booktest;

// The amount is the whole debt of the note as it now stands, not an increase: the function writes
// the difference from what the book already holds. The answer is the id of the new entry, or an
// empty text when there is nothing to move. `articles` and `spent` are PostgreSQL array literals
// of equal length, the part of the note that goes to expenses and not to stock.
std::string Receipt(const std::string& note, db::Arg supplier, const std::string& amount, db::Arg at = std::nullopt,
                    const std::string& articles = "{}", const std::string& spent = "{}") {
  return One("select ledger.record_receipt($1::uuid, $2::uuid, $3::numeric, $4::timestamptz, 'Накладная № 5',"
             " $5::text[], $6::numeric[])::text",
             {note, supplier, amount, at, articles, spent});
}

// Answers with the number of entries written, "0" when book and stock already agree. The account
// and the words may be left null once the document has entries, since later ones take both from
// those.
std::string Follow(const std::string& key, db::Arg account = std::nullopt, db::Arg said = std::nullopt) {
  return One("select ledger.follow_stock(array[$1::uuid], $2, $3)::text", {key, account, said});
}

// An aggregate `what` over the entries of a kind whose postings carry the document, as text.
std::string OverEntries(const std::string& what, const std::string& kind, const std::string& doc) {
  // `what` is spliced into the select, so it may use the alias e. The document is matched by a
  // subquery and not a join: an entry with two postings on the document still counts once.
  return One("select (" + what + ")::text from ledger.entries e where e.source_kind = $1"
             " and e.id in (select p.entry_id from ledger.postings p where p.document_id = $2::uuid)",
             {kind, doc});
}

// What is still to write for a document: empty when the book's stock equals the stock.
std::string Differ(const std::string& key) {
  // Compares both sides of one document without writing, so it can follow any Follow call as a
  // check.
  return One("select coalesce(string_agg(side || ' ' || amount, '; '), '') from ledger.stock_differ($1::uuid)", {key});
}

// Walks one note through its changes: recorded, repeated, lowered, cleared, partly spent on an
// article and moved to another supplier. The refusals come last.
TEST(Receipt, TheDebtFollowsTheNote) {
  std::string note = Key(), supplier = Key();
  std::string first = Receipt(note, supplier, "27300");
  EXPECT_EQ(Legs(first, note), "inventory 27300.00; suppliers -27300.00 =doc");
  EXPECT_EQ(Words("receipt", One("select source_id::text from ledger.entries where id = $1::uuid", {first})),
            "Накладная № 5");
  // The same total again leaves no difference, so no entry is made and the answer is empty.
  EXPECT_EQ(Receipt(note, supplier, "27300"), "");
  // The recorded debt reads as a positive sum, though its posting on suppliers is negative. For an
  // unknown note it is null, which differs from the 0.00 of a note that was cleared.
  EXPECT_EQ(One("select ledger.recorded($1::uuid)::text", {note}), "27300.00");
  EXPECT_EQ(One("select coalesce(ledger.recorded(gen_random_uuid())::text, 'null')"), "null");
  // 26700 against the recorded 27300 gives a move of -600: stock goes down by 600 and the debt
  // with it.
  EXPECT_EQ(Legs(Receipt(note, supplier, "26700"), note), "inventory -600.00; suppliers 600.00 =doc");
  // A note that owes nothing may come without a supplier. What is left, 26700, is turned back, and
  // the recorded sum becomes 0.00, not null.
  EXPECT_EQ(Legs(Receipt(note, std::nullopt, "0"), note), "inventory -26700.00; suppliers 26700.00 =doc");
  EXPECT_EQ(One("select ledger.recorded($1::uuid)::text", {note}), "0.00");

  // the part on an expense article stays on it: the same spending again writes nothing
  std::string spent = Key();
  // The article takes its part out of the stock: 5000 - 312.80 = 4687.20 stays in inventory, while
  // the supplier is owed the full 5000.
  EXPECT_EQ(Legs(Receipt(spent, supplier, "5000", std::nullopt, "{household}", "{312.8}"), spent),
            "household 312.80 =doc; inventory 4687.20; suppliers -5000.00 =doc");
  EXPECT_EQ(Receipt(spent, supplier, "5000", std::nullopt, "{household}", "{312.8}"), "");
  // The total is unchanged but the article is no longer named, so its 312.80 moves back into
  // inventory and suppliers is not touched.
  EXPECT_EQ(Legs(Receipt(spent, supplier, "5000"), spent), "household -312.80 =doc; inventory 312.80");

  // another supplier takes the whole debt, and no stock moves
  std::string moved = Key(), other = Key();
  Receipt(moved, supplier, "1000");
  // Both postings are on suppliers and differ in their party: -1000 is the new supplier's debt,
  // +1000 clears the old one's.
  EXPECT_EQ(Legs(Receipt(moved, other, "1000"), moved), "suppliers -1000.00 =doc; suppliers 1000.00 =doc");
  EXPECT_EQ(One("select ledger.owed($1::uuid)::text", {other}), "1000.00");
  EXPECT_EQ(One("select ledger.owed(gen_random_uuid())::text"), "0.00");
  // An empty description is replaced by a standard one, so the entry does not stay without words.
  std::string plain = One("select ledger.record_receipt($1::uuid, $2::uuid, 10, null, '')::text", {Key(), supplier});
  EXPECT_EQ(One("select description from ledger.entries where id = $1::uuid", {plain}), "Накладная поставщика");

  struct Case {
    std::string articles, spent;
    db::Arg supplier;
    std::string amount, message;
  };
  // One key serves all the cases, because a refused call leaves nothing in the book for the next
  // one to meet.
  std::string k = Key();
  // A null supplier prints as nothing, hence the two spaces in the first message. The other cases
  // are an amount that is not a number, an article without its sum, an account that is no expense
  // article, and an article named twice.
  for (const Case& c : {Case{"{}", "{}", std::nullopt, "5", "receipt " + k + " owing 5 to supplier  is not a debt"},
                        Case{"{}", "{}", supplier, "NaN", "receipt " + k + " owing NaN to supplier " + supplier + " is not a debt"},
                        Case{"{taxi}", "{}", supplier, "5", "receipt " + k + " spends {} on {taxi}, not on expense articles"},
                        Case{"{cash}", "{1}", supplier, "5", "receipt " + k + " spends {1} on {cash}, not on expense articles"},
                        Case{"{taxi,taxi}", "{1,2}", supplier, "5",
                             "receipt " + k + " spends {1,2} on {taxi,taxi}, not on expense articles"}}) {
    Refusal r = Refused("select ledger.record_receipt($1::uuid, $2::uuid, $3::numeric, null, '', $4::text[], $5::numeric[])",
                        {k, c.supplier, c.amount, c.articles, c.spent});
    // 22023 is PostgreSQL's code for an invalid parameter value. The message is compared whole,
    // with the arguments as the function prints them.
    EXPECT_EQ(r.state, "22023") << c.message;
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_EQ(Unbalanced(), "0");
}

// Follows one supplier's balance through a deposit, the return of the kegs, the deposit paid back
// in money, and the undoing of the return. The amounts are all 3000, so a step counted twice or
// missed shows at once in what is owed.
TEST(Kegs, DepositReturnAndMoney) {
  std::string supplier = Key(), deposit = Key(), back = Key();
  auto keg = [&](const std::string& move, const std::string& kind, const std::string& amount) {
    One("select ledger.record_keg($1::uuid, $2, $3::uuid, $4::numeric, null, 'Кеги')::text", {move, kind, supplier, amount});
  };
  auto owed = [&] { return One("select ledger.owed($1::uuid)::text", {supplier}); };
  keg(deposit, "keg_deposit", "3000");
  EXPECT_EQ(Postings("keg_deposit", deposit, deposit), "keg_deposits 3000.00 =doc; suppliers -3000.00 =doc");
  EXPECT_EQ(owed(), "3000.00");
  keg(back, "keg_back", "3000");
  EXPECT_EQ(owed(), "0.00");
  EXPECT_EQ(One("select ledger.keg_returned($1::uuid)::text", {supplier}), "3000.00");
  // the deposit paid back in money raises the debt again: it is not lowered twice
  One("select ledger.record_bank_sort(gen_random_uuid(), gen_random_uuid(), 3000, 'keg_refunds', $1::uuid, null, 'Залог')",
      {supplier});
  EXPECT_EQ(owed(), "3000.00");
  // The sign is that of the posting: money received from the supplier reads as -3000, though the
  // bank sort was given 3000.
  EXPECT_EQ(One("select string_agg(amount::text, ' ') from ledger.keg_money($1::uuid)", {supplier}), "-3000.00");

  One("select ledger.undo_keg($1::uuid, 'Ошиблись')::text", {back});
  // Undoing a return has the shape of a deposit: the kegs are with the bar again and the debt for
  // them is back. It is kept under a kind of its own with the same source key.
  EXPECT_EQ(Postings("keg_undo", back, back), "keg_deposits 3000.00 =doc; suppliers -3000.00 =doc");
  // The undo takes the moment of the entry it turns back, so the two cancel out within the same
  // day and no other period changes.
  EXPECT_EQ(One("select count(distinct occurred_at)::text from ledger.entries where source_id = $1::uuid", {back}), "1");
  EXPECT_EQ(One("select ledger.keg_returned($1::uuid)::text", {supplier}), "0.00");
  // A second undo writes nothing, and neither does the undo of a move that was never recorded;
  // both calls end without an error.
  One("select ledger.undo_keg($1::uuid, 'Ещё раз')::text", {back});
  std::string never = Key();
  One("select ledger.undo_keg($1::uuid, 'Не было')::text", {never});
  // The two counts are joined as text: "2" for the return and its undo, then "0" for the unknown
  // move. It is not the number twenty.
  EXPECT_EQ(EntriesOf(back) + EntriesOf(never), "20");
  // a move once undone cannot be written again
  keg(back, "keg_back", "3000");
  EXPECT_EQ(EntriesOf(back), "2");

  // A zero amount and an unknown kind are refused with the same state and the same sentence, which
  // names the kind and the sum given.
  for (const auto& [kind, amount, message] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"keg_deposit", "0", "Запись кег не годится: keg_deposit, 0 ₽"},
           {"keg_stolen", "100", "Запись кег не годится: keg_stolen, 100 ₽"}}) {
    Refusal r = Refused("select ledger.record_keg(gen_random_uuid(), $1, gen_random_uuid(), $2::numeric, null, 'x')::text",
                        {kind, amount});
    EXPECT_EQ(r.state, "ZB001");
    EXPECT_EQ(r.message, message);
  }
}

// A stocked item: a note of its supplier with the book's entry.
std::string Stocked(const std::string& item, const std::string& quantity, const std::string& cost) {
  std::string note = Key();
  One("select stock.receive_line($1::uuid, $2::numeric, $3::numeric, $4::uuid)::text", {item, quantity, cost, note});
  // The sum is worked out in PostgreSQL's numeric and rounded to two decimals, as 10 × 100 =
  // 1000.00, so the book's entry equals the worth of the stock line and the item starts with
  // nothing to follow.
  Receipt(note, Key(), One("select round($1::numeric * $2::numeric, 2)::text", {quantity, cost}));
  return note;
}

// Takes one act through posting, cancelling and posting again under the same key. The book never
// edits an entry: each step adds one that brings the sum to the stock's.
TEST(Follow, WriteOffPostedBackAndAgain) {
  std::string beer = NewItem();
  Stocked(beer, "10", "100");
  std::string act = Key();
  One("select stock.write_off_line($1::uuid, 5, $2::uuid)::text", {beer, act});
  // Five units at a cost of 100 leave the stock, so one entry of 500 goes from inventory to the
  // given account. The repeat below finds no difference and writes none.
  EXPECT_EQ(Follow(act, "stock_damage", "Списание: бой"), "1");
  EXPECT_EQ(Moves("writeoff", act), "inventory -500.00 =doc; stock_damage 500.00 =doc");
  EXPECT_EQ(Follow(act, "stock_damage", "Списание: бой"), "0");
  EXPECT_TRUE(One("select ledger.in_stock_book($1::uuid)::text", {act}) == "true");

  One("select stock.cancel_writeoff($1::uuid)::text", {act});
  // After the cancel the stock has nothing under this act while the book holds -500, so the
  // difference is +500. No account is passed: it is found from the postings already there, and the
  // expense returns to the account it came from.
  EXPECT_EQ(Follow(act), "1");
  EXPECT_EQ(Moves("writeoff", act),
            "inventory -500.00 =doc; stock_damage 500.00 =doc | inventory 500.00 =doc; stock_damage -500.00 =doc");
  // The reversal carries the moment of the first entry, and below, its words too, so the mistake
  // disappears from the day where it was made.
  EXPECT_EQ(OverEntries("count(distinct e.occurred_at)", "writeoff", act),
            "1");
  EXPECT_EQ(OverEntries("string_agg(distinct e.description, ' ')", "writeoff", act),
            "Списание: бой");

  // posted again with another reason: the held account is zero, the reason's account applies
  One("select stock.write_off_line($1::uuid, 1, $2::uuid)::text", {beer, act});
  EXPECT_EQ(Follow(act, "spill_losses", "Списание: пролили"), "1");
  // Picks out the third entry by its words, as Moves would also give the first two. One unit at
  // 100 now goes to the new reason's account.
  EXPECT_EQ(One("select string_agg(p.account || ' ' || p.amount, ' ' order by p.account) from ledger.postings p"
                " join ledger.entries e on e.id = p.entry_id where p.document_id = $1::uuid and e.description = 'Списание: пролили'",
                {act}),
            "inventory -100.00 spill_losses 100.00");
  // Three entries, one result: -500 + 500 - 100 = -100, which is what the stock holds for the act.
  EXPECT_EQ(Differ(act), "");
  EXPECT_TRUE(One("select ledger.in_stock_book($1::uuid)::text", {act}) == "true");
  EXPECT_EQ(One("select ledger.in_stock_book(gen_random_uuid())::text"), "false");
  EXPECT_EQ(Unbalanced(), "0");
}

// The cost of goods sold below zero becomes known when a later note arrives. Three bills are
// tried: a paid one, one on the house, and one whose sale the book does not have yet.
TEST(Follow, SalesRevaluedByALaterNote) {
  // sold below zero with no cost known, then a note names the cost
  std::string juice = NewItem("goods", "шт"), bill = Key();
  One("select sum(cost)::text from stock.issue_for_bill($1::uuid, array[$2::uuid], array[2])", {bill, juice});
  One("select ledger.record_sale($1::uuid, 500, 0, 'cash')::text", {bill});
  // The stock gave the two units at no cost and the sale was recorded with a cost of 0, so both
  // sides agree for now.
  EXPECT_EQ(Follow(bill), "0");
  Stocked(juice, "10", "150");
  EXPECT_EQ(Follow(bill), "1");
  // The note names 150 a unit, so the two units sold cost 300. The correction has its own kind,
  // sale_fix, and leaves the sale entry as it was.
  EXPECT_EQ(Moves("sale_fix", bill), "cogs 300.00 =doc; inventory -300.00 =doc");
  EXPECT_EQ(OverEntries("e.description", "sale_fix", bill),
            "Себестоимость проданного уточнилась");
  EXPECT_EQ(Follow(bill), "0");

  // a bill on the house: the correction stays the house's expense
  std::string cider = NewItem("goods", "шт"), house = Key();
  Stocked(cider, "1", "100");
  // The bill takes two units where one was in stock. The cost is read from the issue and passed on
  // to the sale, so the test assumes nothing about how the unit below zero is priced at first.
  std::string cost = One("select sum(cost)::text from stock.issue_for_bill($1::uuid, array[$2::uuid], array[2])", {house, cider});
  One("select ledger.record_sale($1::uuid, 0, $2::numeric, 'house')::text", {house, cost});
  Stocked(cider, "5", "120");
  EXPECT_EQ(Follow(house), "1");
  // The accounts alone are compared: the correction must land on on_house and not on cogs, or a
  // treat would count as a cost of what was sold.
  EXPECT_EQ(One("select string_agg(p.account, ' ' order by p.account) from ledger.postings p join ledger.entries e"
                " on e.id = p.entry_id where e.source_kind = 'sale_fix' and p.document_id = $1::uuid",
                {house}),
            "inventory on_house");
  EXPECT_EQ(Differ(house), "");

  // a bill whose sale is not in the book yet waits, and the check shows it
  std::string waiting = Key();
  // The juice has a known cost by now, so this one unit is worth 150 at once, and the gap below is
  // the whole of it.
  One("select sum(cost)::text from stock.issue_for_bill($1::uuid, array[$2::uuid], array[1])", {waiting, juice});
  EXPECT_EQ(Follow(waiting), "0");
  EXPECT_EQ(One("select side || ' ' || book || ' ' || stock from ledger.stock_gaps() where key = $1::uuid", {waiting}),
            "sale 0 -150.00");
  // Asked about yesterday, the check leaves out a bill of today.
  EXPECT_EQ(One("select count(*)::text from ledger.stock_gaps(current_date - 1) where key = $1::uuid", {waiting}), "0");
  // Recording the sale with the stock's own cost of 150 closes the gap by itself, without a call
  // to Follow.
  One("select ledger.record_sale($1::uuid, 250, 150, 'cash')::text", {waiting});
  EXPECT_EQ(One("select count(*)::text from ledger.stock_gaps() where key = $1::uuid", {waiting}), "0");
  EXPECT_EQ(Unbalanced(), "0");
}

// A note whose stock lies two days before its book entry: the debt moves days with the stock,
// and what the days do not explain goes to the cost of sales on the last day.
TEST(Follow, ReceiptOnOtherDays) {
  // The stock has +1000 two days ago and -100 today; the book has +1000 today.
  std::string beer = NewItem(), note = Key(), supplier = Key();
  One("select stock.receive_line($1::uuid, 10, 100, $2::uuid, now() - interval '2 days')::text", {beer, note});
  One("select stock.undeliver_line($1::uuid, 1, 100, $2::uuid)::text", {beer, note});
  Receipt(note, supplier, "1000");
  // Three entries: 1000 of stock and debt added on the earlier day, the same 1000 taken off today,
  // and the 100 of the undelivered unit moved to cogs.
  EXPECT_EQ(Follow(note), "3");
  EXPECT_EQ(Moves("receipt_fix", note),
            "cogs 100.00 =doc; inventory -100.00 =doc | inventory -1000.00 =doc; suppliers 1000.00 =doc | "
            "inventory 1000.00 =doc; suppliers -1000.00 =doc");
  // One of the three is dated on the earlier day; the other two stay on the day of the book's
  // entry.
  EXPECT_EQ(OverEntries("count(*) filter (where e.occurred_at < now() - interval '1 day')", "receipt_fix", note),
            "1");
  // The moved debt must keep its supplier on every posting, or the supplier's balance would change
  // although the note's total did not.
  EXPECT_EQ(One("select string_agg(distinct party_id::text, ' ') from ledger.postings"
                " where document_id = $1::uuid and account = 'suppliers'",
                {note}),
            supplier);
  // The two moves of the debt cancel out, and the undelivered unit did not touch suppliers, so the
  // note is still recorded at 1000.
  EXPECT_EQ(One("select ledger.recorded($1::uuid)::text", {note}), "1000.00");
  EXPECT_EQ(Follow(note), "0");
  EXPECT_EQ(Differ(note), "");
}

// Two kinds of documents without a debt: a note that came from no supplier, where stock_free
// stands in the place of suppliers, and a stocktake, where the direction of the difference decides
// the account.
TEST(Follow, NoteWithoutSupplierAndStocktake) {
  std::string lemon = NewItem("ingredient", "кг"), note = Key();
  One("select stock.receive_line($1::uuid, 4, 50, $2::uuid)::text", {lemon, note});
  EXPECT_EQ(Follow(note, "stock_free", "Приход без поставщика № 7"), "1");
  EXPECT_EQ(Moves("free_receipt", note), "inventory 200.00 =doc; stock_free -200.00 =doc");
  One("select stock.cancel_receipt($1::uuid)::text", {note});
  // The cancelled note is turned back with the account and the words of its first entry, as a
  // write-off is.
  EXPECT_EQ(Follow(note), "1");
  EXPECT_EQ(Moves("free_receipt", note),
            "inventory -200.00 =doc; stock_free 200.00 =doc | inventory 200.00 =doc; stock_free -200.00 =doc");
  EXPECT_EQ(OverEntries("string_agg(distinct e.description, ' ')", "free_receipt", note),
            "Приход без поставщика № 7");
  EXPECT_EQ(One("select ledger.in_stock_book($1::uuid)::text", {note}), "true");

  std::string shortOne = NewItem(), overOne = NewItem(), count = Key();
  Stocked(shortOne, "10", "12");
  Stocked(overOne, "2", "40");
  One("select stock.count_item($1::uuid, 0, $2::uuid, now())::text", {shortOne, count});
  One("select stock.count_item($1::uuid, 4, $2::uuid, now())::text", {overOne, count});
  // One stocktake gives two entries, because shortage and surplus are kept apart and not netted:
  // 10 missing at 12 is 120, and 2 extra at 40 is 80. No account is passed, as the direction
  // chooses it.
  EXPECT_EQ(Follow(count, std::nullopt, "Инвентаризация"), "2");
  EXPECT_EQ(Moves("count_short", count), "count_shortage 120.00 =doc; inventory -120.00 =doc");
  EXPECT_EQ(Moves("count_surplus", count), "count_surplus -80.00 =doc; inventory 80.00 =doc");
  EXPECT_EQ(Follow(count), "0");
}

// Checks the narrower pass, which is given ids of movements and of sale entries and works out from
// them which documents to follow, and then the same calls through the C++ service.
TEST(Follow, WhatMovedSinceTheLastPass) {
  std::string beer = NewItem();
  Stocked(beer, "10", "100");
  std::string act = Key();
  One("select stock.write_off_line($1::uuid, 1, $2::uuid)::text", {beer, act});
  // The id is taken now, because cancelling the act removes the movement and it could not be
  // looked up afterwards.
  std::string movement = One("select id::text from stock.movements where writeoff_id = $1::uuid", {act});
  EXPECT_EQ(One("select key::text from stock.moved_keys(array[$1::uuid])", {movement}), act);
  // the movement names its document, whose first entry is the owner's: nothing to write yet
  EXPECT_EQ(One("select ledger.follow_moved(array[$1::uuid], '{}')::text", {movement}), "0");
  Follow(act, "stock_damage", "Списание");
  One("select stock.cancel_writeoff($1::uuid)::text", {act});
  // the movement is gone and cannot name its document: the whole stock is followed
  EXPECT_GE(std::stoi(One("select ledger.follow_moved(array[$1::uuid], '{}')::text", {movement})), 1);
  EXPECT_EQ(Differ(act), "");
  // Empty lists mean that nothing moved. They do not start the pass over the whole stock, as an id
  // that is no longer found does.
  EXPECT_EQ(One("select ledger.follow_moved('{}', '{}')::text"), "0");

  // a bill named by its sale entry
  std::string juice = NewItem("goods", "шт"), bill = Key();
  One("select sum(cost)::text from stock.issue_for_bill($1::uuid, array[$2::uuid], array[1])", {bill, juice});
  // Here the id of the sale entry is kept, not the key of the bill: the second list of
  // follow_moved holds entries.
  std::string sale = One("select ledger.record_sale($1::uuid, 90, 0, 'cash')::text", {bill});
  Stocked(juice, "3", "30");
  EXPECT_EQ(One("select ledger.follow_moved('{}', array[$1::uuid])::text", {sale}), "1");
  EXPECT_EQ(Differ(bill), "");

  Service svc{Pool()};
  // The first full pass may find documents left by other tests in the shared database, so its
  // count is not fixed. The second must be 0, which shows that a pass leaves nothing to repeat.
  EXPECT_GE(svc.FollowStock(ctx), 0);
  EXPECT_EQ(svc.FollowStock(ctx), 0);
  // The movement no longer exists, so the whole stock is followed again, and after the passes
  // above there is nothing to write.
  EXPECT_EQ(svc.FollowMoved(ctx, {movement}, {sale}), 0);
  try {
    // Text that is no uuid must end in an exception, not in an empty pass. The check below asks
    // that the message begins with the service's own prefix.
    svc.FollowMoved(ctx, {"не ключ"}, {});
    ADD_FAILURE() << "a key that is no key was followed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("follow moved stock: ", 0), 0u) << e.what();
  }
}

// A day of the bar: receipts, sales (one below zero, named by a later note), write-offs (one
// taken back), a note without a supplier and a stocktake; the book follows each as its owner
// would. At the end the book's stock equals the stock for every document. Cooking is not in the
// day: the stock has no cooking movements yet.
TEST(Follow, TheBooksStockEqualsTheStockAfterADay) {
  // The three items belong to this test alone, so their final balances can be compared with the
  // sum over its documents.
  std::string beer = NewItem(), chips = NewItem("goods", "шт"), lemon = NewItem("ingredient", "кг");
  std::string supplier = Key(), other = Key();
  std::vector<std::string> documents;

  std::string n1 = Key();
  One("select stock.receive_line($1::uuid, 50, 180.25, $2::uuid)::text", {beer, n1});
  One("select stock.receive_line($1::uuid, 20, 45.5, $2::uuid)::text", {chips, n1});
  // The note is 50 × 180.25 = 9012.50 of beer and 20 × 45.5 = 910 of chips, 9922.50 in stock, and
  // another 910 of packing: 10832.50. Inventory gets just the stock's part, so Follow finds
  // nothing.
  Receipt(n1, supplier, "10832.50", std::nullopt, "{packing}", "{910}");  // bags beside the stock
  EXPECT_EQ(Follow(n1), "0");
  documents.push_back(n1);

  // Sells as the till would: the stock is issued first and the cost it answers goes into the sale.
  // The bill joins the documents checked at the end.
  auto sell = [&](const std::string& items, const std::string& quantities, const std::string& revenue) {
    std::string bill = Key();
    std::string cost = One("select coalesce(sum(cost), 0)::text from stock.issue_for_bill($1::uuid, $2::uuid[], $3::numeric[])",
                           {bill, items, quantities});
    One("select ledger.record_sale($1::uuid, $2::numeric, $3::numeric, 'card')::text", {bill, revenue, cost});
    documents.push_back(bill);
    return bill;
  };
  // The same beer stands twice in one bill, and half a unit costs 90.125, which does not fit two
  // decimals, so duplicates and rounding are both part of the comparison.
  sell("{" + beer + "," + beer + "," + chips + "}", "{0.5,0.5,2}", "700");
  sell("{" + lemon + "}", "{0.3}", "150");  // below zero, its cost not yet known
  sell("{" + chips + "}", "{3}", "360");

  std::string w1 = Key(), w2 = Key();
  One("select stock.write_off_line($1::uuid, 2, $2::uuid)::text", {beer, w1});
  Follow(w1, "spill_losses", "Списание: пролили");
  One("select stock.write_off_line($1::uuid, 1, $2::uuid)::text", {chips, w2});
  Follow(w2, "stock_damage", "Списание: бой");
  // This act ends at nothing in the stock but stays among the documents: its two entries have to
  // cancel out.
  One("select stock.cancel_writeoff($1::uuid)::text", {w2});
  Follow(w2);
  documents.insert(documents.end(), {w1, w2});

  std::string n2 = Key();
  // Keeps the id of the movement that receive_line answers, for the pass over what moved below.
  std::string lemonIn = One("select stock.receive_line($1::uuid, 2, 90, $2::uuid)::text", {lemon, n2});
  Receipt(n2, other, "180");
  documents.push_back(n2);
  // accounting's pass over what moved: the note named the lemon's cost of the earlier bill
  EXPECT_EQ(One("select ledger.follow_moved(array[$1::uuid], '{}')::text", {lemonIn}), "0");
  // The narrow pass looked at the note alone, which was already settled. The full pass finds the
  // earlier bill, whose 0.3 of lemon now costs 27. Other tests may have left documents too, hence
  // at least one.
  EXPECT_GE(std::stoi(One("select ledger.follow_stock()::text")), 1);

  std::string n3 = Key();
  One("select stock.receive_line($1::uuid, 5, 40, $2::uuid)::text", {chips, n3});
  Follow(n3, "stock_free", "Приход без поставщика");
  documents.push_back(n3);

  std::string count = Key();
  // The stock expects 50 - 1 - 2 = 47 of beer, 20 - 5 + 5 = 20 of chips and 2 - 0.3 = 1.7 of
  // lemon. The counts of 40, 21 and 1.5 give two shortages and one surplus.
  One("select stock.count_item($1::uuid, 40, $2::uuid, now())::text", {beer, count});
  One("select stock.count_item($1::uuid, 21, $2::uuid, now())::text", {chips, count});
  One("select stock.count_item($1::uuid, 1.5, $2::uuid, now())::text", {lemon, count});
  Follow(count, std::nullopt, "Инвентаризация");
  documents.push_back(count);

  std::string keys = "{";
  for (const auto& d : documents) {
    EXPECT_EQ(Differ(d), "") << d;
    // Builds a PostgreSQL array literal such as {a,b}. The size is above one once a key follows
    // the brace, so the first key gets no comma.
    keys += (keys.size() > 1 ? "," : "") + d;
  }
  keys += "}";
  EXPECT_EQ(One("select count(*)::text from ledger.stock_gaps() where key = any ($1::uuid[])", {keys}), "0");
  // the book's stock of the day, in money, is the stock's
  std::string stock = One("select coalesce(sum(worth), 0)::text from stock.book_rows($1::uuid[])", {keys});
  // Three totals must meet: the stock's rows by document, the book's rows by document, and below,
  // the balances of the items, rounded per item before they are summed.
  EXPECT_EQ(One("select coalesce(sum(worth), 0)::text from ledger.stock_book($1::uuid[])", {keys}), stock);
  EXPECT_EQ(One("select sum(round(b.worth, 2))::numeric(14,2)::text from stock.balances b"
                " where b.item_id = any (array[$1::uuid, $2::uuid, $3::uuid])",
                {beer, chips, lemon}),
            stock);
  // With the whole list passed at once there is still nothing to write, so the agreement did not
  // depend on asking one document at a time.
  EXPECT_EQ(One("select ledger.follow_stock($1::uuid[])::text", {keys}), "0");
  EXPECT_EQ(Unbalanced(), "0");
}

// Every writer of the book, called again with the same source key (and other amounts where it
// takes any), writes nothing and answers as the first time.
TEST(Book, EveryWriterOnceBySourceKey) {
  // Repeats matter because a caller may not know whether its first call was recorded. Each writer
  // is called twice, and the size of the book and the answers are compared.
  std::string person = Key(), supplier = Key(), shift = Key(), order = Key(), sort = Key(), fee = Key(), kegMove = Key(),
              note = Key(), act = Key();
  // These entries exist before the table runs because some cases work on earlier ones: a gap to
  // close, an advance to report or cancel, a sort, a fee and a keg move to undo, an act to follow.
  One("select ledger.record_shift_gap($1::uuid, $2::uuid, 500, null, 'Закрытие')", {shift, person});
  One("select ledger.record_advance($1::uuid, $2::uuid, 100, null, 'Под отчёт')", {order, person});
  One("select ledger.record_bank_sort($1::uuid, gen_random_uuid(), 50, 'other_income', null, null, 'Доход')", {sort});
  One("select ledger.record_card_fee($1::uuid, 12, null, 'Комиссия')", {fee});
  One("select ledger.record_keg($1::uuid, 'keg_deposit', $2::uuid, 900, null, 'Кеги')", {kegMove, supplier});
  std::string beer = NewItem();
  Stocked(beer, "3", "10");
  One("select stock.write_off_line($1::uuid, 1, $2::uuid)::text", {beer, act});

  struct Case {
    std::string what, first, again;  // $1 the key, $2 a person, $3 a supplier, $4 a shift, $5 a document
  };
  // The second call mostly differs in amount, account or words, so a writer that changed the old
  // entry or added a difference would be caught. Cases with a key written into the SQL do not take
  // their source key from $1.
  const Case cases[] = {
      {"sale", "select ledger.record_sale($1::uuid, 100, 10, 'cash')", "select ledger.record_sale($1::uuid, 200, 20, 'card')"},
      {"on the house", "select ledger.record_on_house($1::uuid, $5::uuid, 10, true)",
       "select ledger.record_on_house($1::uuid, $5::uuid, 30, true)"},
      {"gift", "select ledger.record_guest_gift($1::uuid, $5::uuid, 10)", "select ledger.record_guest_gift($1::uuid, $5::uuid, 11)"},
      {"refund", "select ledger.record_refund($1::uuid, 100, 10, 'cash')", "select ledger.record_refund($1::uuid, 5, 0, 'card')"},
      {"repayment", "select ledger.record_repayment($1::uuid, 100, 'cash')", "select ledger.record_repayment($1::uuid, 1, 'card')"},
      {"burn", "select ledger.record_certificate_burn($1::uuid, 10, false)",
       "select ledger.record_certificate_burn($1::uuid, 99, false)"},
      {"unburn", "select ledger.record_certificate_burn($1::uuid, 10, true)",
       "select ledger.record_certificate_burn($1::uuid, 99, true)"},
      {"cash move", "select ledger.record_cash_move($1::uuid, 'out', 10, '', null, 'taxi')",
       "select ledger.record_cash_move($1::uuid, 'in', 20, '', null)"},
      {"cash move fix", "select ledger.record_cash_move_fix($1::uuid, $5::uuid, 10, 'taxi', null, 'cleaning', null, '', null)",
       "select ledger.record_cash_move_fix($1::uuid, $5::uuid, 30, 'taxi', null, 'events', null, '', null)"},
      {"safe count", "select ledger.record_safe_count($1::uuid, 100, 0, null)", "select ledger.record_safe_count($1::uuid, 7, 7, null)"},
      {"safe out", "select ledger.record_safe_out($1::uuid, 'rent', 10, null, 'x')",
       "select ledger.record_safe_out($1::uuid, 'taxi', 30, null, 'x')"},
      {"advance", "select ledger.record_advance($1::uuid, $2::uuid, 10, null, 'x')",
       "select ledger.record_advance($1::uuid, $2::uuid, 30, null, 'x')"},
      {"salary", "select ledger.record_salary_given($1::uuid, $2::uuid, 10, null, 'x')",
       "select ledger.record_salary_given($1::uuid, $2::uuid, 30, null, 'x')"},
      {"advance report",
       "select ledger.record_advance_report($1::uuid, $2::uuid, 1, array['taxi'], array[5], array[$3::uuid], array[4],"
       " null, 'x')",
       "select ledger.record_advance_report($1::uuid, $2::uuid, 9, '{}', '{}', '{}', '{}', null, 'x')"},
      {"safe recount", "select ledger.record_safe_recount($1::uuid, $5::uuid, $2::uuid, 10, null, 'x')",
       "select ledger.record_safe_recount($1::uuid, $5::uuid, null, -10, null, 'x')"},
      {"safe cancel", "select ledger.record_safe_cancel($1::uuid, '" + order + "', null, 'x')",
       "select ledger.record_safe_cancel($1::uuid, '" + order + "', null, 'y')"},
      {"safe in", "select ledger.record_safe_in($1::uuid, 'cash_transit', 10, null, 'x')",
       "select ledger.record_safe_in($1::uuid, 'cash_transit', 30, null, 'x')"},
      {"bank opening", "select ledger.record_bank_opening($1::uuid, 10, 0, null, 'x')",
       "select ledger.record_bank_opening($1::uuid, 30, 5, null, 'x')"},
      {"bank line", "select ledger.record_bank_line($1::uuid, $5::uuid, 10, null, 'x')",
       "select ledger.record_bank_line($1::uuid, $5::uuid, -30, null, 'x')"},
      {"bank sort", "select ledger.record_bank_sort($1::uuid, $5::uuid, -10, 'suppliers', $3::uuid, null, 'x')",
       "select ledger.record_bank_sort($1::uuid, $5::uuid, 30, 'other_income', null, null, 'x')"},
      {"bank unsort", "select ledger.record_bank_unsort('" + sort + "', null, 'x')",
       "select ledger.record_bank_unsort('" + sort + "', null, 'y')"},
      {"card fee", "select ledger.record_card_fee($1::uuid, 10, null, 'x')", "select ledger.record_card_fee($1::uuid, -3, null, 'x')"},
      {"card unfee", "select ledger.record_card_unfee('" + fee + "', null, 'x')",
       "select ledger.record_card_unfee('" + fee + "', null, 'y')"},
      {"card loss", "select ledger.record_card_loss($1::uuid, 10, null, 'x')", "select ledger.record_card_loss($1::uuid, 30, null, 'x')"},
      {"shift gap", "select ledger.record_shift_gap($1::uuid, $2::uuid, 10, null, 'x')",
       "select ledger.record_shift_gap($1::uuid, null, -30, null, 'x')"},
      {"intake", "select ledger.record_intake($1::uuid, $4::uuid, $2::uuid, 1000, 990, null, 'x')",
       "select ledger.record_intake($1::uuid, $4::uuid, $2::uuid, 1000, 1000, null, 'x')"},
      {"gap paid in", "select ledger.record_gap_closed($1::uuid, $4::uuid, $2::uuid, 10, 'safe', null, 'x')",
       "select ledger.record_gap_closed($1::uuid, $4::uuid, $2::uuid, 9999, 'safe', null, 'x')"},
      {"gap forgiven", "select ledger.record_gap_closed($1::uuid, $4::uuid, $2::uuid, 10, 'cash_shortage', null, 'x')",
       "select ledger.record_gap_closed($1::uuid, $4::uuid, $2::uuid, 20, 'cash_shortage', null, 'x')"},
      {"keg", "select ledger.record_keg($1::uuid, 'keg_lost', $3::uuid, 10, null, 'x')",
       "select ledger.record_keg($1::uuid, 'keg_lost', $3::uuid, 30, null, 'x')"},
      {"keg undone", "select ledger.undo_keg('" + kegMove + "', 'x')", "select ledger.undo_keg('" + kegMove + "', 'y')"},
      {"receipt note", "select ledger.record_receipt('" + note + "', $3::uuid, 100, null, '')",
       "select ledger.record_receipt('" + note + "', $3::uuid, 100, null, '')"},
      {"stock following", "select ledger.follow_stock(array['" + act + "'::uuid], 'stock_treat', 'Угостили')",
       "select ledger.follow_stock(array['" + act + "'::uuid], 'stock_damage', 'Разбили')"},
  };
  // The leading CTE names all five parameters with their types. PostgreSQL cannot settle the type
  // of a parameter that the text never uses, and most cases use just some of them. The cast is
  // glued to the end, so a case must end with its function call. $5 is a new document on every
  // call.
  auto run = [&](const std::string& sql, const std::string& key) {
    return One("with a as (select $1::uuid, $2::uuid, $3::uuid, $4::uuid, $5::uuid) " + sql + "::text",
               {key, person, supplier, shift, Key()});
  };
  // Counts entries and postings together, so a posting added to an old entry would show as well as
  // a new entry.
  auto book = [] { return One("select (select count(*) from ledger.entries) || '/' || (select count(*) from ledger.postings)"); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string key = Key();
    std::string first = run(c.first, key);
    // Counted after the first call, so the comparison concerns the second call alone.
    std::string before = book();
    std::string again = run(c.again, key);
    EXPECT_EQ(book(), before);
    // Two cases answer differently because they write a difference and not one entry per key: the
    // repeated note gives an empty text, the repeated following the count 0.
    if (c.what == "receipt note") {
      EXPECT_EQ(again, "");  // brought to the note's state already: no move
    } else if (c.what == "stock following") {
      EXPECT_EQ(first, "1");
      EXPECT_EQ(again, "0");
    } else {
      // The other writers answer with what the first call gave, so a caller that repeats itself
      // gets the same result.
      EXPECT_EQ(again, first);
    }
  }
  EXPECT_EQ(Unbalanced(), "0");
}

}  // namespace
}  // namespace tarn::ledger
