// The shelf as lists read it: selection, sort columns, tallies and totals, and one item's
// movement history.
#include <gtest/gtest.h>

#include <limits>

#include "platform/dbtest/dbtest.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

// Fixture on the shared database. Items go straight into the tables, so each test sets just the
// columns it is about, and Mine narrows the picks to what that test added.
struct Reads : testing::Test {
  db::Pool& pool = dbtest::SharedPool({Area()});
  // Members are initialised in the order they are declared, so pool has to stand above svc.
  Service svc{pool};
  db::Ctx ctx;
  std::vector<std::string> mine;  // this test's items: picks are narrowed to them

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool.One(ctx, "test", sql, args); }
  // Eight characters of the key are put after the name, so equal names in different tests stay
  // apart; Names cuts them off again. No balance row is made: an item without Lay has balance,
  // average and worth of zero.
  std::string Add(const std::string& name, const std::string& kind, const std::string& unit,
                  const std::string& keeper = "bar") {
    std::string id = One("select gen_random_uuid()::text");
    One("insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, $3, $4, $5) returning id::text",
        {id, name + " " + id.substr(0, 8), unit, kind, keeper});
    mine.push_back(id);
    return id;
  }
  // Writes the balance itself, with no movement behind it, which lets a test set any quantity and
  // worth together. The last cost matters only where the average cannot come from those two, as
  // for a short item.
  void Lay(const std::string& item, const std::string& quantity, const std::string& worth, const std::string& last = "0") {
    One("insert into stock.balances (item_id, quantity, worth, last_cost) values ($1::uuid, $2, $3, $4) returning item_id::text",
        {item, quantity, worth, last});
  }
  // Replaces whatever Items the pick had, so cases about Items must not go through it. It copies
  // the list as it stands, so add the items first.
  Pick Mine(Pick p = {}) {
    p.Items = mine;
    return p;
  }
  // Cuts at the last space, so a name of several words keeps them: "Сетевой кег 1a2b3c4d" gives
  // "Сетевой кег".
  static std::vector<std::string> Names(const std::vector<stock::Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.Name.substr(0, i.Name.rfind(' ')));
    return out;
  }
  std::vector<std::string> Names(const Pick& p) { return Names(svc.Shelf(ctx, p)); }
};

