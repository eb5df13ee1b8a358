/*
 * Checks the trial bar at three levels: the carried card read on its own, the seeding functions
 * called on a migrated database, and the real program started as a child process with -seed. The
 * Trial fixture gives each of its tests a pool marked "dev", the services over it and a list of
 * captured log lines; tests seed through Menu and Halls, then read the result back by SQL.
 * StartSeeded does the same for the program tests by way of its exit status and log. Many expected
 * counts come from the carried card and the hall plan, so a change to either has to be followed
 * here.
 */
#include "cmd/tarn/seed.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "cmd/tarn/app.h"
#include "halls/halls.h"
#include "menu/menu.h"
#include "platform/base/log.h"
#include "platform/db/mark.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "portions/portions.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"

namespace tarn::app {
namespace {

const db::Ctx ctx;

// A database of every area, marked as the test asks, with the services the seed is given and
// the log lines it writes.
struct Trial : ::testing::Test {
  // Stands first because the services below are built on *pool: members are made in the order they
  // are declared and destroyed in reverse, so the pool outlives them.
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase(Areas()));
  menu::Service menus{*pool};
  shelves::Service tree{*pool};
  portions::Service measures{*pool};
  stock::Service store{*pool};
  halls::Service rooms{*pool};
  std::mutex mu;
  std::vector<std::string> logged;
  // Supplies the token the seed takes. No test requests a stop, so Awake never throws here.
  std::stop_source stop;

  // The mark comes first, as both seeding functions refuse any other. The log sink keeps only the
  // message, so tests can compare whole lines without their times.
  void SetUp() override {
    db::MarkEnvironment(ctx, *pool, "dev");
    LogTo([this](std::string_view line) {
      std::lock_guard lock(mu);
      // past the date and the time, without the line's end
      std::string_view text = line.substr(line.find(' ', line.find(' ') + 1) + 1);
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      // Stored as a string of its own, because line is only a view of the caller's text.
      logged.emplace_back(text);
    });
  }
  // The sink holds a pointer to this fixture and has to be taken off before the fixture goes, or
  // the next log line would write into a destroyed object.
  void TearDown() override { LogTo(nullptr); }
  std::string One(const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); }
  // The carried card is the default; tests of refusals and cut-short seeds pass their own.
  void Menu(std::string_view card = CardJSON()) { SeedMenu(stop.get_token(), ctx, *pool, card, menus, tree, measures, store); }
  void Halls() { SeedHalls(stop.get_token(), ctx, *pool, rooms); }
  // Everything the seed writes, as one text to compare.
  std::string Written() {
    // Every list is ordered, so equal contents give equal text. Prices are listed under product
    // ids, so a line deleted and added again would show as a change even at the same price. An
    // empty list is null, and concat_ws leaves it out.
    return One(
        "select concat_ws(' / ',"
        " (select string_agg(name || ':' || role, ',' order by name) from staff.people),"
        " (select string_agg(name, ',' order by name) from shelves.groups),"
        " (select string_agg(name || ':' || quantity, ',' order by name) from portions.portions),"
        " (select string_agg(name, ',' order by name) from menu.products),"
        " (select string_agg(p.id || ':' || f.price, ',' order by p.id) from menu.products p,"
        "  pricing.price_in_force(p.id) f),"
        " (select string_agg(h.name || ':' || t.number || '@' || t.cell_x || ',' || t.cell_y || 'x' || t.width,"
        "  ',' order by h.name, t.number) from halls.halls h join halls.tables t on t.hall_id = h.id))");
  }
};

