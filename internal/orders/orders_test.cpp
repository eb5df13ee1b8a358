// The bills: the sheet ids and the till's small rules, and the SQL of the bill side on a real
// database.
#include <gtest/gtest.h>

#include <thread>

#include "company/company.h"
#include "extras/extras.h"
#include "halls/halls.h"
#include "platform/door/tries.h"
#include "recipes/recipes.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "orders/orderstest.h"
#include "tickets/tickets.h"
#include "platform/dbtest/dbtest.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"

namespace tarn::orders {
namespace {

// One constant context serves the helpers and the tests, including the threads some tests start.
const db::Ctx ctx;

db::Pool& Pool() { return test::Pool(); }
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }
db::Rows Rows(const std::string& sql, const db::Args& args = {}) { return Pool().Query(ctx, "test", sql, args); }
// Ids come from the database's generator. The same call gives a key for a new bill and an id that
// no row carries, which is how the refusal cases get an unknown table or product.
std::string Key() { return One("select gen_random_uuid()::text"); }
// Adds the first eight characters of a fresh uuid, so "Латте" of one test is not "Латте" of
// another. Expected texts therefore can't spell a product's name out and read it back through
// Named.
std::string Own(const std::string& word) { return word + " " + Key().substr(0, 8); }
// Builds a new Service on the shared pool at each call. Nothing kept in a Service object carries
// over from one step of a test to the next, so what a later call sees has come through the
// database.
Service S() { return Service{Pool()}; }
using dbtest::Said;

// A bar of its own with a till whose shift is open, so tests never see each other's numbers.
std::string OpenBar() {
  // The bar is a bare id with no row written for it here; the till and its open shift are what tie
  // it to the register. The till has to be added first, because open_shift takes its id.
  std::string bar = Key();
  std::string till = One("select id::text from register.add_machine($1::uuid, $2, null)", {bar, Own("Касса")});
  One("select register.open_shift($1::uuid, $2::uuid)::text", {bar, till});
  return bar;
}
// A person on a personal shift; answers the shift.
std::string OnShift(const std::string& name) {
  door::Tries tries;
  staff::Service people{Pool(), tries};
  return people.OpenShift(ctx, people.AddPerson(ctx, Own(name), "bartender"));
}

// Adds a stock item and takes delivery of it. The kind picks the keeper: draught, packaged and
// goods belong to the bar, anything else, such as the "ingredient" used below, to the kitchen. The
// arguments reach the SQL as name, unit, kind, which is not the order of the parameters here.
std::string Stocked(const std::string& name, const std::string& kind, const std::string& unit) {
  std::string id = One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3, "
                       "case when $3 in ('draught', 'packaged', 'goods') then 'bar' else 'kitchen' end) returning id::text",
                       {Own(name), unit, kind});
  One("select stock.receive_line($1::uuid, 100, 10, gen_random_uuid())::text", {id});
  return id;
}
// The price starts a minute in the past, so it is already in force when the test rings the product
// up a moment later. The line's id is handed back so that the call can wrap the insert that made
// the product.
std::string Price(const std::string& line, const std::string& price) {
  One("select pricing.set_price($1::uuid, $2::numeric, now() - interval '1 minute')::text", {line, price});
  return line;
}
// A bottle on the packaged shelf, priced.
std::string Bottle(const std::string& name, const std::string& price) {
  // The product's id is worked out from the stock item by menu.line_key, and the insert gives it
  // no name of its own. Tests that need the item again look up stock_item_id from the product.
  std::string item = Stocked(name, "packaged", "шт");
  return Price(One("insert into menu.products (id, kind, stock_item_id, group_id) values (menu.line_key($1::uuid, null), "
                   "'packaged', $1::uuid, (select id from shelves.groups where fixed = 'packaged')) returning id::text",
                   {item}),
               price);
}
// The static makes the group once per run, on the first call, and later calls get the same id. The
// dishes of all the tests so share one group under "other", while their names stay apart through
// Own.
std::string Coffee() {
  static const std::string g = One("select shelves.add_group($1, (select id from shelves.groups where fixed = 'other'))::text",
                                   {Own("Кофе")});
  return g;
}
// An own position with its card (item, quantity per piece), priced.
std::string Dish(const std::string& name, const std::string& price, const std::vector<std::pair<std::string, std::string>>& card) {
  // The card is written before the price, one set_component call per ingredient. An empty card is
  // allowed and writes no components, as for the tea below. Quantities travel as text and become
  // numeric in SQL, so 0.02 never passes through a binary fraction.
  std::string line = One("select menu.add_product($1, null, $2::uuid)::text", {Own(name), Coffee()});
  for (const auto& [item, quantity] : card)
    One("select recipes.set_component($1::uuid, $2::uuid, $3::numeric)::text", {line, item, quantity});
  return Price(line, price);
}
// A confirmed surcharge of a variant on a position, laid straight into its table: the extras'
// SetSurcharge has no SQL function behind it yet.
void Surcharge(const std::string& variant, const std::string& product, const std::string& surcharge) {
  // The quantity is fixed at 0.2, the same amount of milk that the latte cards below hold. The
  // returning clause gives the insert a row, since One is there to read a value back; the other
  // direct writes do the same.
  One("insert into extras.variant_prices (variant_id, product_id, surcharge, quantity) values ($1::uuid, $2::uuid, "
      "$3::numeric, 0.2) returning ''",
      {variant, product, surcharge});
}
// The bill's lines as "name×quantity@price" (additions after a "+"), in page order.
std::string Lines(const std::string& bill) {
  std::string out;
  for (const Item& i : S().Items(ctx, bill))
    out += (out.empty() ? "" : " ") + std::string(i.ParentID.empty() ? "" : "+") + i.Name + "×" + i.Quantity + "@" + i.Price;
  return out;
}
std::string Named(const std::string& line) { return One("select menu.name_of($1::uuid)", {line}); }
// Every line's steps sum to its quantity.
void StepsAddUp(const std::string& bill) {
  // Counts the lines whose quantity differs from the sum of their steps and expects none. The
  // coalesce matters: a line without steps would have a null sum, the comparison would be null
  // too, and the line would slip through uncounted instead of failing.
  EXPECT_EQ(One("select count(*)::text from orders.order_items i where i.order_id = $1::uuid and i.quantity <> "
                "coalesce((select sum(quantity) from orders.line_steps s where s.order_item_id = i.id), 0)",
                {bill}),
            "0");
}
std::string NumberOf(const std::string& bill) {
  return One("select number::text from orders.orders where id = $1::uuid", {bill});
}
bool Exists(const std::string& bill) {
  return One("select exists (select 1 from orders.orders where id = $1::uuid)::text", {bill}) == "true";
}

