/*
 * Checks the menu tree against a real database, through Service where it has an operation and
 * through plain SQL for the functions and tables behind it. The tests share one database and what
 * they commit stays there, so they build groups of their own under the three shelves and look them
 * up by key. Tests that would disturb common rows work inside a transaction they do not commit.
 * The last test needs no database and draws the drop-down block from hand-made branches.
 */
#include "shelves/shelves.h"

#include <gtest/gtest.h>

#include "platform/base/fail.h"
#include "platform/dbtest/dbtest.h"
#include "platform/pages/page.h"
#include "platform/templates/templates.h"

namespace tarn::shelves {
namespace {

db::Pool& Pool() { return dbtest::SharedPool({Area()}); }
const db::Ctx ctx;
Service S() { return Service{Pool()}; }

std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

std::string Shelf(const std::string& fixed) { return One("select id::text from shelves.groups where fixed = $1", {fixed}); }

// A group of a name of its own under `parent`, so tests share one database.
std::string NewGroup(const std::string& parent, const std::string& name = "") {
  // The counter keeps names apart within a run and the uuid keeps them apart from rows already in
  // the database, since siblings may not share a name. A name given by the caller is used as it
  // is, so its parent should be new.
  static int n = 0;
  return S().AddGroup(ctx, name.empty() ? "группа " + std::to_string(++n) + " " + One("select gen_random_uuid()::text") : name,
                      parent);
}

TEST(Tree, ANewDatabaseHasThreeShelvesAndTwoGroupsWithCommonKeys) {
  std::vector<Branch> top, other;
  // Other tests may have added groups by now, so under "other" only the two expected names are
  // picked. Shelves can be counted outright, because a group without a parent is refused.
  for (const auto& b : S().Tree(ctx)) {
    if (b.Depth == 0) top.push_back(b);
    if (b.ParentID == Shelf("other") && (b.Name == "Крепкие" || b.Name == "Кухня")) other.push_back(b);
  }
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].Name, "Розлив");
  EXPECT_EQ(top[1].Name, "Фасовка");
  EXPECT_EQ(top[2].Name, "Кухня и прочее");
  // The key is an md5 of a fixed text and not a random uuid, which gives the same shelf the same
  // key in every database.
  EXPECT_EQ(top[0].ID, One("select md5('shelves.groups:draught')::uuid::text"));
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0].Name, "Крепкие");
  EXPECT_EQ(other[1].Name, "Кухня");
  EXPECT_EQ(other[1].ID, One("select md5('shelves.groups:other:кухня')::uuid::text"));
  EXPECT_EQ(other[1].Root, "other");
  EXPECT_EQ(other[1].Fixed, "");
}

TEST(Tree, DepthPathAndIndentOfADeepGroup) {
  // The uuid keeps this name free among the groups of the shared shelf; "Тики" below can be plain
  // because its parent is new.
  std::string a = NewGroup(Shelf("other"), "Коктейли " + One("select gen_random_uuid()::text"));
  std::string b = NewGroup(a, "Тики");
  for (const auto& br : S().Tree(ctx)) {
    if (br.ID != b) continue;
    EXPECT_EQ(br.Depth, 2);
    EXPECT_EQ(br.Root, "other");
    EXPECT_EQ(br.ParentID, a);
    // The middle of the path holds the random uuid, so only its beginning and end are compared.
    EXPECT_EQ(br.Path.substr(0, std::string("Кухня и прочее → Коктейли ").size()), "Кухня и прочее → Коктейли ");
    EXPECT_TRUE(br.Path.ends_with(" → Тики"));
    // Depth 2 times four spaces makes eight.
    EXPECT_EQ(br.Indent(), "\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0");
    // Returning here leaves the FAIL below for the case where the group was never met.
    return;
  }
  FAIL() << "the deep group is not in the tree";
}