TEST_F(Trial, ATrialBarInOneStart) {
  Menu();
  Halls();
  // the staff, each entering the till with the digits the README gives
  door::Tries tries;
  // A staff service of the test's own over the same database, so the digits are checked as stored,
  // not as remembered by the seed.
  staff::Service people{*pool, tries};
  std::vector<staff::Person> staff = people.People(ctx);
  ASSERT_EQ(staff.size(), 3u);
  for (const auto& p : TrialStaff()) {
    std::string owner = people.PinOwner(ctx, p.Pin);
    EXPECT_EQ(One("select name || ' ' || role from staff.people where id = $1::uuid", {owner}), p.Name + " " + p.Role);
  }
  // the card's groups under «Другое», its measures and dishes at their prices
  Card card = ReadCard(CardJSON());
  // Counts only card groups whose parent is the branch fixed as "other"; a group laid anywhere
  // else would bring the number below 4.
  EXPECT_EQ(One("select count(*) from shelves.groups g join shelves.groups o on o.id = g.parent_id "
                "where o.fixed = 'other' and g.name = any ($1::text[])",
                {db::ArrayLiteral(card.Groups)}),
            "4");
  EXPECT_EQ(One("select string_agg(name, ' ' order by unit, sort_order) from portions.portions"),
            "0,1 л 0,25 л 0,3 л 0,4 л 0,5 л 1 л");
  EXPECT_EQ(One("select count(*) from menu.products where kind = 'own'"), "14");
  // every draught and bottle price of the card in force on a line of its stock item and measure,
  // each line at the root of its shelf, and nothing priced the card does not price
  std::set<std::string> carded, priced;
  // Each text is item, measure, price and shelf, in the column order of the query below. The price
  // goes in as the card writes it and is compared as text, so 250 and 250.00 would differ.
  for (const auto& p : card.Draught) carded.insert(p.Item + " " + p.Portion + " " + p.Price + " draught");
  // No measure here: a bottle's line has none, the left join gives null for it, and concat_ws
  // skips the null, so both sides come out as item, price and shelf.
  for (const auto& p : card.Packaged) carded.insert(p.Item + " " + p.Price + " packaged");
  db::Rows rows = pool->Query(ctx, "priced",
                              "select concat_ws(' ', s.name, m.name, f.price::text, g.fixed) from menu.products p "
                              "join stock.items s on s.id = p.stock_item_id left join portions.portions m on m.id = p.portion_id "
                              "join shelves.groups g on g.id = p.group_id, pricing.price_in_force(p.id) f "
                              "where p.kind <> 'own' and g.fixed = p.kind");
  for (std::size_t i = 0; i < rows.size(); ++i) priced.insert(rows.Text(i, 0));
  EXPECT_EQ(priced, carded);
  // 110 draught prices and 10 bottles. The sets above fold equal lines into one and the query
  // passes over lines off their own shelf, so this count is what catches an extra line.
  EXPECT_EQ(One("select count(*) from menu.products where kind <> 'own'"), "120");
  EXPECT_EQ(One("select f.price::text from menu.products p, pricing.price_in_force(p.id) f where p.name = 'Бургер классический'"),
            "590.00");
  // the shelf, the forgotten item besides, the bar's own goods, the preps' and dishes' compositions
  EXPECT_EQ(One("select count(*) from stock.items"), "103");
  // The five kinds add up to 103: the card's 102 goods and the forgotten item, which is the single
  // one of kind "goods".
  EXPECT_EQ(One("select string_agg(kind || ' ' || n, ', ' order by kind) from "
                "(select kind, count(*) n from stock.items group by kind) k"),
            "draught 54, goods 1, ingredient 34, packaged 10, prep 4");
  // The Russian collation puts «Лёд» before «Лимоны»; by character code ё comes after и and the
  // order would turn round.
  EXPECT_EQ(One("select string_agg(name, ', ' order by name collate \"ru-RU-x-icu\") from stock.items "
                "where keeper = 'bar' and kind = 'ingredient'"),
            "Лёд пищевой, Лимоны, Мята свежая, Орешки солёные, Сироп сахарный, Сухарики к пиву");
  // Only the item given to Forget may appear: whatever else the seed lays is new and must not
  // count as taken over six months ago.
  EXPECT_EQ(One("select s.name from stock.items s, stock.assortment a where a.item_id = s.id "
                "and a.taken_at < now() - interval '6 months'"),
            "Квас хлебный 0,5");
  // The dough has no parts in the card, so SeedMenu passes it by and it stands with 0 components.
  EXPECT_EQ(One("select string_agg(i.name || ': ' || (select count(*) from recipes.components_of(i.id)), ', ' "
                "order by i.name) from stock.items i where i.kind = 'prep'"),
            "Картофель фри заготовка: 3, Котлета говяжья: 3, Соус чесночный: 3, Тесто для луковых колец: 0");
  // The ordinality keeps the order in which components_of gives the parts, so the test holds the
  // sequence as well as the amounts. The cast fixes three decimals for the comparison.
  EXPECT_EQ(One("select string_agg(s.name || ' ' || k.quantity::numeric(10,3), ', ' order by k.n) "
                "from menu.products p, recipes.components_of(p.id) with ordinality k(stock_item_id, quantity, n) "
                "join stock.items s on s.id = k.stock_item_id "
                "where p.name = 'Бургер классический'"),
            "Булочка бриошь 1.000, Котлета говяжья 1.000, Помидоры 0.040, Огурцы маринованные 0.030, "
            "Салат айсберг 0.020, Кетчуп 0.020");
  // the halls and their tables
  std::vector<halls::Hall> all = rooms.Halls(ctx);
  // The table counts follow from the rows in TrialHalls: 1 + 10 + 10 + 4 makes 25 on the first
  // floor, 6 + 6 + 6 makes 18, 6 + 5 makes 11, and four rows of 8 make 32.
  std::string counted;
  for (const auto& h : all)
    counted += h.Name + " " + std::to_string(h.Width) + "×" + std::to_string(h.Height) + ": " + std::to_string(h.Tables) + "; ";
  EXPECT_EQ(counted, "1 этаж 10×6: 25; 2 этаж 6×4: 18; Веранда 6×3: 11; Фестиваль 8×5: 32; ");
  // the counter 22 alone in row 1 over cells 1 and 2; 101 to 110 in cells 1 to 10 of row 2
  std::vector<halls::Table> plan = rooms.Plan(ctx, all[0].ID);
  EXPECT_EQ(plan[0].Number, 22);
  EXPECT_EQ(plan[0].Width, 2);
  // The counter takes index 0 of the plan, so index i from 1 to 10 matches both the number 100 + i
  // and the cell i.
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(plan[i].Number, 100 + i);
    EXPECT_EQ(plan[i].CellX, i);
    EXPECT_EQ(plan[i].CellY, 2);
  }
  // Row 3 is the joined one: 220 comes straight after 217, so numbers may jump within a row.
  EXPECT_EQ(One("select string_agg(number::text, ' ' order by cell_x) from halls.tables t join halls.halls h "
                "on h.id = t.hall_id where h.name = '2 этаж' and cell_y = 3"),
            "213 214 215 216 217 220");
  // Three lines in the order the steps end. The 102 is the size of the card's shelf, so the
  // forgotten item is not in it.
  EXPECT_EQ(logged, (std::vector<std::string>{"в список сотрудников добавлены пробные люди",
                                              "меню заполнено барной картой: 102 позиций на полке",
                                              "залы бара расставлены"}));
}