TEST_F(Reads, TheSelection) {
  // The five differ in kind, unit and keeper so that each case below drops some of them for one
  // reason.
  std::string keg = Add("Кег", "draught", "л"), sorted = Add("Бутылка", "packaged", "шт"),
              network = Add("Сетевой кег", "draught", "л"), flour = Add("Мука", "ingredient", "кг", "kitchen"),
              oil = Add("Масло", "ingredient", "л");
  std::string sort = One("select gen_random_uuid()::text");
  One("update stock.items set sort_id = $2::uuid where id = $1::uuid returning id::text", {sorted, sort});
  // A row here marks the item as the network's own, which keeps it out of "unsorted" below.
  One("insert into platform.network_rows (relation, key) values ('stock.items', array[$1]) returning key::text", {network});

  struct Case {
    std::string what;
    Pick pick;
    std::vector<std::string> names;
  };
  // For "unsorted" the bottle falls out by its sort and the network keg by its mark, flour and oil
  // are no beer, and one keg is left. For the fit of kinds, unit and exceptions, flour falls by
  // its кг, the bottle by kind, the network keg by name in Except, and the malformed exception is
  // ignored. An empty list of sorts or items selects nothing; only an absent one means no limit.
  // The fit's items and the asked ones are intersected, which leaves the flour.
  std::vector<Case> cases = {
      {"all of mine, by name", Mine(), {"Бутылка", "Кег", "Масло", "Мука", "Сетевой кег"}},
      {"beer on no sort that the bar made", Mine({.Kind = "unsorted"}), {"Кег"}},
      {"a kind that is none", Mine({.Kind = "wine"}), {}},
      {"the pick's keeper over the fit's", Mine({.Keeper = "kitchen", .Fit = {.Keeper = "bar"}}), {"Мука"}},
      {"the fit's keeper", Mine({.Fit = {.Keeper = "bar"}}), {"Бутылка", "Кег", "Масло", "Сетевой кег"}},
      {"kinds, unit and exceptions of the fit",
       Mine({.Fit = {.Kinds = {"draught", "ingredient"}, .Unit = "л", .Except = {network, "not a key"}}}),
       {"Кег", "Масло"}},
      {"on a sort", Mine({.Sorts = std::vector<std::string>{sort}}), {"Бутылка"}},
      {"on no sort at all", Mine({.Sorts = std::vector<std::string>{}}), {}},
      {"no items", {.Items = std::vector<std::string>{}}, {}},
      {"only malformed keys", {.Items = std::vector<std::string>{"x", "1"}}, {}},
      {"the fit's items that are also asked", {.Fit = {.Items = std::vector<std::string>{keg, flour}}, .Items = std::vector<std::string>{flour, oil}},
       {"Мука"}},
      {"the fit's items alone", {.Fit = {.Items = std::vector<std::string>{keg, flour}}}, {"Кег", "Мука"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.pick), c.names) << c.what;

  // one item: not found without a failure for what is no key or names no item
  EXPECT_FALSE(svc.Item(ctx, "кег"));
  // A well-formed key of no item: this one does reach the query and finds no row.
  EXPECT_FALSE(svc.Item(ctx, One("select gen_random_uuid()::text")));
  ASSERT_TRUE(svc.Item(ctx, flour));
  EXPECT_EQ(svc.Item(ctx, flour)->Unit, "кг");
}

TEST_F(Reads, TheSheetFieldsOfARow) {
  std::string bottle = Add("Сидр", "packaged", "шт"), napkins = Add("Салфетки", "supply", "шт");
  std::string sort = One("select gen_random_uuid()::text");
  std::string picture = svc.PutPicture(ctx, "\x89PNG", "image/png");
  // Protein and fat are zero and not null, so the sheet has to show "0" and not an empty text.
  One("update stock.items set volume = 0.5, sort_id = $2::uuid, paint = 'teal', picture_id = $3::uuid, protein = 0,"
      " fat = 0, carbs = 10.5, kcal = 42, allergens = '{gluten,sulphites}', piece_grams = 330"
      " where id = $1::uuid returning id::text",
      {bottle, sort, picture});
  // Three codes: two live ones added two days and one day ago, and an older one already removed.
  // The days differ so that the order by time of adding can be checked.
  pool.Exec(ctx, "codes", "insert into stock.barcodes (item_id, code, added_at, removed_at) values"
      " ($1::uuid, '04600000000019', now() - interval '2 days', null),"
      " ($1::uuid, '00000040000007', now() - interval '1 day', null),"
      " ($1::uuid, '04600000000026', now() - interval '3 days', now())",
      {bottle});
  // With stocked false the bar keeps no balance of the napkins, so a plain pick leaves them out.
  One("insert into stock.bar_items (item_id, stocked, article) values ($1::uuid, false, 'household') returning 1",
      {napkins});

  EXPECT_TRUE(svc.Shelf(ctx, Mine()).size() == 1) << "a supply the bar keeps no balance of is left out";
  std::vector<stock::Item> rows = svc.Shelf(ctx, Mine({.Fit = {.Spent = true}}));
  // An ASSERT, because the next lines index both rows.
  ASSERT_EQ(rows.size(), 2u);
  const About& a = rows[0].About;  // Салфетки before Сидр
  EXPECT_TRUE(a.Spent);
  EXPECT_EQ(a.Article, "household");
  EXPECT_EQ(a.Barcodes, "");
  const About& b = rows[1].About;
  EXPECT_EQ(b.Keeper, "bar");
  EXPECT_EQ(b.Sort, sort);
  EXPECT_EQ(b.Volume, "0,5");
  EXPECT_EQ(b.Paint, "teal");
  EXPECT_EQ(b.Picture, picture);
  EXPECT_EQ(b.Food.Protein + " " + b.Food.Fat + " " + b.Food.Carbs + " " + b.Food.Kcal, "0 0 10,5 42");
  EXPECT_EQ(b.Food.Allergens, (std::vector<std::string>{"gluten", "sulphites"}));
  EXPECT_TRUE(b.Food.Hundred);
  // The weight comes from piece_grams.
  EXPECT_EQ(b.Food.Weight, "330");
  // The codes are stored as 14 digits and shown without the leading padding: 04600000000019
  // becomes 13 digits and 00000040000007 becomes 8. The removed one is absent although it was
  // added first.
  EXPECT_EQ(b.Barcodes, "4600000000019\n40000007");  // as labels print them, by when they were added
  EXPECT_FALSE(b.Spent);
  EXPECT_EQ(svc.Item(ctx, napkins)->About.Article, "household");  // one item is asked with supplies too
}

TEST_F(Reads, SortColumns) {
  // Alphabetical order matches the order of the variables, so a result that falls back to the name
  // is easy to tell.
  std::string a = Add("Акация", "goods", "шт"), b = Add("Берёза", "goods", "шт"), c = Add("Вяз", "goods", "шт"),
              d = Add("Граб", "goods", "шт");
  Lay(a, "2", "300");        // average 150, worth 300
  Lay(b, "10", "500");       // average 50, worth 500
  Lay(c, "-1", "-40", "40");  // short: its average is the last cost
  // d has no row: balance 0, average 0, worth 0
  struct Case {
    std::string sort;
    bool desc;
    std::vector<std::string> names;
  };
  // By balance the values are -1, 0, 2, 10. By average, downwards, 150, 50, 40, 0, where 40 is the
  // last cost of the short item and not -40 / -1 by chance. By worth, downwards, 500, 300, 0, -40.
  // A sort text that names no column never reaches the query as SQL and the rows come by name.
  const Case cases[] = {
      {"", false, {"Акация", "Берёза", "Вяз", "Граб"}},
      {"name", true, {"Граб", "Вяз", "Берёза", "Акация"}},
      {"balance", false, {"Вяз", "Граб", "Акация", "Берёза"}},
      {"average", true, {"Акация", "Берёза", "Вяз", "Граб"}},
      {"worth", true, {"Берёза", "Акация", "Граб", "Вяз"}},
      {"worth; drop table stock.items", false, {"Акация", "Берёза", "Вяз", "Граб"}},
  };
  for (const auto& k : cases) EXPECT_EQ(Names(Mine({.Sort = k.sort, .Desc = k.desc})), k.names) << k.sort;
  // ties go by name
  Lay(d, "10", "100");
  // Берёза and Граб now both have 10. The name breaks the tie upwards although the balance runs
  // downwards.
  EXPECT_EQ(Names(Mine({.Sort = "balance", .Desc = true})), (std::vector<std::string>{"Берёза", "Граб", "Акация", "Вяз"}));
}

TEST_F(Reads, TalliesAndTotals) {
  std::string keg = Add("Кег светлый", "draught", "л"), keg2 = Add("Кег тёмный", "draught", "л"), bottle = Add("Бутылка", "packaged", "шт"),
              old = Add("Старый кег", "draught", "л");
  Add("Мука", "ingredient", "кг", "kitchen");
  Add("Соль", "ingredient", "кг");
  // A joined item leaves the shelf. The old keg gets a worth of 1000 below so that it would show
  // in any total it slipped into.
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning item_id::text", {old, keg});
  // worths whose kopecks differ when summed before rounding: 3 × 0.3349996 is 1.00 whole, 1.02 row by row
  Lay(keg, "10.5", "0.3349996");
  // Each row shows 0.34, so two kegs make 0.68, while their raw sum 0.6699992 would round to 0.67.
  Lay(keg2, "2.25", "0.3349996");
  Lay(bottle, "3", "0.3349996");
  Lay(old, "1", "1000");

  // One tally for each pair of kind and keeper, ordered by both. The old keg was joined away, so
  // the draught ones are 2 and not 3, and the ingredients split by keeper into two tallies.
  std::vector<Tally> t = svc.Tallies(ctx, Mine());
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].Kind + " " + t[0].Keeper + " " + std::to_string(t[0].Count), "draught bar 2");
  EXPECT_EQ(t[1].Kind + " " + t[1].Keeper + " " + std::to_string(t[1].Count), "ingredient bar 1");
  EXPECT_EQ(t[2].Kind + " " + t[2].Keeper + " " + std::to_string(t[2].Count), "ingredient kitchen 1");
  EXPECT_EQ(t[3].Kind + " " + t[3].Keeper + " " + std::to_string(t[3].Count), "packaged bar 1");

  struct Case {
    std::string what;
    Pick pick;
    std::int64_t items;
    std::string worth, balance, unit;
  };
  // Summary does not send the fit's kinds, so the first case counts all five items left on the
  // shelf; their units differ, so balance and unit are empty. Flour and salt have no balance row
  // and add nothing to the 1.02. Kegs alone share litres: 10.5 + 2.25 = 12,75. An empty selection
  // still answers, with zero items.
  std::vector<Case> cases = {
      {"kegs and bottles do not add up", Mine({.Fit = {.Kinds = {"draught", "packaged"}}}), 5, "1.02", "", ""},
      {"kegs alone, in litres", Mine({.Kind = "draught"}), 2, "0.68", "12,75", "л"},
      {"the pick's keeper", Mine({.Keeper = "kitchen"}), 1, "0.00", "0", "кг"},
      {"an empty selection", Mine({.Kind = "goods"}), 0, "0.00", "", ""},
  };
  for (const auto& c : cases) {
    stock::Summary s = svc.Summary(ctx, c.pick);
    EXPECT_EQ(s.Items, c.items) << c.what;
    EXPECT_EQ(s.Worth, c.worth) << c.what;
    EXPECT_EQ(s.Balance, c.balance) << c.what;
    EXPECT_EQ(s.Unit, c.unit) << c.what;
  }

  // the total is of the very rows shown, kopeck for kopeck
  auto [items, total] = svc.ShelfAndSummary(ctx, Mine({.Kind = "draught"}));
  EXPECT_EQ(Names(items), (std::vector<std::string>{"Кег светлый", "Кег тёмный"}));
  // Worth is written with a point and two digits, the balance with a comma and no trailing zeros.
  EXPECT_EQ(items[0].Worth, "0.34");
  EXPECT_EQ(items[0].Balance, "10,5");
  EXPECT_EQ(total.Worth, "0.68");  // not 0.67, the sum rounded once
}

