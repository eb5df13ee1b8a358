// Refunds in the till shift, the shift paper and the till events on a real database. Bills are
// another area's: a bill here is only a key its payment parts carry.
#include <set>

#include "register/registertest.h"

namespace tarn::reg {
namespace {

// Kopecks of a money text ("-1500.50" is -150050).
long long cents(const std::string& m) {
  // The sign comes off before the split, because "-0.50" has a whole part of -0, which as a number
  // keeps no minus. "-1500.50" becomes 1500 * 100 + 50 = 150050 and is negated at the end. The
  // part after the dot is read as whole kopecks, so the text must have two digits there or no dot
  // at all.
  bool neg = m.starts_with("-");
  std::string t = neg ? m.substr(1) : m;
  size_t dot = t.find('.');
  long long v = std::stoll(t.substr(0, dot)) * 100 + (dot == std::string::npos ? 0 : std::stoll(t.substr(dot + 1)));
  return neg ? -v : v;
}
// Adds in whole kopecks, so a column can be compared with cents() of its total exactly, with no
// rounding. An empty column gives 0.
long long sum(const std::vector<Line>& lines) {
  long long s = 0;
  for (const Line& l : lines) s += cents(l.Amount);
  return s;
}

// Venue is built first, then these members in the order they stand, before each test body. The
// order matters: the shift needs the bartender's key. Tests then open a till shift, take payments
// under a made-up bill key, give money back, and read the result through the service or by SQL.
struct Refunds : Venue {
  std::string bartender = people.AddPerson(ctx, "Гоша Барменов", "bartender");
  std::string manager = people.AddPerson(ctx, "Мария Управ", "manager");
  // The bartender's own shift from people, not the till shift that Open returns. Till operations
  // and refunds carry it as the person acting.
  std::string shift = people.OpenShift(ctx, bartender);
  std::string till = Add("Касса 1");