// A second start with the seed asked finds the bar there and writes nothing.
TEST_F(Trial, SeededTwiceStaysWhole) {
  Menu();
  Halls();
  std::string once = Written();
  // Drops the first start's lines, so the comparison below sees only what the second one says.
  logged.clear();
  Menu();
  Halls();
  EXPECT_EQ(Written(), once);
  // 78 is the number of rows with an id in the Products listing, not the 134 rows of
  // menu.products. It equals the 54 draught goods, 10 bottles and 14 dishes, while the table holds
  // a line for each draught price.
  EXPECT_EQ(logged, (std::vector<std::string>{"в меню уже 78 позиций, пробные не добавляю",
                                              "в баре уже 4 залов, пробные не добавляю"}));
}

TEST_F(Trial, AMenuThereSkipsTheMenuSideButNotTheForgottenItemNorTheHalls) {
  // One dish laid straight by SQL is enough for SeedMenu to skip. Staff and measures come after
  // that check and stay at 0; the forgotten item comes before it and is there.
  pool->One(ctx, "dish", "select menu.add_product('Суп дня', 300, null)::text");
  Menu();
  Halls();
  EXPECT_EQ(One("select count(*) from staff.people"), "0");
  EXPECT_EQ(One("select count(*) from portions.portions"), "0");
  EXPECT_EQ(One("select string_agg(name, ', ') from stock.items"), "Квас хлебный 0,5");
  EXPECT_EQ(One("select count(*) from halls.halls"), "4");
}

