// The papers as people read them, on a real database: each page only over its own bill, the
// pre-check's marks and join code, the job's parts, the cancel's words, and the journal's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "platform/http/mux.h"
#include "tickets/ticketstest.h"

namespace tarn::tickets {
namespace {

using test::ctx;
using test::Key;
using test::One;
using test::Pool;
using test::S;

// A pre-check of the bill with the lines (key, name, quantity, price).
std::string Precheck(const std::string& bill, const std::vector<std::array<std::string, 4>>& lines,
                     const std::string& shift = "") {
  // Fills just the four fields that PrintBill sends; the rest of a Line plays no part in a
  // pre-check.
  std::vector<Line> given;
  for (const auto& [id, name, quantity, price] : lines) given.push_back({.ID = id, .Name = name, .Quantity = quantity, .Price = price});
  return S().PrintBill(ctx, bill, given, shift);
}

// A cancel of a sent line, as the bill side writes it.
std::string Cancelled(const std::string& bill, const Line& line, const std::string& reason, bool cooked = false,
                      const std::string& allowed = "") {
  // Writes the row directly, since the service only reads cancels. The cooked flag sets cooked_at
  // to now or leaves it null, and an empty allowed becomes a null signer.
  return One(
      "insert into tickets.cancels (id, order_id, order_item_id, name, quantity, reason, cooked_at, allowed_by) "
      "values (gen_random_uuid(), $1::uuid, $2::uuid, $3, $4::numeric, $5, case when $6::boolean then now() end, $7::uuid) "
      "returning id::text",
      {bill, line.ID, line.Name, line.Quantity, reason, std::string(cooked ? "t" : "f"), allowed.empty() ? db::Arg() : db::Arg(allowed)});
}

struct Pages {
  http::Mux mux;
  std::set<std::string> known;
  Pages() {
    Heads heads = [this](const db::Ctx&, const std::string& bill) {
      // Fails like a bill that cannot be read, so a test picks which bills have a head by filling
      // known.
      if (!known.count(bill)) throw std::runtime_error("no rows in result set");
      return Head{17, "Веранда, стол 4"};
    };
    // Answers with a code for any bill, so a page without one shows that the route itself left it
    // out.
    Joins join = [](const db::Ctx&, const std::string&) {
      return Join{templates::HTML{"<svg data-qr></svg>"}, "Наведите камеру и копите баллы"};
    };
    S().Routes(mux, heads, join);
  }
  http::Recorder get(const std::string& target) {
    // The request goes straight into the mux and the answer into a recorder, with no server or
    // socket between.
    http::Request r = http::Request::Make("GET", target, "");
    http::Recorder w;
    mux(w, r);
    return w;
  }
};

bool Has(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

TEST(Papers, EachPageShowsOnlyOverItsOwnBill) {
  Pages p;
  std::string bill = Key(), other = Key();
  // Both bills have a readable head, so a 404 over the other one can only come from the paper's
  // own reading.
  p.known = {bill, other};
  Line soup{.ID = Key(), .Name = "Борщ", .Quantity = "2", .Place = "kitchen"};
  Line beer{.ID = Key(), .Name = "Стаут", .Quantity = "1", .Place = "bar"};
  std::string job = S().Send(ctx, bill, {soup, beer}, "");
  // The total is 2 × 350 + 1 × 290.50 = 990.50; the page is searched for "990", which leaves the
  // way kopecks are written open.
  std::string paper = Precheck(bill, {{{soup.ID, "Борщ", "2", "350"}, {beer.ID, "Стаут", "1", "290.50"}}});
  std::string cancel = Cancelled(bill, beer, "гость передумал");

  // Each kind is both the route's part and the name in a failure's trace; shows lists texts that
  // must all be on the page.
  struct Case {
    std::string kind, id;
    std::vector<std::string> shows;
  } cases[] = {
      {"bill", paper, {"Счёт гостю № 1", "Подан", "Борщ", "Итого", "990", "Веранда, стол 4", "data-qr", "копите баллы"}},
      {"job", job, {"Задание № 1", "Кухня", "Бар", "Борщ", "Стаут", "Отдано", "№ 17"}},
      {"cancel", cancel, {"Отмена", "Не делаем", "Стаут × 1", "гость передумал", "Отменено"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    http::Recorder own = p.get("/orders/" + bill + "/" + c.kind + "/" + c.id);
    ASSERT_EQ(own.Code, 200) << own.Body;
    for (const std::string& s : c.shows) EXPECT_TRUE(Has(own.Body, s)) << s;
    EXPECT_TRUE(Has(own.Body, "href=\"/orders/" + bill + "\"")) << "the window closes back to the bill";
    // Three ways to miss: a real paper over the wrong bill, a well-formed key that names no paper,
    // and a text that does not cast to uuid and so fails in the database.
    for (const std::string& wrong : {"/orders/" + other + "/" + c.kind + "/" + c.id,
                                     "/orders/" + bill + "/" + c.kind + "/" + Key(),
                                     "/orders/" + bill + "/" + c.kind + "/nonsense"}) {
      http::Recorder w = p.get(wrong);
      EXPECT_EQ(w.Code, 404) << wrong;
      // The same body for all three, so the answer does not tell a paper of another bill from one
      // that does not exist.
      EXPECT_EQ(w.Body, "404 page not found\n") << wrong;
    }
  }
  // The paper itself still reads well here; only the head throws, and the page must not appear
  // half filled.
  p.known.erase(bill);
  EXPECT_EQ(p.get("/orders/" + bill + "/bill/" + paper).Code, 404) << "a bill whose head cannot be read";
}

// The same lines give the same paper; anything changed gives the next; one cancel takes every
// standing paper, and a repeat takes none.
TEST(Papers, OnePaperUntilTheLinesChange) {
  std::string bill = Key(), soup = Key(), tea = Key();
  // The database returns null for no lines, and PrintBill turns that into the empty string.
  EXPECT_EQ(Precheck(bill, {}), "") << "an empty bill is never handed to a guest";
  std::string first = Precheck(bill, {{{soup, "Суп", "1", "300"}, {tea, "Чай", "2", "90"}}});
  // The tea comes first and under a new name, but its key, quantity and price are the same, so the
  // first paper is returned.
  EXPECT_EQ(Precheck(bill, {{{tea, "Чай зелёный", "2", "90"}, {soup, "Суп", "1", "300"}}}), first)
      << "names are not compared, nor the order";
  struct {
    const char* what;
    std::vector<std::array<std::string, 4>> lines;
  } changed[] = {
      {"a quantity", {{{soup, "Суп", "2", "300"}, {tea, "Чай", "2", "90"}}}},
      {"a price", {{{soup, "Суп", "1", "300"}, {tea, "Чай", "2", "95"}}}},
      {"a line missing", {{{soup, "Суп", "1", "300"}}}},
      {"a line added", {{{soup, "Суп", "1", "300"}, {tea, "Чай", "2", "90"}, {Key(), "Хлеб", "1", "30"}}}},
  };
  // Each case is compared with the paper just before it, so neighbouring cases must differ from
  // each other and not only from the first.
  std::string last = first;
  for (const auto& c : changed) {
    std::string next = Precheck(bill, c.lines);
    EXPECT_NE(next, last) << c.what;
    last = next;
  }
  // The first paper is number 1 and the four changes give 2 to 5; the repeat with a renamed tea
  // used up no number.
  EXPECT_EQ(S().Bill(ctx, bill, last).Number, 5);
  // A new paper does not cancel the older ones, so all five still stood until this call.
  EXPECT_EQ(S().CancelBill(ctx, bill, ""), 5) << "every paper that stood";
  EXPECT_EQ(S().CancelBill(ctx, bill, ""), 0);
  // The bill still counts as billed after its papers are cancelled, though Show finds none
  // standing.
  EXPECT_EQ(One("select tickets.billed($1::uuid)::text", {bill}), "true");
  EXPECT_EQ(S().Show(ctx, bill).Number, 0);
}

// A cancelled paper can still be opened, but it carries the mark and loses the join code, even
// though the join callback here would give one.
TEST(Papers, ACancelledPrecheckIsMarkedAndHasNoJoinCode) {
  Pages p;
  std::string bill = Key();
  p.known = {bill};
  std::string line = Key();
  // Chosen to fall on a rounding edge: 0.5 × 199.99 = 99.995, which must come out as 100.00 for
  // both the line and the total.
  std::string paper = Precheck(bill, {{{line, "Сидр", "0.5", "199.99"}}});
  EXPECT_EQ(One("select tickets.cancel_bill($1::uuid, null)::text", {bill}), "1");
  http::Recorder w = p.get("/orders/" + bill + "/bill/" + paper);
  ASSERT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w.Body, "отменён"));
  EXPECT_FALSE(Has(w.Body, "data-qr"));
  BillPaper b = S().Bill(ctx, bill, paper);
  EXPECT_TRUE(b.Cancelled);
  // Stops the test before Lines[0] is read from an empty list.
  ASSERT_EQ(b.Lines.size(), 1u);
  EXPECT_EQ(b.Lines[0].Quantity + " " + b.Lines[0].Price + " " + b.Lines[0].Total + " " + b.Total,
            "0.5 199.99 100.00 100.00");
}

TEST(Papers, AJobOfOnlyTheBarHasNoKitchenPart) {
  Pages p;
  std::string bill = Key();
  p.known = {bill};
  // The beer's 1.5 is the count its extras are compared with: the lemon's 1 differs and is shown,
  // the ice's 1.5 is the same and is left out.
  Line beer{.ID = Key(), .Name = "Портер", .Quantity = "1.5", .Place = "bar"};
  Line lemon{.ID = Key(), .Name = "Лимон", .Quantity = "1", .Place = "bar", .Under = beer.ID};
  Line ice{.ID = Key(), .Name = "Лёд", .Quantity = "1.5", .Place = "bar", .Under = beer.ID};
  std::string job = S().Send(ctx, bill, {beer, lemon, ice}, "");
  EXPECT_EQ(S().Job(ctx, bill, job).Lines.at(0).Quantity, "1.5") << "a part of a piece is not rounded";
  http::Recorder w = p.get("/orders/" + bill + "/job/" + job);
  ASSERT_EQ(w.Code, 200);
  EXPECT_TRUE(Has(w.Body, "Бар"));
  // The angle brackets tie the search to a whole element's text, so it looks for the kitchen's
  // heading and not for the word anywhere on the page.
  EXPECT_FALSE(Has(w.Body, ">Кухня<"));
  EXPECT_TRUE(Has(w.Body, "+ Лимон × 1")) << "an extra's count where it is not the dish's";
  // The tag right after the name proves that no count follows it.
  EXPECT_TRUE(Has(w.Body, "+ Лёд<")) << "and none where it is";
}

// Cooked says the dish was made in spite of the cancel, and Poured that it was the bar that made
// it. The beer has both, the soup only the first and the tea neither, and the page's words follow.
TEST(Papers, ACancelSaysWhoMadeItAnyway) {
  std::string bill = Key();
  Line beer{.ID = Key(), .Name = "Эль", .Quantity = "1.5", .Place = "bar"};
  Line soup{.ID = Key(), .Name = "Уха", .Quantity = "1", .Place = "kitchen"};
  Line tea{.ID = Key(), .Name = "Чай", .Quantity = "1", .Place = "kitchen"};
  S().Send(ctx, bill, {beer, soup, tea}, "");
  CancelSheet poured = S().Cancel(ctx, bill, Cancelled(bill, beer, "  пролили ", true));
  EXPECT_EQ(poured.Quantity, "1.5");
  EXPECT_TRUE(poured.Cooked && poured.Poured);
  CancelSheet cooked = S().Cancel(ctx, bill, Cancelled(bill, soup, "остыло", true));
  EXPECT_TRUE(cooked.Cooked && !cooked.Poured);
  std::string notMade = Cancelled(bill, tea, "не успели");
  EXPECT_FALSE(S().Cancel(ctx, bill, notMade).Cooked);
  try {
    // A real cancel asked for over a fresh key, so only the pairing with the bill can refuse it.
    S().Cancel(ctx, Key(), notMade);
    ADD_FAILURE() << "a cancel of another bill was answered";
  } catch (const std::exception& e) {
    // Compares the whole message, which holds because Cancel throws it outside its wrapping try.
    EXPECT_STREQ(e.what(), "no rows in result set");
  }

  Pages p;
  p.known = {bill};
  // The helper's id for this cancel was not kept, so it is looked up by the line's key, which has
  // just one cancel.
  std::string page = p.get("/orders/" + bill + "/cancel/" + One("select id::text from tickets.cancels where order_item_id = $1::uuid", {beer.ID})).Body;
  EXPECT_TRUE(Has(page, "уже налил, продукт списан"));
  page = p.get("/orders/" + bill + "/cancel/" + One("select id::text from tickets.cancels where order_item_id = $1::uuid", {soup.ID})).Body;
  EXPECT_TRUE(Has(page, "всё равно приготовил, продукт списан"));
  page = p.get("/orders/" + bill + "/cancel/" + notMade).Body;
  EXPECT_FALSE(Has(page, "продукт списан"));
}

// The events of the bills, as "kind:name:quantity:number".
std::vector<std::string> EventsOf(const std::set<std::string>& bills, const Days& days = {}) {
  // Events covers the whole database, where other tests leave their own, so only the given bills'
  // events are kept.
  std::vector<std::string> out;
  for (const Event& e : S().Events(ctx, days))
    if (bills.count(e.OrderID))
      out.push_back(e.Kind + ":" + e.Name + ":" + e.Quantity + ":" + std::to_string(e.BillNumber) +
                    (e.AllowedBy.empty() ? "" : ":allowed"));
  return out;
}

TEST(Events, OnePerPressAndNoneForOnesOwnRight) {
  std::string senior = Key(), shift = Key();
  // two papers standing at once, cancelled with a senior's digits: one event, of the latest paper
  std::string allowed = Key();
  std::string line = Key();
  Precheck(allowed, {{{line, "Квас", "1", "100"}}});
  // Unchanged lines would give the first paper back. Changing the stored quantity to 2 makes the
  // next pre-check with 1 differ, so a second paper stands beside the first. The returned empty
  // text gives One a row to read.
  One("update tickets.bill_lines set quantity = 2 where order_item_id = $1::uuid returning ''", {line});
  Precheck(allowed, {{{line, "Квас", "1", "100"}}});
  // The third argument is the senior who allowed it, and that makes this an event; the answer 2
  // counts both papers.
  EXPECT_EQ(One("select tickets.cancel_bill($1::uuid, $2::uuid, $3::uuid)::text", {allowed, shift, senior}), "2");
  // cancelled by the presser's own right: no event
  std::string own = Key();
  Precheck(own, {{{Key(), "Квас", "1", "100"}}});
  One("select tickets.cancel_bill($1::uuid, $2::uuid)::text", {own, shift});
  // a dish with two sent extras cancelled whole: the dish's event only
  std::string dishes = Key();
  Line wings{.ID = Key(), .Name = "Крылья", .Quantity = "2", .Place = "kitchen"};
  Line sauce{.ID = Key(), .Name = "Соус", .Quantity = "2", .Place = "kitchen", .Under = wings.ID};
  Line cheese{.ID = Key(), .Name = "Сыр", .Quantity = "2", .Place = "kitchen", .Under = wings.ID};
  Line fries{.ID = Key(), .Name = "Картофель", .Quantity = "1.5", .Place = "kitchen"};
  Line salt{.ID = Key(), .Name = "Соль", .Quantity = "1", .Place = "kitchen", .Under = fries.ID};
  S().Send(ctx, dishes, {wings, sauce, cheese, fries, salt}, "");
  // The extras are cancelled along with the dish they lie under, so their three rows must fold
  // into one event.
  for (const Line* l : {&wings, &sauce, &cheese}) Cancelled(dishes, *l, "гость ушёл");
  Cancelled(dishes, salt, "без соли", false, senior);  // an extra alone is its own event

  std::vector<std::string> got = EventsOf({allowed, own, dishes});
  // Sorted because only the set of events matters here. The pre-check's event has no name or
  // quantity but carries paper number 2; the cancels of dishes carry number 0.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"bill_cancel:::2:allowed", "cancel:Крылья:2:0", "cancel:Соль:1:0:allowed"}));

  // days are Moscow's, both ends inclusive; an empty end is open
  std::string today = One("select to_char(now() at time zone 'Europe/Moscow', 'YYYY-MM-DD')");
  std::string yesterday = One("select to_char(now() at time zone 'Europe/Moscow' - interval '1 day', 'YYYY-MM-DD')");
  EXPECT_EQ(EventsOf({allowed, dishes}, {today, today}).size(), 3u);
  // An open start that ends yesterday must leave out everything made today.
  EXPECT_EQ(EventsOf({allowed, dishes}, {"", yesterday}).size(), 0u);
  EXPECT_EQ(EventsOf({allowed, dishes}, {today, ""}).size(), 3u);
}

// Follows who signed a job, a pre-check and a cancel, and who took the paper back. Each role has
// its own key, so a mix-up between them would show.
TEST(Events, SignersOfEachPaper) {
  std::string bill = Key(), made = Key(), printed = Key(), took = Key();
  Line tea{.ID = Key(), .Name = "Чай", .Quantity = "1", .Place = "kitchen"};
  std::string job = S().Send(ctx, bill, {tea}, made);
  std::string paper = Precheck(bill, {{{tea.ID, "Чай", "1", "90"}}}, printed);
  One("select tickets.cancel_bill($1::uuid, $2::uuid)::text", {bill, took});
  std::string cancel = Cancelled(bill, tea, "остыл");
  // The helper leaves cancelled_by unset, so the signer is written here.
  One("update tickets.cancels set cancelled_by = $2::uuid where id = $1::uuid returning ''", {cancel, took});
  // Gives "signed/taken back" for each row, with "-" for a null; no rows give an empty string, not
  // a null.
  auto signers = [&](const std::string& b, const std::string& p) {
    return One("select coalesce(string_agg(coalesce(signed::text, '-') || '/' || coalesce(taken_back::text, '-'), ' '), '') "
               "from tickets.signed_by($1::uuid, $2::uuid)",
               {b, p});
  };
  EXPECT_EQ(signers(bill, job), made + "/-");
  // The pre-check alone has both halves: one shift printed it and another cancelled it.
  EXPECT_EQ(signers(bill, paper), printed + "/" + took);
  EXPECT_EQ(signers(bill, cancel), took + "/-");
  EXPECT_EQ(signers(Key(), paper), "") << "a paper of another bill has no signers";
}

}  // namespace
}  // namespace tarn::tickets