// A sheet id is "new", a table and a shift joined by dots, with "-" for a part that is not chosen.
// A plain uuid is the id of a written bill and no sheet.
TEST(Sheet, IdsNameTheTableAndTheSeller) {
  struct Case {
    std::string id;
    bool sheet;
    std::string table, shift;
  } cases[] = {
      {"new.-.-", true, "", ""},
      {"new.t1.s1", true, "t1", "s1"},
      {"new.t1.-", true, "t1", ""},
      {"new.-.s1", true, "", "s1"},
      {"new.t1", true, "t1", ""},
      {"6f1c1a0e-0000-4000-8000-000000000001", false, "", ""},
  };
  for (const Case& c : cases) {
    Sheet s;
    EXPECT_EQ(onSheet(c.id, s), c.sheet) << c.id;
    // The parsed fields are compared for sheets only; for a bill's id just the answer of onSheet
    // counts.
    if (!c.sheet) continue;
    EXPECT_EQ(s.Table, c.table) << c.id;
    EXPECT_EQ(s.Shift, c.shift) << c.id;
    // The way back must give the same id. The short form "new.t1" is the exception: it is read as
    // a table without a seller and written out in full as "new.t1.-".
    EXPECT_EQ(sheetID(s.Table, s.Shift), c.id == "new.t1" ? "new.t1.-" : c.id);
  }
}

// Russian picks the word by the last digits: 1, 21 and 101 take "позиция", 2 to 4 and 22 take
// "позиции", the rest "позиций". The numbers 11, 12, 14 and 112 are here because a rule looking at
// the last digit alone would get them wrong.
TEST(TillMenu, CountsInWords) {
  struct Case {
    int n;
    const char* word;
  } cases[] = {{1, "позиция"},  {21, "позиция"}, {101, "позиция"}, {2, "позиции"},  {3, "позиции"},
               {4, "позиции"},  {22, "позиции"}, {0, "позиций"},   {5, "позиций"},  {11, "позиций"},
               {12, "позиций"}, {14, "позиций"}, {112, "позиций"}};
  for (const Case& c : cases) EXPECT_EQ(TillGroup({"", "", c.n}).Count(), std::to_string(c.n) + " " + c.word);
}

// A fresh menu stands at the shelves, and choosing a group leaves them. A typed query outranks the
// group: with "ipa" in the search the menu no longer counts as being on the certificates, though
// Group still says so.
TEST(TillMenu, ReadingRules) {
  TillMenu m;
  EXPECT_TRUE(m.AtShelves());
  m.Group = "taps";
  EXPECT_TRUE(m.OnTaps());
  EXPECT_FALSE(m.AtShelves());
  m.Group = "certificates";
  EXPECT_TRUE(m.OnCertificates());
  m.Query = "ipa";
  EXPECT_FALSE(m.OnCertificates());
}

// The answer is a shift's id, not a person's. Someone listed without a shift doesn't count, so
// Анна is still the only choice beside Олег; with nobody or with two on shift there is nothing to
// choose by, and the seller stays empty.
TEST(Seller, OnlyTheOneWorkerOnShift) {
  EXPECT_EQ(Seller({}), "");
  EXPECT_EQ(Seller({{"p1", "s1", "Анна", true}}), "s1");
  EXPECT_EQ(Seller({{"p1", "s1", "Анна", true}, {"p2", "", "Олег", false}}), "s1");
  EXPECT_EQ(Seller({{"p1", "s1", "Анна", true}, {"p2", "s2", "Олег", true}}), "");
}