  std::string Open(const std::string& fl = "") { return s.OpenShift(ctx, bar, {.Machine = till, .Float = fl, .By = shift}); }
  std::string NewKey() { return One("select gen_random_uuid()::text"); }
  // Returns the key of the new payment part, which tests later match with refunds.payment_id. A
  // bill paid in several ways is several calls with the same bill key.
  std::string Pay(const std::string& bill, const std::string& kind, const std::string& amount,
                  const std::string& terminal = "", const std::string& advance = "0") {
    // An empty terminal is sent as an empty Arg, since PostgreSQL can't cast empty text to uuid.
    // The inner gen_random_uuid() makes each call a separate payment, so paying the same bill
    // twice is no repeat.
    return One("select register.take_payment($1::uuid, $2::uuid, $3, $4::numeric, $5::uuid, gen_random_uuid(), "
               "$6::uuid, $7::numeric)::text",
               {bar, bill, kind, amount, till, terminal.empty() ? db::Arg{} : db::Arg{terminal}, advance});
  }
  // Each terminal gets an account of its own. A test that wants two terminals on one account has
  // to join them afterwards, as CardSalesByAccountTillAndDay does.
  std::string Terminal(const std::string& name) {
    return One("insert into register.terminals (id, bar_id, machine_id, name, account_id, since) "
               "values (gen_random_uuid(), $1::uuid, $2::uuid, $3, gen_random_uuid(), current_date - 1) returning id::text",
               {bar, till, name});
  }
  // The defaults describe a cash refund by lines, so a test names just the fields it is about.
  // Designated initializers must follow the order of these fields.
  struct Back {
    std::string kind = "cash", amount = "0", reason = "пробили лишнее";
    // True gives back every part of the bill at its own sum, and amount stays "0". False gives
    // back the stated amount by the stated kind.
    bool whole = false;
    std::string terminal = "", advance = "0", certificate = "0", allowed = "";
  };
  // The press is the caller's, so that a test can send the same one twice or reuse it for another
  // bill.
  void Give(const std::string& press, const std::string& bill, const Back& b) {
    // The arguments go by the numbers in the SQL, not by the order of the fields in Back: allowed
    // is $10 and stands before terminal, $11.
    Run("select register.give_back($1::uuid, $2::uuid, $3::uuid, $4, $5::numeric, $6, $7::uuid, $8::uuid, $9::boolean, "
        "null, $10::uuid, $11::uuid, $12::numeric, $13::numeric)",
        {bar, press, bill, b.kind, b.amount, b.reason, shift, till, b.whole ? "true" : "false",
         b.allowed.empty() ? db::Arg{} : db::Arg{b.allowed}, b.terminal.empty() ? db::Arg{} : db::Arg{b.terminal},
         b.advance, b.certificate});
  }
  // Returns the press, which is also the key of the refund row when one part is returned. Of
  // several parts, one row takes it.
  std::string Given(const std::string& bill, const Back& b) {
    std::string press = NewKey();
    Give(press, bill, b);
    return press;
  }
  // A new press each time, so that the refusal comes from the bill, the drawer or the input and
  // not from a press already used.
  Failed Refused(const std::string& bill, const Back& b) {
    return FailureOf([&] { Give(NewKey(), bill, b); });
  }
};

// The bill keeps enough unreturned money throughout, so each refusal here is about the shift, the
// drawer or an earlier refund, not about the bill's sum.
TEST_F(Refunds, CashGoesBackFromTheShiftOpenNow) {
  std::string yesterday = Open();
  std::string bill = NewKey();
  Pay(bill, "cash", "1000");
  // CloseShift returns counted less expected: 1000 - 1000 is "0.00".
  ASSERT_EQ(s.CloseShift(ctx, yesterday, {.Counted = "1000"}), "0.00");
  Failed f = Refused(bill, {.amount = "300"});
  EXPECT_EQ(f.message, "Кассовая смена закрыта: возвращают в открытой.");
  // A float of 300 against a bill of 1000: 400 would fit the bill but not the drawer, while 300
  // fits both.
  std::string today = Open("300");
  f = Refused(bill, {.amount = "400"});
  EXPECT_EQ(f.message, "В ящике по записям смены меньше: столько наличными не вернуть.");
  Given(bill, {.amount = "300"});
  // The refund belongs to the shift it was given in, not to yesterday's, which took the payment.
  EXPECT_EQ(One("select shift_id::text from register.refunds"), today);
  // Float 300 less the 300 given back.
  EXPECT_EQ(s.Expected(ctx, today), "0.00");
  // a whole refund of a part paid in a closed shift is refused; by lines it is not
  f = Refused(bill, {.whole = true});
  // This bill was also paid in a closed shift, yet the earlier refund is what gets reported.
  EXPECT_EQ(f.message, "По счёту уже возвращали: сменить способ оплаты нельзя.");
  // A bill with no refunds yet, so that the closed shift itself becomes the reason for the
  // refusal.
  std::string other = NewKey();
  Pay(other, "cash", "100");
  ASSERT_EQ(s.CloseShift(ctx, today, {.Counted = "100"}), "0.00");
  Open();
  f = Refused(other, {.whole = true});
  EXPECT_EQ(f.message, "Счёт оплачен в закрытой смене: оплату не вернуть, только возврат по строкам.");
}

// The float of 1000 keeps the drawer out of the way: what limits the refunds here is how much was
// paid, and through which terminal.
TEST_F(Refunds, ByLinesTheMoneyGoesBackTheWayItCame) {
  Open("1000");
  std::string wired = Terminal("Проводной");
  std::string mobile = Terminal("Мобильный");
  std::string mixed = NewKey(), cardOnly = NewKey(), house = NewKey(), unpaid = NewKey();
  Pay(mixed, "cash", "500");
  Pay(mixed, "card", "1000", wired);
  // Leaves 1000 - 700 = 300 on the wired terminal but 1500 - 700 = 800 on the whole bill. A
  // further 400 by card therefore breaks the terminal's limit and not the bill's.
  Given(mixed, {.kind = "card", .amount = "700", .terminal = wired});
  Pay(cardOnly, "card", "1000", wired);
  // Here the bill itself has 300 left, so the same 400 is refused by the bill's limit, and that
  // message comes instead of the terminal's.
  Given(cardOnly, {.kind = "card", .amount = "700", .terminal = wired});
  Pay(house, "house", "0");
  // column stays empty where the refusal is not about one input field. The two cases on the reason
  // expect "reason": one of blanks alone, no-break space included, and one of 101 characters, a
  // single one over the limit.
  struct Case {
    std::string bill;
    Back back;
    std::string message, column;
  } cases[] = {
      {mixed, {.kind = "card", .amount = "400", .terminal = wired},
       "На карту (Проводной) можно вернуть не больше 300 ₽: столько прошло через этот терминал."},
      {cardOnly, {.kind = "card", .amount = "400", .terminal = wired}, "Вернуть можно не больше, чем оплатили по счёту."},
      {mixed, {.kind = "card", .amount = "10", .terminal = mobile}, "Через этот терминал счёт не оплачивали: верните тем способом, каким платили."},
      {house, {.amount = "10"}, "Счёт закрыт за счёт заведения: денег не брали, возвращать нечего."},
      {unpaid, {.amount = "10"}, "Счёт не оплачен: возвращать нечего."},
      {mixed, {.amount = "10", .reason = " \t\u00a0 "}, "Напишите причину возврата, например «пробили лишнее».", "reason"},
      {mixed, {.amount = "10", .reason = std::string(101, 'x')}, "Причина длиннее 100 знаков: сократите её.", "reason"},
      {mixed, {.amount = "0", .certificate = "10"}, "Вернуть на сертификат можно не больше, чем им заплатили."},
  };
  // A refused refund changes nothing, so the cases can share the same bills in any order.
  for (const Case& c : cases) {
    Failed f = Refused(c.bill, c.back);
    EXPECT_EQ(f.state, "ZB001") << c.message;
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.column, c.column);
  }
  // cash can be given back for a bill paid by card: it is written against the card part and
  // leaves the drawer
  std::string press = Given(cardOnly, {.amount = "200"});
  // r.kind is how the money went back and p.kind how it came.
  EXPECT_EQ(One("select r.kind || ' ' || p.kind from register.refunds r join register.payments p on p.id = r.payment_id "
                "where r.id = $1::uuid",
                {press}),
            "cash card");
  EXPECT_EQ(s.Expected(ctx, s.Current(ctx, bar, till)->ID), "1300.00");  // 1000 + 500 - 200
  // What can still go back in cash is the rest of the bill, 1000 - 700 by card - 200 in cash =
  // 100, though it was paid by card alone.
  EXPECT_EQ(One("select cash::text from register.cash_left($1::uuid)", {cardOnly}), "100.00");
  // a by-lines refund never marks the payment, so the bill stays paid
  EXPECT_EQ(One("select register.paid_back($1::uuid)::text", {cardOnly}), "false");
}

TEST_F(Refunds, ChangingTheWayOfPaymentReturnsEveryPart) {
  Open("1000");
  std::string bill = NewKey(), house = NewKey();
  // Both payment keys are kept to find the lower one below. Lowercase uuid texts of equal length
  // sort as the uuids do, so std::min agrees with the database.
  std::string cash = Pay(bill, "cash", "600");
  std::string cert = Pay(bill, "certificate", "400");
  std::string press = NewKey();
  // The blanks around the reason are trimmed before it is stored, so the second call, written
  // without them, still counts as the same refund.
  Give(press, bill, {.reason = "  другой способ ", .whole = true});
  Give(press, bill, {.reason = "другой способ", .whole = true});  // the same press again writes nothing
  db::Rows rows = pool->Query(ctx, "test",
                              "select id::text, kind, amount::text, reason, whole, press::text "
                              "from register.refunds_of($1::uuid) order by kind",
                              {bill});
  // One row per part, and still two after the second call.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.Text(0, 1) + " " + rows.Text(0, 2), "cash 600.00");
  EXPECT_EQ(rows.Text(1, 1) + " " + rows.Text(1, 2), "certificate 400.00");
  EXPECT_EQ(rows.Text(0, 3), "другой способ");
  // The boolean is read without a cast, so it comes as "t", while the ::text casts below give
  // "true".
  EXPECT_EQ(rows.At(0, 4), "t");
  EXPECT_EQ(rows.Text(0, 5), press);
  // the part with the lower key is keyed by the press
  EXPECT_EQ(One("select r.id::text from register.refunds r where r.payment_id = $1::uuid", {std::min(cash, cert)}), press);
  EXPECT_EQ(One("select register.paid_back($1::uuid)::text", {bill}), "true");
  // A returned part no longer counts as the bill's payment, but payments_of still lists it, marked
  // as returned.
  EXPECT_EQ(One("select count(*)::text from register.payment_of($1::uuid)", {bill}), "0");
  EXPECT_EQ(One("select count(*)::text from register.payments_of($1::uuid) where returned", {bill}), "2");
  // 1000 + 600 - 600. The certificate part doesn't touch the drawer either way.
  EXPECT_EQ(s.Expected(ctx, s.Current(ctx, bar, till)->ID), "1000.00");
  // the bill can be paid again; a returned bill stands in the shift only with its new payment
  Pay(bill, "card", "1000");
  std::string sh = s.Current(ctx, bar, till)->ID;
  EXPECT_EQ(One("select count(*)::text from register.paid_in_shift($1::uuid)", {sh}), "1");
  // The house bill is still unpaid here, yet the answer is about the press: a press that already
  // stands for another bill is refused before the payment is looked at.
  Failed f = FailureOf([&] { Give(press, house, {.amount = "0"}); });
  EXPECT_EQ(f.message, "С этой страницы уже записан другой возврат: откройте счёт заново.");
  // on the house: no refund by lines, but a whole refund of 0 marks the part
  Pay(house, "house", "0");
  Given(house, {.whole = true});
  EXPECT_EQ(One("select kind || ' ' || amount::text || ' ' || whole from register.refunds_of($1::uuid)", {house}),
            "house 0.00 true");
}

TEST_F(Refunds, OftenReasonsAndSumsInWords) {
  Open("5000");
  // With no refunds written yet, the bar gets the three stock reasons.
  EXPECT_EQ(One("select string_agg(r, '|') from register.reasons_often($1::uuid) r", {bar}),
            "пробили лишнее|не понравилось|долго ждали");
  std::string bill = NewKey();
  Pay(bill, "cash", "1000");
  // Trimmed and compared without regard to case, the first three are one reason used three times.
  // Its commonest spelling, with the capital, is the one shown.
  for (std::string reason : {"Пробили лишнее", " Пробили лишнее", "пробили лишнее", "гость ушёл"})
    Given(bill, {.amount = "1", .reason = reason});
  std::vector<std::string> often;
  // No order by: the order the function returns is itself under test.
  db::Rows rows = pool->Query(ctx, "test", "select r from register.reasons_often($1::uuid) r", {bar});
  for (size_t i = 0; i < rows.size(); ++i) often.push_back(rows.Text(i, 0));
  // Two reasons in use plus the stock ones not among them: "пробили лишнее" is dropped as already
  // listed, which leaves 2 + 2.
  ASSERT_EQ(often.size(), 4u);
  EXPECT_EQ(often[0], "Пробили лишнее");
  EXPECT_EQ(often[1], "гость ушёл");
  EXPECT_EQ(often[2], "не понравилось");
  EXPECT_EQ(often[3], "долго ждали");
  // Thousands are parted by a no-break space and kopecks follow a comma. Kopecks of zero are left
  // out, and a negative sum takes the minus sign U+2212, not a hyphen.
  EXPECT_EQ(One("select register.rubles(1680.5)"), "1\u00a0680,50");
  EXPECT_EQ(One("select register.rubles(-2000)"), "\u22122\u00a0000");
  EXPECT_EQ(One("select register.rubles(300)"), "300");
}

TEST_F(Refunds, RefundWords) {
  // A whole refund is worded as a payment returned by card, a refund by lines as money sent to the
  // card.
  Refund whole{.Kind = "card", .Reason = "гость передумал", .At = "22:15", .Who = "Гоша", .Whole = true,
               .Terminal = "Проводной"};
  EXPECT_EQ(whole.Words(), "22:15, Гоша, оплату вернули картой (Проводной): гость передумал");
  // Without a name its comma goes too.
  whole.Who = "";
  EXPECT_EQ(whole.Words(), "22:15, оплату вернули картой (Проводной): гость передумал");
  Refund lines{.Kind = "card", .Reason = "лишнее", .At = "10.12 09:00", .Terminal = "Мобильный"};
  EXPECT_EQ(lines.Words(), "10.12 09:00, на карту (Мобильный): лишнее");
  // The terminal is still set, but a certificate's wording leaves it out.
  lines.Kind = "certificate";
  EXPECT_EQ(lines.Way(), "на сертификат");
}

// ---- The shift paper ----

// Every column of the paper adds up to the total under it, whatever the shift holds: cash and
// card on two terminals, a test payment, certificates sold and paid with, refunds of each kind.
TEST_F(Refunds, ThePaperAddsUpToItsTotals) {
  // The drawer should come to 3000 + 1000 - 200 + 500 - 800 = 3500. The advances, 300 paid and 100
  // returned, are shares of the cash amounts and are not added again.
  std::string sh = Open("3000");
  std::string wired = Terminal("Проводной"), mobile = Terminal("Мобильный");
  std::string a = NewKey(), b = NewKey(), c = NewKey(), d = NewKey();
  Pay(a, "cash", "1000", "", "300");
  Pay(a, "card", "450.50", wired);
  Pay(b, "card", "200", mobile);
  Pay(b, "certificate", "500");
  Pay(c, "test", "77");
  Pay(d, "house", "0");
  Given(a, {.amount = "200", .advance = "100"});
  Given(a, {.kind = "card", .amount = "50.50", .terminal = wired});
  Given(b, {.amount = "0", .certificate = "100"});
  s.MoveCash(ctx, bar, till, {.ID = NewKey(), .Kind = "in", .Amount = "500", .Reason = "размен", .By = shift});
  s.MoveCash(ctx, bar, till,
             {.ID = NewKey(), .Kind = "out", .Amount = "800", .By = shift, .AllowedBy = manager, .Account = "taxi"});
  // The same checks run on the open shift and, after the close at the end of the first pass, on
  // the closed one. The printed flag tells which pass failed.
  for (bool closed : {false, true}) {
    Paper p = s.PaperOf(ctx, bar, sh);
    EXPECT_EQ(sum(p.Drawer()), cents(p.Report.Expected)) << closed;
    EXPECT_EQ(sum(p.Paid()), cents(p.Report.Revenue)) << closed;
    EXPECT_EQ(sum(p.Given()), cents(p.Report.Refunded)) << closed;
    EXPECT_EQ(p.Report.Revenue, One("select register.revenue_in_shift($1::uuid)::text", {sh}));
    EXPECT_EQ(p.Report.Checks, 3);
    EXPECT_EQ(p.Shift.IsOpen, !closed);
    // Counted 3000 against 3500 expected gives -500.00. Leaving 2000 means that 1000 is taken out
    // at closing.
    if (!closed) ASSERT_EQ(s.CloseShift(ctx, sh, {.Counted = "3000", .Seen = p.Report.Expected, .Left = "2000", .By = shift}), "-500.00");
  }
  Paper p = s.PaperOf(ctx, bar, sh);
  std::vector<Line> paid = p.Paid();
  // Stops the test before the indexes below could run past the end.
  ASSERT_GE(paid.size(), 4u);
  EXPECT_EQ(paid[1].What, "Мобильный");  // card lines by terminal name, no "Карта" line
  EXPECT_EQ(paid[2].What, "Проводной");
  EXPECT_EQ(paid[3].What, "Тестовые оплаты");
  std::vector<Line> drawer = p.Drawer();
  // The time is taken from the paper itself, so the test doesn't depend on the clock. The move was
  // given no reason, so its account's name stands in the line.
  EXPECT_EQ(drawer[3].What, "Изъято в " + p.Moves[2].At + ": Такси (Гоша Барменов, разрешение: Мария Управ)");
  EXPECT_EQ(drawer[3].Amount, "-800.00");
  std::vector<Line> closing = p.Closing();
  ASSERT_EQ(closing.size(), 4u);
  EXPECT_EQ(closing[0].What + " " + closing[0].Amount, "Насчитано 3000.00");
  // The shortage is named in words and its sum is positive, though CloseShift returned -500.00.
  EXPECT_EQ(closing[1].What + " " + closing[1].Amount, "Недостача 500.00");
  EXPECT_EQ(closing[2].What + " " + closing[2].Amount, "Изъято при закрытии 1000.00");
  EXPECT_EQ(closing[3].What + " " + closing[3].Amount, "Осталось на размен 2000.00");
  EXPECT_EQ(p.Report.Closer, "Гоша Барменов");
  // A real shift asked for under another bar's key must fail, so one bar can't read another's
  // paper.
  Failed f = FailureOf([&] { s.PaperOf(ctx, "22222222-2222-2222-2222-222222222222", sh); });
  EXPECT_TRUE(f.what.starts_with("shift on paper: ")) << f.what;
}

TEST_F(Refunds, AnEmptyXReportAndTheFloatNote) {
  std::string first = Open();
  Paper p = s.PaperOf(ctx, bar, first);
  std::vector<Line> drawer = p.Drawer(), paid = p.Paid();
  ASSERT_EQ(drawer.size(), 2u);
  EXPECT_EQ(drawer[0].What + " " + drawer[0].Amount, "Размен 0.00");
  // With no card payments there is one plain card line of zero in place of lines by terminal.
  EXPECT_EQ(paid.size(), 2u);
  EXPECT_EQ(paid[1].What + " " + paid[1].Amount, "Карта 0.00");
  EXPECT_TRUE(p.Closing().empty());
  // The first shift has no earlier one to compare its float with.
  EXPECT_EQ(p.Unlike(), "");
  ASSERT_EQ(s.CloseShift(ctx, first, {.Counted = "0"}), "0.00");
  // The closed shift held no money, so the sum left in the drawer is written straight into its
  // row, with the counted and expected sums kept equal to it.
  Run("update register.shifts set left_cash = 2500, counted_cash = 2500, expected_cash = 2500 where id = $1::uuid", {first});
  std::string second = Open("2000");
  // 2000 put in against 2500 left is 500 less.
  EXPECT_EQ(s.PaperOf(ctx, bar, second).Unlike(),
            "Размен 2\u00a0000 ₽, а при закрытии прошлой смены оставили 2\u00a0500 ₽ — меньше на 500 ₽");
}

// ---- What other areas read ----

TEST_F(Refunds, CardSalesByAccountTillAndDay) {
  std::string sh = Open();
  std::string wired = Terminal("Проводной"), mobile = Terminal("Мобильный");
  std::string idle = Terminal("Запасной");
  // Puts both working terminals on one account, so that their sales must come out as a single row.
  Run("update register.terminals set account_id = (select account_id from register.terminals where id = $1::uuid) "
      "where id = $2::uuid",
      {wired, mobile});
  std::string a = NewKey(), b = NewKey();
  Pay(a, "card", "1000", wired);
  Pay(b, "card", "500", mobile);
  Given(a, {.kind = "card", .amount = "300", .terminal = wired});
  // Cash must not show up in the card sales.
  Pay(NewKey(), "cash", "700");
  // The day is taken in Moscow time, since the session's own date may differ around midnight.
  std::string today = One("select (now() at time zone 'Europe/Moscow')::date::text");
  db::Rows rows = pool->Query(ctx, "test",
                              "select account_id::text, sold::text, payments, open from register.card_sales($1::uuid, "
                              "$2::date, $2::date) order by sold",
                              {bar, today});
  // Three terminals but two accounts, so two rows.
  ASSERT_EQ(rows.size(), 2u);
  // the idle terminal's account is listed with nothing sold, so that the open shift holds the day
  EXPECT_EQ(rows.Text(0, 0), One("select account_id::text from register.terminals where id = $1::uuid", {idle}));
  EXPECT_EQ(rows.Text(0, 1) + " " + rows.Text(0, 2), "0.00 0");
  // 1000 + 500 - 300 returned = 1200. The refund lowers the sum but not the count of payments.
  EXPECT_EQ(rows.Text(1, 1) + " " + rows.Text(1, 2) + " " + rows.Text(1, 3), "1200.00 2 t");
  ASSERT_EQ(s.CloseShift(ctx, sh, {.Counted = "700"}), "0.00");
  EXPECT_EQ(One("select bool_or(open)::text from register.card_sales($1::uuid, $2::date, $2::date)", {bar, today}), "false");
  // Yesterday gives no rows, although the terminals are dated from the day before.
  EXPECT_EQ(One("select count(*)::text from register.card_sales($1::uuid, $2::date - 1, $2::date - 1)", {bar, today}), "0");
}

TEST_F(Refunds, TheBooksFindTheirBillsAndTheHouseItsTreats) {
  std::string sh = Open();
  std::string bill = NewKey(), treat = NewKey();
  std::string cash = Pay(bill, "cash", "100");
  std::string card = Pay(bill, "card", "200");
  // Two parts are returned, so there are two refund rows, and the press is the key of one of them.
  std::string press = Given(bill, {.reason = "другой способ", .whole = true});
  Pay(treat, "house", "0");
  // Three kinds of key go in together: a bill, a payment and a refund. Each must lead back to the
  // bill.
  db::Rows rows = pool->Query(ctx, "test",
                              "select id::text, order_id::text, coalesce(back::text, '-') "
                              "from register.orders_of(array[$1, $2, $3, $4]::uuid[]) order by id",
                              {bill, card, press, NewKey()});
  ASSERT_EQ(rows.size(), 3u);  // an unknown key is left out
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows.Text(i, 1), bill);
    EXPECT_EQ(rows.Text(i, 2), press);  // every key is about a returned part, or is the refund itself
  }
  EXPECT_EQ(One("select count(*)::text from register.house_in_shift($1::uuid)", {sh}), "1");
  EXPECT_EQ(One("select order_id::text from register.house_paid($1::uuid, now() - interval '1 hour', now() + interval '1 hour')",
                {bar}),
            treat);
  // The last payment time still counts parts that were returned. The comparison is made in SQL, so
  // no precision is lost in a text form.
  EXPECT_EQ(One("select (register.last_paid_at($1::uuid) = (select max(paid_at) from register.payments "
                "where id in ($2::uuid, $3::uuid)))::text",
                {bill, cash, card}),
            "true");
  ASSERT_EQ(s.CloseShift(ctx, sh, {.Counted = "0"}), "0.00");
  EXPECT_EQ(One("select (register.last_close($1::uuid, now() - interval '1 hour', now() + interval '1 hour') is not null)::text",
                {bar}),
            "true");
}