TEST(Groups, RefusalsOfAddSaveReorderAndRemove) {
  // The chain parent, child, grand serves the moves under itself and under its own subgroup, and
  // "Пиво" is the sibling that the name clash needs.
  std::string parent = NewGroup(Shelf("packaged"));
  std::string child = NewGroup(parent);
  std::string grand = NewGroup(child);
  NewGroup(parent, "Пиво");
  const std::string unknown = "00000000-0000-4000-8000-000000000001";
  // An empty message means that only the state is checked. ZB001 comes with the functions' own
  // words, while 23505, 23514 and 23503 are PostgreSQL's codes for a broken unique, check and
  // foreign key constraint, whose texts are not pinned here.
  struct Case {
    std::string what;
    std::function<void()> f;
    std::string state, message;
  } cases[] = {
      {"add without a parent", [] { S().AddGroup(ctx, "Сидр", ""); }, "ZB001",
       "Полки меню заданы кодом: «Розлив», «Фасовка», «Кухня и прочее». Новая группа заводится внутри одной из них."},
      {"add under nothing", [&] { S().AddGroup(ctx, "Сидр", unknown); }, "ZB001",
       "Группа, внутрь которой добавляют, не найдена."},
      // Cyrillic names compare without case on the cluster's UTF-8 locale
      {"add a sibling of the same name", [&] { S().AddGroup(ctx, " ПИВО ", parent); }, "23505", ""},
      {"add a blank name", [&] { S().AddGroup(ctx, "   ", parent); }, "23514", ""},
      {"save a missing group", [&] { S().SaveGroup(ctx, unknown, "x", parent, false); }, "ZB001", "Группа не найдена."},
      {"save a shelf", [&] { S().SaveGroup(ctx, Shelf("draught"), "x", parent, false); }, "ZB001",
       "Эта полка задана кодом: её не переименовывают и не переносят. Заводите группы внутри неё."},
      {"save without a parent", [&] { S().SaveGroup(ctx, child, "x", "", false); }, "ZB001",
       "Группа живёт внутри одной из полок: «Розлив», «Фасовка», «Кухня и прочее»."},
      {"move under itself", [&] { S().SaveGroup(ctx, child, "x", child, false); }, "ZB001",
       "Группа не может лежать внутри самой себя или своей подгруппы."},
      {"move under its subgroup", [&] { S().SaveGroup(ctx, child, "x", grand, false); }, "ZB001",
       "Группа не может лежать внутри самой себя или своей подгруппы."},
      {"move under nothing", [&] { S().SaveGroup(ctx, child, "x", unknown, false); }, "23503", ""},
      {"reorder a shelf", [&] { S().ReorderGroup(ctx, Shelf("other"), 1); }, "ZB001", "Порядок полок задан кодом."},
      {"reorder a missing group", [&] { S().ReorderGroup(ctx, unknown, 1); }, "ZB001", "Группа не найдена."},
      {"remove a shelf", [&] { One("select shelves.remove_group($1::uuid)::text", {Shelf("draught")}); }, "ZB001",
       "Эта полка задана кодом и не удаляется."},
      {"remove a group with subgroups", [&] { One("select shelves.remove_group($1::uuid)::text", {child}); }, "ZB001",
       "В группе есть подгруппы. Сначала перенесите или удалите их."},
      {"hold a missing group", [&] { One("select shelves.hold_group($1::uuid)::text", {unknown}); }, "ZB001",
       "Группа не найдена. Выберите другую группу."},
      {"a hand-made position in «Фасовка»", [&] { One("select shelves.branch_for_own($1::uuid)::text", {child}); },
       "ZB001",
       "В «Розлив» и «Фасовку» позиции руками не заводят: они приходят со склада. Выберите группу в «Кухне и прочем»."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got = dbtest::Said(c.f);
    // The text begins with the five-character state, followed by a space and the message.
    EXPECT_EQ(got.substr(0, 5), c.state);
    if (!c.message.empty()) EXPECT_EQ(got, c.state + " " + c.message);
  }
  // refused moves wrote nothing
  EXPECT_EQ(One("select count(*)::text from shelves.parent_moves where group_id = $1::uuid", {child}), "0");
  EXPECT_EQ(One("select parent_id::text from shelves.groups where id = $1::uuid", {child}), parent);
  // a key that is no group removes nothing and is not refused; a position without a group lies on "other"
  EXPECT_EQ(One("select shelves.remove_group($1::uuid)::text", {unknown}), "");
  EXPECT_EQ(One("select shelves.branch_for_own(null)::text"), Shelf("other"));
}

TEST(Groups, AMoveIsJournalledOnceWithTheFirstOrigin) {
  std::string a = NewGroup(Shelf("other")), b = NewGroup(Shelf("other")), c = NewGroup(Shelf("other"));
  std::string g = NewGroup(a);
  // The spaces around the new name are deliberate: the row read below must hold it trimmed. The
  // flag is set in the same action.
  S().SaveGroup(ctx, g, " Новое имя " + g + " ", b, true);
  db::Rows one = Pool().Query(ctx, "moves", "select was_parent_id::text from shelves.parent_moves where group_id = $1::uuid", {g});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.Text(0, 0), a);
  EXPECT_EQ(One("select name || '|' || kitchen from shelves.groups where id = $1::uuid", {g}), "Новое имя " + g + "|true");

  // two moves in one transaction leave one row naming the parent it left first
  db::Tx tx(Pool(), ctx);
  // The group lies in b at this point and goes to c, then to a. A row for each move would make
  // three in all; the test expects two, the newest naming b and not c.
  tx.One("m1", "select shelves.save_group($1::uuid, 'x' || $1, $2::uuid, false)::text", {g, c});
  tx.One("m2", "select shelves.save_group($1::uuid, 'x' || $1, $2::uuid, false)::text", {g, a});
  // Read through the transaction, because its rows are not visible to another connection before
  // the commit.
  db::Rows rows = tx.Query("moves", "select was_parent_id::text from shelves.parent_moves where group_id = $1::uuid "
                                    "order by moved_at desc", {g});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.Text(0, 0), b);
  tx.Commit();
}