// Money takes up to seven digits before the point and at most two after it, quantities up to nine
// and three. The point needs digits on both sides, and a comma, an exponent, a sign or a leading
// space is refused rather than corrected.
TEST(Typed, MoneyAndQuantities) {
  for (const char* ok : {"0", "1", "1.5", "1.50", "9999999", "9999999.99"}) EXPECT_TRUE(MoneyTyped(ok)) << ok;
  for (const char* no : {"", "-1", "1.", ".5", "1.555", "10000000", "1,5", "1e3", " 1"}) EXPECT_FALSE(MoneyTyped(no)) << no;
  for (const char* ok : {"1", "0.25", "1.5", "999999999.999"}) EXPECT_TRUE(QuantityTyped(ok)) << ok;
  for (const char* no : {"", "-1", "1.2345", "1000000000", "NaN"}) EXPECT_FALSE(QuantityTyped(no)) << no;
}

// The discount is taken from the price of one piece and rounded there: 99.99 less 33 % is 66.9933,
// kept as 66.99. An empty percent becomes null through nullif, and happy_price then answers null,
// shown here as an empty string.
TEST(Happy, PricesRoundToKopecks) {
  struct Case {
    const char *menu, *percent, *price;
  } cases[] = {{"300.00", "20", "240.00"}, {"99.99", "33", "66.99"}, {"0.00", "50", "0.00"}, {"300.00", "", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(One("select coalesce(orders.happy_price($1::numeric, nullif($2, '')::smallint)::text, '')", {c.menu, c.percent}),
              c.price)
        << c.menu << " at " << c.percent;
}


// ---- opening ----

TEST(Opening, RefusalsWriteNothingAndTakeNoNumber) {
  std::string closed = Key();  // a bar whose till shift never opened
  std::string beer = Bottle("Балтика 7", "180");
  std::string bar = OpenBar();
  std::string gone = OnShift("Ушедший");
  // The shift's row stays and only gets its closing time, so this case is a seller who has left
  // and not an unknown id.
  One("update staff.shifts set closed_at = now() where id = $1::uuid returning ''", {gone});
  std::string stopped = Bottle("Сидр", "250");
  One("select menu.stop($1::uuid, 'тест')", {stopped});
  struct Case {
    std::string bar, shift, table, product, said;
  } cases[] = {
      {closed, "", "", beer, "ZB001 Кассовая смена не открыта: деньги вечера некуда записать."},
      {bar, gone, "", beer, "ZB001 Этот продавец уже ушёл со смены: обновите экран."},
      {bar, "", Key(), beer, "ZB001 Такого стола в баре нет."},
      {bar, "", "", stopped, "ZB001 «" + Named(stopped) + "» в стоп-листе — пробить нельзя."},
      {bar, "", "", Key(), "P0002 product"},
  };
  // Each case brings its own key, so the check after it looks for the bill that very refusal might
  // have left behind. Only the beginning of the message is compared, because more text may follow
  // the part that matters.
  for (const Case& c : cases) {
    std::string key = Key();
    std::string said = Said([&] { S().StartOrder(ctx, key, c.bar, c.shift, c.table, c.product, "1"); });
    EXPECT_EQ(said.substr(0, c.said.size()), c.said);
    EXPECT_FALSE(Exists(key)) << c.said;
  }
  // Four of the refusals above were aimed at this bar. Had one of them used up a number, this bill
  // would not be number 1.
  std::string first = S().StartOrder(ctx, Key(), bar, "", "", beer, "1");
  EXPECT_EQ(NumberOf(first), "1") << "no refusal took a number";
}

// The key the till sends becomes the bill's id, which is what lets a second press find the first
// one's bill. The second press is not swallowed: it adds its piece, so 150.00 turns into ×2 and
// 300.00.
TEST(Opening, OneSheetPressedTwiceIsOneBill) {
  std::string bar = OpenBar(), beer = Bottle("Жигулёвское", "150"), key = Key();
  EXPECT_EQ(S().StartOrder(ctx, key, bar, "", "", beer, "1"), key);
  EXPECT_EQ(S().StartOrder(ctx, key, bar, "", "", beer, "1"), key);
  EXPECT_EQ(Lines(key), Named(beer) + "×2@150.00");
  EXPECT_EQ(S().OrderOf(ctx, bar, key).Total, "300.00");
  EXPECT_EQ(Said([&] { S().StartOrder(ctx, key, OpenBar(), "", "", beer, "1"); }).substr(0, 5), "P0002")
      << "a key of another bar's bill opens nothing there";
}

TEST(Opening, TillsOpeningAtOnceGetConsecutiveNumbers) {
  std::string bar = OpenBar(), beer = Bottle("Пшеничное", "200");
  std::vector<std::string> keys(8);
  for (auto& k : keys) k = Key();
  std::vector<std::thread> tills;
  // The key is copied into the lambda because the loop's variable is gone by the time the thread
  // may run. Each thread builds its own Service, and the tills meet only in the database.
  for (const auto& k : keys) tills.emplace_back([&, k] { S().StartOrder(ctx, k, bar, "", "", beer, "1"); });
  // All the threads must be done before the numbers are read, otherwise a bill still being written
  // would look like a gap.
  for (auto& t : tills) t.join();
  EXPECT_EQ(One("select string_agg(number::text, ',' order by number) from orders.orders where bar_id = $1::uuid", {bar}),
            "1,2,3,4,5,6,7,8");
}

// The number belongs to the bar's count and not to the bill's row. Bill 1 is deleted with its only
// line, and the next one is still number 2, so a number is not given out twice.
TEST(Opening, TheLastLineGoneTakesTheBillButNotItsNumber) {
  std::string bar = OpenBar(), beer = Bottle("Стаут", "260");
  std::string first = S().StartOrder(ctx, Key(), bar, "", "", beer, "1");
  std::string line = S().Items(ctx, first)[0].ID;
  S().RemoveItem(ctx, line);
  EXPECT_FALSE(Exists(first));
  S().RemoveItem(ctx, line);  // a repeated removal does nothing
  EXPECT_EQ(NumberOf(S().StartOrder(ctx, Key(), bar, "", "", beer, "1")), "2");
  std::string table = One("select halls.place_table(halls.add_hall($1, 10, 10), 1, 1)::text", {Own("Зал")});
  std::string seated = S().StartOrder(ctx, Key(), bar, "", table, beer, "1");
  EXPECT_TRUE(S().BusyTable(ctx, bar, table));
  // One less one leaves nothing on the line, and this path has to end as RemoveItem does: no line,
  // no bill and no bill holding the table.
  S().ChangeItemQuantity(ctx, S().Items(ctx, seated)[0].ID, "-1");
  EXPECT_FALSE(Exists(seated)) << "the minus on the only drink takes the bill";
  EXPECT_FALSE(S().BusyTable(ctx, bar, table)) << "the table is free as after payment";
}

// ---- lines ----

TEST(Lines, RepeatedTilesAddToTheSameDrink) {
  std::string bar = OpenBar(), beer = Bottle("Балтика 3", "120");
  std::string anna = OnShift("Анна"), oleg = OnShift("Олег");
  std::string bill = S().StartOrder(ctx, Key(), bar, anna, "", beer, "1");
  for (int i = 0; i < 4; ++i) S().AddItemBy(ctx, bill, beer, "1", anna);
  EXPECT_EQ(Lines(bill), Named(beer) + "×5@120.00");
  std::string first = S().Items(ctx, bill)[0].ID;
  S().AddItemBy(ctx, bill, beer, "1", oleg);
  One("update orders.order_items set comment = 'без газа' where id = $1::uuid returning ''", {first});
  S().AddItemBy(ctx, bill, beer, "1", anna);
  EXPECT_EQ(Lines(bill), Named(beer) + "×5@120.00 " + Named(beer) + "×1@120.00 " + Named(beer) + "×1@120.00")
      << "another person's tile and a tile after a comment are lines of their own";
  // The plus is pressed on Анна's line but by Олег, so her line must stay at 5.
  S().ChangeItemQuantityBy(ctx, first, "1", oleg);
  EXPECT_EQ(One("select quantity::text from orders.order_items where id = $1::uuid", {first}), "5.000")
      << "another person's plus is that person's tile";
  StepsAddUp(bill);
}

TEST(Lines, ATileNeverTakesPiecesOff) {
  std::string bar = OpenBar(), beer = Bottle("Крушовице", "210");
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", beer, "5");
  // 23514 is PostgreSQL's code for a broken check. NaN needs its own case because numeric accepts
  // it and ranks it above every number, so a simple "greater than zero" would let it in.
  for (const char* q : {"-3", "0", "NaN"})
    EXPECT_EQ(Said([&] { S().AddItem(ctx, bill, beer, q); }).substr(0, 5), "23514") << q;
  EXPECT_EQ(Lines(bill), Named(beer) + "×5@210.00");
}

// The limit holds for the line as a whole and on both ways to add to it, the plus and the tile.
// Neither refused press may leave a trace: the total stays 10000 × 50.
TEST(Lines, TenThousandPiecesAtMost) {
  std::string bar = OpenBar(), beer = Bottle("Вода", "50");
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", beer, "10000");
  std::string line = S().Items(ctx, bill)[0].ID;
  EXPECT_EQ(Said([&] { S().ChangeItemQuantity(ctx, line, "1"); }).substr(0, 5), "23514");
  EXPECT_EQ(Said([&] { S().AddItem(ctx, bill, beer, "1"); }).substr(0, 5), "23514");
  EXPECT_EQ(S().OrderOf(ctx, bar, bill).Total, "500000.00");
}

TEST(Lines, AdditionsFollowTheirPosition) {
  std::string bar = OpenBar();
  std::string milk = Stocked("Молоко", "ingredient", "л"), syrup_item = Stocked("Сироп", "ingredient", "л");
  std::string latte = Dish("Латте", "250", {{milk, "0.2"}});
  std::string syrup = Dish("Сироп ваниль", "50", {{syrup_item, "0.02"}});
  std::string tea = Dish("Чай", "100", {});
  // Marks the syrup as sold only under another position. Attach then offers it for the latte; the
  // tea is left unattached on purpose, for the refusal further down.
  One("update menu.products set with_parent_only = true where id = $1::uuid returning ''", {syrup});
  extras::Service{Pool()}.Attach(ctx, syrup, "", latte);
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", latte, "3");
  std::string cup = S().Items(ctx, bill)[0].ID;
  std::string tick = S().AddExtra(ctx, cup, syrup);
  EXPECT_EQ(S().AddExtra(ctx, cup, syrup), tick) << "ticking twice is one tick";
  // Ticking again changes nothing, so more of an addition is asked for through the plus. This
  // makes two syrups for three lattes; the next attempt would make 2 + 2 = 4 and is refused
  // against the latte's 3.
  S().ChangeItemQuantity(ctx, tick, "1");
  EXPECT_EQ(Lines(bill), Named(latte) + "×3@250.00 +" + Named(syrup) + "×2@50.00");
  EXPECT_EQ(Said([&] { S().ChangeItemQuantity(ctx, tick, "2"); }),
            "ZB001 Добавок не бывает больше, чем самой позиции: её на счёте 3.");
  EXPECT_EQ(Said([&] { S().AddExtra(ctx, tick, syrup); }),
            "ZB001 У добавки своих добавок не бывает: «" + Named(syrup) + "» и сама стоит под другой строкой.");
  EXPECT_EQ(Said([&] { S().AddExtra(ctx, cup, tea); }),
            "ZB001 «" + Named(tea) + "» под «" + Named(latte) + "» не предлагают: сперва прицепите её на экране «Добавки».");
  auto ticks = S().Ticks(ctx, bill);
  ASSERT_EQ(ticks[cup].size(), 1u);
  EXPECT_EQ(ticks[cup][0].LineID, tick);
  // The first minus leaves two lattes, which two syrups still fit. The second leaves one, and only
  // then is the syrup cut from 2 to 1, so that an addition never outnumbers its position.
  S().ChangeItemQuantity(ctx, cup, "-1");
  S().ChangeItemQuantity(ctx, cup, "-1");
  EXPECT_EQ(Lines(bill), Named(latte) + "×1@250.00 +" + Named(syrup) + "×1@50.00") << "the minus cuts the syrup down";
  StepsAddUp(bill);
  S().ChangeItemQuantity(ctx, cup, "-1");
  EXPECT_FALSE(Exists(bill)) << "the last latte takes its syrup and the bill";
}

// Choosing a variant touches one piece of a line. The line keeps its id and becomes the single oat
// latte at 250 + 60, and the other latte moves to a line of its own. The second call finds the
// variant already chosen and must not split or charge again.
TEST(Lines, AVariantIsOnePieceChosenOnce) {
  std::string bar = OpenBar();
  std::string milk = Stocked("Молоко", "ingredient", "л"), oat = Stocked("Овсяное", "ingredient", "л");
  std::string latte = Dish("Латте", "250", {{milk, "0.2"}, {oat, "0.05"}});
  extras::Service ex{Pool()};
  std::string v = ex.AddVariant(ctx, milk, oat, "на овсяном", "300");
  ex.AttachVariant(ctx, v, "", latte);
  Surcharge(v, latte, "60");
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", latte, "2");
  std::string cup = S().Items(ctx, bill)[0].ID;
  // The line's key is remembered before the variant, to see it change with the choice and come
  // back when the choice is undone.
  std::string typed = One("select line_key from orders.order_items where id = $1::uuid", {cup});
  S().ChooseVariant(ctx, cup, v);
  S().ChooseVariant(ctx, cup, v);  // a lost answer sent again
  EXPECT_EQ(Lines(bill), Named(latte) + " на овсяном×1@310.00 " + Named(latte) + "×1@250.00");
  // The card held 0.2 of milk and 0.05 of oat milk. The variant swaps the first for the second,
  // and both amounts end up in one row: 0.2 + 0.05 = 0.25, with no milk row left.
  EXPECT_EQ(One("select string_agg(stock_item_id::text || '=' || quantity::text, ',' order by stock_item_id) "
                "from orders.order_item_lines where order_item_id = $1::uuid",
                {cup}),
            oat + "=0.250000") << "the milk went to the oat milk already in the cup";
  EXPECT_NE(One("select line_key from orders.order_items where id = $1::uuid", {cup}), typed);
  // The first choice is the position as its card has it, at the plain price, and the variants
  // follow. That makes two entries for one attached variant.
  auto choices = S().Choices(ctx, bill)[cup];
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].Price, "250.00");
  EXPECT_TRUE(choices[1].On);
  // An empty variant id goes back to the card. The two lattes are now alike again but remain two
  // lines; the split is not undone.
  S().ChooseVariant(ctx, cup, "");
  EXPECT_EQ(Lines(bill), Named(latte) + "×1@250.00 " + Named(latte) + "×1@250.00");
  EXPECT_EQ(One("select line_key from orders.order_items where id = $1::uuid", {cup}), typed)
      << "«Как в карточке» puts the milk back as it was typed";
  StepsAddUp(bill);
}

