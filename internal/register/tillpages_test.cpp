// The till shift pages, the closing steps and the office shift screens through the register's
// links and the router, on a computer tied as a till (the door is the staff area's and stands
// in front of these in the program).
#include "platform/door/person.h"
#include "platform/pages/say.h"
#include "register/registertest.h"

namespace tarn::reg {
namespace {

// Sends requests to the till shift pages, the closing steps and the office shift screens, then
// reads the redirects, page text and database rows that follow. Desk ties a computer to one till
// and registers both sets of routes; its Browser carries the tie key as a cookie. A refused press
// comes back as a redirect whose address holds the message, while a finished close answers with a
// page directly. The closing steps hand the count and the shown sum on through the address, and
// cash arriving in between sends the press back to counting. Tests on the plain Venue work without
// a tied computer.
struct Desk : Chain {
  std::string till = Add("Касса 1");
  std::string key = TieKey(till);
  std::vector<Unpaid> unpaid;

  // The hook captures this and reads the unpaid list at each call, so bills a test adds later
  // would be seen. While the list is empty the unpaid step has nothing to show.
  Desk() {
    Sales sales;
    sales.Unpaid = [this](const db::Ctx&, const std::string&) {
      return std::pair<std::vector<Unpaid>, std::string>{unpaid, "0.00"};
    };
    s.TillRoutes(mux, bar, sales, nullptr, nullptr);
    s.OfficeRoutes(mux, bar, sales);
  }
  Browser Till() {
    Browser b{*this};
    b.jar["computer"] = key;
    return b;
  }
  std::string Open(const std::string& fl) { return s.OpenShift(ctx, bar, {.Machine = till, .Float = fl}); }
  std::string Pay(const std::string& amount) {
    return One("select register.take_payment($1::uuid, gen_random_uuid(), 'cash', $2::numeric, $3::uuid)::text",
               {bar, amount, till});
  }
  // The page a redirect leads to, with the message it carries.
  static std::string Location(const http::Recorder& w) { return w.Head.Get("Location"); }
  std::string Followed(Browser& b, const http::Recorder& w) { return b.Send("GET", Location(w)).Body; }
  // Works out the mark that the count form sends along. It counts rows, not roubles: a float and
  // one cash payment give 2, and a card payment changes nothing. It has to agree with the
  // service's own reckoning, or the accepted counts in the closing test would be sent back as
  // outdated.
  std::string Mark(const std::string& shift) {
    return One("select ((select count(*) from register.payments where shift_id = $1::uuid and kind = 'cash') "
               "+ (select count(*) from register.cash_moves where shift_id = $1::uuid))::text",
               {shift});
  }
};

TEST_F(Desk, ACashMoveIsCheckedBeforeTheDatabaseAndCarriesWhatWasTyped) {
  std::string sh = Open("3000");
  Browser b = Till();
  std::string page = b.Send("GET", "/shift").Body;
  EXPECT_TRUE(Has(page, "Изъять из ящика")) << page;
  struct Case {
    std::string kind, amount, account, shift, message, field;
  } cases[] = {
      {"", "100", "taxi", sh, "Нажмите «Внести» или «Изъять».", ""},
      {"out", "100", "taxi", "00000000-0000-4000-8000-000000000001",
       "Пока окно было открыто, смену закрыли и открыли новую: проверьте сумму и нажмите ещё раз.", ""},
      {"out", "1 500,505", "taxi", sh, "Впишите сумму, например 1 500 или 1 500,50.", "amount"},
      {"out", "\u2212100", "taxi", sh, "Впишите сумму, например 1 500 или 1 500,50.", "amount"},
      {"out", "100", "", sh, "Выберите, на что изымаете.", "account"},
      {"out", "100", "safe", sh, "Выберите, на что изымаете.", "account"},
      {"in", "100", "", sh, "Напишите причину, например «размен».", "reason"},
  };
  // The rows cover a press without a kind, a shift other than the open one, three decimals, the
  // typographic minus U+2212, and "safe", which is refused just like an empty choice. Each press
  // gets a fresh key, so none can pass for a repeat of the one before.
  for (const Case& c : cases) {
    auto w = b.Send("POST", "/shift/move",
                    Form({{"key", One("select gen_random_uuid()::text")}, {"shift_id", c.shift}, {"kind", c.kind},
                          {"amount", c.amount}, {"account", c.account}}));
    ASSERT_EQ(w.Code, 303) << c.message;
    std::string at = Location(w);
    // The address brings back the field to blame, the kind of move and the amount exactly as
    // typed, so the form can be shown again without typing it anew.
    EXPECT_TRUE(Has(at, "&field=" + c.field + "&form=" + c.kind + "&")) << at;
    EXPECT_TRUE(Has(at, "amount=" + http::QueryEscape(c.amount))) << at;
    std::string shown = Followed(b, w);
    EXPECT_TRUE(Has(shown, c.message)) << c.message;
    EXPECT_TRUE(Has(shown, c.kind == "in" ? "Не внесено" : c.kind == "out" ? "Не изъято" : "Не выполнено")) << c.message;
  }
  EXPECT_EQ(One("select count(*)::text from register.cash_moves where kind <> 'float'"), "0");

  // One key serves two equal posts: it becomes the id of the move, which makes the second post a
  // repeat. The amount, with its no-break space and comma, is read as 1500.50, and 3000 - 1500.50
  // leaves 1499.50.
  std::string press = One("select gen_random_uuid()::text");
  std::string form = Form({{"key", press}, {"shift_id", sh}, {"kind", "out"}, {"amount", "1\u00a0500,50"}, {"account", "taxi"}});
  auto w = b.Send("POST", "/shift/move", form);
  std::string done = pages::Taken(Location(w)).second.Done;
  EXPECT_TRUE(Has(done, "Изъято 1\u00a0500,50 ₽: Такси. В ящике должно быть 1\u00a0499,50 ₽.")) << done << pages::Taken(Location(w)).second.Wrong;
  w = b.Send("POST", "/shift/move", form);
  // The repeat is answered as done and not as an error, in words of its own that point to the move
  // already written.
  std::string again = pages::Taken(Location(w)).second.Done;
  EXPECT_TRUE(Has(again, "Уже записано в ")) << again;
  EXPECT_TRUE(Has(again, ": изъято 1\u00a0500,50 ₽, Такси.")) << again;
  EXPECT_EQ(One("select amount::text from register.cash_moves where id = $1::uuid", {press}), "1500.50");
}

TEST_F(Desk, OpeningFromTheTillDoor) {
  Browser b = Till();
  // An empty float takes the offered sum, here 3000.
  auto w = b.Send("POST", "/shift/open", Form({{"float", ""}, {"offered", "3\u00a0000"}}));
  EXPECT_EQ(Location(w).substr(0, 7), "/enter?");
  std::optional<Shift> open = s.Current(ctx, bar, till);
  ASSERT_TRUE(open);
  EXPECT_EQ(s.ShiftReport(ctx, bar, open->ID).Float, "3000.00");
  // the same float again: what the first press did; another float is refused and not written
  w = b.Send("POST", "/shift/open", Form({{"float", "3000"}}));
  EXPECT_EQ(Location(w), "/enter");
  // A refused opening keeps the page to go to next in the address, so the person still gets there
  // afterwards.
  w = b.Send("POST", "/shift/open", Form({{"float", "2500"}, {"then", "/shift"}}));
  EXPECT_TRUE(Has(Location(w), "then=%2Fshift")) << Location(w);
  EXPECT_TRUE(Has(pages::Taken(Location(w)).second.Wrong,
                  "Кассовая смена № 1 уже открыта с разменом 3\u00a0000 ₽: ваш размен касса не записала."));
  // Three decimals are no sum of money; the text goes back as typed, with its comma escaped.
  w = b.Send("POST", "/shift/open", Form({{"float", "3,001"}}));
  EXPECT_TRUE(Has(Location(w), "float=3%2C001")) << Location(w);
}

TEST_F(Desk, ClosingInSteps) {
  std::string sh = Open("1000");
  Browser b = Till();
  // With no unpaid bills this step passes straight on to the count.
  EXPECT_EQ(Location(b.Send("GET", "/shift/unpaid?of=" + sh)), "/shift/count?of=" + sh);
  // A close has to be posted; a plain visit to its address is led back to the shift page.
  EXPECT_EQ(Location(b.Send("GET", "/shift/close")), "/shift");
  // money moved between drawing the count and pressing it
  std::string mark = Mark(sh);
  Pay("200");
  auto w = b.Send("POST", "/shift/count", Form({{"shift_id", sh}, {"mark", mark}, {"counted_cash", "1200"}}));
  EXPECT_EQ(Location(w), "/shift/count?moved=1&of=" + sh);
  // An even count goes straight on to the take-out step, and "1 200" travels on as 1200.00.
  w = b.Send("POST", "/shift/count", Form({{"shift_id", sh}, {"mark", Mark(sh)}, {"counted_cash", "1 200"}}));
  EXPECT_EQ(Location(w), "/shift/take?count=1200.00&of=" + sh + "&seen=1200.00");
  // 700 against 1200 is uneven, so the press returns to the count step with both sums in the
  // address, and that page asks about the shortage.
  w = b.Send("POST", "/shift/count", Form({{"shift_id", sh}, {"mark", Mark(sh)}, {"counted_cash", "700"}}));
  EXPECT_EQ(Location(w), "/shift/count?count=700.00&of=" + sh + "&seen=1200.00");
  std::string asked = b.Send("GET", Location(w)).Body;
  EXPECT_TRUE(Has(asked, "Дальше с недостачей")) << asked;
  // The question has no field for the count, so the sum it asks about cannot be changed while
  // answering.
  EXPECT_FALSE(Has(asked, "name=\"counted_cash\""));
  // a payment after the question: the close writes nothing and the count is asked again
  Pay("50");
  // The drawer should now hold 1250, so the 1200 shown to the person is out of date.
  w = b.Send("POST", "/shift/close", Form({{"shift_id", sh}, {"counted_cash", "1200"}, {"seen", "1200.00"}, {"left", ""}}));
  EXPECT_EQ(Location(w), "/shift/count?moved=1&of=" + sh);
  // 1300 counted less 1250 expected is a surplus of 50. Sent a second time unchanged, this form
  // gets the same answer.
  std::string close = Form({{"shift_id", sh}, {"counted_cash", "1300"}, {"seen", "1250.00"}, {"left", "1 000"}});
  w = b.Send("POST", "/shift/close", close);
  EXPECT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w.Body, "Закрыта с излишком 50 ₽")) << w.Body;
  EXPECT_TRUE(Has(b.Send("POST", "/shift/close", close).Body, "Закрыта с излишком 50 ₽"));
  // The count agrees with the stored one but the sum left does not, 0 against 1000, so this is no
  // repeat: the page tells what was stored. Another count is refused in the same way below.
  w = b.Send("POST", "/shift/close", Form({{"shift_id", sh}, {"counted_cash", "1300"}, {"seen", "1250.00"}, {"left", "0"}}));
  EXPECT_TRUE(Has(pages::Taken(Location(w)).second.Wrong,
                  "Кассовая смена № 1 уже закрыта: насчитали 1\u00a0300 ₽ и оставили на размен 1\u00a0000 ₽. Ваше нажатие "
                  "касса не записала."));
  w = b.Send("POST", "/shift/close", Form({{"shift_id", sh}, {"counted_cash", "900"}, {"seen", "1250.00"}}));
  EXPECT_TRUE(Has(pages::Taken(Location(w)).second.Wrong, " ₽. Вашу сумму касса не записала."));
  // a kept address of the earlier shift's take-out step, after a new shift opened, leads to the hall
  Open("1000");
  EXPECT_EQ(Location(b.Send("GET", "/shift/take?of=" + sh + "&count=1300&seen=1250.00")).substr(0, 7), "/orders");
}