TEST(Groups, ParentAtAMomentReadsTheJournal) {
  std::string a = NewGroup(Shelf("other")), b = NewGroup(Shelf("other")), c = NewGroup(Shelf("other"));
  std::string g = NewGroup(a);
  // The moments are taken from the database's clock, not the test's, so they can be set against
  // the journal's times. The group lies in a at the first, in b at the second and in c at the
  // third.
  std::string before = One("select clock_timestamp()::text");
  S().SaveGroup(ctx, g, "g" + g, b, false);
  std::string between = One("select clock_timestamp()::text");
  S().SaveGroup(ctx, g, "g" + g, c, false);
  std::string after = One("select clock_timestamp()::text");
  auto at = [&](const std::string& moment) {
    return One("select coalesce(shelves.parent_at($1::uuid, $2::timestamptz)::text, '')", {g, moment});
  };
  EXPECT_EQ(at(before), a);
  EXPECT_EQ(at(between), b);
  EXPECT_EQ(at(after), c);
  // Sorting by equality with the group, descending, puts the group itself first. The chain must go
  // through b, its parent at that moment, although it lies in c now.
  EXPECT_EQ(One("select array_agg(x::text order by x = $1::uuid desc)::text from shelves.above_at($1::uuid, $2::timestamptz) x",
                {g, between}),
            "{" + g + "," + b + "," + Shelf("other") + "}");
  One("select shelves.remove_group($1::uuid)::text", {g});
  // A removed group has no parent any more; coalesce turns the null into an empty text that can be
  // compared.
  EXPECT_EQ(at(One("select clock_timestamp()::text")), "");
  EXPECT_EQ(at(between), b) << "the past survives the removal";
}

TEST(Groups, ReorderMakesAClean1To3SequenceAndStepsByOnePlace) {
  std::string parent = NewGroup(Shelf("draught"));
  std::string x = NewGroup(parent, "Бельгия"), y = NewGroup(parent, "Англия"), z = NewGroup(parent, "Чехия");
  // The numbers start with a tie and a gap: Бельгия 5, Англия 5, Чехия 9. The tie reads Англия
  // first, so moving it up changes no places and only renumbers to 1, 2, 3.
  Pool().Exec(ctx, "numbers", "update shelves.groups set sort_order = case id when $1::uuid then 5 when $2::uuid then 5 else 9 end "
      "where parent_id = $3::uuid",
      {x, y, parent});
  auto order = [&] {
    return One("select string_agg(name || sort_order, ' ' order by sort_order) from shelves.groups where parent_id = $1::uuid",
               {parent});
  };
  S().ReorderGroup(ctx, y, -1);  // the first one up: only the numbering
  EXPECT_EQ(order(), "Англия1 Бельгия2 Чехия3");
  S().ReorderGroup(ctx, y, 0);  // a step of 0 is one place down
  EXPECT_EQ(order(), "Бельгия1 Англия2 Чехия3");
  // Чехия goes from place 3 to 2 and pushes Англия down to 3, which sets up the last step.
  S().ReorderGroup(ctx, z, -1);
  EXPECT_EQ(order(), "Бельгия1 Чехия2 Англия3");
  S().ReorderGroup(ctx, y, 1);  // the last one down stays
  EXPECT_EQ(order(), "Бельгия1 Чехия2 Англия3");
}