// ---- happy hours ----

std::string HappyHour(const std::string& percent, const std::string& target) {
  // The rule runs on all seven days, from midnight to the last microsecond, and began long ago, so
  // the tests don't depend on the hour they run at. It aims at one product made by the test and
  // leaves other tests' prices alone.
  std::string id = Key();
  One("insert into pricing.happy_hours (id, days, starts, ends, percent, since) values ($1::uuid, '{1,2,3,4,5,6,7}', "
      "'00:00', '23:59:59.999999', $2::smallint, '2020-01-01') returning ''",
      {id, percent});
  One("insert into pricing.happy_targets (happy_hour_id, target_id) values ($1::uuid, $2::uuid) returning ''", {id, target});
  return id;
}

TEST(Happy, ALineKeepsTheDiscountItWasRungUpWith) {
  std::string bar = OpenBar(), beer = Bottle("IPA", "300");
  std::string rule = HappyHour("20", beer);
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", beer, "1");
  std::string line = S().Items(ctx, bill)[0].ID;
  EXPECT_EQ(Lines(bill), Named(beer) + "×1@240.00");
  EXPECT_EQ(S().Items(ctx, bill)[0].Happy, "Счастливые часы −20 %");
  // Without its target the rule no longer reaches the beer, which stands in for the hour being
  // over without waiting for the clock.
  One("delete from pricing.happy_targets where happy_hour_id = $1::uuid returning ''", {rule});
  EXPECT_EQ(Lines(bill), Named(beer) + "×1@240.00") << "the hour's end changes nothing rung up";
  // The plus can't raise the old line, because its price of 240 no longer applies to a new piece.
  // It opens a line at 300, and the tile after it joins that line, hence ×1 and ×2.
  S().ChangeItemQuantity(ctx, line, "1");
  S().AddItem(ctx, bill, beer, "1");
  EXPECT_EQ(Lines(bill), Named(beer) + "×1@240.00 " + Named(beer) + "×2@300.00")
      << "the plus after the hour is a tile at the full price";
  StepsAddUp(bill);
}

