/*
 * These tests press a recipe sheet into the database and check what each save stores, answers or
 * refuses. Sheet rows are bound as parallel arrays to the SQL function that saves them, and stored
 * cards are then read back by the moment they are in force. A save carries a stamp read
 * beforehand, so the order of reading the stamp, changing cards and pressing decides the outcome.
 * The last tests leave saving aside and cover the form parser, the array builder and the code that
 * places refusals on rows and fields.
 */
#include "platform/http/http.h"
#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

// Saves over the stamp standing now with a day and an against given; answers the refusal.
struct Saving : Recipes {
  // The defaults stand for a plain save: no day chosen, no composition compared against, no batch,
  // and a fresh stamp. A case overrides only the argument it is about, though reaching a later one
  // means passing nullopt for those before it.
  Refusal Try(const std::string& line, const std::vector<Put>& rows, const db::Arg& day = std::nullopt,
              const db::Arg& against = std::nullopt, const db::Arg& batch = std::nullopt,
              const db::Arg& stamp = std::string("now")) {
    // The word 'now' is a marker that makes the statement read the line's current stamp itself.
    // Any other value goes through untouched, and so does null: comparing null with 'now' is not
    // true, so the else branch hands null to save_card. The sheet takes $2 to $9, which is why the
    // extras start at $10.
    return Refused(std::string("select recipes.save_card($1::uuid, case when $13 = 'now' then recipes.stamp($1::uuid) else $13 end, ") +
                       Arrays + ", $10, $11, $12, 'Анна')",
                   With(line, rows, {day, against, batch, stamp}));
  }
  // The date comes from the database clock in Moscow time, so it agrees with the now() the saves
  // use even when the test machine sits in another time zone.
  std::string Today() { return One("select to_char((now() at time zone 'Europe/Moscow')::date, 'YYYY-MM-DD')"); }
  // A negative count gives a past day, which the refusal of a backdated save relies on.
  std::string DayAhead(int days) {
    return One("select to_char((now() at time zone 'Europe/Moscow')::date + $1::integer, 'YYYY-MM-DD')", {std::to_string(days)});
  }
};

// A sheet lands from now for nothing chosen and for today, from Moscow midnight for a day ahead;
// and what a sale takes at a moment is what stood then.
TEST_F(Saving, FromNowTomorrowAndAnotherDay) {
  std::string cheese = Add("Сыр"), ham = Add("Ветчина");
  std::string dish = Key();
  // The answer "false" means the press was not recognised as a repeat of an earlier one, so it is
  // the normal result of a first save.
  ASSERT_EQ(Save(dish, {{cheese, "15", "", ""}}), "false");
  std::string first = One("select recipes.card_at($1::uuid)::text", {dish});
  // A save without a day starts at the very moment it is written, not at midnight, so sales made
  // earlier the same day keep what stood before.
  EXPECT_EQ(One("select (starts_at = saved_at and saved_by = 'Анна')::text from recipes.cards where id = $1::uuid", {first}),
            "true");
  // After the item come gross, net and output as typed, then the same three as the page drew them,
  // then the unit they were drawn in. Net and output left blank follow gross, so this row means
  // 20/20/20.
  ASSERT_EQ(Save(dish, {{cheese, "20", "", "", "15", "15", "15", "кг"}}, Today()), "false");
  std::string second = One("select recipes.card_at($1::uuid)::text", {dish});
  EXPECT_NE(second, first) << "two saves for now are two compositions of one day";
  ASSERT_EQ(Save(dish, {{cheese, "25", "", "", "20", "20", "20", "кг"}}, DayAhead(1)), "false");
  ASSERT_EQ(Save(dish, {{cheese, "25", "", "", "25", "25", "25", "кг"}, {ham, "30", "", ""}}, DayAhead(3)), "false");

  // Lists what a sale at the given moment takes from stock. The sheet is typed in grams while
  // stock is counted in kilograms, so a typed 15 reads back as 0.015.
  auto sale = [&](const std::string& at) {
    return One("select string_agg(x.stock_item_id || '=' || trim_scale(x.quantity), ' ')"
               "  from recipes.components_of($1::uuid, $2::timestamptz) x",
               {dish, at});
  };
  // Asking at the exact start of the first card shows that the start is inclusive: the card
  // already answers at that instant.
  std::string savedFirst = One("select starts_at::text from recipes.cards where id = $1::uuid", {first});
  EXPECT_EQ(sale(savedFirst), cheese + "=0.015");
  EXPECT_EQ(sale(One("select now()::text")), cheese + "=0.02");
  EXPECT_EQ(sale(Midnight(1)), cheese + "=0.025");
  // No card starts on the second day ahead, so the one from the first day stays in force until the
  // third.
  EXPECT_EQ(sale(Midnight(2)), cheese + "=0.025");
  EXPECT_EQ(sale(Midnight(3)), cheese + "=0.025 " + ham + "=0.03");
  // The clock is null for a start at midnight, and coalesce turns that into a visible word. Two
  // such words show that both future cards start at midnight and that no other card lies ahead.
  EXPECT_EQ(One("select string_agg(coalesce(recipes.clock(starts_at), 'midnight'), ' ' order by starts_at)"
                "  from recipes.cards where line_id = $1::uuid and starts_at > now()",
                {dish}),
            "midnight midnight");
}