// ---- Events ----

TEST_F(Refunds, TheTillsEvents) {
  // Called directly because Open has no AllowedBy, and the senior's permission is what the
  // float_senior event shows.
  std::string sh = s.OpenShift(ctx, bar, {.Machine = till, .Float = "3000", .By = shift, .AllowedBy = manager});
  std::string wired = Terminal("Проводной");
  std::string bill = NewKey();
  Pay(bill, "cash", "500");
  Pay(bill, "card", "1000", wired);
  std::string repay = Given(bill, {.reason = "сменили способ", .whole = true});
  auto [out, _] = s.MoveCash(ctx, bar, till, {.ID = NewKey(), .Kind = "out", .Amount = "300", .By = shift, .Account = "taxi"});
  // The second fix is dated a second later to make the order certain: taxi to household, then
  // household to suppliers. Each event names the account before its fix, so equal times could mix
  // up the chain.
  Run("insert into register.cash_move_fixes (id, move_id, account, supplier_id, reason, fixed_by, fixed_at) values "
      "(gen_random_uuid(), $1::uuid, 'household', null, 'не такси', $2::uuid, clock_timestamp()), "
      "(gen_random_uuid(), $1::uuid, 'suppliers', gen_random_uuid(), 'курьер', $2::uuid, "
      "clock_timestamp() + interval '1 second')",
      {out.ID, manager});
  // 3000 + 500 - 500 - 300 = 2700 expected, so 2000 counted is 700 short. The card part doesn't
  // enter the sum.
  ASSERT_EQ(s.CloseShift(ctx, sh, {.Counted = "2000", .Seen = "2700", .By = shift, .AllowedBy = manager}), "-700.00");
  std::map<std::string, std::vector<Event>> by;
  for (const Event& e : s.Events(ctx, bar, {})) by[e.Kind].push_back(e);
  // The two returned parts make one event under the press, with both ways named and the sum 500 +
  // 1000. The size is asserted first because by[] gives an empty list for a missing kind.
  ASSERT_EQ(by["repay"].size(), 1u);
  EXPECT_EQ(by["repay"][0].ID, repay);
  EXPECT_EQ(by["repay"][0].Way, "наличными, на карту (Проводной)");
  EXPECT_EQ(by["repay"][0].Amount, "1500.00");
  EXPECT_EQ(by["repay"][0].OrderID, bill);
  EXPECT_EQ(by["float_senior"].size(), 1u);
  EXPECT_EQ(by["float_senior"][0].Way, "Касса 1, смена № 1");
  EXPECT_EQ(by["float_senior"][0].AllowedBy, "Мария Управ");
  ASSERT_EQ(by["cash_out"].size(), 1u);
  // The money was taken out as taxi, but the event shows the account as it stands after both
  // fixes.
  EXPECT_EQ(by["cash_out"][0].Reason, "Курьеру поставщика");
  ASSERT_EQ(by["cash_fix"].size(), 2u);
  // A set, so that the order in which the two events come doesn't matter.
  std::set<std::string> ways{by["cash_fix"][0].Way, by["cash_fix"][1].Way};
  EXPECT_EQ(ways, (std::set<std::string>{"Такси → Хозтовары", "Хозтовары → Поставщику"}));
  ASSERT_EQ(by["shift_close_senior"].size(), 1u);
  EXPECT_EQ(by["shift_close_senior"][0].Reason, "недостача");
  EXPECT_EQ(by["shift_close_senior"][0].Amount, "700.00");
  EXPECT_EQ(by["shift_close_senior"][0].Who, "Гоша Барменов");
  // a period of days covers its Moscow days; tomorrow holds nothing
  std::string tomorrow = One("select ((now() at time zone 'Europe/Moscow')::date + 1)::text");
  EXPECT_TRUE(s.Events(ctx, bar, {.From = tomorrow, .To = tomorrow}).empty());
}

}  // namespace
}  // namespace tarn::reg
