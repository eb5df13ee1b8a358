// Till shifts, payments and the drawer on a real database: opening, closing by count, payments
// landing in the open shift, cash moves with their refusals, repeats and book entries.
#include <atomic>
#include <thread>

#include "register/registertest.h"

namespace tarn::reg {
namespace {

// Runs the register service against a real database and checks both its answers and the rows it
// leaves in the register and ledger tables. The fixture supplies the staff and the bartender's
// personal shift, whose id is passed as the author of openings, moves and closes. A register shift
// opens on a till with a float, payments and cash moves change what its drawer should hold, and
// closing compares the counted cash with that sum. Payments, terminals and refunds go in by direct
// SQL, while openings, moves and closes go through the service. Refusals are compared by their
// message and, where a form field is to blame, by its column.
struct Shifts : Venue {
  std::string bartender = people.AddPerson(ctx, "Гоша Барменов", "bartender");
  std::string manager = people.AddPerson(ctx, "Мария Управ", "manager");
  std::string shift = people.OpenShift(ctx, bartender);  // the bartender's personal shift

  std::string Open(const std::string& till, const std::string& fl = "") {
    return s.OpenShift(ctx, bar, {.Machine = till, .Float = fl, .By = shift});
  }
  // A fresh random uuid goes with every call, so two equal calls are two payments and not a
  // repeat. An empty terminal is sent as an empty db::Arg, because "" would fail the cast to uuid.
  // The advance is the part of the amount that does not count as the shift's revenue.
  std::string Pay(const std::string& till, const std::string& kind, const std::string& amount,
                  const std::string& terminal = "", const std::string& advance = "0") {
    return One("select register.take_payment($1::uuid, gen_random_uuid(), $2, $3::numeric, $4::uuid, null, $5::uuid, "
               "$6::numeric)::text",
               {bar, kind, amount, till, terminal.empty() ? db::Arg{} : db::Arg{terminal}, advance});
  }
  std::string Terminal(const std::string& till, const std::string& name) {
    return One("insert into register.terminals (id, bar_id, machine_id, name, account_id, since) "
               "values (gen_random_uuid(), $1::uuid, $2::uuid, $3, gen_random_uuid(), current_date - 1) returning id::text",
               {bar, till, name});
  }
  // Each call draws a new id, and the id is what marks a press: two calls make two moves, while
  // sending the same Move twice is a repeat.
  Move Out(const std::string& amount, const std::string& account, const std::string& reason = "",
           const std::string& supplier = "") {
    return {.ID = One("select gen_random_uuid()::text"), .Kind = "out", .Amount = amount, .Reason = reason,
            .By = shift, .Account = account, .Supplier = supplier};
  }
  Move In(const std::string& amount, const std::string& reason) {
    return {.ID = One("select gen_random_uuid()::text"), .Kind = "in", .Amount = amount, .Reason = reason, .By = shift};
  }
  std::string Expected(const std::string& sh) { return s.Expected(ctx, sh); }
  std::string Entries(const std::string& kind, const std::string& source) {
    return One("select count(*)::text from ledger.entries where source_kind = $1 and source_id = $2::uuid",
               {kind, source});
  }
};

// ---- Opening ----

TEST_F(Shifts, OpeningNumbersShiftsPerTillAndPutsTheFloatIn) {
  std::string till = Add("Касса 1");
  // With no float the drawer starts empty, and no move of zero is written.
  std::string first = Open(till, "");
  EXPECT_EQ(One("select count(*)::text from register.cash_moves where shift_id = $1::uuid", {first}), "0");
  EXPECT_EQ(s.Current(ctx, bar, "")->Number, 1);  // one till: a press naming none works on it
  Failed f = FailureOf([&] { Open(till); });
  EXPECT_EQ(f.message, "Кассовая смена уже открыта.");
  EXPECT_TRUE(f.what.starts_with("open register shift: ")) << f.what;
  // An empty answer would mean that nothing was closed, and the second opening needs the till
  // free.
  ASSERT_NE(s.CloseShift(ctx, first, {.Counted = "0"}), "");
  std::string second = Open(till, "3000");
  std::optional<Shift> now = s.Current(ctx, bar, till);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->ID, second);
  EXPECT_EQ(now->Number, 2);
  EXPECT_EQ(now->Title(), "Кассовая смена № 2");
  EXPECT_EQ(Expected(second), "3000.00");
  EXPECT_EQ(One("select made_by::text from register.cash_moves where kind = 'float'"), shift);
  // the float is no book entry: it lay in the drawer the day before too
  EXPECT_EQ(One("select count(*)::text from ledger.entries"), "0");
  // Below zero, ten digits long and not a number. Every value gets a till of its own, so a refusal
  // cannot come from a shift already open there.
  for (std::string bad : {"-1", "1000000000", "NaN"}) {
    f = FailureOf([&] { s.OpenShift(ctx, bar, {.Machine = Add("Касса " + bad), .Float = bad}); });
    EXPECT_EQ(f.message, "Впишите размен цифрами, например 3 000 или 0.") << bad;
    EXPECT_EQ(f.column, "float");
  }
}

TEST_F(Shifts, APressFindsItsTillOrIsRefused) {
  // a bar without tills: the main computer's first opening makes "Касса 1" and ties itself to it
  s.OpenShift(ctx, bar, {});
  EXPECT_EQ(One("select m.name || ' ' || c.main from register.computers c join register.machines m on m.id = c.machine_id"),
            "Касса 1 true");
  std::string first = One("select id::text from register.machines");
  std::string second = Add("Бар");
  Failed f = FailureOf([&] { s.OpenShift(ctx, bar, {}); });
  EXPECT_EQ(f.message, "Этот компьютер не привязан к кассе.");
  EXPECT_FALSE(s.Current(ctx, bar, ""));  // two tills: none chosen silently
  EXPECT_TRUE(s.Current(ctx, bar, first)->Named);
  Open(second);
  // The shift is closed before the till is removed, so the refusal below comes from the removal
  // and not from a shift still open.
  ASSERT_NE(s.CloseShift(ctx, s.Current(ctx, bar, second)->ID, {.Counted = "0"}), "");
  s.RemoveMachine(ctx, second);
  f = FailureOf([&] { Open(second); });
  EXPECT_EQ(f.message, "Эту кассу убрали в офисе.");
  EXPECT_EQ(One("select coalesce(register.current_shift($1::uuid, $2::uuid)::text, '-')", {bar, second}), "-");
}

// ---- Closing ----

TEST_F(Shifts, ClosingByCount) {
  // Each row runs on a fresh shift opened with 5000, which is what the drawer should hold. An
  // empty diff means the close wrote nothing and the shift stays open. Counted 4500 with 5000
  // shown gives 4500 - 5000 = -500.00.
  struct Case {
    std::string counted, seen, left, diff;
  } cases[] = {
      {"5000", "", "", "0.00"},          // even, no shown sum needed
      {"4500", "", "", ""},              // uneven without the shown sum closes nothing
      {"4500", "5000", "3000", "-500.00"},
      {"5200", "5000", "5200", "200.00"},  // everything left in the drawer
      {"4500", "4999", "0", ""},         // the shown sum is no longer what the drawer should hold
  };
  std::string till = Add("Касса 1");
  for (const Case& c : cases) {
    // All rows share one till, so each must end with its shift closed or the next opening fails.
    // Shift numbers follow the rows: the shortage in the third row belongs to shift № 3 in the
    // book text below.
    std::string sh = Open(till, "5000");
    std::string diff = s.CloseShift(ctx, sh, {.Counted = c.counted, .Seen = c.seen, .Left = c.left, .By = shift});
    EXPECT_EQ(diff, c.diff) << c.counted << " / " << c.seen;
    if (diff.empty()) {
      EXPECT_TRUE(s.Current(ctx, bar, till));
      s.CloseShift(ctx, sh, {.Counted = "5000"});
      continue;
    }
    // a repeated close changes nothing and answers the same difference
    EXPECT_EQ(s.CloseShift(ctx, sh, {.Counted = "1", .Left = "0"}), c.diff);
    // Read after the repeat, so a repeat that overwrote the count with 1 would show here.
    Count stored = s.Counted(ctx, bar, sh);
    EXPECT_EQ(stored.Counted, c.counted + ".00");
    EXPECT_EQ(stored.Left, (c.left.empty() ? "0" : c.left) + ".00");
  }
  // the shortage is the closer's debt in the book, named by the shift and the closer
  EXPECT_EQ(One("select p.amount::text || ' ' || (p.party_id = $1::uuid)::text || ' ' || e.description "
                "from ledger.entries e join ledger.postings p on p.entry_id = e.id "
                "where e.source_kind = 'shift_close' and p.account = 'cash_gaps'",
                {bartender}),
            "500.00 true Недостача при закрытии: Касса 1, смена № 3 · Гоша Барменов");
  // Five shifts were closed, but only the shortage of 500 and the surplus of 200 are booked; the
  // three even closes write no entry.
  EXPECT_EQ(One("select count(*)::text from ledger.entries where source_kind = 'shift_close'"), "2");
}

TEST_F(Shifts, WhatMayBeLeftAndWhatIsNoCount) {
  std::string sh = Open(Add("Касса 1"), "3000");
  struct Case {
    std::string counted, left, message, column;
  } cases[] = {
      {"3000", "3000.01", "На размен можно оставить не больше, чем насчитали в ящике.", "left"},
      {"3000", "-1", "Впишите, сколько оставить на размен, например 3 000 или 0.", "left"},
      {"-5", "0", "Впишите, сколько рублей в ящике, например 5 000 или 5 000,50.", "counted_cash"},
  };
  // A refusal leaves the shift open, so one shift serves all rows. In the last row the 0 left is
  // also more than the count of -5, yet the count is blamed: it is judged ahead of the limit on
  // the sum left.
  for (const Case& c : cases) {
    Failed f = FailureOf([&] { s.CloseShift(ctx, sh, {.Counted = c.counted, .Left = c.left}); });
    EXPECT_EQ(f.message, c.message) << c.counted << " / " << c.left;
    EXPECT_EQ(f.column, c.column);
    EXPECT_TRUE(f.what.starts_with("close register shift: ")) << f.what;
  }
  // None of the refused closes stored a count, so there is none to read.
  Failed f = FailureOf([&] { s.Counted(ctx, bar, sh); });
  EXPECT_TRUE(f.what.starts_with("register shift count: ")) << f.what;
  f = FailureOf([&] { s.CloseShift(ctx, "00000000-0000-4000-8000-000000000001", {.Counted = "0"}); });
  EXPECT_EQ(f.state, "P0002");
  // Leaving exactly the counted sum is the upper limit and is allowed.
  EXPECT_EQ(s.CloseShift(ctx, sh, {.Counted = "3000", .Left = "3000"}), "0.00");
}

// Two presses of "Закрыть смену" at once, from two connections: one closes, the other waits for
// the row, finds it closed and answers the same difference, and what follows a close runs once.
TEST_F(Shifts, TwoClosesAtOnceCloseOnceAndCallTheHookOnce) {
  std::string sh = Open(Add("Касса 1"), "1000");
  // Atomic, because the hook runs on whichever closing thread wins.
  std::atomic<int> hooked = 0;
  s.Closed = [&] { ++hooked; };
  std::string diffs[2];
  {
    db::Tx hold(*pool, ctx);
    // The row lock makes both closes queue up behind this transaction.
    hold.Query("hold", "select 1 from register.shifts where id = $1::uuid for update", {sh});
    // Each thread writes its own element of diffs, and they are read only after the joins, so the
    // strings need no lock.
    std::thread a([&] { diffs[0] = s.CloseShift(db::Ctx{}, sh, {.Counted = "900", .Seen = "1000", .By = shift}); });
    std::thread b([&] { diffs[1] = s.CloseShift(db::Ctx{}, sh, {.Counted = "900", .Seen = "1000", .By = shift}); });
    // Waits until both closes stand on a lock; otherwise one could finish before the other starts
    // and nothing would run at once. The loop has no time limit and finds the closes by their
    // query text, so the name here must change together with the SQL of the close. This query
    // contains the name too, but it waits for no lock and is not counted.
    while (One("select count(*)::text from pg_stat_activity where datname = current_database() and wait_event_type = "
               "'Lock' and query like '%close_shift_now%'") != "2")
      std::this_thread::yield();
    // Must come before the joins: neither thread can finish while the row is held.
    hold.Commit();
    a.join();
    b.join();
  }
  EXPECT_EQ(diffs[0], "-100.00");
  EXPECT_EQ(diffs[1], "-100.00");
  EXPECT_EQ(hooked.load(), 1);
  EXPECT_EQ(One("select count(*)::text from ledger.entries where source_kind = 'shift_close'"), "1");
}

// ---- Payments ----

TEST_F(Shifts, PaymentsLandInTheOpenShiftOfThePayingTill) {
  std::string till = Add("Касса 1");
  Failed f = FailureOf([&] { Pay(till, "cash", "100"); });
  EXPECT_EQ(f.message, "Кассовая смена закрыта: оплата пройдёт в следующей, когда её откроют.");
  std::string sh = Open(till, "500");
  Pay(till, "cash", "1000", "", "300");  // 300 of it bought a certificate
  Pay(till, "card", "700");              // no terminal at the till: the part has none
  // Float 500 + cash 1000 = 1500. The advance of 300 is included because its money lies in the
  // drawer too, while the 700 by card never gets there.
  EXPECT_EQ(Expected(sh), "1500.00");
  std::string wired = Terminal(till, "Проводной");
  // With a single terminal at the till, a card payment that names none is given that one.
  std::string part = Pay(till, "card", "250");
  EXPECT_EQ(One("select terminal_id::text from register.payments where id = $1::uuid", {part}), wired);
  Terminal(till, "Мобильный");
  f = FailureOf([&] { Pay(till, "card", "1"); });
  EXPECT_EQ(f.message, "Выберите терминал, через который прошла карта.");
  f = FailureOf([&] { Pay(till, "cash", "1", wired); });
  EXPECT_EQ(f.state, "22023");
  // The payment names the removed terminal outright, as a page opened before the removal would.
  Run("update register.terminals set removed_on = current_date where id = $1::uuid", {wired});
  f = FailureOf([&] { Pay(till, "card", "1", wired); });
  EXPECT_EQ(f.message, "Этого терминала у кассы уже нет: откройте оплату заново.");
  // a cash refund of 200 with no certificate share: revenue is 1000 - 300 + 700 + 250 - 200
  std::string cashPart = One("select id::text from register.payments where kind = 'cash'");
  Run("insert into register.refunds (id, payment_id, shift_id, kind, amount, reason, press) "
      "values (gen_random_uuid(), $1::uuid, $2::uuid, 'cash', 200, 'пробили лишнее', gen_random_uuid())",
      {cashPart, sh});
  EXPECT_EQ(One("select register.revenue_in_shift($1::uuid)::text", {sh}), "1450.00");
  // 1500 less the refund of 200. The advance lowers the revenue above but not the drawer.
  EXPECT_EQ(Expected(sh), "1300.00");
  std::vector<Taking> t = s.Takings(ctx, sh);
  // Card money is split by terminal: the 700 taken before there was one stays a group of its own,
  // and the 250 keeps its terminal's name even after the removal.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].Way(), "Наличные");
  EXPECT_EQ(t[1].Way(), "Карта");
  EXPECT_EQ(t[1].Amount, "700.00");
  EXPECT_EQ(t[2].Way(), "Проводной");
  EXPECT_EQ(One("select count(*)::text from register.paid_in_shift($1::uuid)", {sh}), "3");
}

// ---- Cash moves ----

TEST_F(Shifts, CashMovesAndTheirRefusals) {
  std::string till = Add("Касса 1");
  std::string supplier = One("select gen_random_uuid()::text");
  Failed f = FailureOf([&] { s.MoveCash(ctx, bar, till, In("100", "размен")); });
  EXPECT_EQ(f.message, "Кассовая смена закрыта: вносят и изымают в открытой.");
  std::string sh = Open(till, "1499.99");
  struct Case {
    Move move;
    std::string message, column;
  } cases[] = {
      {Out("1500", "taxi"), "В ящике по записям смены меньше: столько не изъять.", "amount"},
      {Out("0.004", "taxi"), "Впишите сумму, например 1 500 или 1 500,50.", "amount"},
      {Out("100", "suppliers"), "Выберите поставщика, чьему курьеру отдаёте.", "supplier"},
      {Out("100", ""), "Выберите, на что изымаете.", "account"},
      {Out("100", "no_such_article"), "Выберите, на что изымаете.", "account"},
      {In("100", " \t\u00a0"), "Напишите причину, например «размен».", "reason"},
      {In("100", std::string(101, 'x')), "Причина длиннее 100 знаков: сократите её.", "reason"},
  };
  // The first row asks for 0.01 more than the drawer holds, and 0.004 is less than the smallest
  // coin. The blank reason mixes a space, a tab and a no-break space, and 101 characters are one
  // over the limit.
  for (const Case& c : cases) {
    f = FailureOf([&] { s.MoveCash(ctx, bar, till, c.move); });
    EXPECT_EQ(f.message, c.message) << c.move.Amount << " " << c.move.Account;
    EXPECT_EQ(f.column, c.column);
    EXPECT_TRUE(f.what.starts_with("move cash: ")) << f.what;
  }
  int moved = 0;
  // Counts the moves that are really written: the taxi and the change make 2, and the repeat must
  // not add a third.
  s.Moved = [&] { ++moved; };
  // a cash out of exactly what the drawer should hold, on an article without a comment
  auto [out, again] = s.MoveCash(ctx, bar, till, Out("1499.99", "taxi"));
  EXPECT_FALSE(again);
  EXPECT_EQ(out.Reason, "Такси");
  EXPECT_EQ(Expected(sh), "0.00");
  // Outer blanks are cut and the tab inside becomes one space; the amount comes back with two
  // decimals.
  Move in = In("700.5", "  размен\tот соседей ");
  auto [written, repeated] = s.MoveCash(ctx, bar, till, in);
  EXPECT_FALSE(repeated);
  EXPECT_EQ(written.Reason, "размен от соседей");
  EXPECT_EQ(written.Amount, "700.50");
  // the same page pressed again: the first move, written once with one book entry
  auto [twice, repeatedNow] = s.MoveCash(ctx, bar, till, in);
  EXPECT_TRUE(repeatedNow);
  EXPECT_EQ(twice.At, written.At);
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(Entries("cash_move", in.ID), "1");
  // The same id with another amount is no repeat, so it is refused instead of being answered with
  // the first move.
  in.Amount = "800";
  f = FailureOf([&] { s.MoveCash(ctx, bar, till, in); });
  EXPECT_EQ(f.message, "С этой страницы уже записано другое внесение или изъятие: откройте «Смену» заново.");
  auto [courier, _] = s.MoveCash(ctx, bar, till, Out("200", "suppliers", "пиво", supplier));
  EXPECT_EQ(courier.Reason, "Курьеру поставщика, пиво");
  EXPECT_EQ(One("select p.party_id::text from ledger.entries e join ledger.postings p on p.entry_id = e.id "
                "where e.source_id = $1::uuid and p.account = 'suppliers'",
                {courier.ID}),
            supplier);
  // the journal: the float, the moves in order, each worded by its article now
  Run("insert into register.cash_move_fixes (id, move_id, account, reason) values "
      "(gen_random_uuid(), $1::uuid, 'household', 'не такси'), "
      "(gen_random_uuid(), $1::uuid, 'staff_food', 'обед')",
      {out.ID});
  // Both fixes come from one statement and may carry the same time. Moving the second a minute on
  // makes it plainly the latest, and the latest fix words the move.
  Run("update register.cash_move_fixes set fixed_at = fixed_at + interval '1 minute' where reason = 'обед'");
  std::vector<Move> moves = s.MovesInShift(ctx, sh);
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[0].Kind, "float");
  EXPECT_EQ(moves[1].Reason, "Еда персоналу");
  EXPECT_EQ(moves[1].Account, "staff_food");
  EXPECT_EQ(moves[1].Who, "Гоша Барменов");
  EXPECT_EQ(moves[2].Kind, "in");
  // 1499.99 - 1499.99 + 700.50 - 200 = 500.50: the fixes change the article and its words, not the
  // sum.
  EXPECT_EQ(Expected(sh), "500.50");
  // after the close the same page still answers its move as a repeat
  ASSERT_NE(s.CloseShift(ctx, sh, {.Counted = "500.50"}), "");
  // Back from 800 to the written sum. It equals the 700.5 first sent, so the press matches its
  // move again.
  in.Amount = "700.50";
  EXPECT_TRUE(s.MoveCash(ctx, bar, till, in).second);
}