// Every refusal of a save with the place it names; nothing is written by any of them.
TEST_F(Saving, Refusals) {
  std::string cheese = Add("Сыр"), milk = Add("Молоко", "л");
  std::string dish = Key();
  Save(dish, {{cheese, "15", "", ""}});
  std::string tomorrow = DayAhead(1);
  // Tomorrow's card changes the cheese and adds milk. Later cases need it: one compares against
  // the wrong card for that day, another drops the cheese line this card changes.
  Save(dish, {{cheese, "25", "", "", "15", "15", "15", "кг"}, {milk, "30", "", ""}}, tomorrow);
  // The count and the current card are taken before any refused attempt; the count is compared
  // again at the end, and the card serves as the wrong one to compare tomorrow with.
  std::string cards = One("select count(*)::text from recipes.cards where line_id = $1::uuid", {dish});
  std::string now = One("select recipes.card_at($1::uuid)::text", {dish});
  std::vector<Put> sheet = {{cheese, "15", "", "", "15", "15", "15", "кг"}, {milk, "40", "", ""}};

  struct Case {
    const char* what;
    Refusal got;
    std::string message, detail;
  };
  std::vector<Put> wrong = sheet;
  wrong.push_back({Add("Мука"), "10", "12", ""});
  wrong.push_back({Add("Соль"), "10", "-1", ""});
  // Building this list runs the attempts, in the order written, so all of them are over before the
  // loop checks the first result.
  std::vector<Case> cases = {
      {"a past day", Try(dish, sheet, DayAhead(-1)),
       "Состав задним числом не меняют: выберите сегодня или день впереди.", "day"},
      {"words that read as a date", Try(dish, sheet, std::string("today")), "Выберите день, с которого действует состав.", "day"},
      {"a batch that is no number", Try(dish, sheet, std::nullopt, std::nullopt, std::string("много")),
       "Выход партии — число больше нуля.", "batch"},
      {"a batch of zero", Try(dish, sheet, std::nullopt, std::nullopt, std::string("0")),
       "Выход партии — число больше нуля.", "batch"},
      {"a prep's sheet without a batch", Try(dish, sheet, std::nullopt, std::nullopt, std::string(" ")),
       "Впишите выход партии.", "batch"},
      {"every wrong line at once", Try(dish, wrong), "«" + NameOf(wrong[2].item) + "»: нетто больше брутто.",
       "line_3_net line_4_net"},
      {"compared with another composition", Try(dish, sheet, tomorrow, now),
       "С " + One("select recipes.day($1::timestamptz)", {Midnight(1)}) +
           " действует другой состав — под полями теперь его числа. Проверьте лист и сохраните ещё раз.",
       ""},
      {"compared with none when one stands now", Try(dish, sheet, std::nullopt, std::string("")),
       "Сейчас действует другой состав — под полями теперь его числа. Проверьте лист и сохраните ещё раз.", ""},
      {"a line tomorrow changes is gone from today's sheet", Try(dish, {{milk, "40", "", ""}}),
       "С " + One("select recipes.day($1::timestamptz)", {Midnight(1)}) + " назначен состав, где меняется «" +
           NameOf(cheese) + "», а на листе этой строки нет. Отмените тот состав или верните строку.",
       ""},
      {"saved meanwhile in another window", Try(dish, sheet, std::nullopt, std::nullopt, std::nullopt, std::string("x:y")),
       "Карточку изменили — откройте заново.", "stale"},
      {"no stamp at all", Try(dish, sheet, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
       "Карточку изменили — откройте заново.", "stale"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.state, "ZB001") << c.what;
    EXPECT_EQ(c.got.message, c.message) << c.what;
    EXPECT_EQ(c.got.detail, c.detail) << c.what;
  }
  EXPECT_EQ(One("select count(*)::text from recipes.cards where line_id = $1::uuid", {dish}), cards);
  // An equal count would not reveal a card rewritten in place, so the contents are compared too.
  // Milk still reads 30 tomorrow although the refused sheets carried 40, and today still has
  // cheese alone.
  EXPECT_EQ(At(dish, Midnight(1)), NameOf(cheese) + " 25/25/25; " + NameOf(milk) + " 30/30/30");
  EXPECT_EQ(Lines(dish), NameOf(cheese) + " 15/15/15");
}

// A second press of the same button is answered true; a sheet equal to its day's composition
// writes nothing; a composition that began while the sheet was open is told apart from a save
// in another window.
TEST_F(Saving, RepeatsAndBegun) {
  std::string cheese = Add("Сыр");
  std::string dish = Key();
  // The stamp is read before the line has any card, so a line never saved still has one to send.
  std::string stamp = One("select recipes.stamp($1::uuid)", {dish});
  std::vector<Put> sheet = {{cheese, "15", "", ""}};
  // The stamp is captured by reference: assigning a new one below changes what later presses send,
  // while two presses in a row send the same one, as a double click would.
  auto press = [&](const std::vector<Put>& rows, const db::Arg& day = std::nullopt) {
    return One(std::string("select recipes.save_card($1::uuid, $10, ") + Arrays + ", $11, null, null, 'Анна')::text",
               With(dish, rows, {stamp, day}));
  };
  EXPECT_EQ(press(sheet), "false");
  // The first press has already moved the line on, yet the same sheet under the same old stamp
  // counts as a repeat and not as a stale card.
  EXPECT_EQ(press(sheet), "true");
  stamp = One("select recipes.stamp($1::uuid)", {dish});
  // With a fresh stamp this is a new press and not a repeat, so it answers false. The row count of
  // 1 below is what shows that nothing was written.
  std::vector<Put> same = {{cheese, "15", "", "", "15", "15", "15", "кг"}};
  EXPECT_EQ(press(same), "false");
  EXPECT_EQ(One("select count(*)::text from recipes.cards where line_id = $1::uuid", {dish}), "1");

  std::string tomorrow = One("select day from recipes.tomorrow()");
  EXPECT_EQ(press({{cheese, "20", "", "", "15", "15", "15", "кг"}}, tomorrow), "false");
  // This stamp is taken while tomorrow's card is still ahead. The update after it pulls that
  // card's start to the present, which imitates midnight passing while the sheet is open.
  stamp = One("select recipes.stamp($1::uuid)", {dish});
  One("update recipes.cards set starts_at = now() where line_id = $1::uuid and starts_at > now()"
      " returning id::text",
      {dish});
  auto begun = Refused(std::string("select recipes.save_card($1::uuid, $10, ") + Arrays + ", null, null, null, 'Анна')",
                       With(dish, {{cheese, "30", "", "", "20", "20", "20", "кг"}}, {stamp}));
  EXPECT_EQ(begun.message, "Пока вы правили, начал действовать состав с " +
                               One("select recipes.day(now())") + ".");
  EXPECT_EQ(begun.detail, "began");
}

// What is stored: an output equal to the net of a weighed line as empty, a piece line's as typed;
// an explicit output that a re-save set ahead did not touch stays explicit; the returned
// composition only when it is an earlier one of the same line.
TEST_F(Saving, WhatIsStored) {
  std::string cheese = Add("Сыр"), bun = Add("Булка", "шт"), herb = Add("Укроп");
  std::string dish = Key();
  // Three kinds of output: cheese has 25 equal to its net and is stored empty, the bun is counted
  // in pieces and keeps its 80 g as 0.08, and the herb keeps 8 g against a net of 10 that followed
  // gross.
  Save(dish, {{cheese, "30", "25", "25"}, {bun, "1", "", "80"}, {herb, "10", "", "8"}});
  EXPECT_EQ(One("select string_agg(coalesce(trim_scale(k.output)::text, 'as net'), ' ' order by k.place)"
                "  from recipes.components k where k.card_id = recipes.card_at($1::uuid)",
                {dish}),
            "as net 0.08 0.008");

  // tomorrow's herb has an explicit 8 g of output; today's herb net becomes 8 g and tomorrow
  // follows it; tomorrow is saved again for its cheese, drawn with output 8 equal to its net 8:
  // the 8 g stay explicit
  std::string soup = Key();
  std::string tomorrow = One("select day from recipes.tomorrow()");
  Save(soup, {{cheese, "30", "", ""}, {herb, "10", "", ""}});
  Save(soup, {{cheese, "30", "", "", "30", "30", "30", "кг"}, {herb, "10", "10", "8", "10", "10", "10", "кг"}}, tomorrow);
  // The herb's net is typed down from 10 to 8 while its output still shows the drawn 10, so
  // today's output follows to 8. Tomorrow's net follows as well, but its output was set to 8
  // explicitly and is left alone, giving 10/8/8.
  Save(soup, {{cheese, "30", "", "", "30", "30", "30", "кг"}, {herb, "10", "8", "10", "10", "10", "10", "кг"}});
  EXPECT_EQ(At(soup, Midnight(1)), NameOf(cheese) + " 30/30/30; " + NameOf(herb) + " 10/8/8");
  Save(soup, {{cheese, "35", "", "", "30", "30", "30", "кг"}, {herb, "10", "8", "8", "10", "8", "8", "кг"}}, tomorrow);
  // An explicit 8 g and an empty output that follows a net of 8 g look the same when the sheet is
  // read back. Only the stored column tells them apart, so it is read directly.
  auto herbOutput = [&] {
    return One("select coalesce(trim_scale(k.output)::text, 'as net') from recipes.components k"
               "  join recipes.cards c on c.id = k.card_id"
               " where c.line_id = $1::uuid and c.starts_at > now() and k.stock_item_id = $2::uuid",
               {soup, herb});
  };
  EXPECT_EQ(herbOutput(), "0.008");
  EXPECT_EQ(Marks(soup, Midnight(1)), NameOf(cheese) + ":qn " + NameOf(herb) + ":o");

  std::string past = One("select id::text from recipes.cards where line_id = $1::uuid order by starts_at limit 1", {dish});
  std::string other = Key();
  Lay(other, "-infinity", {{cheese, "0.01"}});
  std::string foreign = One("select recipes.card_at($1::uuid)::text", {other});
  // Each restore types a new gross, starting at 41, because a sheet equal to the current
  // composition writes nothing and the check would then read an older card.
  int gross = 40;
  auto restore = [&](const std::string& from) {
    One(std::string("select recipes.save_card($1::uuid, recipes.stamp($1::uuid), ") + Arrays +
            ", null, null, null, 'Анна', $10)::text",
        With(dish, {{cheese, std::to_string(++gross), "", ""}, {bun, "2", "", ""}}, {from}));
    return One("select coalesce(restored_from::text, 'typed') from recipes.cards where id = recipes.card_at($1::uuid)", {dish});
  };
  EXPECT_EQ(restore(past), past);
  EXPECT_EQ(restore(foreign), "typed");
  // Text that is no key at all must end as an ordinary typed save, not as a failed cast.
  EXPECT_EQ(restore("not a key"), "typed");
}

// The writer of one line: a gross changed scales net and output, a new item comes last with net
// equal to gross, and its refusals.
TEST_F(Saving, OneLineWithoutASheet) {
  std::string cheese = Add("Сыр"), ham = Add("Ветчина");
  std::string dish = Key();
  // Answers the refusal of one call; an empty state means the call went through.
  auto set = [&](const std::string& item, const std::string& q) {
    return Refused("select recipes.set_component($1::uuid, $2::uuid, $3::numeric)", {dish, item, q});
  };
  ASSERT_EQ(set(cheese, "0.02").state, "");
  // A first card made by this writer has neither a clock time nor an author, unlike one saved from
  // a sheet.
  EXPECT_EQ(One("select coalesce(recipes.clock(starts_at), 'none') || ' ' || coalesce(saved_by, 'nobody')"
                "  from recipes.cards where line_id = $1::uuid", {dish}),
            "none nobody");
  // Net and output are set to 0.8 and 0.6 of the 0.02 gross, so raising gross to 0.03 must give
  // 0.024 and 0.018, read back as 30/24/18.
  One("update recipes.components set net = 0.016, output = 0.012 where card_id = recipes.card_at($1::uuid) returning id::text",
      {dish});
  ASSERT_EQ(set(cheese, "0.03").state, "");
  ASSERT_EQ(set(ham, "0.01").state, "");
  EXPECT_EQ(Lines(dish), NameOf(cheese) + " 30/24/18; " + NameOf(ham) + " 10/10/10");
  // NaN needs its own case: PostgreSQL orders it above every number, so a test for being greater
  // than zero does not stop it.
  for (const char* q : {"0", "-1", "NaN"})
    EXPECT_EQ(set(ham, q).message, "Строка техкарты — это положительное количество.") << q;

  One(std::string("select recipes.save_card($1::uuid, recipes.stamp($1::uuid), ") + Arrays +
          ", (select day from recipes.tomorrow()), null, null, 'Анна')::text",
      With(dish, {{cheese, "30", "24", "18", "30", "24", "18", "кг"}, {ham, "12", "", "", "10", "10", "10", "кг"}}));
  // Ham leaves today's card behind the writer's back while tomorrow's card still changes it. The
  // next call touches only cheese and is refused all the same, since tomorrow's change of ham has
  // lost its line.
  One("delete from recipes.components where card_id = recipes.card_at($1::uuid) and stock_item_id = $2::uuid"
      " returning id::text",
      {dish, ham});
  EXPECT_EQ(set(cheese, "0.04").message, "С " + One("select recipes.day($1::timestamptz)", {Midnight(1)}) +
                                             " назначен состав, где меняется «" + NameOf(ham) +
                                             "», а этой строки больше нет. Отмените тот состав.");
}

// The typed sheet of a press: its lines with cleaned numbers, a weight typed below the last item,
// and what the form carries beside the lines.
TEST(RecipesForm, TypedSheet) {
  auto press = [](std::string body) {
    http::Request r = http::Request::Make("POST", "/office/stock/x?tab=card", std::move(body));
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    return r;
  };
  const std::string key = "0a1b2c3d-0000-4000-8000-000000000001";
  // Every row sends all its fields, blank ones included, because the parser matches the columns by
  // position and a missing field would shift the rows after it.
  auto row = [](const std::string& item, const std::string& gross, const std::string& net = "") {
    return "&line_id=&unit_was=кг&item_id=" + item + "&item_name=&gross=" + gross + "&gross_was=&net=" + net +
           "&net_was=&output=&output_was=";
  };
  // The first gross decodes to a space, 1, a no-break space and 200,5, which cleans to 1200.5. Of
  // the four rows the last is blank and goes; the second is blank too but stays, because the third
  // holds a net of −5 without an item.
  http::Request r = press("stamp=s%3A1&against=c1&when=exact&day=+2026-10-01+&tomorrow=2026-09-30&batch=1%2C5" +
                          row(key, "+1%C2%A0200%2C5") + row("", "", "") + row("", "", "%E2%88%925") + row("", "", ""));
  Hand h = Typed(r);
  ASSERT_EQ(h.Lines.size(), 3u);
  EXPECT_EQ(h.Lines[0].Key, key);
  EXPECT_EQ(h.Lines[0].Numbers, (std::vector<std::string>{"1200.5", "", "", "", "", "", "кг"}));
  EXPECT_EQ(h.Lines[2].Number(1), "-5");
  EXPECT_TRUE(h.Held);
  EXPECT_EQ(h.Stamp + " " + h.Against + " " + h.When + " " + h.Day + " " + h.Tomorrow, "s:1 c1 exact 2026-10-01 2026-09-30");
  EXPECT_EQ(h.Starts().value_or("now"), "2026-10-01");
  EXPECT_EQ(h.Batch.value_or("none"), "1.5");

  // A form without a batch field leaves the batch unset, which differs from one sent blank.
  http::Request dish = press("stamp=&when=now" + row(key, "10"));
  Hand d = Typed(dish);
  EXPECT_FALSE(d.Batch);
  EXPECT_FALSE(d.Starts());
  // The second line has a malformed key, a quote inside its number and fewer numbers than there
  // are columns. They must come out as NULL, as an escaped quote and as empty strings, so that the
  // arrays stay equally long.
  auto args = columns({paper::Line{"", key, "", {"10", "", ""}}, paper::Line{"", "bad", "Соль", {"1\"2"}}});
  EXPECT_EQ(args[0].value(), "{" + key + ",NULL}");
  EXPECT_EQ(args[1].value(), "{\"10\",\"1\\\"2\"}");
  EXPECT_EQ(args[7].value(), "{\"\",\"\"}");
  EXPECT_EQ(columns({})[0].value(), "{}");
}

// Refusals placed: a field outside the rows, a composition begun, every line word; the count of
// further wrong lines in Russian.
TEST_F(Recipes, RefusalsPlacedAndCounted) {
  auto refusal = [&](const std::string& detail) {
    try {
      // A real database error is raised so that the detail travels the same way as in a save. It
      // is joined into the text because a DO block takes no parameters.
      pool.Query(ctx, "refuse", "do $$ begin raise exception using errcode = 'ZB001', message = 'нет', detail = '" + detail + "'; end $$");
    } catch (const std::exception& e) {
      // The namespace is spelled out because the fixture has a Refused of its own, which would
      // hide this one.
      auto r = recipes::Refused(e);
      std::string out = std::to_string(r.Place) + " " + r.Field + (r.Began ? " began" : "");
      for (const auto& s : RefusedLines(e)) out += " | " + std::to_string(s.Row) + " " + s.Field;
      return out;
    }
    return std::string("ran");
  };
  EXPECT_EQ(refusal("day"), "0 day");
  EXPECT_EQ(refusal("batch"), "0 batch");
  EXPECT_EQ(refusal("began"), "0  began");
  EXPECT_EQ(refusal("line_4_net  line_5_net line_0_gross line_x_net line_2_ stale"), "4 net | 4 net | 5 net");
  EXPECT_EQ(refusal("stale"), "0 ");

  struct Case {
    int n;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{{0, ""},
                                         {1, " Ещё одна строка с ошибкой ниже."},
                                         {2, " Ещё 2 строки с ошибкой ниже."},
                                         {4, " Ещё 4 строки с ошибкой ниже."},
                                         {5, " Ещё 5 строк с ошибкой ниже."},
                                         {11, " Ещё 11 строк с ошибкой ниже."},
                                         {12, " Ещё 12 строк с ошибкой ниже."},
                                         {21, " Ещё 21 строка с ошибкой ниже."},
                                         {22, " Ещё 22 строки с ошибкой ниже."},
                                         {111, " Ещё 111 строк с ошибкой ниже."}})
    EXPECT_EQ(below(c.n), c.want) << c.n;

  Service svc{pool};
  std::string cheese = Add("Сыр");
  Hand h;
  h.Lines = {paper::Line{"", cheese, "", {"10", "12", ""}}, paper::Line{"", cheese, "", {"10", "", ""}}};
  // The two lines sit at places 1 and 2 of the sheet but were drawn as rows 3 and 7, so the faults
  // must come back under 3 and 7. With a single kept row the second fault has nowhere to go and is
  // dropped.
  auto f = svc.faults(ctx, Key(), {3, 7}, h);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(std::to_string(f[0].at.Row) + f[0].at.Field + " " + std::to_string(f[1].at.Row) + f[1].at.Field, "3net 7item");
  EXPECT_EQ(svc.faults(ctx, Key(), {3}, h).size(), 1u);
}

}  // namespace
}  // namespace tarn::recipes