// Every name the card refers by stands in it: what the areas still to come lay (the receipt
// notes, the taps, the draught and bottle prices) finds its goods and measures.
TEST(Card, EveryNameResolves) {
  Card c = ReadCard(CardJSON());
  // Sets fold repeated names, so the sizes checked below count distinct goods, notes and measures.
  std::set<std::string> goods, measures, suppliers, groups(c.Groups.begin(), c.Groups.end()), notes;
  for (const auto& s : c.Suppliers) {
    suppliers.insert(s.Name);
    notes.insert(s.Note);
    // Ten bytes, which is ten digits as long as the text is plain digits.
    EXPECT_EQ(s.INN.size(), 10u) << s.Name;
  }
  for (const auto& p : c.Portions) measures.insert(p.Name);
  for (const auto& g : c.Shelf) goods.insert(g.Name);
  EXPECT_EQ(goods.size(), 102u);
  EXPECT_EQ(notes.size(), 2u);
  EXPECT_EQ(measures.size(), 6u);
  for (const auto& g : c.Shelf) {
    EXPECT_TRUE(suppliers.count(g.From)) << g.Name;
    for (const auto& p : g.Parts) EXPECT_TRUE(goods.count(p.Item)) << g.Name << ": " << p.Item;
  }
  // The count is text, like every number in the card. There are 30 entries for 32 taps, so a tap
  // may go without a sort.
  EXPECT_EQ(c.TapCount, "32");
  EXPECT_EQ(c.Taps.size(), 30u);
  for (const auto& t : c.Taps) EXPECT_TRUE(goods.count(t.Item)) << t.Number;
  // 110 prices over 54 draught goods: a keg is priced by several measures, and each pair must
  // resolve on both sides.
  EXPECT_EQ(c.Draught.size(), 110u);
  for (const auto& p : c.Draught) EXPECT_TRUE(goods.count(p.Item) && measures.count(p.Portion)) << p.Item;
  EXPECT_EQ(c.Packaged.size(), 10u);
  for (const auto& p : c.Packaged) EXPECT_TRUE(goods.count(p.Item)) << p.Item;
  EXPECT_EQ(c.Dishes.size(), 14u);
  // Stricter than the seed, which would also accept a group already in the shelves' tree: here the
  // card has to name every group its dishes use.
  for (const auto& d : c.Dishes) EXPECT_TRUE(groups.count(d.Group)) << d.Name;
}

// All cases run in turn on one database, each over what the last one left. None gets as far as a
// menu line, so SeedMenu does not skip in the later ones.
TEST_F(Trial, Refusals) {
  struct Case {
    std::string what, kind;
    std::function<void()> f;
    std::string said;
  } cases[] = {
      {"the menu side in a bar's base", "prod", [&] { Menu(); },
       "это база с отметкой \"prod\", а нужна с отметкой \"dev\": пробные данные и тесты кладут только в учебную базу, "
       "см. RUN.md"},
      {"the halls in a test base", "test", [&] { Halls(); },
       "это база с отметкой \"test\", а нужна с отметкой \"dev\": пробные данные и тесты кладут только в учебную базу, "
       "см. RUN.md"},
      {"a card that is no JSON", "dev", [&] { Menu("{\"groups\": ["); }, "прочитать барную карту: "},
      {"a good from a supplier the card lacks", "dev",
       [&] {
         // The supplier list is empty, so the good is refused before it is added to stock.
         Menu(R"({"suppliers": [], "portions": [], "groups": [], "taps": {"count": "0", "sorts": []},
                  "shelf": [{"name": "Эль", "unit": "л", "kind": "draught", "quantity": "1", "cost": "1", "from": "Пивзавод"}],
                  "draught": [], "packaged": [], "dishes": []})");
       },
       "«Эль» привезена от «Пивзавод», а такого поставщика в карте нет"},
      {"a draught price of a keg the shelf lacks", "dev",
       [&] {
         // The measure is given and the shelf is empty, so it is the keg that cannot be found. The
         // measure's name has a comma, while its quantity is a decimal with a point.
         Menu(R"({"suppliers": [], "portions": [{"name": "0,5 л", "quantity": "0.5", "unit": "л"}], "groups": [],
                  "shelf": [], "taps": {"count": "0", "sorts": []},
                  "draught": [{"item": "Эль", "portion": "0,5 л", "price": "250"}], "packaged": [], "dishes": []})");
       },
       "наливают «Эль», а на полке такой кеги нет"},
      {"a bottle price of a bottle the shelf lacks", "dev",
       [&] {
         Menu(R"({"suppliers": [], "portions": [], "groups": [], "shelf": [], "taps": {"count": "0", "sorts": []},
                  "draught": [], "packaged": [{"item": "Кола", "price": "170"}], "dishes": []})");
       },
       "продают «Кола», а на полке её нет"},
      {"a dish on a shelf the card lacks", "dev",
       [&] {
         // The group is neither in the card nor in the tree, so the dish is refused before its
         // line is added.
         Menu(R"({"suppliers": [], "portions": [], "groups": [], "shelf": [], "taps": {"count": "0", "sorts": []},
                  "draught": [], "packaged": [], "dishes": [{"name": "Суп", "group": "Супы", "price": "100", "parts": []}]})");
       },
       "«Суп» стоит в полке «Супы», а такой полки в карте нет"},
  };
  for (const auto& c : cases) {
    db::MarkEnvironment(ctx, *pool, c.kind);
    std::string what = dbtest::FailureOf(c.f).what;
    // Only the beginning is compared, because the malformed card's message goes on with the JSON
    // parser's own words. For the others the expected text is the whole message known here.
    EXPECT_EQ(what.substr(0, c.said.size()), c.said) << c.what << ": " << what;
  }
  db::MarkEnvironment(ctx, *pool, "dev");
  // refused before anything of theirs was written
  EXPECT_EQ(One("select count(*) from menu.products"), "0");
  // The broken JSON is the first case to get past the mark, and the forgotten item is laid before
  // the card is read. Later cases find it by name and add no second one.
  EXPECT_EQ(One("select string_agg(name, ', ') from stock.items"), "Квас хлебный 0,5");
  EXPECT_EQ(One("select count(*) from halls.halls"), "0");
}

