/*
 * Checks the book's SQL writers and readers against a live database. A test calls a writer through
 * One, reads the entry back as one text list of postings, debits positive and credits negative,
 * and compares the whole list, so an extra or lost posting shows at once. Source keys are made
 * afresh for the cases, which keeps entries apart, and repeating a call with the same key is the
 * usual second step. Two tests open their own transactions, because there the moment of commit
 * matters.
 */
#include "ledger/ledger.h"

#include <gtest/gtest.h>

#include <thread>

#include "ledger/book_testing.h"

namespace tarn::ledger {
namespace {

using namespace booktest;

// The code of both areas is dropped and loaded again at every start: nothing in it may hold
// another object of the areas in place.
TEST(Book, LoadsAgainOverItself) {
  // The database arrives with both areas in place, so the Apply below is already the second load;
  // a drop held back by a dependent object would surface as a throw.
  std::string url = dbtest::MigratedDatabase({stock::Area(), Area()});
  EXPECT_NO_THROW(db::Apply(url, {stock::Area(), Area()}));
}

TEST(Book, ChartOfAccounts) {
  // The chart is pinned exactly: adding or removing an account or an article means changing these
  // expectations too.
  EXPECT_EQ(One("select count(*)::text from ledger.accounts"), "50");
  EXPECT_EQ(One("select count(*)::text from ledger.accounts where code = 'on_hands'"), "0");
  EXPECT_EQ(One("select string_agg(account, ' ' order by place) from ledger.articles"),
            "household dishes packing delivery services repairs taxi staff_food events cleaning taxes bank_fees rent");
  // The same thirteen codes as in the place-ordered list above, now by code: the articles table
  // and the article flag of book_accounts have to agree.
  EXPECT_EQ(One("select string_agg(code, ' ' order by code) from ledger.book_accounts() where article"),
            "bank_fees cleaning delivery dishes events household packing rent repairs services staff_food taxes taxi");
  EXPECT_EQ(One("select title || ' ' || kind from ledger.accounts where code = 'certificates'"),
            "Сертификаты гостей liability");
}

TEST(Book, Helpers) {
  struct Sum {
    std::string amount, answer;
  };
  // The bounds apply to the amount in kopecks: 0.004 rounds to 0.00 and is refused, 0.005 rounds
  // to 0.01 and passes. At the top 999999999.99 is the last accepted sum before 1e9.
  for (const Sum& c : {Sum{"0.004", "false"}, Sum{"NaN", "false"}, Sum{"1e9", "false"}, Sum{"-5", "false"},
                       Sum{"0.005", "true"}, Sum{"999999999.99", "true"}}) {
    EXPECT_EQ(One("select coalesce(ledger.cash_sum($1::numeric)::text, 'null')", {c.amount}), c.answer) << c.amount;
  }
  // Null must give a plain false. The coalesce would turn a null answer into the word 'null', so
  // the two can't be confused.
  EXPECT_EQ(One("select coalesce(ledger.cash_sum(null)::text, 'null')"), "false");

  std::string source = Key(), doc = Key(), supplier = Key();
  std::string entry = One("select ledger.entered('receipt', $1::uuid, null, 'проверка')::text", {source});
  // A taken key answers null here, unlike the record_ writers tested below, which answer the key
  // of the entry already written. The different words don't make it a new entry.
  EXPECT_EQ(One("select coalesce(ledger.entered('receipt', $1::uuid, null, 'ещё раз')::text, 'null')", {source}), "null");
  // Amounts are rounded as they are posted: 100.004 and -100.004 become 100.00 and -100.00, so the
  // pair still sums to zero.
  One("select ledger.posted($1::uuid, 'inventory', 100.004, null, $2::uuid)::text", {entry, doc});
  One("select ledger.posted($1::uuid, 'suppliers', -100.004, $2::uuid, $3::uuid)::text", {entry, supplier, doc});
  // This amount rounds to nothing and must leave no posting at all, which is why cash is absent
  // from the list expected next.
  One("select ledger.posted($1::uuid, 'cash', 0.004)::text", {entry});
  // a document stays only on suppliers and cash gaps
  EXPECT_EQ(Postings("receipt", source, doc), "inventory 100.00; suppliers -100.00 =doc");
  // a supplier's debt without its document is refused by the table
  EXPECT_THROW(One("select ledger.posted($1::uuid, 'suppliers', 1, $2::uuid, null)::text", {entry, supplier}), std::exception);

  // the entry list names the smallest document among an entry's postings
  std::string two = Key();
  // Written later but dated a day earlier, so the check of legs below can tell ordering by moment
  // from ordering by insertion.
  std::string e2 = One("select ledger.entered('receipt', $1::uuid, now() - interval '1 day', 'два документа')::text", {two});
  // The larger document goes in first and the smaller second, so an answer that merely took the
  // first posting's document would fail. The amounts 5 and -5 keep the entry balanced.
  One("select ledger.posted($1::uuid, 'suppliers', 5, $2::uuid, 'ffffffff-0000-4000-8000-000000000000')::text", {e2, supplier});
  One("select ledger.posted($1::uuid, 'suppliers', -5, $2::uuid, '0fffffff-0000-4000-8000-000000000000')::text", {e2, supplier});
  EXPECT_EQ(One("select document_id::text from ledger.entry_list() where id = $1::uuid", {e2}),
            "0fffffff-0000-4000-8000-000000000000");
  EXPECT_EQ(One("select document_id::text from ledger.entries_of(array[$1::uuid])", {e2}),
            "0fffffff-0000-4000-8000-000000000000");
  // A key with no entry adds no row: two keys are asked for and one row comes back.
  EXPECT_EQ(One("select count(*)::text from ledger.entries_of(array[$1::uuid, gen_random_uuid()])", {e2}), "1");
  EXPECT_EQ(One("select entry_id::text from ledger.entries_from(array['receipt'], array[$1::uuid])", {two}), e2);
  // legs: older entry first, debits first within an entry
  EXPECT_EQ(One("select string_agg(account || ' ' || amount::text, '; ') from ledger.legs(array[$1::uuid, $2::uuid])", {entry, e2}),
            "suppliers 5.00; suppliers -5.00; inventory 100.00; suppliers -100.00");
  EXPECT_EQ(Unbalanced(), "0");
}

TEST(Sale, PostingsOfEachWayOfPaying) {
  // Amounts stay decimal text until SQL casts them to numeric. A half such as 0.015 thus arrives
  // exact, which a double could not promise, and the rounding case depends on it.
  struct Case {
    std::string what;
    std::string revenue, cost, kind;
    // The card's share of the payment. When null, the kind decides where the whole remainder goes:
    // card_settlements for 'card', cash for 'cash'.
    db::Arg card;
    std::string certificate, advance;
    std::string postings, words;
  };
  // Cash is what remains after card and certificate, taken from rounded amounts: 0.015 becomes
  // 0.02, the two shares 0.01 each, leaving no cash. Rounding the raw rest of 0.005 instead would
  // add 0.01 and unbalance the entry. An advance is a debt to the guest, not revenue: of 1500 with
  // an advance of 1000 only 500 is earned, and 500 paid by certificate leaves 1000 in cash.
  const Case cases[] = {
      {"600 by card, 400 in cash", "1000", "350", "cash", "600", "0", "0",
       "card_settlements 600.00; cash 400.00; cogs 350.00; inventory -350.00; revenue -1000.00", "Продажа по заказу"},
      {"all by card", "500", "120.5", "card", std::nullopt, "0", "0",
       "card_settlements 500.00; cogs 120.50; inventory -120.50; revenue -500.00", "Продажа по заказу"},
      {"a certificate sold, another spent", "1500", "0", "cash", std::nullopt, "500", "1000",
       "cash 1000.00; certificates -1000.00; certificates 500.00; revenue -500.00", "Продажа по заказу"},
      {"on the house", "0", "200", "house", std::nullopt, "0", "0", "inventory -200.00; on_house 200.00 =doc",
       "За счёт заведения по заказу"},
      {"amounts finer than kopecks", "0.015", "0.005", "cash", "0.005", "0.005", "0",
       "card_settlements 0.01; certificates 0.01; cogs 0.01; inventory -0.01; revenue -0.02", "Продажа по заказу"},
      {"nothing at all", "0", "0", "cash", std::nullopt, "0", "0", "", "Продажа по заказу"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bill = Key();
    std::string id = One("select ledger.record_sale($1::uuid, $2::numeric, $3::numeric, $4, $5::numeric, null, $6::numeric,"
                         " $7::numeric)::text",
                         {bill, c.revenue, c.cost, c.kind, c.card, c.certificate, c.advance});
    EXPECT_EQ(Postings("order", bill, bill), c.postings);
    // Checked for the bill with no amounts as well: its list of postings is empty, yet the entry
    // exists and has its words.
    EXPECT_EQ(Words("order", bill), c.words);
    // the same bill again, with other amounts: nothing more is written and the first key comes back
    EXPECT_EQ(One("select ledger.record_sale($1::uuid, 999, 1, 'card')::text", {bill}), id);
    EXPECT_EQ(Postings("order", bill, bill), c.postings);
  }
  EXPECT_EQ(Unbalanced(), "0");
  std::string bill = Key();
  try {
    // The key is fresh, so the count at the end of the test speaks for this refused call alone.
    One("select ledger.record_sale($1::uuid, 1, 200, 'house')::text", {bill});
    ADD_FAILURE() << "a bill on the house with revenue was booked";
  } catch (const std::exception& e) {
    auto d = db::DbErrorOf(e);
    // Stops the test when the exception carries no database error, since the next lines read
    // through the pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->State, "22023");
    EXPECT_EQ(d->Message, "a bill on the house brings no revenue, not 1");
  }
  EXPECT_EQ(One("select count(*)::text from ledger.entries where source_id = $1::uuid", {bill}), "0");
}

TEST(Sale, OtherWritersOfTheTill) {
  std::string bill = Key();
  // The sale comes first because the treat case below takes its cost from this bill through
  // sale_cost; without it there would be no 350 to move.
  One("select ledger.record_sale($1::uuid, 1000, 350, 'cash')::text", {bill});
  EXPECT_EQ(One("select ledger.sale_cost($1::uuid)::text", {bill}), "350.00");
  // A bill the book doesn't know costs 0.00; the answer is neither null nor an error.
  EXPECT_EQ(One("select ledger.sale_cost(gen_random_uuid())::text"), "0.00");
  struct Case {
    std::string what, kind, sql;
    db::Args args;
    std::string postings, words;
  };
  std::string refund = Key(), card = Key(), toCertificate = Key(), repay = Key(), burn = Key(), treat = Key(),
              untreat = Key(), gift = Key();
  // The burning and its return share the key burn and differ only in kind, so both must be
  // written: a source is unique by kind and key together. In the card refund, 200 of the 500 goes
  // back to the certificates' debt and revenue falls by 300. A treat moves cost from cogs to
  // on_house and leaves inventory alone, as the sale has already taken the goods off.
  const Case cases[] = {
      {"a cash refund, nothing back on the shelf", "refund", "select ledger.record_refund($1::uuid, 300, 0, 'cash')::text",
       {refund}, "cash -300.00; revenue 300.00", "Возврат по заказу"},
      {"a card refund with goods back and a certificate's share", "refund",
       "select ledger.record_refund($1::uuid, 500, 120, 'card', 200)::text", {card},
       "card_settlements -500.00; certificates 200.00; cogs -120.00; inventory 120.00; revenue 300.00", "Возврат по заказу"},
      {"a refund to a certificate", "refund", "select ledger.record_refund($1::uuid, 80, 0, 'certificate')::text",
       {toCertificate}, "certificates -80.00; revenue 80.00", "Возврат по заказу"},
      {"paid again by card", "repayment", "select ledger.record_repayment($1::uuid, 1000, 'card', 100)::text", {repay},
       "card_settlements 1000.00; certificates -100.00; revenue -900.00", "Оплата заново по заказу"},
      {"a certificate's rest burnt", "certificate_burn",
       "select ledger.record_certificate_burn($1::uuid, 250.5, false)::text", {burn},
       "certificates 250.50; other_income -250.50", "Остаток сертификата сгорел"},
      {"the burning taken back", "certificate_unburn",
       "select ledger.record_certificate_burn($1::uuid, 250.5, true)::text", {burn},
       "certificates -250.50; other_income 250.50", "Остаток сертификата сгорел"},
      {"closed on the house after the payment came back", "treat",
       "select ledger.record_on_house($1::uuid, $2::uuid, ledger.sale_cost($2::uuid), true)::text", {treat, bill},
       "cogs -350.00; on_house 350.00 =doc", "За счёт заведения по заказу"},
      {"the treat's payment came back", "untreat",
       "select ledger.record_on_house($1::uuid, $2::uuid, 350, false, 'Угощение')::text", {untreat, bill},
       "cogs 350.00; on_house -350.00 =doc", "Угощение: оплату вернули"},
      {"a guest's gift", "gift", "select ledger.record_guest_gift($1::uuid, $2::uuid, 45.678)::text", {gift, bill},
       "guest_gifts 45.68 =doc; inventory -45.68 =doc", "Подарок гостю по заказу"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = One(c.sql, c.args);
    // The first argument is the source key in every case; the bill is passed as the document to
    // look for, and =doc marks the postings that carry it.
    EXPECT_EQ(Postings(c.kind, c.args[0].value(), bill), c.postings);
    EXPECT_EQ(Words(c.kind, c.args[0].value()), c.words);
    EXPECT_EQ(One(c.sql, c.args), id);
    EXPECT_EQ(Postings(c.kind, c.args[0].value(), bill), c.postings);
  }
  EXPECT_EQ(Unbalanced(), "0");
}

// A missing direction of a treat or of a burning is refused like any other bad argument: read
// as false it would book the return of a treat or the burning of a guest's money.
TEST(Sale, MissingFlagsAreRefused) {
  std::string bill = Key(), treat = Key(), burn = Key();
  // The amount is a real one, so the refusal can come only from the missing direction and not from
  // having nothing to write.
  Refusal r = Refused("select ledger.record_on_house($1::uuid, $2::uuid, 350, null)::text", {treat, bill});
  EXPECT_EQ(r.state, "22023");
  EXPECT_EQ(r.message, "treat " + treat + " of bill " + bill + " is neither on the house nor back");
  r = Refused("select ledger.record_certificate_burn($1::uuid, 250, null)::text", {burn});
  EXPECT_EQ(r.state, "22023");
  EXPECT_EQ(r.message, "certificate burn " + burn + " is neither burnt nor taken back");
  EXPECT_EQ(EntriesOf(treat), "0");
  EXPECT_EQ(EntriesOf(burn), "0");
}

// A writer called with all amounts zero writes nothing, so the same key with amounts later is
// booked; only a bill's sale and a refund keep their entry without amounts, since the stock
// following corrects them only once they are in the book.
TEST(Book, NothingToWriteLeavesTheKeyFree) {
  struct Case {
    std::string what, kind, zero, real, postings;
  };
  // The treat and the gift use one key as both source and bill, with no sale behind it: these
  // writers don't require one. The gift's zero is 0.004, nothing only after rounding. In the
  // opening counts the second amount is a part with its own account: a safe of 900 with 100 from
  // cash leaves 800 to main_cash.
  const Case cases[] = {
      {"on the house", "treat", "select ledger.record_on_house($1::uuid, $1::uuid, 0, true)::text",
       "select ledger.record_on_house($1::uuid, $1::uuid, 80, true)::text", "cogs -80.00; on_house 80.00 =doc"},
      {"a guest's gift", "gift", "select ledger.record_guest_gift($1::uuid, $1::uuid, 0.004)::text",
       "select ledger.record_guest_gift($1::uuid, $1::uuid, 12)::text", "guest_gifts 12.00 =doc; inventory -12.00 =doc"},
      {"a certificate's rest", "certificate_burn", "select ledger.record_certificate_burn($1::uuid, 0, false)::text",
       "select ledger.record_certificate_burn($1::uuid, 5, false)::text", "certificates 5.00; other_income -5.00"},
      {"paid again", "repayment", "select ledger.record_repayment($1::uuid, 0, 'cash')::text",
       "select ledger.record_repayment($1::uuid, 7, 'cash')::text", "cash 7.00; revenue -7.00"},
      {"the safe's opening count", "safe_count", "select ledger.record_safe_count($1::uuid, 0, 0, null)::text",
       "select ledger.record_safe_count($1::uuid, 900, 100, null)::text", "cash -100.00; main_cash -800.00; safe 900.00"},
      {"a bank account's opening", "bank_opening",
       "select ledger.record_bank_opening($1::uuid, 0, 0, null, 'Остаток на начало')::text",
       "select ledger.record_bank_opening($1::uuid, 5000, 1000, null, 'Остаток на начало')::text",
       "bank 5000.00; cash_transit -1000.00; opening -4000.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string key = Key();
    // An empty answer means no entry key was given; the count after it confirms that the key is
    // still free.
    EXPECT_EQ(One(c.zero, {key}), "");
    EXPECT_EQ(EntriesOf(key), "0");
    std::string id = One(c.real, {key});
    EXPECT_NE(id, "");
    EXPECT_EQ(Postings(c.kind, key, key), c.postings);
    // Once the entry exists, even a call with zero amounts answers its key, so a repeat is
    // recognised before the amounts matter.
    EXPECT_EQ(One(c.zero, {key}), id);
  }
  std::string bill = Key(), refund = Key();
  EXPECT_NE(One("select ledger.record_sale($1::uuid, 0, 0, 'house')::text", {bill}), "");
  EXPECT_NE(One("select ledger.record_refund($1::uuid, 0, 0, 'cash')::text", {refund}), "");
  // EntriesOf answers text, so the plus joins two strings: "11" means one entry for each key, not
  // eleven.
  EXPECT_EQ(EntriesOf(bill) + EntriesOf(refund), "11");
}

// Paying a bill: the stock issues its items and the book takes the sale with that cost, in one
// transaction; the same payment again changes nothing in either.
TEST(Sale, StockIssueAndBookTogetherOnce) {
  std::string beer = One(
      "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), 'пиво ' || gen_random_uuid(),"
      " 'л', 'draught', 'bar') returning id::text");
  // Stock of 50 at 180.25 a litre, so the one litre issued below costs exactly 180.25.
  One("select stock.receive_line($1::uuid, 50, 180.25, gen_random_uuid())::text", {beer});
  std::string bill = Key();
  auto pay = [&] {
    db::Tx tx(Pool(), ctx);
    // The same item is named twice, half a litre each, and must be issued as one movement. Costed
    // apart, each half would be 90.125, and two halves rounded to 90.13 would make 180.26.
    std::string cost = tx.One("issue", "select sum(cost)::text from stock.issue_for_bill($1::uuid, array[$2::uuid, $2::uuid],"
                                       " array[0.5, 0.5])",
                              {bill, beer});
    // The cost goes in as the text the stock answered, so the book credits inventory with
    // precisely what the issue took.
    std::string entry = tx.One("book", "select ledger.record_sale($1::uuid, 450, $2::numeric, 'card')::text", {bill, cost});
    tx.Commit();
    return cost + " " + entry;
  };
  std::string first = pay();
  EXPECT_EQ(first.substr(0, first.find(' ')), "180.25");
  // Equality covers both halves of the answer: the repeated issue reports the old cost and the
  // repeated sale the old entry key.
  EXPECT_EQ(pay(), first);
  EXPECT_EQ(One("select count(*)::text from ledger.entries where source_kind = 'order' and source_id = $1::uuid", {bill}), "1");
  EXPECT_EQ(One("select count(*)::text from stock.movements where source_id = $1::uuid", {bill}), "1");
  EXPECT_EQ(Postings("order", bill), "card_settlements 450.00; cogs 180.25; inventory -180.25; revenue -450.00");
  EXPECT_EQ(Unbalanced(), "0");
}

// Two payments of one bill at once: the second waits for the first and answers its entry.
TEST(Sale, SameSourceKeyAtOnce) {
  std::string bill = Key();
  // Left open on purpose while the other thread starts: its uncommitted entry is what the second
  // payment has to wait for.
  db::Tx first(Pool(), ctx);
  std::string id = first.One("book", "select ledger.record_sale($1::uuid, 100, 10, 'cash')::text", {bill});
  std::string second;
  std::thread other([&] {
    db::Tx tx(Pool(), ctx);
    second = tx.One("book", "select ledger.record_sale($1::uuid, 200, 20, 'card')::text", {bill});
    tx.Commit();
  });
  // Gives the other thread time to reach its call. Should it be slower, it simply finds the
  // committed entry, and the expectations hold all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The commit has to precede the join: the second payment waits for this transaction, so joining
  // first would hang the test. The join in turn makes it correct to read second.
  first.Commit();
  other.join();
  EXPECT_EQ(second, id);
  EXPECT_EQ(Postings("order", bill), "cash 100.00; cogs 10.00; inventory -10.00; revenue -100.00");
}

}  // namespace
}  // namespace tarn::ledger
