/*
 * Runs the Service against a freshly migrated PostgreSQL database, and Lay and FirstFree against
 * plain values. The Bar fixture opens a pool and a Service over it; its tests build halls through
 * the Service, then compare stored rows, returned records and the exact text of refusals, SQLSTATE
 * first. The concurrent tests on saves, moves and hall names hold one transaction open, start a
 * second call in a thread and commit once pg_stat_activity shows a session waiting for a lock. The
 * Lay tests need no database: they take halls and tables written out by hand.
 */
#include "halls/halls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/dbtest/dbtest.h"

namespace tarn::halls {
namespace {

const db::Ctx ctx;

// A bar of its own for every test: numbers and names depend on what else stands in it.
struct Bar : ::testing::Test {
  // Stands before s because members are built in order of declaration and s binds a reference to
  // *pool. The area is migrated alone, as it depends on no other.
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase({Area()}));
  Service s{*pool};
  // Goes past the Service, so that a test can look at stored rows and call the SQL functions
  // directly.
  std::string One(const std::string& sql, const db::Args& args = {}) { return pool->One(ctx, "test", sql, args); }
  // A hall with tables of these numbers in row 1, one cell each from cell 1.
  std::string HallWith(const std::string& name, const std::string& w, const std::string& h,
                       const std::vector<std::string>& numbers) {
    std::string hall = s.AddHall(ctx, name, w, h);
    // PlaceTable picks the number itself, so a SaveTable must follow to set the wanted one. With
    // {"3", "4"} the tables stand at (1,1) and (2,1), so the hall needs at least as many columns
    // as there are numbers.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      std::string t = s.PlaceTable(ctx, hall, std::to_string(i + 1), "1");
      s.SaveTable(ctx, hall, t, numbers[i], "1", "1");
    }
    return hall;
  }
};

TEST_F(Bar, NumbersOfNewTables) {
  std::string hall = s.AddHall(ctx, "Зал", "20", "5");
  // An empty hall starts its numbering at 1, and a new table takes a single cell.
  std::string first = s.PlaceTable(ctx, hall, "1", "1");
  EXPECT_EQ(s.Table(ctx, first).Number, 1);
  EXPECT_EQ(s.Table(ctx, first).Width, 1);
  // 101..110 with a gap below: the next is 111, never a free lower number
  s.SaveTable(ctx, hall, first, "101", "1", "1");
  // Puts № 102 at (2,2) through № 110 at (10,2), clear of the first table at (1,1). Each save
  // gives a number no other table of the hall holds.
  for (int n = 102; n <= 110; ++n) {
    std::string t = s.PlaceTable(ctx, hall, std::to_string(n - 100), "2");
    s.SaveTable(ctx, hall, t, std::to_string(n), "1", "1");
  }
  EXPECT_EQ(s.Table(ctx, s.PlaceTable(ctx, hall, "1", "3")).Number, 111);

  // The ceiling is tested in a second hall, because numbering runs per hall. With 9999 taken there
  // is no next number, even though 1 to 9998 are free, and the refused place must leave the count
  // of tables at 1.
  std::string full = s.AddHall(ctx, "Полный", "3", "3");
  std::string top = s.PlaceTable(ctx, full, "1", "1");
  s.SaveTable(ctx, full, top, "9999", "1", "1");
  EXPECT_EQ(dbtest::Said([&] { s.PlaceTable(ctx, full, "2", "2"); }),
            "ZB001 Номера столов кончились: в зале уже есть № 9999.");
  EXPECT_EQ(s.Hall(ctx, full).Tables, 1);
}

TEST_F(Bar, TwoPlacesAtOnceGetConsecutiveNumbers) {
  std::string hall = s.AddHall(ctx, "Зал", "40", "40");
  std::vector<std::thread> placing;
  // The columns differ, so the eight calls compete for the next number only and not for a cell. If
  // two of them could read the same highest number at once, they would ask for the same next one.
  for (int i = 1; i <= 8; ++i)
    placing.emplace_back([&, i] { s.PlaceTable(ctx, hall, std::to_string(i), "1"); });
  for (auto& t : placing) t.join();
  // Ordering by number makes the result independent of which thread came first; a gap or a repeat
  // would still show.
  EXPECT_EQ(One("select string_agg(number::text, ' ' order by number) from halls.tables"), "1 2 3 4 5 6 7 8");
}