// The discount is worked out from the full price with the surcharge in it: 300 + 50 = 350, less 20
// % is 280. Both the line's price and the menu price kept beside it must follow the variant, and
// return to 240 and 300 when it is taken off.
TEST(Happy, ASurchargeIsDiscountedToo) {
  std::string bar = OpenBar();
  std::string milk = Stocked("Молоко", "ingredient", "л"), oat = Stocked("Овсяное", "ingredient", "л");
  std::string latte = Dish("Раф", "300", {{milk, "0.2"}});
  extras::Service ex{Pool()};
  std::string v = ex.AddVariant(ctx, milk, oat, "на овсяном", "250");
  ex.AttachVariant(ctx, v, "", latte);
  Surcharge(v, latte, "50");
  HappyHour("20", latte);
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", latte, "1");
  std::string cup = S().Items(ctx, bill)[0].ID;
  S().ChooseVariant(ctx, cup, v);
  EXPECT_EQ(One("select i.price::text || '/' || h.menu::text from orders.order_items i join orders.happy_items h "
                "on h.order_item_id = i.id where i.id = $1::uuid",
                {cup}),
            "280.00/350.00");
  S().ChooseVariant(ctx, cup, "");
  EXPECT_EQ(One("select i.price::text || '/' || h.menu::text from orders.order_items i join orders.happy_items h "
                "on h.order_item_id = i.id where i.id = $1::uuid",
                {cup}),
            "240.00/300.00");
}