// Movements written straight into the table, at given Moscow moments.
struct History : Reads {
  std::string item;
  // Runs before each test, so the beer is the only item of mine until the test adds another.
  void SetUp() override { item = Add("Пиво", "draught", "л"); }
  // Writes one movement of the beer. The word in more says how its source is recorded: "source"
  // fills the source_kind and source_id pair, and anything else is the name of a column that gets
  // a random key. It becomes part of the SQL text, so it must be a real column name.
  std::string Move(const std::string& kind, const std::string& quantity, const std::string& at,
                   const std::string& more = "receipt_id", const std::string& cost = "100") {
    // The kind of source follows from the kind of movement: sale gives order, returned gives
    // refund, anything else join. Without "source" both halves of the pair are null.
    std::string source = more == "source" ? (kind == "sale" ? "'order'" : kind == "returned" ? "'refund'" : "'join'") : "null";
    std::string sql = "insert into stock.movements (id, item_id, kind, quantity, unit_cost, occurred_at, source_kind, source_id";
    // The time zone turns the given wall clock into a moment: 2026-09-01 00:00 in Moscow is 21:00
    // UTC of the day before.
    std::string values = " values (gen_random_uuid(), $1::uuid, $2, $3::numeric, $4::numeric,"
                         " ($5::timestamp at time zone 'Europe/Moscow'), " + source + ", " +
                         (source == "null" ? "null" : "gen_random_uuid()");
    if (more != "source") {
      sql += ", " + more;
      values += ", gen_random_uuid()";
    }
    // A return names its order as well as its refund.
    if (kind == "returned") {
      sql += ", order_id";
      values += ", gen_random_uuid()";
    }
    // Columns and values are grown side by side above, so each added column needs its value in the
    // same branch.
    return One(sql + ")" + values + ") returning id::text", {item, kind, quantity, cost, at});
  }
};