TEST_F(Bar, Refusals) {
  // The cases below count on this layout: in «Веранда», 40 by 4, № 1 at (1,1), № 7 at (3,1), № 5
  // at (2,2) and one more table at (39,4); in «Подвал» a single table at (1,1). Moving any of them
  // changes which refusal a case meets.
  std::string hall = s.AddHall(ctx, "Веранда", "40", "4");
  std::string other = s.AddHall(ctx, "Подвал", "3", "3");
  std::string a = s.PlaceTable(ctx, hall, "1", "1");
  std::string b = s.PlaceTable(ctx, hall, "3", "1");  // number 2
  std::string c = s.PlaceTable(ctx, hall, "2", "2");  // number 3
  s.SaveTable(ctx, hall, b, "7", "1", "1");
  s.SaveTable(ctx, hall, c, "5", "1", "1");
  // Stands near the right edge for two cases: three cells wide it would end at column 39 + 3 - 1 =
  // 41 of 40, and a hall shrunk to 38 columns would leave it outside.
  std::string far = s.PlaceTable(ctx, hall, "39", "4");
  std::string elsewhere = s.PlaceTable(ctx, other, "1", "1");
  // A well-formed key that belongs to no hall, so the refusal comes from the lookup and not from a
  // failed cast with 22P02.
  const std::string gone = "00000000-0000-0000-0000-000000000001";
  const std::string noFit = "ZB001 Стол не помещается в зал: в нём клеток 40 на 4.";
  const std::string notHere = "ZB001 Стол не найден в этом зале.";
  // The whole text is compared, SQLSTATE included, so rewording a refusal in the SQL code means
  // changing it here too.
  struct Case {
    std::string what;
    std::function<void()> f;
    std::string said;
  } cases[] = {
      {"a hall without a name", [&] { s.AddHall(ctx, "  ", "3", "3"); }, "ZB001 У зала должно быть название: «1 этаж», «Веранда»."},
      {"a hall 41 wide", [&] { s.AddHall(ctx, "Сад", "41", "3"); }, "ZB001 Зал бывает от одной клетки до сорока в каждую сторону."},
      {"a hall 0 high", [&] { s.AddHall(ctx, "Сад", "3", "0"); }, "ZB001 Зал бывает от одной клетки до сорока в каждую сторону."},
      {"a name that differs in case only", [&] { s.AddHall(ctx, " веРАНДА ", "3", "3"); }, "ZB001 Зал «веРАНДА» уже есть."},
      {"a rename onto another hall", [&] { s.RenameHall(ctx, other, "ВЕРАНДА"); }, "ZB001 Зал «ВЕРАНДА» уже есть."},
      {"a width that is no number", [&] { s.AddHall(ctx, "Сад", "три", "3"); }, "22P02 invalid input syntax for type integer: \"три\""},
      {"a width beyond the integers", [&] { s.AddHall(ctx, "Сад", "99999999999", "3"); },
       "22003 value \"99999999999\" is out of range for type integer"},
      {"a table at column 39 three wide", [&] { s.SaveTable(ctx, hall, far, "40", "3", "1"); }, noFit},
      {"a table below the sheet", [&] { s.PlaceTable(ctx, hall, "1", "5"); }, noFit},
      {"a table at column 0", [&] { s.PlaceTable(ctx, hall, "0", "1"); }, noFit},
      {"a table on a taken cell", [&] { s.PlaceTable(ctx, hall, "2", "2"); }, "ZB001 Клетка занята столом № 5. Выберите свободную."},
      // widened over 7 at (3,1) and 5 at (2,2): the lower number is named
      {"a table widened over two", [&] { s.SaveTable(ctx, hall, a, "1", "3", "2"); }, "ZB001 Клетка занята столом № 5. Выберите свободную."},
      {"a table moved onto another", [&] { s.MoveTable(ctx, hall, a, "3", "1"); }, "ZB001 Клетка занята столом № 7. Выберите свободную."},
      {"another table's number", [&] { s.SaveTable(ctx, hall, a, "7", "1", "1"); }, "ZB001 Стол № 7 в этом зале уже есть."},
      {"number 0", [&] { s.SaveTable(ctx, hall, a, "0", "1", "1"); }, "ZB001 Номер стола — от 1 до 9999."},
      {"number 10000", [&] { s.SaveTable(ctx, hall, a, "10000", "1", "1"); }, "ZB001 Номер стола — от 1 до 9999."},
      {"nine cells wide", [&] { s.SaveTable(ctx, hall, a, "1", "9", "1"); }, "ZB001 Стол бывает от одной клетки до восьми в каждую сторону."},
      {"another hall's table by a forged address", [&] { s.SaveTable(ctx, hall, elsewhere, "1", "1", "1"); }, notHere},
      {"a move of another hall's table", [&] { s.MoveTable(ctx, hall, elsewhere, "10", "1"); }, notHere},
      {"a removal of another hall's table", [&] { s.RemoveTable(ctx, hall, elsewhere, false, ""); }, notHere},
      {"a bill on the table", [&] { s.RemoveTable(ctx, hall, a, true, ""); }, "ZB001 За этим столом открыт счёт. Сначала его закрывают."},
      {"a booking on the table", [&] { s.RemoveTable(ctx, hall, a, false, "«Иванов» 12.03 в 19:00"); },
       "ZB001 На столе бронь: «Иванов» 12.03 в 19:00. Сначала перенесите её на другой стол или отмените."},
      {"a shrink over a table", [&] { s.ResizeHall(ctx, hall, "38", ""); }, "ZB001 В зале останутся столы за краем. Сначала переставьте их."},
      {"a hall with tables removed", [&] { s.RemoveHall(ctx, hall); }, "ZB001 В зале ещё стоят столы. Сначала уберите их."},
      {"a place in no hall", [&] { s.PlaceTable(ctx, gone, "1", "1"); }, "ZB001 Зал не найден."},
      {"a save of no hall", [&] { s.SaveHall(ctx, gone, "Сад", "3", "3"); }, "ZB001 Зал не найден."},
      {"a resize of no hall", [&] { s.ResizeHall(ctx, gone, "3", ""); }, "ZB001 Зал не найден."},
      {"a removal of no hall", [&] { s.RemoveHall(ctx, gone); }, "ZB001 Зал не найден."},
  };
  // The left join keeps halls without tables in the snapshot, so a «Сад» added by mistake would
  // show up in the second reading. The fixed order makes the two strings comparable.
  std::string before = One("select string_agg(concat_ws(' ', h.name, h.width, h.height, t.number, t.cell_x, t.cell_y, "
                           "t.width, t.height), '; ' order by h.name, t.number) "
                           "from halls.halls h left join halls.tables t on t.hall_id = h.id");
  // The cases share one bar and run one after another; this works only because none of them
  // changes anything, which the second snapshot confirms.
  for (const auto& c : cases) EXPECT_EQ(dbtest::Said(c.f), c.said) << c.what;
  // a refused operation changes nothing
  EXPECT_EQ(One("select string_agg(concat_ws(' ', h.name, h.width, h.height, t.number, t.cell_x, t.cell_y, "
                "t.width, t.height), '; ' order by h.name, t.number) "
                "from halls.halls h left join halls.tables t on t.hall_id = h.id"),
            before);
}