// A first seed cut short before any line is on the menu (here by a prep whose part the shelf
// lacks) leaves measures and goods; the next seeded start finds them by name and lays the rest.
TEST_F(Trial, ASeedCutShortBeforeTheMenuIsCompletedNextStart) {
  nlohmann::json broken = nlohmann::json::parse(CardJSON());
  // Only the first good with parts is spoilt, by naming a part that is nowhere on the shelf; the
  // rest of the card stays whole.
  for (auto& g : broken["shelf"])
    if (g.contains("parts")) {
      g["parts"][0]["item"] = "Фарш";
      break;
    }
  std::string what = dbtest::FailureOf([&] { Menu(broken.dump()); }).what;
  EXPECT_NE(what.find("кладут «Фарш», а на полке такого нет"), std::string::npos) << what;
  // The whole shelf is laid before the first composition, so all 102 goods and the forgotten item
  // are there although the seed failed.
  EXPECT_EQ(One("select count(*) from stock.items"), "103");
  EXPECT_EQ(One("select count(*) from menu.products"), "0");
  // The same database, now with the whole card: no menu line exists yet, so the seed does not
  // skip.
  Menu();
  // Staff stay 3 and goods 103, so nothing was doubled. The 134 lines are 120 priced ones and 14
  // dishes, and 3 of the 4 preps have components, as the dough has none.
  EXPECT_EQ(One("select concat_ws(' ', (select count(*) from staff.people), (select count(*) from portions.portions),"
                " (select count(*) from stock.items), (select count(*) from menu.products),"
                " (select count(*) from stock.items i where i.kind = 'prep' and exists"
                "  (select from recipes.components_of(i.id))))"),
            "3 6 103 134 3");
}

// A draught price names a measure the card does not give: the seed stops at it, the keg on the
// shelf and on no line.
TEST_F(Trial, ADraughtPriceByAMeasureTheCardLacks) {
  // Supplier, good and keg all resolve, so the measure «0,33 л» is the only name that fails.
  std::string what = dbtest::FailureOf([&] {
                       Menu(R"({"suppliers": [{"name": "Пивзавод", "inn": "7805123456", "note": "П-1"}],
                                "portions": [{"name": "0,5 л", "quantity": "0.5", "unit": "л"}], "groups": [],
                                "shelf": [{"name": "Эль", "unit": "л", "kind": "draught", "quantity": "50",
                                           "cost": "150", "from": "Пивзавод"}],
                                "taps": {"count": "0", "sorts": []},
                                "draught": [{"item": "Эль", "portion": "0,33 л", "price": "200"}],
                                "packaged": [], "dishes": []})");
                     }).what;
  EXPECT_EQ(what, "«Эль» наливают по «0,33 л», а такой порции в книге нет");
  // Goods are laid before any pricing, so the keg stays in stock when its price is refused.
  EXPECT_EQ(One("select count(*) from stock.items where name = 'Эль'"), "1");
  EXPECT_EQ(One("select count(*) from menu.products"), "0");
}