TEST(Happy, TheXReportCountsTheDiscountedLinesPaidInTheShift) {
  std::string bar = OpenBar();
  std::string shift = One("select register.current_shift($1::uuid)::text", {bar});
  EXPECT_EQ(S().Happy(ctx, bar, shift), "") << "a shift without discounted lines has no line";
  std::string ipa = Bottle("IPA", "300"), cheap = Bottle("Лимонад", "99.99"), lager = Bottle("Лагер", "150"),
              water = Bottle("Вода", "90");
  HappyHour("20", ipa);
  HappyHour("33", cheap);
  HappyHour("10", lager);
  // The four lines hold seven pieces. The report counts lines, so the two lemonades are one of the
  // three, and the water at its full price is in neither the count nor the sum.
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", ipa, "1");
  S().AddItem(ctx, bill, cheap, "2");
  S().AddItem(ctx, bill, lager, "3");
  S().AddItem(ctx, bill, water, "1");
  One("select register.take_payment($1::uuid, $2::uuid, 'cash', orders.order_total($2::uuid))::text", {bar, bill});
  // 300 − 240, 199,98 − 133,98, 450 − 405: the guests were let off 171 ₽
  EXPECT_EQ(S().Happy(ctx, bar, shift), "3 строки, −171 ₽");
  // Opened after the payment, so it is the later bill and has to come first in the shift's list.
  std::string open = S().StartOrder(ctx, Key(), bar, "", "", water, "1");
  auto bills = S().Bills(ctx, bar, shift);
  ASSERT_EQ(bills.size(), 2u) << "the paid bill and, while the shift runs, the open one";
  EXPECT_EQ(bills[0].ID, open);
  EXPECT_EQ(bills[1].ID, bill);
  // the payment closes the bill as it takes the money; the open one is not sold yet
  One("update orders.orders set status = 'closed', closed_at = now() where id = $1::uuid returning ''", {bill});
  EXPECT_EQ(S().SoldInShift(ctx, bar, shift), One("select orders.order_total($1::uuid)::text", {bill}));
}

// ---- read-outs and the unit change ----