TEST_F(Bar, WhatIsAccepted) {
  std::string hall = s.AddHall(ctx, "  1 этаж ", "40", "4");
  EXPECT_EQ(s.Hall(ctx, hall).Name, "1 этаж");  // stored trimmed
  std::string far = s.PlaceTable(ctx, hall, "39", "1");
  // The last column taken is 39 + 2 - 1 = 40, exactly the edge of the hall.
  s.SaveTable(ctx, hall, far, "1", "2", "1");  // at column 39 two wide fits
  // Both the number check and the cell check have to leave out the table being saved, or it would
  // clash with itself.
  s.SaveTable(ctx, hall, far, "1", "2", "3");  // its own number again
  // This hall also has a № 1, the number already held in the first hall: numbers are unique within
  // a hall only.
  std::string other = HallWith("Веранда", "5", "5", {"1"});
  EXPECT_EQ(s.Halls(ctx).size(), 2u);  // the same number in another hall
  // a resize with the width only keeps the stored height; a rename keeps the size
  s.ResizeHall(ctx, other, " 4 ", "  ");
  s.RenameHall(ctx, other, "Летняя веранда");
  halls::Hall v = s.Hall(ctx, other);
  EXPECT_EQ(v.Name + " " + std::to_string(v.Width) + "×" + std::to_string(v.Height), "Летняя веранда 4×5");
  // a move keeps the size, a save keeps the cell
  s.MoveTable(ctx, hall, far, "10", "2");
  halls::Table t = s.Table(ctx, far);
  EXPECT_EQ(std::to_string(t.CellX) + "," + std::to_string(t.CellY) + " " + std::to_string(t.Width) + "×" +
                std::to_string(t.Height),
            "10,2 2×3");
  // the hall's own name, with the same letters in another case
  s.RenameHall(ctx, hall, "1 ЭТАЖ");
  EXPECT_EQ(s.Where(ctx, far).Label, "1 ЭТАЖ, стол 1");
}