// A shortage needs the right "till_shift_short" of the person at the till or of the senior who
// allowed the press; a surplus needs none.
TEST_F(Desk, AShortageAsksForASenior) {
  std::string bartender = people.AddPerson(ctx, "Гоша Барменов", "bartender");
  std::string manager = people.AddPerson(ctx, "Мария Управ", "manager");
  std::vector<std::string> asked;
  door::Senior senior;
  // Copied before chain is replaced: a wrapper that called chain itself would call itself without
  // end.
  http::Handler inner = chain;
  // Puts a person on every request, the part the staff door has in the program. It reads senior by
  // reference, so changing that variable between presses changes who allows the next one. Ask
  // notes the right it was asked for and answers with a short text in place of the real window.
  chain = [&](http::Response& w, http::Request& r) {
    door::With(r, {.Name = "Гоша Барменов",
                   .Senior = senior,
                   .Ask = [&](http::Response& w, http::Request&, const std::string& right) {
                     asked.push_back(right);
                     http::Plain(w, 200, "нужны цифры");
                   }});
    inner(w, r);
  };
  std::string sh = Open("1000");
  Browser b = Till();
  std::string shortage = Form({{"shift_id", sh}, {"counted_cash", "900"}, {"seen", "1000.00"}, {"left", "0"}});
  auto w = b.Send("POST", "/shift/close", shortage);
  EXPECT_EQ(w.Body, "нужны цифры\n");
  EXPECT_EQ(asked, std::vector<std::string>{"till_shift_short"});
  // Asking for a senior closes nothing; the shift waits for the same form to be sent again.
  EXPECT_TRUE(s.Current(ctx, bar, till));
  senior = {.ID = manager, .Name = "Мария Управ", .Rights = {"till_shift_short"}};
  w = b.Send("POST", "/shift/close", shortage);
  EXPECT_TRUE(Has(w.Body, "Закрыта с недостачей 100 ₽")) << w.Body;
  // The senior who allowed the press is kept with the closed shift.
  EXPECT_EQ(One("select close_allowed_by::text from register.shifts where id = $1::uuid", {sh}), manager);
  // With no senior again, the surplus of 1100 - 1000 = 100 has to pass on its own, and the list of
  // questions stays at the one from the shortage.
  senior = {};
  std::string next = Open("1000");
  w = b.Send("POST", "/shift/close", Form({{"shift_id", next}, {"counted_cash", "1100"}, {"seen", "1000.00"}}));
  EXPECT_TRUE(Has(w.Body, "Закрыта с излишком 100 ₽")) << w.Body;
  EXPECT_EQ(asked.size(), 1u);
  (void)bartender;
}

