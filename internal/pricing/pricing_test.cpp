/*
 * Exercises the `pricing` SQL functions against a test database, and the moment helpers in plain
 * C++. Prices and sale switches are written at moments around now and then read back at other
 * moments, so the tests check both what is in force and what waits. The tests that write have no
 * cleanup of their own: each works on fresh random line keys and filters its counts by them.
 * Moments come from the database's clock, and one that must match exactly is fetched once and
 * reused.
 */
#include "pricing/pricing.h"

#include <gtest/gtest.h>

#include "platform/base/fail.h"
#include "platform/dbtest/dbtest.h"

namespace tarn::pricing {
namespace {

db::Pool& Pool() { return dbtest::SharedPool({Area()}); }
const db::Ctx ctx;

std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
// A line needs no row anywhere before it gets a price, so a random key is enough.
std::string Line() { return One("select gen_random_uuid()::text"); }

// A moment as a text the database reads: now moved by `shift` ("-2 days", "3 hours").
std::string At(const std::string& shift) { return One("select (now() + $1::interval)::text", {shift}); }

// Turns the outcome of a statement into a text to compare: empty on success, "STATE message" for a
// database refusal, with " | detail" added when there is one. Any other exception gives its own
// words.
std::string Said(const std::string& sql, const db::Args& args = {}) {
  try {
    One(sql, args);
  } catch (const std::exception& e) {
    if (auto d = db::DbErrorOf(e)) return d->State + " " + d->Message + (d->Detail.empty() ? "" : " | " + d->Detail);
    return e.what();
  }
  return "";
}

// An empty `by` leaves the entry without a named author; tests that check the signature pass one.
void Price(const std::string& line, const std::string& price, const std::string& moment, const std::string& by = "") {
  One("select pricing.set_price($1::uuid, $2::numeric, $3::timestamptz, $4)::text", {line, price, moment, by});
}

// An empty text means that no price has started yet, which differs from a price of zero, "0.00".
std::string PriceAt(const std::string& line, const std::string& moment) {
  return One("select coalesce(pricing.price_at($1::uuid, $2::timestamptz)::text, '')", {line, moment});
}

TEST(Journal, ThePriceInForceIsTheLatestEntryThatHasStarted) {
  std::string line = Line();
  Price(line, "300", At("-2 days"));
  Price(line, "350", At("-1 day"));
  Price(line, "390", At("1 day"));
  Price(line, "420", At("3 days"));
  struct Case {
    std::string moment, price;
  } cases[] = {
      {"-3 days", ""},  {"-2 days", "300.00"}, {"-1 day -1 second", "300.00"}, {"-1 day", "350.00"},
      {"0 seconds", "350.00"}, {"1 day -1 second", "350.00"}, {"1 day", "390.00"}, {"2 days", "390.00"},
      {"10 days", "420.00"},
  };
  // At() reads the clock again for each case, so "1 day" falls just after the start of the 390
  // entry and "1 day -1 second" just before it, provided the test gets here within a second.
  for (const auto& c : cases) EXPECT_EQ(PriceAt(line, At(c.moment)), c.price) << c.moment;
  EXPECT_EQ(One("select pricing.priced($1::uuid)::text", {line}), "true");
  EXPECT_EQ(One("select pricing.priced(gen_random_uuid())::text"), "false");

  // what waits stands in the history beside what runs, the newest first
  db::Rows h = Pool().Query(ctx, "history",
                            "select price::text, running::text, "
                            "(until is not distinct from lag(starts_at) over (order by starts_at desc))::text "
                            "from pricing.history(array[$1::uuid]) order by starts_at desc",
                            {line});
  // Fatal on purpose: the checks below read rows 0 to 3.
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h.Text(0, 0) + h.Text(0, 1) + h.Text(0, 2), "420.00falsetrue");
  EXPECT_EQ(h.Text(1, 0) + h.Text(1, 1) + h.Text(1, 2), "390.00falsetrue");
  // Only this entry runs. 420 and 390 have not started, and 300 has been overtaken by 350.
  EXPECT_EQ(h.Text(2, 0) + h.Text(2, 1) + h.Text(2, 2), "350.00truetrue");
  EXPECT_EQ(h.Text(3, 0) + h.Text(3, 1) + h.Text(3, 2), "300.00falsetrue");
}

TEST(Journal, ARepeatWritesNothingAndTheSameMomentRewritesItsEntry) {
  // Both moments are kept as texts, because rewriting an entry needs exactly the same moment, and
  // a second At() would give a later one.
  std::string line = Line(), from = At("-1 hour"), ahead = At("5 days");
  Price(line, "350", from, "Анна");
  std::string stamp = One("select pricing.stamp(array[$1::uuid])", {line});
  // 350.001 comes to 350.00 at two decimals, the price already in force, so there is still one row
  // and the stamp does not move.
  Price(line, "350.001", At("0 seconds"), "Борис");
  EXPECT_EQ(One("select count(*)::text from pricing.prices where line_id = $1::uuid", {line}), "1");
  EXPECT_EQ(One("select pricing.stamp(array[$1::uuid])", {line}), stamp);

  Price(line, "400", ahead, "Анна");
  std::string key = One("select id::text from pricing.prices where line_id = $1::uuid and starts_at = $2::timestamptz",
                        {line, ahead});
  // Ages the entry by an hour; otherwise the check that `at` was refreshed within the last minute
  // would pass even if the rewrite left it alone.
  Pool().Exec(ctx, "older", "update pricing.prices set at = at - interval '1 hour' where id = $1::uuid", {key});
  // The moment is the same, so the entry keeps its id while the amount, author and time change.
  // The blanks around the name are dropped.
  Price(line, "410", ahead, "  Вера  ");
  EXPECT_EQ(One("select id || ' ' || price || ' ' || set_by || ' ' || (at > now() - interval '1 minute') "
                "from pricing.prices where line_id = $1::uuid and starts_at = $2::timestamptz",
                {line, ahead}),
            key + " 410.00 Вера true");
  // the same amount again refreshes who wrote it and when, and nothing else
  Price(line, "410", ahead, "Гоша");
  // The repeat rule differs by moment: the same amount from a later moment wrote nothing above,
  // but at the entry's own moment it still replaces the author.
  EXPECT_EQ(One("select count(*) || ' ' || max(set_by) from pricing.prices where line_id = $1::uuid and starts_at > now()",
                {line}),
            "1 Гоша");
}

TEST(Journal, WhatAPriceMayBe) {
  std::string line = Line();
  // A refusal of five characters is a bare state: 23514 is a check constraint and 22003 a number
  // too large for its type. The ZB001 refusals are compared with their words.
  struct Case {
    std::string price, stored, refusal;
  } cases[] = {
      {"0", "0.00", ""},
      {"1000000", "1000000.00", ""},
      {"12.345", "12.35", ""},
      {"1000000.01", "", "23514"},
      {"99999999999", "", "22003"},
      {"-1", "", "ZB001 Цена — это число не меньше нуля."},
      {"NaN", "", "ZB001 Цена — это число не меньше нуля."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A minute of its own for each case, each later than the one before, so that no case rewrites
    // another's entry and the read below finds the price just put.
    std::string moment = At(std::to_string(++n) + " minutes");
    std::string got = Said("select pricing.set_price($1::uuid, $2::numeric, $3::timestamptz)::text", {line, c.price, moment});
    if (c.refusal.size() == 5) got = got.substr(0, 5);
    EXPECT_EQ(got, c.refusal) << c.price;
    // Only accepted prices are read back: 12.345 is stored as 12.35.
    if (c.refusal.empty()) EXPECT_EQ(PriceAt(line, moment), c.stored) << c.price;
  }
  // A null price gets the same words as a negative one; a null moment has a refusal of its own.
  EXPECT_EQ(Said("select pricing.set_price($1::uuid, null, now())::text", {line}), "ZB001 Цена — это число не меньше нуля.");
  EXPECT_EQ(Said("select pricing.set_price($1::uuid, 1, null)::text", {line}),
            "ZB001 У цены есть момент, с которого она действует.");
}

// A typed price is refused when it is typed, with the states the put would give.
TEST(Journal, TypedPricesAndAWholeColumnAtOnce) {
  // Rounding comes before the upper bound: 1000000.004 becomes 1000000.00 and passes, while
  // 1000000.01 stays above it. Blanks around the number are allowed, but an empty text is not a
  // number.
  struct Case {
    std::string typed, said;
  } cases[] = {
      {" 250.5 ", ""},
      {"1000000", ""},
      {"1000000.004", ""},
      {"1000000.01", "23514"},
      {"", "22P02 Цена набрана не числом."},
      {"сто", "22P02 Цена набрана не числом."},
      {"-5", "ZB001 Цена — это число не меньше нуля."},
  };
  for (const auto& c : cases) {
    std::string got = Said("select pricing.typed_price($1)::text", {c.typed});
    EXPECT_EQ(c.said.size() == 5 ? got.substr(0, 5) : got, c.said) << c.typed;
  }

  std::string a = Line(), b = Line(), c = Line();
  const std::string column = "select pricing.set_prices(array[$1, $2, $3]::uuid[], $4::text[], now(), 'Анна')::text";
  // The third price is bad in three ways: blank, not a number and above the bound. The first two
  // are good each time, so a column saved in part would leave rows behind.
  for (const char* third : {"{100,200,\"\"}", "{100,200,abc}", "{100,200,1000000.01}"}) {
    std::string got = Said(column, {a, b, c, third});
    // The detail names the refused field by its line key, so the caller can tell which price of
    // the column it was.
    EXPECT_TRUE(got.ends_with(" | price_" + c)) << third << ": " << got;
    EXPECT_EQ(One("select count(*)::text from pricing.prices where line_id in ($1::uuid, $2::uuid)", {a, b}), "0") << third;
  }
  // The same three lines go through once every price is good, so the earlier refusals left nothing
  // in the way.
  EXPECT_EQ(Said(column, {a, b, c, "{100,200,300}"}), "");
  EXPECT_EQ(PriceAt(c, At("0 seconds")), "300.00");
}

TEST(Journal, HistoryKeepsTheTwelveLatestEntriesALine) {
  std::string line = Line();
  // Entry i costs 100 + i and starts i - 10 days from now: ten in the past, one at about now and
  // four ahead. The twelve latest are i = 3 to 14, that is 103 to 114.
  for (int i = 0; i < 15; ++i) Price(line, std::to_string(100 + i), At(std::to_string(i - 10) + " days"));
  // There is no "order by" here: the order checked below is the function's own.
  db::Rows h = Pool().Query(ctx, "history", "select price::text from pricing.history(array[$1::uuid])", {line});
  ASSERT_EQ(h.size(), 12u);
  EXPECT_EQ(h.Text(0, 0), "114.00");  // waiting ones first
  EXPECT_EQ(h.Text(11, 0), "103.00");
}

TEST(Journal, CancellingAWaitingPrice) {
  std::string line = Line();
  Price(line, "580", At("2 days"), "Анна");
  std::string entry = One("select id::text from pricing.prices where line_id = $1::uuid", {line});
  const std::string cancel = "select pricing.cancel($1::uuid, $2::numeric, $3)::text";
  // A cancel carries the amount the person saw. 600 is not the stored 580, so it is refused as out
  // of date, and a missing amount is refused in the same way.
  EXPECT_EQ(Said(cancel, {entry, "600", "Борис"}), "ZB001 Цену на это время уже поменяли — проверьте, какая стоит теперь.");
  EXPECT_EQ(Said(cancel, {entry, std::nullopt, "Борис"}),
            "ZB001 Цену на это время уже поменяли — проверьте, какая стоит теперь.");
  EXPECT_EQ(Said(cancel, {entry, "580", "  Борис  "}), "");
  // A cancelled entry moves to a table of its own under the same id, with both the person who set
  // it and the one who cancelled it, the latter's name trimmed.
  EXPECT_EQ(One("select line_id || ' ' || price || ' ' || set_by || ' ' || by from pricing.cancelled_prices where id = $1::uuid",
                {entry}),
            line + " 580.00 Анна Борис");
  // Repeating the cancel is an error, not a silent success.
  EXPECT_EQ(Said(cancel, {entry, "580", "Борис"}), "ZB001 Этой цены больше нет: её уже отменили.");
  // It was the line's only entry, so even after its former start there is no price.
  EXPECT_EQ(PriceAt(line, At("3 days")), "");

  Price(line, "550", At("-1 second"));
  // The cancelled entry has left pricing.prices, so the line has a single row again and the query
  // needs no other filter.
  std::string come = One("select id::text from pricing.prices where line_id = $1::uuid", {line});
  // The entry started a second ago. The amount matches, so the start alone is what refuses the
  // cancel.
  EXPECT_EQ(Said(cancel, {come, "550", "Борис"}), "ZB001 Эта цена уже действует, отменить её нельзя — поставьте нужную.");
  EXPECT_EQ(One("select pricing.line_of($1::uuid)::text", {come}), line);
}

// Gives "true" with the moment the line went off, or "false -". That moment is compared as text
// with one from At(), so both have to be printed in the same time zone.
std::string Stopped(const std::string& line, const std::string& moment) {
  return One("select pricing.stopped($1::uuid, $2::timestamptz) || ' ' || "
             "coalesce(pricing.off_since($1::uuid, $2::timestamptz)::text, '-')",
             {line, moment});
}

void Switch(const std::string& line, bool selling, const std::string& moment, const std::string& by = "") {
  One("select pricing.switch_sale($1::uuid, $2::boolean, $3::timestamptz, $4)::text",
      {line, selling ? "true" : "false", moment, by});
}

// The line's switches in order of time, such as "off on"; empty when none was written. It shows at
// once which decisions left a record.
std::string Switches(const std::string& line) {
  return One("select coalesce(string_agg(case when selling then 'on' else 'off' end, ' ' order by starts_at), '') "
             "from pricing.sale_switches where line_id = $1::uuid",
             {line});
}

// Days of the week ahead as moments: "wed" is the third day from now, and so on.
TEST(Switches, OffSaleOnATableOfMoments) {
  std::string line = Line();
  Price(line, "300", At("-1 day"));
  std::string mon = At("1 day"), tue = At("2 days"), wed = At("3 days"), thu = At("4 days"), fri = At("5 days"),
              sat = At("6 days");
  Switch(line, false, wed);
  Switch(line, true, fri);
  // The moments are the very texts the switches were written with, so the bounds are tested
  // exactly: the line is off from `wed` itself and back on sale from `fri` itself.
  struct Case {
    std::string moment, said;
  } cases[] = {{tue, "false -"}, {wed, "true " + wed}, {thu, "true " + wed}, {fri, "false -"}, {sat, "false -"}};
  for (const auto& c : cases) EXPECT_EQ(Stopped(line, c.moment), c.said) << c.moment;
  // offs_at answers for all lines, so the count is narrowed to this one.
  EXPECT_EQ(One("select count(*)::text from pricing.offs_at($1::timestamptz) where line_id = $2::uuid", {thu, line}), "1");
  EXPECT_EQ(One("select count(*)::text from pricing.offs_at($1::timestamptz) where line_id = $2::uuid", {sat, line}), "0");

  // two take-offs without a return: off since the first
  std::string two = Line();
  Price(two, "300", At("-1 day"));
  Switch(two, false, mon);
  Switch(two, false, wed);
  EXPECT_EQ(Switches(two), "off") << "the second take-off repeats the state and is not written";
  // The second take-off was not written, so the line counts as off since `mon` and not since
  // `wed`.
  EXPECT_EQ(Stopped(two, thu), "true " + mon);

  // the price journal keeps its amounts: a returned line sells at the price in force
  Price(line, "320", thu);
  EXPECT_EQ(PriceAt(line, sat), "320.00");
}

// What the till sells at each moment: the latest price that has started, unless a switch in
// force keeps the line off; cancelling what waits changes the moments ahead only.
TEST(Switches, WhatALineSellsForOnATableOfMoments) {
  std::string line = Line();
  Price(line, "300", At("-1 day"));
  Price(line, "350", At("1 day"));
  Price(line, "400", At("3 days"));
  Switch(line, false, At("2 days"));
  Switch(line, true, At("4 days"));
  struct Moment {
    // Prices start at days -1, 1 and 3, and the line is off from day 2 to day 4. At day 3 it reads
    // "400.00 true"; with the 400 entry and the take-off cancelled, the 350 of day 1 goes on and
    // it reads "350.00 false".
    std::string shift, before, cancelled;  // "price off?" as the till reads it, before and after the cancels
  } table[] = {
      {"-2 days", "- false", "- false"},  {"0 seconds", "300.00 false", "300.00 false"},
      {"1 day", "350.00 false", "350.00 false"}, {"2 days", "350.00 true", "350.00 false"},
      {"3 days", "400.00 true", "350.00 false"}, {"5 days", "400.00 false", "350.00 false"},
  };
  std::vector<std::string> moments;
  // Fixed once, so that both passes ask about exactly the same moments.
  for (const auto& m : table) moments.push_back(At(m.shift));
  auto sells = [&](const std::string& moment) {
    return One("select coalesce(pricing.price_at($1::uuid, $2::timestamptz)::text, '-') || ' ' || "
               "pricing.stopped($1::uuid, $2::timestamptz)",
               {line, moment});
  };
  for (size_t i = 0; i < moments.size(); ++i) EXPECT_EQ(sells(moments[i]), table[i].before) << table[i].shift;

  // Looked up before the cancels, which need the ids. Each query finds a single row because the
  // line has one take-off and one price of 400.
  std::string off = One("select id::text from pricing.sale_switches where line_id = $1::uuid and not selling", {line});
  std::string dear = One("select id::text from pricing.prices where line_id = $1::uuid and price = 400", {line});
  // Only the take-off goes. The return of day 4 stays, and it changes nothing for a line already
  // on sale.
  One("select pricing.cancel_switch($1::uuid, false, 'Анна')::text", {off});
  One("select pricing.cancel($1::uuid, 400, 'Анна')::text", {dear});
  // The first two rows come out unchanged: cancelling what waits does not touch the past or the
  // present.
  for (size_t i = 0; i < moments.size(); ++i) EXPECT_EQ(sells(moments[i]), table[i].cancelled) << table[i].shift;
}

TEST(Switches, ADecisionThatRepeatsTheStateLeavesNoRecord) {
  std::string unpriced = Line();
  // take_off raises nothing for such a line; it simply writes no switch.
  One("select pricing.take_off($1::uuid, now() + interval '1 day')::text", {unpriced});
  EXPECT_EQ(Switches(unpriced), "") << "a line without a price is not sold anyway";

  std::string line = Line();
  Price(line, "300", At("-1 day"));
  std::string tomorrow = At("1 day");
  // The line is already on sale, so a return repeats the state and is dropped.
  Switch(line, true, tomorrow);
  EXPECT_EQ(Switches(line), "");
  One("select pricing.take_off($1::uuid, $2::timestamptz, 'Анна')::text", {line, tomorrow});
  EXPECT_EQ(Switches(line), "off");
  // a switch at exactly that moment is rewritten
  One("select pricing.put_back($1::uuid, $2::timestamptz, 'Борис')::text", {line, tomorrow});
  // A single "on", not "off on": the return took over the take-off's row, together with its
  // author.
  EXPECT_EQ(Switches(line), "on");
  EXPECT_EQ(One("select set_by from pricing.sale_switches where line_id = $1::uuid", {line}), "Борис");
  // Without a moment there is nothing to compare the state at, so null is refused in words.
  EXPECT_EQ(Said("select pricing.switch_sale($1::uuid, false, null)::text", {line}),
            "ZB001 У снятия с продажи и возврата есть момент, с которого они действуют.");
}

TEST(Switches, AReturnDropsTheReturnsWaitingAfterItUntilATakeOff) {
  std::string line = Line();
  Price(line, "300", At("-10 days"));
  // The line starts out off, which is what makes each of the three switches ahead a change of
  // state and gets it written.
  Switch(line, false, At("-1 day"));
  std::string fifth = At("5 days"), seventh = At("7 days"), ninth = At("9 days");
  Switch(line, true, fifth);
  Switch(line, false, seventh);
  Switch(line, true, ninth);
  EXPECT_EQ(Switches(line), "off on off on");
  // With a return now, the one of the fifth day would repeat the state and goes. The take-off of
  // the seventh still changes it, so the clearing stops there and the return of the ninth stays.
  One("select pricing.put_back($1::uuid, now())::text", {line});
  EXPECT_EQ(Switches(line), "off on off on") << "the return now, then the take-off of the 7th and the return of the 9th";
  // The list of switches reads the same before and after, so only this count shows that it was the
  // fifth day's return that went.
  EXPECT_EQ(One("select count(*)::text from pricing.sale_switches where line_id = $1::uuid and starts_at = $2::timestamptz",
                {line, fifth}),
            "0");
  // Only returns still ahead are dropped. The take-off of the seventh day stays, so the line now
  // goes off then with no return.
  One("select pricing.cancel_returns($1::uuid)::text", {line});
  EXPECT_EQ(Switches(line), "off on off") << "the returns ahead go, the one now stays";
}

TEST(Switches, TheLastPriceIsTheOneBeforeTheTakeOff) {
  std::string line = Line();
  Price(line, "550", At("-3 days"));
  Switch(line, false, At("-2 days"));
  Price(line, "600", At("-1 day"));
  // The line went off two days ago at 550. The 600 entered while it was off has started but does
  // not count until the line is back.
  EXPECT_EQ(One("select pricing.last_price($1::uuid)::text", {line}), "550.00");
  Switch(line, true, At("-1 hour"));
  // After the return the last price is the one in force, 600.
  EXPECT_EQ(One("select pricing.last_price($1::uuid)::text", {line}), "600.00");
}

TEST(Switches, CancellingWhatWaits) {
  std::string line = Line();
  Price(line, "300", At("-1 day"));
  Switch(line, false, At("2 days"), "Анна");
  Switch(line, true, At("4 days"), "Анна");
  std::string off = One("select id::text from pricing.sale_switches where line_id = $1::uuid and not selling", {line});
  std::string on = One("select id::text from pricing.sale_switches where line_id = $1::uuid and selling", {line});
  // Switches still waiting come as take-off then return, both ahead of now.
  EXPECT_EQ(One("select string_agg(selling::text, ' ' order by starts_at) from pricing.switches_ahead(array[$1::uuid])",
                {line}),
            "false true");
  const std::string cancel = "select pricing.cancel_switch($1::uuid, $2::boolean, $3)::text";
  // The flag says what the card showed. This switch is a take-off, so cancelling it as a return is
  // refused as out of date and it stays.
  EXPECT_EQ(Said(cancel, {off, "true", "Борис"}), "ZB001 На это время решение уже поменяли — проверьте, что стоит теперь.");
  EXPECT_EQ(Said(cancel, {on, "true", "Борис"}), "");
  EXPECT_EQ(Said(cancel, {on, "true", "Борис"}), "ZB001 Этого возврата в продажу больше нет: его уже отменили.");
  // The return is already gone, so no stored row can tell its kind: the wording follows the flag
  // passed in.
  EXPECT_EQ(Said(cancel, {on, "false", "Борис"}), "ZB001 Этого снятия с продажи больше нет: его уже отменили.");
  // As with prices, the cancelled switch is kept under its id with both names.
  EXPECT_EQ(One("select selling || ' ' || set_by || ' ' || by from pricing.cancelled_switches where id = $1::uuid", {on}),
            "true Анна Борис");

  std::string come = Line();
  Price(come, "300", At("-1 day"));
  // Both switches have started here, the return a second ago, so neither can be cancelled, and
  // each refusal advises the opposite action.
  Switch(come, false, At("-1 hour"));
  Switch(come, true, At("-1 second"));
  std::string gone = One("select id::text from pricing.sale_switches where line_id = $1::uuid and not selling", {come});
  std::string back = One("select id::text from pricing.sale_switches where line_id = $1::uuid and selling", {come});
  EXPECT_EQ(Said(cancel, {gone, "false", "Борис"}),
            "ZB001 Снятие с продажи уже действует, отменить его нельзя — поставьте цену.");
  EXPECT_EQ(Said(cancel, {back, "true", "Борис"}),
            "ZB001 Возврат в продажу уже наступил, отменить его нельзя — уберите с продажи.");
  // line_of takes the id of a switch as well as that of a price.
  EXPECT_EQ(One("select pricing.line_of($1::uuid)::text", {back}), come);
}

TEST(Moments, TheDatabaseReadsMoscowTime) {
  // "set local" lasts until the transaction ends and belongs to one connection, so the zone and
  // the reads after it must go through the same Tx.
  db::Tx tx(Pool(), ctx);
  // A zone far from Moscow: if moment_at leaned on the session's zone, midnight would come out as
  // 05:00 UTC instead of 21:00.
  tx.Exec("zone", "set local timezone = 'America/New_York'");
  auto utc = [&](const std::string& text) {
    // Printed in UTC to the minute, so the result does not depend on the session's zone and the 30
    // seconds of the second text do not show.
    return tx.One("m", "select coalesce(to_char(pricing.moment_at($1) at time zone 'UTC', 'YYYY-MM-DD HH24:MI'), 'null')",
                  {text});
  };
  EXPECT_EQ(utc("2026-12-21T00:00"), "2026-12-20 21:00");
  EXPECT_EQ(utc(" 2026-12-21T00:00:30 "), "2026-12-20 21:00");
  // A written offset wins over Moscow: midnight at +05:00 is 19:00 UTC the day before.
  EXPECT_EQ(utc("2026-12-21T00:00+05:00"), "2026-12-20 19:00");
  EXPECT_EQ(utc("   "), "null");
  // Reading moments leaves the caller's zone as it was.
  EXPECT_EQ(tx.One("zone", "show timezone"), "America/New_York");
}

// A fixed instant given in UTC, so the expected dates do not depend on the day the tests run.
Clock::time_point Utc(int y, unsigned m, unsigned d, int h, int min) {
  using namespace std::chrono;
  return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min);
}

TEST(Moments, TomorrowMondayAndTheChoices) {
  // Sunday 21:30 UTC plus three hours is Monday 00:30 in Moscow, so tomorrow is Tuesday the 22nd
  // and the next Monday is a week away, the 28th. At noon UTC that Sunday the next Monday is
  // tomorrow, the 21st, and is not apart.
  struct Case {
    std::string what;
    Clock::time_point now;
    std::string tomorrow, monday, mondayMoment;
    bool apart;
  } cases[] = {
      {"a Thursday", Utc(2026, 12, 17, 12, 0), "18.12, 00:00", "21.12, 00:00", "2026-12-21T00:00", true},
      {"a Sunday: Monday is tomorrow", Utc(2026, 12, 20, 12, 0), "21.12, 00:00", "21.12, 00:00", "2026-12-21T00:00",
       false},
      {"Sunday 21:30 UTC is Monday in Moscow", Utc(2026, 12, 20, 21, 30), "22.12, 00:00", "28.12, 00:00",
       "2026-12-28T00:00", true},
      {"the last day of the year", Utc(2026, 12, 31, 10, 0), "01.01, 00:00", "04.01, 00:00", "2027-01-04T00:00", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Tomorrow(c.now), c.tomorrow);
    EXPECT_EQ(Monday(c.now), c.monday);
    EXPECT_EQ(MondayApart(c.now), c.apart);
    EXPECT_EQ(Moment("monday", "", c.now), c.mondayMoment);
    // For a remembered "monday" exactly one of the two buttons is checked: its own when Monday is
    // apart, otherwise "tomorrow".
    EXPECT_EQ(Checked("monday", "monday", c.now), c.apart);
    EXPECT_EQ(Checked("monday", "tomorrow", c.now), !c.apart);
  }
  Clock::time_point sunday = Utc(2026, 12, 20, 12, 0);
  EXPECT_EQ(Moment("monday", "", sunday), Moment("tomorrow", "", sunday));
  // The typed moment counts only with "exact"; left over beside another choice, it is ignored.
  EXPECT_EQ(Moment("now", "2026-12-30T10:00", sunday), "");
  EXPECT_EQ(Moment("", "", sunday), "");
  EXPECT_EQ(Moment("exact", "2026-12-30T10:00", sunday), "2026-12-30T10:00");
  EXPECT_THROW(Moment("exact", "   ", sunday), ErrNoMoment);
  try {
    Moment("exact", "", sunday);
  } catch (const Error& e) {
    // Caught as the base Error, the way a caller meets it, and still recognised as ErrNoMoment.
    EXPECT_NE(As<ErrNoMoment>(e), nullptr);
    EXPECT_STREQ(e.what(), "Укажите дату и время начала действия цены.");
  }
  // An empty or unknown remembered choice falls back to "now", so a button is checked even then.
  for (const char* when : {"", "now", "someday"}) EXPECT_TRUE(Checked(when, "now", sunday)) << when;
  EXPECT_TRUE(Checked("exact", "exact", sunday));
  EXPECT_FALSE(Checked("exact", "now", sunday));

  // Blanks around the text are dropped and seconds are left unsaid. A word or a moment with an
  // offset does not match the pattern, so it comes back as text.
  EXPECT_EQ(Aloud(" 2026-12-18T00:00 "), "18.12, 00:00");
  EXPECT_EQ(Aloud("2026-12-18T09:05:30"), "18.12, 09:05");
  EXPECT_EQ(Aloud(" завтра "), "завтра");
  EXPECT_EQ(Aloud("2026-12-18T00:00+03:00"), "2026-12-18T00:00+03:00");
}

TEST(Moments, TheCancelPressGoesBackOnlyInsideTheOffice) {
  // A query string is kept. "/officex" fails because the prefix includes the slash after "office",
  // and a blank, tab or backslash refuses the address wherever it stands.
  struct Case {
    std::string back, to;
  } cases[] = {
      {"/office/menu/item/1/price?tab=prices", "/office/menu/item/1/price?tab=prices"},
      {"//evil.example/office/", "/office/menu"},
      {"https://evil.example/office/x", "/office/menu"},
      {"/office/menu x", "/office/menu"},
      {"/office/\\evil", "/office/menu"},
      {"/office/a\tb", "/office/menu"},
      {"/officex", "/office/menu"},
      {"", "/office/menu"},
  };
  for (const auto& c : cases) EXPECT_EQ(card(c.back), c.to) << c.back;
}

}  // namespace
}  // namespace tarn::pricing