TEST_F(Bar, NamesAndReads) {
  std::string veranda = HallWith("Веранда", "6", "3", {"3", "4"});
  std::string first = HallWith("1 этаж", "10", "6", {"101"});
  std::vector<halls::Table> plan = s.Plan(ctx, veranda);
  ASSERT_EQ(plan.size(), 2u);
  // Plan orders by row and then by column, and HallWith put № 3 at column 1, so it comes first.
  std::string three = plan[0].ID;
  EXPECT_EQ(One("select halls.name_of_table($1::uuid)", {three}), "Веранда, стол 3");
  EXPECT_EQ(One("select halls.number_of_table($1::uuid)", {three}), "3");
  Stand where = s.Where(ctx, three);
  EXPECT_EQ(where.HallID, veranda);
  EXPECT_EQ(where.Label, "Веранда, стол 3");
  EXPECT_EQ(where.CellX, 1);
  // The map spans all halls: two tables of «Веранда» and one of «1 этаж».
  std::map<std::string, std::string> names = s.Names(ctx);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(names[three], "Веранда, стол 3");
  // halls by Russian order (digits first), each with its count
  std::vector<halls::Hall> all = s.Halls(ctx);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Name, "1 этаж");
  EXPECT_EQ(all[1].Tables, 2);
  // hall_rank is the hall's place in the same Russian order, so rows from one hall share a rank: 1
  // for «1 этаж», 2 for both tables of «Веранда».
  EXPECT_EQ(One("select string_agg(hall || ' ' || hall_rank || ' ' || number, '; ') from halls.all_tables()"),
            "1 этаж 1 101; Веранда 2 3; Веранда 2 4");

  s.RemoveTable(ctx, veranda, three, false, "");
  // The coalesce turns SQL NULL into a visible word, so a missing name cannot be mistaken for an
  // empty one.
  EXPECT_EQ(One("select coalesce(halls.name_of_table($1::uuid), 'null')", {three}), "null");
  EXPECT_EQ(One("select halls.has_table($1::uuid)::text", {three}), "false");
  EXPECT_EQ(dbtest::FailureOf([&] { s.Where(ctx, three); }).what, "where table " + three + " stands: no rows in result set");
  EXPECT_EQ(dbtest::FailureOf([&] { s.Table(ctx, three); }).what, "table " + three + ": no rows in result set");
  // Text that is no uuid fails in the cast, before a row is looked for, so the state is 22P02 and
  // not the no-rows failure seen above.
  EXPECT_EQ(dbtest::FailureOf([&] { s.Hall(ctx, "не ключ"); }).state, "22P02");

  // With № 3 gone, the first table of the plan is № 4. It has to go too before RemoveHall accepts
  // the hall.
  s.RemoveTable(ctx, veranda, s.Plan(ctx, veranda)[0].ID, false, "");
  s.RemoveHall(ctx, veranda);
  EXPECT_EQ(s.Halls(ctx).size(), 1u);
  EXPECT_EQ(s.Hall(ctx, first).Tables, 1);
}