TEST(Readouts, TablesHeldStockAndPouredSteps) {
  std::string bar = OpenBar(), beer = Bottle("Хугарден", "280");
  std::string anna = OnShift("Анна"), oleg = OnShift("Олег");
  std::string table = One("select halls.place_table(halls.add_hall($1, 10, 10), 1, 1)::text", {Own("Веранда")});
  std::string one = S().StartOrder(ctx, Key(), bar, anna, table, beer, "2");
  std::string two = S().StartOrder(ctx, Key(), bar, oleg, table, beer, "1");
  One("update orders.orders set name = 'Лена' where id = $1::uuid returning ''", {two});
  Busy b = S().OnTables(ctx, bar).at(table);
  EXPECT_EQ(b.Bills, 2);
  EXPECT_EQ(b.Total, "840.00");
  EXPECT_EQ(b.Seller, "") << "two sellers share the table";
  EXPECT_EQ(b.Bill, one);
  EXPECT_EQ(b.Names, "Лена");
  auto bills = S().BillsOn(ctx, bar, table);
  ASSERT_EQ(bills.size(), 2u);
  EXPECT_EQ(bills[0].ID, one);

  // Holdings are kept by stock item and not by product, so the bottle's item is looked up first.
  std::string item = One("select stock_item_id::text from menu.products where id = $1::uuid", {beer});
  // Starts as false so that an item missing from the list fails as well as one with a wrong
  // amount. The quantity is compared as text, with all nine decimals.
  bool held = false;
  for (const Holding& h : S().HeldOpen(ctx, bar))
    if (h.StockItemID == item) held = (h.Quantity == "3.000000000");
  EXPECT_TRUE(held) << "open bills hold three bottles";
  auto [unpaid, sum] = S().Unpaid(ctx, bar);
  EXPECT_EQ(unpaid.size(), 2u);
  EXPECT_EQ(sum, "840.00");

  // Moves the first bill's steps two hours back, while the second bill's stay at the present. The
  // three moments below then cut the time so that one span holds two bottles, another holds one,
  // and the whole holds three.
  One("update orders.line_steps set at = now() - interval '2 hours' where order_item_id in "
      "(select id from orders.order_items where order_id = $1::uuid) returning ''",
      {one});
  std::string from = One("select (now() - interval '3 hours')::text"), mid = One("select (now() - interval '1 hour')::text"),
              to = One("select (now() + interval '1 hour')::text");
  // The starts and the ends are two lists read in pairs. The same span is given twice here, and
  // the answer must be 2 and not 4.
  EXPECT_EQ(S().Poured(ctx, item, {from, from}, {mid, mid}), "2") << "overlapping spans count each step once";
  EXPECT_EQ(S().Poured(ctx, item, {from}, {to}), "3");
  EXPECT_EQ(One("select pieces::text || '/' || amount::text from orders.sold_pieces($1::timestamptz, $2::timestamptz) "
                "where stock_item_id = $3::uuid",
                {mid, to, item}),
            "1.000/280.00")
      << "the span holds only the second bill's bottle";
}

// Two glasses at 400 make 800. They take 0.1 of rum and 0.3 of cola, so rum gets a quarter of the
// money, 200, and cola the other 600. The shares follow the amounts poured and not what the
// ingredients cost.
TEST(Readouts, SoldPiecesShareALinesMoneyByQuantity) {
  std::string bar = OpenBar();
  std::string rum = Stocked("Ром", "ingredient", "л"), cola = Stocked("Кола", "ingredient", "л");
  std::string glass = Dish("Ром-кола", "400", {{rum, "0.05"}, {cola, "0.15"}});
  std::string from = One("select (now() - interval '1 minute')::text"), to = One("select (now() + interval '1 hour')::text");
  S().StartOrder(ctx, Key(), bar, "", "", glass, "2");
  auto sold = [&](const std::string& item) {
    return One("select pieces::text || '/' || amount::text from orders.sold_pieces($1::timestamptz, $2::timestamptz) "
               "where stock_item_id = $3::uuid",
               {from, to, item});
  };
  EXPECT_EQ(sold(rum), "0.100/200.00");
  EXPECT_EQ(sold(cola), "0.300/600.00");
}

// Any written row of a bill, be it the bill, one step or its payment, leads to the shifts of
// everyone who sold on it. That is why Олег's single step also names Анна's shift.
TEST(Readouts, WhichShiftsTheWrittenRowsTouch) {
  std::string bar = OpenBar(), beer = Bottle("Портер", "250");
  std::string anna = OnShift("Анна"), oleg = OnShift("Олег");
  std::string bill = S().StartOrder(ctx, Key(), bar, anna, "", beer, "1");
  S().AddItemBy(ctx, bill, beer, "1", oleg);
  std::string line = S().Items(ctx, bill)[1].ID;
  std::string step = One("select id::text from orders.line_steps where order_item_id = $1::uuid limit 1", {line});
  std::string paid = One("select register.take_payment($1::uuid, $2::uuid, 'cash', 500)::text", {bar, bill});
  // The ids are random, so which shift is the smaller changes from run to run; the answer is
  // compared in ascending order.
  std::vector<std::string> both = {std::min(anna, oleg), std::max(anna, oleg)};
  // An answer of no shifts and no answer are different things. The bar's number row is known to
  // touch no shift, while a line that can't be found leaves the question open. One such pair
  // spoils the whole list: in the last case the bill alone would have named both shifts.
  struct Case {
    std::vector<std::string> tables, keys;
    bool told;
    std::vector<std::string> shifts;
  } cases[] = {
      {{"orders.orders"}, {bill}, true, both},
      {{"orders.line_steps"}, {step}, true, both},
      {{"register.payments"}, {paid}, true, both},
      {{"orders.numbers"}, {bar}, true, {}},
      {{"orders.order_items"}, {Key()}, false, {}},
      {{"orders.orders", "stock.movements"}, {bill, Key()}, false, {}},
  };
  for (const Case& c : cases) {
    auto [shifts, told] = S().ShiftsOf(ctx, c.tables, c.keys);
    EXPECT_EQ(told, c.told) << c.tables.back();
    EXPECT_EQ(shifts, c.shifts) << c.tables.back();
  }
}