TEST_F(Desk, TheOfficeCardOfAShiftTheBarDoesNotHave) {
  std::string sh = Open("0");
  Browser b = Till();
  // The bar's own shift is shown, so the 404 answers below are due to the ids and not to a route
  // that does not work.
  EXPECT_EQ(b.Send("GET", "/office/shifts/" + sh).Code, 200);
  std::string other = "22222222-2222-2222-2222-222222222222";
  // The call in the from clause runs first, so the other bar has a till by the time its shift is
  // opened.
  std::string theirs = One("select register.open_shift($1::uuid)::text from register.add_machine($1::uuid, 'Их касса', '')",
                           {other});
  // Another bar's shift, an unknown id and a text that is no uuid get the same answer, so the page
  // does not give away that a shift exists elsewhere.
  for (const std::string& id : {theirs, std::string("00000000-0000-4000-8000-000000000001"), std::string("nope")}) {
    auto w = b.Send("GET", "/office/shifts/" + id);
    EXPECT_EQ(w.Code, 404) << id;
    EXPECT_EQ(w.Head.Get("Cache-Control"), "no-store");
    EXPECT_TRUE(Has(w.Body, "Такой смены нет")) << id;
  }
}

TEST_F(Desk, TheOfficeListPagesAndTheCardCutsItsBills) {
  // 120 shifts of the week, each opened and closed even
  Run("select register.close_shift(register.open_shift($1::uuid), 0) from generate_series(1, 120)", {bar});
  Browser b = Till();
  auto rows = [&](const std::string& query) {
    std::string page = b.Send("GET", "/office/shifts" + query).Body;
    size_t n = 0;
    for (size_t at = page.find("<tr data-key="); at != std::string::npos; at = page.find("<tr data-key=", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(rows(""), 50u);
  EXPECT_EQ(rows("?page=2"), 50u);
  // Fifty rows to a page split 120 shifts into 50, 50 and 20. A page past the end shows the last
  // one, and a page that is no number shows the first.
  EXPECT_EQ(rows("?page=9"), 20u);
  EXPECT_EQ(rows("?page=x"), 50u);
  EXPECT_TRUE(Has(b.Send("GET", "/office/shifts").Body, "смен: 120"));
}

TEST_F(Venue, TheCardOfAShiftWith230Bills) {
  http::Mux mux;
  std::string till = Add("Касса 1");
  std::string sh = s.OpenShift(ctx, bar, {.Machine = till});
  Sales sales;
  sales.Bills = [](const db::Ctx&, const std::string&, const std::string&) {
    std::vector<Bill> bills;
    // Bills come from the highest number down. Number 231 is still open and must be left out,
    // which leaves 230.
    for (int n = 231; n >= 1; --n)
      bills.push_back({.ID = "b" + std::to_string(n), .Number = n, .Status = n == 231 ? "open" : "closed", .Total = "10.00"});
    return bills;
  };
  sales.SoldInShift = [](const db::Ctx&, const std::string&, const std::string&) { return std::string("2300.00"); };
  s.ShiftScreens(mux, bar, sales);
  // A hundred rows to a page: 230 to 131, then 130 to 31, then 30 to 1.
  for (auto [page, first, count] : {std::tuple{"1", 230, 100}, {"2", 130, 100}, {"3", 30, 30}}) {
    http::Request r = http::Request::Make("GET", "/office/shifts/" + sh + "?page=" + page);
    http::Recorder w;
    mux(w, r);
    size_t n = 0;
    for (size_t at = w.Body.find("<tr data-key="); at != std::string::npos; at = w.Body.find("<tr data-key=", at + 1)) ++n;
    EXPECT_EQ(n, static_cast<size_t>(count)) << page;
    // The closing tag pins the whole number, so a shorter number cannot match the start of a
    // longer one.
    EXPECT_TRUE(Has(w.Body, "№ " + std::to_string(first) + "</a>")) << page;
    EXPECT_FALSE(Has(w.Body, "№ 231</a>"));  // the bar's open bill is not the shift's
    EXPECT_TRUE(Has(w.Body, "Итого по заказам"));
    // 230 bills of 10.00 make 2300. Every page shows this total of the whole shift, not the sum of
    // its own rows.
    EXPECT_TRUE(Has(w.Body, "2\u00a0300")) << page;
  }
}

TEST(Workers, TheSellerAndThePersonAtTheTill) {
  // With two people on shift no seller can be told, so the answer is empty; the person at the till
  // is still known by the Here flag.
  std::vector<Worker> two = {{.ShiftID = "s1", .OnShift = true}, {.ShiftID = "s2", .OnShift = true, .Here = true}};
  EXPECT_EQ(Seller(two), "");
  EXPECT_EQ(Here(two), "s2");
  // One person on shift is the seller even when somebody else stands at the till. The one standing
  // there is not on shift, so Here gives nothing.
  std::vector<Worker> off = {{.ShiftID = "s1", .OnShift = true}, {.Here = true}};
  EXPECT_EQ(Seller(off), "s1");
  EXPECT_EQ(Here(off), "");
}

// The words a senior's window shows for the press it allows.
TEST_F(Venue, TheWordsOfTheTillShiftPresses) {
  // Empty words mean the press cannot be described: the sum is missing or unreadable, as 1,505
  // with its three decimals, or the route is not one of the shift's. A blank reason is dropped
  // together with its separator.
  struct Case {
    std::string pattern, form, words;
  } cases[] = {
      {"POST /shift/move", "kind=out&amount=1500&account=taxi&reason=повар домой",
       "Изъять 1\u00a0500 ₽ · Такси · повар домой"},
      {"POST /shift/move", "kind=out&amount=1500&account=taxi&reason=%20%20", "Изъять 1\u00a0500 ₽ · Такси"},
      {"POST /shift/move", "kind=in&amount=700,5&reason=размен", "Внести 700,5 ₽ · размен"},
      {"POST /shift/move", "kind=out&amount=100&account=safe&reason=в сейф", "Изъять 100 ₽ · в сейф"},
      {"POST /shift/move", "kind=out&amount=1,505&account=taxi", ""},
      {"POST /shift/move", "kind=out&amount=&account=taxi", ""},
      {"POST /shift/open", "float=&offered=", ""},
      {"POST /shift/open", "float=&offered=3 000", "Размен 3\u00a0000 ₽"},
      {"POST /orders/{id}/pay", "amount=1", ""},
  };
  for (const Case& c : cases) {
    http::Request r = http::Request::Make("POST", "/x", c.form);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    // No router runs here, so the pattern it would set is set by hand. The words are chosen by the
    // pattern and not by the path, which is only "/x".
    r.SetPattern(c.pattern);
    EXPECT_EQ(s.Words(r), c.words) << c.form;
  }
  EXPECT_EQ(joined({"a", " \t", "b"}), "a · b");
  EXPECT_EQ(joined({"  "}), "");
}

TEST_F(Venue, TheWordsOfAClosePress) {
  // The words come from the two sums in the form alone: no shift is opened here and none is named.
  // 5000 - 4500 gives the missing 500, equal sums add no ending, and without the shown sum there
  // are no words.
  struct Case {
    std::string counted, seen, words;
  } cases[] = {
      {"4500", "5000.00", "Насчитали 4\u00a0500 ₽, должно быть 5\u00a0000 ₽: не хватает 500 ₽"},
      {"5 200", "5000.00", "Насчитали 5\u00a0200 ₽, должно быть 5\u00a0000 ₽: лишние 200 ₽"},
      {"5000", "5000.00", "Насчитали 5\u00a0000 ₽, должно быть 5\u00a0000 ₽"},
      {"5000", "", ""},
  };
  for (const Case& c : cases) {
    http::Request r = http::Request::Make("POST", "/shift/close", Form({{"counted_cash", c.counted}, {"seen", c.seen}}));
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    r.SetPattern("POST /shift/close");
    EXPECT_EQ(s.Words(r), c.words) << c.counted;
  }
}

}  // namespace
}  // namespace tarn::reg