// The hall's lock is taken before a table's stored cell or size is read: a save that waited for
// a move must check the cell the table was moved to, not the one it left.
TEST_F(Bar, SaveAfterAMoveChecksTheNewCell) {
  std::string hall = s.AddHall(ctx, "Зал", "10", "10");
  std::string t = s.PlaceTable(ctx, hall, "1", "1");
  // The neighbour at (6,5) is what the stale check would miss. A table two wide at (5,5) covers
  // columns 5 and 6 and hits it, while two wide at (1,1) or one wide at (5,5) hits nothing.
  std::string neighbour = s.PlaceTable(ctx, hall, "6", "5");
  s.SaveTable(ctx, hall, neighbour, "20", "1", "1");
  // In both cases each step is allowed by itself and only the two together overlap № 20, so the
  // second call must see the result of the first.
  struct Case {
    std::string what;
    std::string first;              // held open while the second waits
    std::function<void()> second;
  } cases[] = {
      {"a save after a move", "select halls.move_table($1::uuid, $2::uuid, 5, 5)::text",
       [&] { s.SaveTable(ctx, hall, t, "1", "2", "1"); }},
      {"a move after a widening", "select halls.save_table($1::uuid, $2::uuid, 1, 2, 1)::text",
       [&] { s.MoveTable(ctx, hall, t, "5", "5"); }},
  };
  for (const auto& c : cases) {
    // Puts the table back to one cell at (1,1), since the case before may have left it moved or
    // widened.
    s.MoveTable(ctx, hall, t, "1", "1");
    s.SaveTable(ctx, hall, t, "1", "1", "1");
    std::string said;
    {
      // The function's locks last until this transaction ends, so the second call cannot get past
      // the hall's lock before the commit below.
      db::Tx mover(*pool, ctx);
      mover.One("first", c.first, {hall, t});
      std::thread second([&] { said = dbtest::Said(c.second); });
      // wait until the second window waits for the hall's lock
      while (One("select count(*) from pg_stat_activity where wait_event_type = 'Lock' and datname = current_database()") == "0")
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Committing any earlier could let the second call start after the first was finished, and
      // the test would pass without a wait. The join comes before said is read, because the thread
      // writes it.
      mover.Commit();
      second.join();
    }
    EXPECT_EQ(said, "ZB001 Клетка занята столом № 20. Выберите свободную.") << c.what;
    // Counts overlapping pairs in one hall, each pair once through a.id < b.id. Two spans meet
    // when each starts no later than the other's last cell: columns 5 to 6 and 6 to 6 meet, as 5
    // <= 6 and 6 <= 6.
    EXPECT_EQ(One("select count(*) from halls.tables a join halls.tables b on a.id < b.id and a.hall_id = b.hall_id "
                  "and a.cell_x <= b.cell_x + b.width - 1 and b.cell_x <= a.cell_x + a.width - 1 "
                  "and a.cell_y <= b.cell_y + b.height - 1 and b.cell_y <= a.cell_y + a.height - 1"),
              "0")
        << c.what;
  }
}