TEST(Readouts, WhatAShiftSoldLeavesTreatsOut) {
  std::string bar = OpenBar(), beer = Bottle("Бок", "250");
  std::string anna = OnShift("Анна");
  std::string from = One("select (now() - interval '1 minute')::text"), to = One("select (now() + interval '1 hour')::text");
  // Pays a bill in full, or with 0 when it is on the house, and then closes it by hand, because
  // the sales read below look at closed bills.
  auto close = [&](const std::string& bill, const std::string& kind) {
    One("select register.take_payment($1::uuid, $2::uuid, $3, case when $3 = 'house' then 0 else orders.order_total($2::uuid) "
        "end)::text",
        {bar, bill, kind});
    One("update orders.orders set status = 'closed', closed_at = now() where id = $1::uuid returning ''", {bill});
  };
  close(S().StartOrder(ctx, Key(), bar, anna, "", beer, "2"), "cash");
  close(S().StartOrder(ctx, Key(), bar, anna, "", beer, "1"), "house");
  EXPECT_EQ(One("select string_agg(amount::text, ',') from orders.sold_by_shifts($1::uuid, $2::timestamptz, $3::timestamptz) "
                "where staff_shift_id = $4::uuid",
                {bar, from, to, anna}),
            "500.00") << "the bill on the house is no sale";
  EXPECT_EQ(One("select count(*)::text from orders.sold_lines($1::uuid, $2::timestamptz, $3::timestamptz)", {bar, from, to}), "1");
  // This read-out takes no bar, so the product, which only this test sells, keeps other tests'
  // sales out. Three bottles left the shelf, and two of them were sold.
  EXPECT_EQ(One("select pieces::text from orders.sold_by_line($1::timestamptz, $2::timestamptz) where product_id = $3::uuid",
                {from, to, beer}),
            "2.000");
}

TEST(Units, ATilePressedDuringAChangeWaitsAndTakesTheNewCard) {
  std::string bar = OpenBar();
  std::string cola = Stocked("Кола", "ingredient", "л");
  std::string glass = Dish("Кола в стакане", "150", {{cola, "0.33"}});
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", glass, "1");
  std::string line;
  {
    // The block holds the change's transaction open while the tile is pressed. It takes the unit
    // lock before anything else, so the tile has to queue behind it.
    db::Tx change(Pool(), ctx);
    change.One("unit", "select orders.unit_lock(true)::text");
    // The tile runs on its own thread because it would otherwise block the very test that must let
    // it go. The loop below watches until the query is seen waiting on a lock; without that the
    // tile might start after the commit and prove nothing about waiting.
    std::thread tile([&] { line = S().AddItem(ctx, bill, glass, "1"); });
    // the tile waits in the queue before it reads the card
    while (One("select count(*)::text from pg_stat_activity where wait_event_type = 'Lock' and query like "
               "'%orders.add_item%'") == "0")
      std::this_thread::yield();
    change.One("card", "select recipes.set_component($1::uuid, $2::uuid, 330)::text", {glass, cola});
    // The commit releases the lock and must come before the join: the other way round the test
    // would wait for a tile that is itself waiting for the commit.
    change.Commit();
    tile.join();
  }
  EXPECT_EQ(One("select string_agg(l.quantity::text, ',' order by l.quantity) from orders.order_item_lines l "
                "join orders.order_items i on i.id = l.order_item_id where i.order_id = $1::uuid",
                {bill}),
            "0.330000,330.000000")
      << "the first glass keeps what it froze; the one pressed during the change froze the new card";
}

// Going from 1 to 1000 divides what a line has frozen. The glass holds 0.000001, a thousandth of
// which would round to zero at six decimals, so it stays at the smallest amount that can be kept
// and the ingredient doesn't vanish from the bill.
TEST(Units, AChangeConvertsSnapshotsButNeverToNothing) {
  std::string bar = OpenBar();
  std::string cola = Stocked("Кола", "ingredient", "л"), milk = Stocked("Молоко", "ingredient", "л"), oat = Stocked("Овсяное", "ingredient", "л");
  std::string glass = Dish("Кола", "150", {{cola, "0.000001"}});
  std::string bill = S().StartOrder(ctx, Key(), bar, "", "", glass, "1");
  One("select orders.change_unit($1::uuid, 1, 1000)::text", {cola});
  EXPECT_EQ(One("select quantity::text from orders.order_item_lines where stock_item_id = $1::uuid", {cola}), "0.000001");
  std::string latte = Dish("Флэт", "250", {{milk, "0.2"}});
  extras::Service ex{Pool()};
  std::string v = ex.AddVariant(ctx, milk, oat, "на овсяном", "300");
  ex.AttachVariant(ctx, v, "", latte);
  Surcharge(v, latte, "60");
  // The latte goes on the same open bill as the cola, so the two items differ only in the variant.
  // Oat milk that came in through a swap holds its unit until the bill is closed; cola frozen
  // straight from a card does not.
  std::string cup = S().AddItem(ctx, bill, latte, "1");
  S().ChooseVariant(ctx, cup, v);
  EXPECT_EQ(One("select coalesce(orders.hold_unit($1::uuid), '')", {oat}),
            "Позицию заменили вариантом в открытом счёте: закройте его, потом меняйте единицу.");
  EXPECT_EQ(One("select coalesce(orders.hold_unit($1::uuid), '')", {cola}), "");
}

}  // namespace
}  // namespace tarn::orders
