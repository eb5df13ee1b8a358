#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

// Days are Moscow days whatever the zone of the connection, and nothing lands in the past.
TEST_F(Recipes, DaysOfCompositions) {
  db::Tx tx(pool, ctx);
  tx.Exec("utc", "set local time zone 'UTC'");
  struct Case {
    const char* sql;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"select (recipes.start_of(null) = now())::text", "true"},
      {"select (recipes.start_of(to_char((now() at time zone 'Europe/Moscow')::date, 'YYYY-MM-DD')) = now())::text", "true"},
      {"select (recipes.start_of(' ' || to_char((now() at time zone 'Europe/Moscow')::date + 3, 'YYYY-MM-DD') || ' ')"
       " = ((now() at time zone 'Europe/Moscow')::date + 3)::timestamp at time zone 'Europe/Moscow')::text",
       "true"},
      {"select to_char(recipes.start_of(to_char((now() at time zone 'Europe/Moscow')::date + 1, 'YYYY-MM-DD')),"
       " 'HH24:MI')",
       "21:00"},
      {"select coalesce(recipes.start_of(to_char((now() at time zone 'Europe/Moscow')::date - 1, 'YYYY-MM-DD'))::text,"
       " 'null')",
       "null"},
      {"select coalesce(recipes.start_of('today')::text, 'null')", "null"},
      {"select coalesce(recipes.start_of('')::text, 'null')", "null"},
      {"select recipes.is_day('2028-02-29')::text || recipes.is_day('2027-02-29')::text || recipes.is_day('epoch')::text"
       " || recipes.is_day('2027-1-01')::text || coalesce(recipes.is_day(null)::text, 'null')",
       "truefalsefalsefalsefalse"},
      {"select coalesce(recipes.clock('2026-09-29 00:00 Europe/Moscow'), 'null') || ' '"
       " || recipes.clock('2026-09-29 20:45 Europe/Moscow') || ' ' || coalesce(recipes.clock('-infinity'), 'null')"
       " || ' ' || coalesce(recipes.day('-infinity'), 'null') || ' ' || recipes.day('2026-09-28 22:30 UTC')",
       "null 20:45 null null 29.09.2026"},
      {"select (t.day = to_char((now() at time zone 'Europe/Moscow')::date + 1, 'YYYY-MM-DD')"
       " and t.said = to_char((now() at time zone 'Europe/Moscow')::date + 1, 'DD.MM'))::text from recipes.tomorrow() t",
       "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(tx.One("case", c.sql), c.want) << c.sql;
}

// The worked example: tomorrow's own cheese stays when today's meat changes, and tomorrow takes
// the new meat; a number that now coincides with the base keeps its mark through a re-save.
TEST_F(Recipes, AheadKeepsItsOwnEdits) {
  std::string cheese = Add("Сыр"), meat = Add("Мясо");
  std::string dish = Key();
  std::string tomorrow = Midnight(1);
  Lay(dish, "-infinity", {{cheese, "0.015"}, {meat, "0.15"}});
  ASSERT_EQ(Write(dish, tomorrow, {{cheese, "0.025"}, {meat, "0.15"}}), "");
  EXPECT_EQ(Marks(dish, tomorrow), NameOf(cheese) + ":qn");
  ASSERT_EQ(Write(dish, "now", {{cheese, "0.015"}, {meat, "0.16"}}), "");
  EXPECT_EQ(At(dish, tomorrow), NameOf(cheese) + " 25/25/25; " + NameOf(meat) + " 160/160/160");

  // today's cheese comes to 25 g too; tomorrow is saved again for another reason, and its cheese
  // is still its own when today's goes back to 15 g
  ASSERT_EQ(Write(dish, "now", {{cheese, "0.025"}, {meat, "0.16"}}), "");
  ASSERT_EQ(Write(dish, tomorrow, {{cheese, "0.025"}, {meat, "0.16", "0.15"}}), "");
  EXPECT_EQ(Marks(dish, tomorrow), NameOf(meat) + ":n " + NameOf(cheese) + ":qn");
  ASSERT_EQ(Write(dish, "now", {{cheese, "0.015"}, {meat, "0.16"}}), "");
  EXPECT_EQ(At(dish, tomorrow), NameOf(cheese) + " 25/25/25; " + NameOf(meat) + " 160/150/150");
}

// An edit set ahead whose line the base no longer has is refused and nothing is written; a line
// merely carried goes with the base; numbers changed from both sides that no longer fit keep
// the ones set ahead; lines the base adds come in, before the ones ahead added.
TEST_F(Recipes, CarryingOverTheBase) {
  std::string cheese = Add("Сыр"), meat = Add("Мясо"), salt = Add("Соль"), herb = Add("Укроп");
  std::string dish = Key();
  std::string tomorrow = Midnight(1);
  Lay(dish, "-infinity", {{cheese, "0.015"}, {meat, "0.15"}});
  ASSERT_EQ(Write(dish, tomorrow, {{cheese, "0.025"}, {meat, "0.15"}, {herb, "0.002"}}), "");
  std::string before = At(dish, tomorrow);
  EXPECT_EQ(Write(dish, "now", {{meat, "0.15"}}), One("select recipes.day($1::timestamptz)", {tomorrow}) + " " + NameOf(cheese));
  EXPECT_EQ(At(dish, tomorrow), before);
  EXPECT_EQ(Lines(dish), NameOf(cheese) + " 15/15/15; " + NameOf(meat) + " 150/150/150");

  ASSERT_EQ(Write(dish, "now", {{salt, "0.001"}, {cheese, "0.015"}}), "");
  EXPECT_EQ(At(dish, tomorrow), NameOf(salt) + " 1/1/1; " + NameOf(cheese) + " 25/25/25; " + NameOf(herb) + " 2/2/2");

  std::string other = Key();
  Lay(other, "-infinity", {{cheese, "0.03"}});
  ASSERT_EQ(Write(other, tomorrow, {{cheese, "0.04", "0.03"}}), "");
  EXPECT_EQ(Marks(other, tomorrow), NameOf(cheese) + ":q");
  ASSERT_EQ(Write(other, "now", {{cheese, "0.05", "0.045"}}), "");
  EXPECT_EQ(At(other, tomorrow), NameOf(cheese) + " 40/30/30");
}

// A prep's composition ahead that kept the yield follows the new one; one that changed it keeps
// its own.
TEST_F(Recipes, AheadBatchYield) {
  std::string onion = Add("Лук");
  std::string kept = Key(), own = Key();
  std::string tomorrow = Midnight(1);
  for (const auto& prep : {kept, own}) Lay(prep, "-infinity", {{onion, "1.2"}}, "1.1");
  ASSERT_EQ(Write(kept, tomorrow, {{onion, "1.3"}}, "1.1"), "");
  ASSERT_EQ(Write(own, tomorrow, {{onion, "1.2"}}, "1.15"), "");
  ASSERT_EQ(Write(kept, "now", {{onion, "1.2"}}, "1"), "");
  ASSERT_EQ(Write(own, "now", {{onion, "1.2"}}, "1"), "");
  EXPECT_EQ(At(kept, tomorrow), NameOf(onion) + " 1300/1300/1300 batch 1");
  EXPECT_EQ(At(own, tomorrow), NameOf(onion) + " 1200/1200/1200 batch 1,15");
}

// Only a composition still ahead is cancelled, as the form saw it; the ones after it lose its
// edits, and one that edits a line only the cancelled one added must go first.
TEST_F(Recipes, CancelAComposition) {
  std::string cheese = Add("Сыр"), herb = Add("Укроп");
  std::string dish = Key();
  std::string d1 = Midnight(1), d2 = Midnight(2);
  std::string now = Lay(dish, "-infinity", {{cheese, "0.015"}});
  ASSERT_EQ(Write(dish, d1, {{cheese, "0.015"}, {herb, "0.002"}}), "");
  ASSERT_EQ(Write(dish, d2, {{cheese, "0.02"}, {herb, "0.003"}}), "");
  std::string first = One("select id::text from recipes.cards where line_id = $1::uuid and starts_at = $2::timestamptz", {dish, d1});
  std::string second = One("select id::text from recipes.cards where line_id = $1::uuid and starts_at = $2::timestamptz", {dish, d2});
  auto cancel = [&](const std::string& card, const std::string& print) {
    return Refused("select recipes.cancel($1::uuid, $2::uuid, $3)", {dish, card, print});
  };
  auto print = [&](const std::string& card) { return One("select recipes.print($1::uuid)", {card}); };

  EXPECT_EQ(cancel(first, print(first)).message,
            "С " + One("select recipes.day($1::timestamptz)", {d2}) + " назначен состав, где меняется «" + NameOf(herb) +
                "», а без этого состава этой строки нет. Сначала отмените тот.");
  EXPECT_EQ(cancel(now, print(now)).message, "Этот состав уже действует, отменить его нельзя — сохраните нужный.");
  EXPECT_EQ(cancel(second, "stale").message, "Состав на этот день уже поменяли — проверьте, какой стоит теперь.");
  EXPECT_EQ(One("select recipes.cancel($1::uuid, $2::uuid, $3)", {dish, second, print(second)}),
            One("select recipes.day($1::timestamptz)", {d2}));
  EXPECT_EQ(cancel(second, print(first)).message, "Этого состава больше нет: его уже отменили.");

  // the second is gone, so the first may go: a third day that only changed the cheese loses the
  // herb the first one added
  std::string d3 = Midnight(3);
  ASSERT_EQ(Write(dish, d3, {{cheese, "0.03"}, {herb, "0.002"}}), "");
  EXPECT_EQ(One("select recipes.cancel($1::uuid, $2::uuid, $3)", {dish, first, print(first)}),
            One("select recipes.day($1::timestamptz)", {d1}));
  EXPECT_EQ(At(dish, d3), NameOf(cheese) + " 30/30/30");
}

// The stamp covers every composition and names the one in force after its colon; the print
// covers one composition; the sheet's list is the one in force and those ahead.
TEST_F(Recipes, StampsAndPrints) {
  std::string cheese = Add("Сыр");
  std::string dish = Key();
  EXPECT_EQ(One("select recipes.stamp($1::uuid)", {dish}), One("select md5('') || ':'"));
  std::string old = Lay(dish, "-infinity", {{cheese, "0.015"}});
  std::string past = Lay(dish, "2026-01-01 12:00 Europe/Moscow", {{cheese, "0.016"}});
  std::string ahead = Lay(dish, Midnight(1), {{cheese, "0.02"}});
  std::string stamp = One("select recipes.stamp($1::uuid)", {dish});
  EXPECT_EQ(stamp.substr(32), ":" + past);
  EXPECT_EQ(One("select string_agg(c.id || ' ' || coalesce(c.day, '') || ' ' || c.ahead || ' ' || (c.print = recipes.print(c.id)),"
                " ', ' order by c.starts_at) from recipes.cards_of($1::uuid) c",
                {dish}),
            past + " 01.01.2026 false true, " + ahead + " " + One("select recipes.day($1::timestamptz)", {Midnight(1)}) +
                " true true");
  EXPECT_NE(One("select recipes.print($1::uuid)", {old}), One("select recipes.print($1::uuid)", {past}));

  // the composition ahead begins: the compositions are the same, another one is in force
  One("update recipes.cards set starts_at = now() - interval '1 minute' where id = $1::uuid returning id::text", {ahead});
  std::string begun = One("select recipes.stamp($1::uuid)", {dish});
  EXPECT_EQ(begun.substr(0, 33), stamp.substr(0, 33));
  EXPECT_EQ(begun.substr(33), ahead);
}

}  // namespace
}  // namespace tarn::recipes