TEST_F(History, PeriodTotalsTakeWholeMoscowDays) {
  // One second before the period opens; with the row of 2026-10-01 it is what the nine below leave
  // out of eleven.
  Move("receipt", "50", "2026-08-31 23:59:59");       // before the period
  Move("receipt", "30", "2026-09-01 00:00:00");
  Move("undelivered", "-2", "2026-09-02 12:00");
  Move("sale", "-7.5", "2026-09-10 20:00", "source");
  Move("returned", "1", "2026-09-11 20:00", "source");
  Move("write_off", "-0.25", "2026-09-12 10:00", "writeoff_id");
  Move("shortage", "-1", "2026-09-20 10:00", "stocktake_id");
  Move("surplus", "0.5", "2026-09-21 10:00", "stocktake_id");
  Move("joined", "4", "2026-09-25 10:00", "source");
  Move("sale", "-3", "2026-09-30 23:59", "source");   // the last minute of the period
  Move("sale", "-100", "2026-10-01 00:00", "source");  // the next day

  // Received is 30 - 2, as an undelivered part lowers it. Sold is 7.5 + 3 with the sign turned.
  // Counted keeps its sign: 0.5 - 1 = -0,5. Change adds all nine: 30 - 2 - 7.5 + 1 - 0.25 - 1 +
  // 0.5 + 4 - 3 = 21,75.
  Period p = svc.MovementsTotal(ctx, item, "2026-09-01", "2026-09-30");
  EXPECT_EQ(p.Movements, 9);
  EXPECT_EQ(p.Ever, 11);
  EXPECT_EQ(p.Received, "28");
  EXPECT_EQ(p.Sold, "10,5");
  EXPECT_EQ(p.Returned, "1");
  EXPECT_EQ(p.WrittenOff, "0,25");
  EXPECT_EQ(p.Counted, "-0,5");
  EXPECT_EQ(p.Joined, "4");
  EXPECT_EQ(p.Cooked, "0");
  EXPECT_EQ(p.Change, "21,75");
  // The signs follow the totals: the change and the joined part are above zero, the count is below
  // it, and the cooked part is zero, which is not above.
  EXPECT_TRUE(p.Grew());
  EXPECT_FALSE(p.Found());
  EXPECT_TRUE(p.Took());
  EXPECT_FALSE(p.Made());

  // open ends; a period with nothing in it beside an item that never moved
  EXPECT_EQ(svc.MovementsTotal(ctx, item, "", "").Movements, 11);
  // With no last day the sale of 100 on the first of October is in.
  EXPECT_EQ(svc.MovementsTotal(ctx, item, "2026-10-01", "").Sold, "100");
  // Nothing moved in this month, yet a row comes back with zeros, and Ever still tells that the
  // item has a history.
  Period empty = svc.MovementsTotal(ctx, item, "2027-01-01", "2027-01-31");
  EXPECT_EQ(empty.Movements, 0);
  EXPECT_EQ(empty.Ever, 11);
  EXPECT_EQ(empty.Change, "0");
  EXPECT_EQ(svc.MovementsTotal(ctx, Add("Новое", "goods", "шт"), "", "").Ever, 0);
}