// The program with -seed on a database, until it listens (then stopped) or ends by itself; answers
// its exit status and its log.
std::pair<int, std::string> StartSeeded(const std::string& url, const std::string& kind) {
  // The process id in the name keeps test programs running side by side from sharing a log.
  std::string log = std::filesystem::temp_directory_path() / ("tarn-seed-" + std::to_string(getpid()) + ".log");
  pid_t pid = fork();
  // The child sends its standard error to the log file and becomes the program. If execve fails it
  // leaves by _exit, so it does not run the test program's own exit handlers.
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 2);
    // These strings have to live until execve, since envp points into them. The program gets only
    // the three variables listed, nothing from the test's environment, and port 0 lets the system
    // pick a free port.
    std::string db = "DATABASE_URL=" + url, env = "TARN_ENV=" + kind;
    char* argv[] = {const_cast<char*>(TARN_PROGRAM), const_cast<char*>("-seed"), nullptr};
    char* envp[] = {db.data(), const_cast<char*>("ADDR=127.0.0.1:0"), env.data(), nullptr};
    execve(TARN_PROGRAM, argv, envp);
    _exit(127);
  }
  // Reads the log from its start on every call; a file not yet created gives empty text.
  auto said = [&] {
    std::ifstream in(log);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
  };
  int st = 0;
  // With WNOHANG the answer is 0 while the child still runs. Once it ends by itself, as on a
  // refusal, the loop stops with st already filled in.
  while (waitpid(pid, &st, WNOHANG) == 0) {
    // Listening means the seed is over. The child is asked to end, and the second waitpid blocks
    // until its status is there, so a good run depends on the program leaving with 0 after
    // SIGTERM.
    if (said().find("слушает") != std::string::npos) {
      kill(pid, SIGTERM);
      waitpid(pid, &st, 0);
      break;
    }
    usleep(20000);
  }
  std::string text = said();
  std::filesystem::remove(log);
  // A child ended by a signal has no exit status and is answered as -1, which no real status can
  // equal.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, text};
}

// The real program on a fresh database: the first start lays the bar, the second finds it whole.
TEST(Program, SeededTwiceStaysWhole) {
  // The database starts without tables, so the first start has to create them before it seeds.
  // Both starts use the same url.
  std::string url = dbtest::EmptyDatabase("tarn_seed");
  auto [first, once] = StartSeeded(url, "dev");
  ASSERT_EQ(first, 0) << once;
  EXPECT_NE(once.find("залы бара расставлены"), std::string::npos) << once;
  auto pool = db::Pool::Open(url);
  const char* counts =
      "select concat_ws(' ', (select count(*) from staff.people), (select count(*) from stock.items),"
      " (select count(*) from menu.products), (select count(*) from recipes.components),"
      " (select count(*) from halls.tables), (select count(*) from portions.portions))";
  std::string laid = pool->One(ctx, "counts", counts);
  // The text up to the first space is the first count, the staff.
  EXPECT_EQ(laid.substr(0, laid.find(' ')), "3");
  auto [second, twice] = StartSeeded(url, "dev");
  ASSERT_EQ(second, 0) << twice;
  EXPECT_NE(twice.find("в меню уже 78 позиций, пробные не добавляю"), std::string::npos) << twice;
  EXPECT_NE(twice.find("в баре уже 4 залов, пробные не добавляю"), std::string::npos) << twice;
  // The counts must match the first start's, which shows that the second one added and removed
  // nothing on balance.
  EXPECT_EQ(pool->One(ctx, "counts", counts), laid);
}

// A bar's own database is never seeded: start-up ends with the refusal and writes nothing.
TEST(Program, SeedRefusesABarsDatabase) {
  std::string url = dbtest::EmptyDatabase("tarn_seed");
  auto [status, said] = StartSeeded(url, "prod");
  // Status 1 means the program ended by itself; had it begun to listen, StartSeeded would have
  // stopped it and the expected status would be 0.
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("это база с отметкой \"prod\", а нужна с отметкой \"dev\""), std::string::npos) << said;
  auto pool = db::Pool::Open(url);
  // The tables are there but empty. Even the forgotten item is absent, as SeedMenu checks the mark
  // before adding it.
  EXPECT_EQ(pool->One(ctx, "written", "select (select count(*) from stock.items) + (select count(*) from halls.halls)"),
            "0");
}

}  // namespace
}  // namespace tarn::app