// The unique key is case-sensitive: a second window adding the same name in other letters while
// the first has not committed yet must wait for it and be refused.
TEST_F(Bar, HallNamesEqualInCaseAddedAtOnceMakeOneHall) {
  // In the second case the thread first adds «Двор», which is stored, and only its rename to «САД»
  // has to wait for the open «Сад».
  struct Case {
    std::string what, first;
    std::function<void()> second;
    std::string said;
  } cases[] = {
      {"two adds", "select halls.add_hall('Веранда', 3, 3)::text", [&] { s.AddHall(ctx, "веранда", "3", "3"); },
       "ZB001 Зал «веранда» уже есть."},
      {"an add and a rename", "select halls.add_hall('Сад', 3, 3)::text",
       [&] { s.RenameHall(ctx, s.AddHall(ctx, "Двор", "3", "3"), "САД"); }, "ZB001 Зал «САД» уже есть."},
  };
  for (const auto& c : cases) {
    std::string said;
    // Lets the wait below end if the second call finishes without meeting a lock; the test then
    // fails on the text instead of hanging.
    std::atomic<bool> done{false};
    {
      db::Tx first(*pool, ctx);
      first.One("first", c.first);
      std::thread second([&] {
        // Set before done, and read by the test only after the join.
        said = dbtest::Said(c.second);
        done = true;
      });
      while (!done && One("select count(*) from pg_stat_activity where wait_event_type = 'Lock' and "
                          "datname = current_database()") == "0")
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      first.Commit();
      second.join();
    }
    EXPECT_EQ(said, c.said) << c.what;
  }
  // Three halls remain: the two added first and «Двор», which keeps its old name because the
  // rename was refused.
  EXPECT_EQ(One("select string_agg(name, ' ' order by name) from halls.halls"), "Веранда Двор Сад");
}

TEST(Lay, CellsOfASheet) {
  // In the first case the 2×2 table is drawn once at (1,1). Cells (2,1), (1,2) and (2,2) lie under
  // it and are left out, so row 1 goes on at column 3 and row 2 holds only (3,2).
  struct Case {
    std::string what;
    halls::Hall hall;
    std::vector<halls::Table> tables;
    std::string drawn;  // rows by "|", a cell as x,y and the table's number or "·"
  } cases[] = {
      {"a 2×2 table in a 3×2 hall", {"h", "Зал", 3, 2, 1}, {{"a", 7, 1, 1, 2, 2}}, "1,1#7 3,1· | 3,2·"},
      {"an empty hall", {"h", "Зал", 2, 2, 0}, {}, "1,1· 2,1· | 1,2· 2,2·"},
      {"a table beyond the edge", {"h", "Зал", 2, 1, 1}, {{"a", 1, 2, 1, 3, 2}}, "1,1· 2,1#1"},
      {"a table starting outside", {"h", "Зал", 2, 1, 1}, {{"a", 1, 3, 1, 1, 1}}, "1,1· 2,1·"},
      {"two tables at one cell: the later", {"h", "Зал", 2, 1, 2}, {{"a", 1, 1, 1, 1, 1}, {"b", 2, 1, 1, 1, 1}}, "1,1#2 2,1·"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> rows;
    // The cells point into c.tables, which outlives this loop, so reading cell.Table->Number is
    // valid.
    for (const auto& row : Lay(c.hall, c.tables)) {
      std::string r;
      for (const auto& cell : row)
        r += (r.empty() ? "" : " ") + std::to_string(cell.X) + "," + std::to_string(cell.Y) +
             (cell.Free() ? std::string("·") : "#" + std::to_string(cell.Table->Number));
      rows.push_back(r);
    }
    std::string drawn;
    for (const auto& r : rows) drawn += (drawn.empty() ? "" : " | ") + r;
    EXPECT_EQ(drawn, c.drawn) << c.what;
  }
}

TEST(Lay, FirstFreeCell) {
  halls::Hall hall{"h", "Зал", 2, 2, 0};
  // One 2×2 table fills the hall, so the rows hold no free cell and the answer is the pair of
  // zeros, which no real cell can have since cells count from 1.
  std::vector<halls::Table> all = {{"a", 1, 1, 1, 2, 2}};
  EXPECT_EQ(FirstFree(Lay(hall, all)), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  // Two wide and one high, the table takes row 1 only. The search goes on to row 2 and stops at
  // its first cell: column 1, row 2.
  std::vector<halls::Table> top = {{"a", 1, 1, 1, 2, 1}};
  EXPECT_EQ(FirstFree(Lay(hall, top)), std::make_pair(std::int64_t{1}, std::int64_t{2}));
}

}  // namespace
}  // namespace tarn::halls