TEST_F(History, PagesOfMovementsNewestFirst) {
  // 51 movements over two Moscow days: 30 on the 1st, 21 on the 2nd
  for (int i = 0; i < 30; ++i) Move("receipt", "1", "2026-09-01 10:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  // The minute is padded to two digits, so i = 5 gives 10:05. Each movement has its own minute,
  // which makes the order certain.
  for (int i = 0; i < 21; ++i) Move("receipt", "1", "2026-09-02 10:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  std::vector<Movement> first = svc.Movements(ctx, item, "", "", 1);
  // The first page takes all 21 of the 2nd and 29 of the 1st, which leaves one row for the second
  // page.
  ASSERT_EQ(first.size(), 50u);
  EXPECT_EQ(first[0].Day, "02.09.2026");
  EXPECT_EQ(first[0].At, "10:20");
  EXPECT_TRUE(first[0].OpensDay);
  EXPECT_FALSE(first[1].OpensDay);
  // Index 21 is the first row of the older day, after indexes 0 to 20 of the newer one.
  EXPECT_TRUE(first[21].OpensDay);
  EXPECT_EQ(first[21].Day, "01.09.2026");
  EXPECT_EQ(first[0].Cost, "100.00");
  EXPECT_TRUE(first[0].Added());
  // Move records a receipt_id by default, and that is the column NoteID is read from.
  EXPECT_FALSE(first[0].NoteID.empty());

  std::vector<Movement> second = svc.Movements(ctx, item, "", "", 2);
  ASSERT_EQ(second.size(), 1u);
  // The oldest movement of all, 10:00 on the 1st, is the one left over.
  EXPECT_EQ(second[0].At, "10:00");
  EXPECT_TRUE(second[0].OpensDay);  // the first row of a page opens its day
  // A page below the first is read as the first.
  EXPECT_EQ(svc.Movements(ctx, item, "", "", 0)[0].ID, first[0].ID);
  // The offset for such a page does not fit in 64 bits when multiplied plainly; the page must come
  // back empty and not fail.
  EXPECT_TRUE(svc.Movements(ctx, item, "", "", std::numeric_limits<std::int64_t>::max()).empty());
  EXPECT_EQ(svc.Movements(ctx, item, "2026-09-01", "2026-09-01", 1).size(), 30u);
  EXPECT_EQ(svc.MovementsTotal(ctx, item, "", "").Pages(), 2);
}

TEST_F(History, JoinPairsAndBatchesWaitingForACost) {
  std::string old = Add("Пиво старое", "draught", "л");
  // Both halves of a join carry the same source_id, and that is how each finds the item on the
  // other side.
  std::string pair = One("select gen_random_uuid()::text");
  // The quantities of the halves are opposite: the beer gains the 4 that the old one gives up
  // below.
  One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, source_kind, source_id) values"
      " (gen_random_uuid(), $1::uuid, 'joined', 4, 100, 'join', $2::uuid) returning id::text",
      {item, pair});
  One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, source_kind, source_id) values"
      " (gen_random_uuid(), $1::uuid, 'joined', -4, 100, 'join', $2::uuid) returning id::text",
      {old, pair});
  std::vector<Movement> here = svc.Movements(ctx, item, "", "", 1);
  ASSERT_EQ(here.size(), 1u);
  EXPECT_EQ(here[0].OtherID, old);
  // Other is the stored name with its key suffix, so the suffix is cut off before comparing.
  EXPECT_EQ(here[0].Other.substr(0, here[0].Other.rfind(' ')), "Пиво старое");
  EXPECT_EQ(here[0].Quantity, "4");

  // a batch of a prep whose product was taken from below zero is not final until that product is
  std::string prep = Add("Соус", "prep", "кг", "kitchen"), cooking = One("select gen_random_uuid()::text");
  // The batch's own row does not mention a final cost; whether it is final is worked out from what
  // it used.
  std::string batch = One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, cooking_id)"
                          " values (gen_random_uuid(), $1::uuid, 'cooked', 2, 50, $2::uuid) returning id::text",
                          {prep, cooking});
  // Takes 1 of the beer into the batch at a cost not yet final. Its batch_id ties it to the
  // movement of the sauce above.
  One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, cost_is_final, cooking_id, batch_id)"
      " values (gen_random_uuid(), $1::uuid, 'used', -1, 100, false, $2::uuid, $3::uuid) returning id::text",
      {item, cooking, batch});
  std::vector<Movement> cooked = svc.Movements(ctx, prep, "", "", 1);
  ASSERT_EQ(cooked.size(), 1u);
  EXPECT_EQ(cooked[0].CookID, cooking);
  // The sauce reads as not final only because of the used row that points at it.
  EXPECT_FALSE(cooked[0].Final);
  // Only the used row is changed; the batch turns final without being touched itself.
  One("update stock.movements set cost_is_final = true where batch_id = $1::uuid returning id::text", {batch});
  EXPECT_TRUE(svc.Movements(ctx, prep, "", "", 1)[0].Final);
  // For a product, Cooked is what cooking took, with a minus. The 4 of the join are not in it.
  EXPECT_EQ(svc.MovementsTotal(ctx, item, "", "").Cooked, "-1");
}

TEST(Period, PagesAndSigns) {
  struct Case {
    std::int64_t movements, pages;
  };
  // The edges of a page of 50: 50 rows still fit on one, the 51st opens the second and the 101st
  // the third. No rows give one page, not none.
  for (const auto& c : {Case{0, 1}, Case{49, 1}, Case{50, 1}, Case{51, 2}, Case{100, 2}, Case{101, 3}})
    EXPECT_EQ(Period{.Movements = c.movements}.Pages(), c.pages) << c.movements;
  // Texts as platform.number writes them, with a decimal comma. Zero is not above zero, and "0,5"
  // shows that a leading 0 alone does not decide it.
  for (const auto& [text, above] : {std::pair{"0", false}, std::pair{"-0,5", false}, std::pair{"0,5", true}, std::pair{"12", true}}) {
    EXPECT_EQ(Period{.Change = text}.Grew(), above) << text;
    EXPECT_EQ(Movement{.Quantity = text}.Added(), above) << text;
  }
}

}  // namespace
}  // namespace tarn::stock