TEST_F(Shifts, TheFloatAgainstWhatThePreviousShiftLeft) {
  std::string till = Add("Касса 1");
  std::string first = Open(till, "1000");
  // With no earlier shift on the till the gap is null, shown as a dash, and not 0.
  EXPECT_EQ(One("select coalesce(register.opening_gap($1::uuid)::text, '-')", {first}), "-");
  Pay(till, "cash", "1500");
  ASSERT_EQ(s.CloseShift(ctx, first, {.Counted = "2500", .Left = "2500"}), "0.00");
  // the office put 300 from the safe into the closed drawer
  Run("insert into register.change_moves (id, after_shift_id, kind, amount) values (gen_random_uuid(), $1::uuid, 'in', 300)",
      {first});
  EXPECT_EQ(s.Machines(ctx, bar)[0].Left, "2800.00");
  EXPECT_EQ(One("select cash::text from register.drawers($1::uuid)", {bar}), "2800.00");
  std::string second = Open(till, "3000");
  // 3000 - 2800 = 200: the float is held against the drawer after the office's move, not against
  // the 2500 left at the close.
  EXPECT_EQ(One("select register.opening_gap($1::uuid)::text", {second}), "200.00");
  // The list runs from the newest shift, so index 0 is the second one and index 1 the first, which
  // has no gap.
  EXPECT_EQ(s.Shifts(ctx, bar)[0].Unlike(), "размен больше на 200 ₽");
  EXPECT_EQ(s.Shifts(ctx, bar)[1].Gap, "");
  EXPECT_EQ(s.Before(ctx, bar, second)->ID, first);
  EXPECT_FALSE(s.Before(ctx, bar, first));
  std::vector<Machine> tills = s.Machines(ctx, bar);
  EXPECT_TRUE(tills[0].Open);
  EXPECT_EQ(tills[0].Number, 2);
  // An open drawer is reckoned from its own float: 3000 replaces the 2800 and is not added to it.
  EXPECT_EQ(One("select cash::text from register.drawers($1::uuid)", {bar}), "3000.00");
}

}  // namespace
}  // namespace tarn::reg