TEST(Groups, KitchenFlagDecidesWhereADishIsCooked) {
  // Left uncommitted, because the update below clears the flag on every group of the shared
  // database.
  db::Tx tx(Pool(), ctx);
  std::string hot = tx.One("hot", "select shelves.add_group('Горячее тест', $1::uuid)::text", {Shelf("other")});
  std::string soup = tx.One("soup", "select shelves.add_group('Супы', $1::uuid)::text", {hot});
  std::string bar = tx.One("bar", "select shelves.add_group('Бар тест', $1::uuid)::text", {Shelf("other")});
  // Groups of other tests may carry the flag, as the one in the journal test does, and a single
  // one would spoil the case with no flag anywhere.
  tx.Exec("none", "update shelves.groups set kitchen = false");
  auto cooked = [&](const db::Arg& g) { return tx.One("c", "select shelves.cooked_in_kitchen($1::uuid)::text", {g}); };
  EXPECT_EQ(cooked(soup), "true");
  EXPECT_EQ(cooked(std::nullopt), "true") << "with no flag anywhere the kitchen gets everything";
  // The flag works down the tree: soup is cooked in the kitchen because hot above it is flagged.
  // Once a flag exists, a branch without one on its way up, and a dish without a group, no longer
  // go there.
  tx.Exec("flag", "update shelves.groups set kitchen = true where id = $1::uuid", {hot});
  EXPECT_EQ(cooked(soup), "true");
  EXPECT_EQ(cooked(hot), "true");
  EXPECT_EQ(cooked(bar), "false");
  EXPECT_EQ(cooked(std::nullopt), "false");
}

TEST(Groups, ShelfOfAndCommonKeys) {
  // Only "goods" is translated, to "other"; the other two words come back unchanged.
  EXPECT_EQ(One("select shelves.shelf_of('goods')"), "other");
  EXPECT_EQ(One("select shelves.shelf_of('draught')"), "draught");
  EXPECT_EQ(One("select shelves.shelf_of('ingredient')"), "ingredient");

  db::Tx tx(Pool(), ctx);
  // Looked up by name before a second "Кухня" is added below, after which the name alone would not
  // pick one row.
  std::string kitchen = tx.One("k", "select id::text from shelves.groups where name = 'Кухня'");
  std::string key = tx.One("key", "select shelves.common_key($1::uuid)::text", {kitchen});
  EXPECT_EQ(key, kitchen);
  // Neither spaces around the name nor its case may change the common key, which must stay equal
  // to the row's own.
  for (const char* written : {"  Кухня ", "КУХНЯ"}) {
    tx.Exec("rename", "update shelves.groups set name = $2 where id = $1::uuid", {kitchen, written});
    EXPECT_EQ(tx.One("key", "select shelves.common_key($1::uuid)::text", {kitchen}), key) << written;
  }
  // The same name on another shelf has no common key: the place counts as well as the name.
  std::string elsewhere = tx.One("g", "select shelves.add_group('Кухня', $1::uuid)::text", {Shelf("packaged")});
  EXPECT_EQ(tx.One("key", "select coalesce(shelves.common_key($1::uuid)::text, '')", {elsewhere}), "");
  EXPECT_EQ(tx.One("key", "select shelves.common_key($1::uuid)::text", {Shelf("other")}),
            tx.One("md5", "select md5('shelves.groups:other')::uuid::text"));
}

TEST(Branches, TheDropDownDrawsTheRootFirstAndLeavesTheSkippedOut) {
  templates::Set set("parts");
  set.Parse(Files(), {"web/parts.html"});
  Branch root{"r", "", "Кухня и прочее", 0, "Кухня и прочее", "other", "other", false};
  // Skipping goes by key alone: "a" is left out, yet its child "b" is still drawn with the indent
  // of depth 2. The angle brackets in "c" show that names are escaped.
  std::vector<Branch> all = {{"a", "r", "Коктейли", 1, "", "", "other", false},
                             {"b", "a", "Тики", 2, "", "", "other", false},
                             {"c", "r", "<Кофе>", 1, "", "", "other", false}};
  // The arguments are pairs of a name and its value, so their order within a pair matters; "at"
  // holds the key to be selected.
  std::string out = set.Execute("branches", pages::Args(std::vector<templates::Value>{
                                            "field", "parent", "root", root, "all", all, "at", "c", "skip", "a"}));
  EXPECT_EQ(out,
            "<select name=\"parent\">\n<option value=\"r\">Кухня и прочее</option>\n"
            "<option value=\"b\">\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0Тики</option>\n"
            "<option value=\"c\" selected>\u00a0\u00a0\u00a0\u00a0&lt;Кофе&gt;</option>\n</select>");
}

}  // namespace
}  // namespace tarn::shelves
