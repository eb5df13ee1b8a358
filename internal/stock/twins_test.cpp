// Twins of a new item, joins made in the network office, and the rules with which the stock
// guards and completes a network batch.
#include "stock/stocktest.h"

namespace tarn::stock {
namespace {

// The twins search runs over every item, so it gets a database of its own with exact names.
TEST(Twins, ByCodeAndByTheWordsOfTheName) {
  auto pool = db::Pool::Open(dbtest::MigratedDatabase({Area()}));
  Service svc{*pool};
  // Unlike the fixture's Add, this puts no tail on the name, so the cases below can expect names
  // word for word.
  auto add = [&](const std::string& name, const std::string& kind, const std::string& unit) {
    return pool->One(
        {}, "add",
        "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3, 'bar')"
        " returning id::text",
        {name, unit, kind});
  };
  auto run = [&](const std::string& sql, const db::Args& args) { pool->Query({}, "test", sql, args); };
  add("Пиво светлое", "draught", "л");
  add("Пиво светлое 0,5, бутылка, кега", "packaged", "шт");
  add("Пиво тёмное", "draught", "л");
  std::string kvass = add("Квас", "goods", "шт");
  // The join rows are written directly, so the search meets two extras that both lead to one kept
  // item.
  for (const std::string& extra : {add("Квас хлебный", "goods", "шт"), add("Квас домашний", "goods", "шт")})
    run("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid)", {extra, kvass});
  // Six matches against a limit of five: with the coded drink taking the first place, only Сидр 1
  // to Сидр 4 fit.
  for (int i = 1; i <= 6; ++i) add("Сидр " + std::to_string(i), "packaged", "шт");
  run("select stock.put_barcodes($1::uuid, '4607004650017')", {add("Ячменный напиток", "goods", "шт")});
  // The lambda runs at once: it gives the lemonade a code, and the outer call then puts an empty
  // list, which takes that code off. The case that asks for 73513537 relies on this.
  run("select stock.put_barcodes($1::uuid, '')", {[&] {
        std::string lemonade = add("Лимонад", "goods", "шт");
        run("select stock.put_barcodes($1::uuid, '73513537')", {lemonade});
        return lemonade;
      }()});

  // The answers are joined with ", ", but one item has commas in its own name: "Пиво светлое 0,5,
  // бутылка, кега" is a single twin.
  struct Case {
    std::string what;
    std::vector<std::string> names, codes;
    std::string found;  // names, a "*" after a coded one
  };
  // In the first case the given words include both words of "Пиво светлое" and are all found in
  // the longer name. "Пиво тёмное" shares only "Пиво", so it must not appear.
  const Case cases[] = {
      {"the given name holds one item's words and is held by another's",
       {"Пиво светлое 0,5, бутылка"},
       {},
       "Пиво светлое, Пиво светлое 0,5, бутылка, кега"},
      {"case and punctuation do not count", {"ПИВО (светлое)"}, {}, "Пиво светлое, Пиво светлое 0,5, бутылка, кега"},
      {"no words match nothing, codes still do", {"", " ,.( "}, {"4607004650017"}, "Ячменный напиток*"},
      {"extras answer as their kept item, once", {"Квас хлебный", "Квас домашний"}, {}, "Квас"},
      {"five at most, coded first", {"Сидр"}, {"04607004650017"}, "Ячменный напиток*, Сидр 1, Сидр 2, Сидр 3, Сидр 4"},
      {"no barcode, and a code removed by hand", {}, {"73513537", "пиво"}, ""},
      {"nothing given", {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string found;
    // Joining the names in the order returned makes each case check the ranking as well as the
    // set.
    for (const auto& t : svc.Twins({}, c.names, c.codes))
      found += (found.empty() ? "" : ", ") + t.Name + (t.Coded ? "*" : "");
    EXPECT_EQ(found, c.found);
  }
  // a twin the bar never worked with is marked as lying outside its assortment
  std::vector<Twin> dark = svc.Twins({}, {"Пиво тёмное"}, {});
  // Stops the test here if nothing was found, since the next lines index the first element.
  ASSERT_EQ(dark.size(), 1u);
  EXPECT_TRUE(dark[0].Out);
  run("select stock.take_into_assortment(array[$1::uuid])", {dark[0].ID});
  EXPECT_FALSE(svc.Twins({}, {"Пиво тёмное"}, {})[0].Out);
}

using NetworkJoins = Stock;

TEST_F(NetworkJoins, MadeInTheNetworkOffice) {
  // The first three take the fixture's default unit, кг, so the unit refusal can come only from
  // the pair with litres.
  std::string a = Add("Лагер"), b = Add("Лагер светлый"), c = Add("Лагер классический"),
              litres = Add("Сок", "ingredient", "л");
  // A fresh key that no item has, for the refusal of an unknown position.
  const std::string unknown = Key();
  // The codes must be in place before the join: the first item holds two live codes, while the
  // second had one of the same codes and lost it.
  One("select stock.put_barcodes($1::uuid, '4607004650017 73513537')::text", {a});
  One("select stock.put_barcodes($1::uuid, '73513537')::text", {b});
  One("select stock.put_barcodes($1::uuid, '')::text", {b});
  // The first argument is the extra and the second the item that is kept.
  One("select stock.join($1::uuid, $2::uuid)::text", {a, b});
  struct Case {
    std::string extra, kept, message;
  };
  // Once the first item is an extra, it can be neither joined again nor joined into, so the same
  // message is expected with it on either side.
  const Case cases[] = {
      {unknown, b, "Складская позиция не найдена."},
      {b, b, "Позицию не склеивают саму с собой."},
      {a, c, "Одну из позиций уже склеили с другой. Откройте список заново."},
      {c, a, "Одну из позиций уже склеили с другой. Откройте список заново."},
      {litres, c,
       "«" + NameOf(litres) + "» считают в л, а «" + NameOf(c) + "» — в кг: позиции разной единицы не склеивают."},
  };
  // A refused call throws and its statement leaves nothing behind, so every case meets the same
  // state.
  for (const auto& t : cases) {
    Refusal r = Refused("select stock.join($1::uuid, $2::uuid)", {t.extra, t.kept});
    EXPECT_EQ(r.state, "ZB001");
    EXPECT_EQ(r.message, t.message);
  }
  // the extra's codes stand on the kept item now; a code the kept item had removed stays removed
  auto codes = [&](const std::string& item) {
    // Lists the codes in order, with " removed" after those taken off; an item without codes gives
    // an empty text.
    return One(
        "select coalesce(string_agg(code || case when removed_at is null then '' else ' removed' end, ', ' order by "
        "code), '')"
        "  from stock.barcodes where item_id = $1::uuid",
        {item});
  };
  // Codes are stored padded with zeros to fourteen digits: 73513537 gets six and 4607004650017
  // gets one. The extra keeps its rows, marked as removed.
  EXPECT_EQ(codes(a), "00000073513537 removed, 04607004650017 removed");
  EXPECT_EQ(codes(b), "00000073513537 removed, 04607004650017");

  // no chains: what was joined into b leads straight to c
  One("select stock.join($1::uuid, $2::uuid)::text", {b, c});
  // Both rows hold the same key, so the order in which they are aggregated does not matter.
  EXPECT_EQ(One("select string_agg(into_id::text, ' ') from stock.joins where item_id in ($1::uuid, $2::uuid)", {a, b}),
            c + " " + c);
  auto here = svc.JoinedHere(ctx, c);
  ASSERT_EQ(here.size(), 2u);
  EXPECT_EQ(here[1].ID, b);  // by join time
  EXPECT_EQ(here[1].Name, NameOf(b));
  auto into = svc.JoinedInto(ctx, a);
  ASSERT_TRUE(into.has_value());
  EXPECT_EQ(into->ID, c);
  // The database works out today's date in the same zone and format, so the expectation does not
  // depend on the time zone of the machine.
  EXPECT_EQ(into->On, One("select to_char(now() at time zone 'Europe/Moscow', 'DD.MM.YYYY')"));
  // The item kept at the end is joined into nothing, and the first extra has nothing joined into
  // it.
  EXPECT_FALSE(svc.JoinedInto(ctx, c).has_value());
  EXPECT_TRUE(svc.JoinedHere(ctx, a).empty());
}

TEST_F(NetworkJoins, PairsOfLikelyTwins) {
  // The letters а and б decide the order by name before the random tails are reached, so the first
  // cheese always precedes the second.
  std::string p = Add("Сыр а"), q = Add("Сыр б"), extra = Add("Сыр б 45%"),
              litres = Add("Сыворотка", "ingredient", "л");
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, q});
  // Gives the two keys and the unit in one text, or "none" when the function returns no pair.
  auto alike = [&](const std::string& one, const std::string& other) {
    return One(
        "select coalesce((select concat_ws(' ', one_id, other_id, unit) from stock.alike($1::uuid, $2::uuid)), 'none')",
        {one, other});
  };
  // the first by name, whichever is asked first; the extra answers as its kept item
  EXPECT_EQ(alike(extra, p), p + " " + q + " кг");
  // An extra and its kept item count as one item, which makes no pair with itself.
  EXPECT_EQ(alike(q, extra), "none");
  // Items counted in кг and in л are not offered as twins.
  EXPECT_EQ(alike(p, litres), "none");
  // The same pair is put aside from both sides and an item against itself; the count of 1 below
  // shows that neither the reversed call nor the last one adds a row.
  One("select stock.not_alike($1::uuid, $2::uuid)::text", {q, p});
  One("select stock.not_alike($1::uuid, $2::uuid)::text", {p, q});
  One("select stock.not_alike($1::uuid, $1::uuid)::text", {p});
  EXPECT_EQ(One("select count(*)::text from stock.not_twins where $1::uuid in (one_id, other_id)", {p}), "1");
  EXPECT_EQ(alike(p, q), "none");

  // one code on items of two shelves makes a pair, with the smallest code; on one shelf it does not
  One("select stock.put_barcodes($1::uuid, '4609990000029 4609990000012')::text", {p});
  // The extra answers as its kept item, so these codes pair that item with the first cheese. The
  // code ending in 0029 that the two also share with each other adds no pair.
  One("select stock.put_barcodes($1::uuid, '4609990000012 4609990000029')::text", {extra});
  One("select stock.put_barcodes($1::uuid, '4609990000029')::text", {q});
  // The pair is ordered by key here, not by name as above. Comparing the texts in C++ gives the
  // same order, because keys are lower-case hex of fixed length. The filter keeps out items of
  // other tests in the shared database.
  EXPECT_EQ(One("select coalesce(string_agg(concat_ws(' ', one_id, other_id, code), '; '), '')"
                "  from stock.shared_codes() where $1::uuid in (one_id, other_id) or $2::uuid in (one_id, other_id)",
                {p, q}),
            (p < q ? p + " " + q : q + " " + p) + " 04609990000012");
}

TEST_F(NetworkJoins, ABatchThatChangesTheUnitOfAMovedItem) {
  // The kept item has no movements of its own and the last one has none at all, which separates a
  // unit change that counts from one that does not.
  std::string kept = Add("Эль"), extra = Add("Эль двойник"), still = Add("Эль новый");
  std::vector<std::string> moved = {Add("Эль 1"), Add("Эль 2"), Add("Эль 3")};
  // only the extra moved, before the join: its movements count for the kept item
  for (const auto& item : {extra, moved[0], moved[1], moved[2]})
    One("select stock.receive_line($1::uuid, 1, 10, gen_random_uuid())::text", {item});
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1", {extra, kept});
  // Builds the batch by hand without escaping, so the units passed must hold no quotes. No rows
  // give "[]", and a null answer reads as "none".
  auto refusal = [&](const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string json;
    for (const auto& [id, unit] : rows)
      json += std::string(json.empty() ? "" : ", ") + "{\"id\": \"" + id + "\", \"unit\": \"" + unit +
              "\", \"name\": \"x\"}";
    return One("select coalesce(stock.network_refusal($1::jsonb), 'none')", {"[" + json + "]"});
  };
  // Both refusals end alike; only "по ней" for one item and "по ним" for several differ before it.
  const std::string tail =
      " в этом баре уже были движения в прежней. Справочники сети лягут, когда единицу вернут в офисе сети; "
      "другую единицу дают новой позиции";
  // Only the kept item is named: its extra moved in кг. The second row changes the unit of an item
  // without movements, and the third leaves the unit as it was.
  EXPECT_EQ(refusal({{kept, "л"}, {still, "л"}, {moved[0], "кг"}}),
            "Офис сети сменил единицу у «" + NameOf(kept) + "», а по ней" + tail);
  // The database sorts the names by Russian rules, so the expected text follows the order of the
  // message without sorting in C++.
  db::Rows names = pool.Query(
      ctx, "names", "select name from stock.items where id = any ($1::uuid[]) order by name collate \"ru-RU-x-icu\"",
      {"{" + kept + "," + moved[0] + "," + moved[1] + "," + moved[2] + "}"});
  ASSERT_EQ(names.size(), 4u);
  // Five rows hold four different items, since the kept one comes twice: three are named and "и
  // ещё 1" stands for the fourth.
  EXPECT_EQ(refusal({{moved[2], "шт"}, {moved[1], "шт"}, {moved[0], "шт"}, {kept, "шт"}, {kept, "шт"}}),
            "Офис сети сменил единицу у «" + names.Text(0, 0) + "», «" + names.Text(1, 0) + "», «" + names.Text(2, 0) +
                "» и ещё 1, а по ним" + tail);
  EXPECT_EQ(refusal({{still, "шт"}, {moved[0], "кг"}}), "none");
  EXPECT_EQ(refusal({}), "none");
}

TEST_F(NetworkJoins, ANewNetworkSupply) {
  // The three stand for a supply the bar has no settings for, a supply with settings of its own,
  // and an item that is no supply.
  std::string napkins = Add("Салфетки", "supply", "шт"), cups = Add("Стаканы", "supply", "шт"), flour = Add("Мука");
  One("insert into stock.bar_items (item_id, stocked, article) values ($1::uuid, true, null) returning 1", {cups});
  // An empty article writes no row, as the count of 0 below confirms.
  One("select stock.network_supply($1::uuid[], '')::text", {"{" + napkins + "}"});
  EXPECT_EQ(One("select count(*)::text from stock.bar_items where item_id = $1::uuid", {napkins}), "0");
  // The blanks around the article are trimmed. Only the napkins get a row: the cups keep their own
  // settings with no article, and the flour gets none.
  One("select stock.network_supply($1::uuid[], ' hoz ')::text", {"{" + napkins + "," + cups + "," + flour + "}"});
  // Sorting by the comparison in descending order puts the napkins first, because true sorts above
  // false.
  EXPECT_EQ(One("select string_agg(stocked || ' ' || coalesce(article, '-'), ', ' order by item_id = $1::uuid desc)"
                "  from stock.bar_items where item_id = any ($2::uuid[])",
                {napkins, "{" + napkins + "," + cups + "," + flour + "}"}),
            "false hoz, true -");
  EXPECT_EQ(One("select stock.spent_on($1::uuid)", {napkins}), "hoz");
}

// A batch that brings joins: the extra's balance goes to the kept item, which takes over how the
// bar kept the extra when the bar never worked with it; a repeat writes nothing.
TEST_F(NetworkJoins, CameJoinedInABatch) {
  std::string bags = Add("Пакеты", "supply", "шт"), kept = Add("Пакеты майка", "supply", "шт");
  std::string idle = Add("Пакеты фасовочные", "supply", "шт");
  // These settings are what the kept item must take over, since it has none.
  One("insert into stock.bar_items (item_id, stocked, article) values ($1::uuid, true, '26') returning 1::text", {bags});
  One("select stock.receive_line($1::uuid, 40, 2, gen_random_uuid())::text", {bags});
  // the office joined them meanwhile: the rows came with the batch
  for (const auto& extra : {bags, idle})
    One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning 1::text", {extra, kept});
  // One text holds the kept item's movement count, its settings and whether it is kept, then the
  // balance and worth of both items, so a single comparison covers them all.
  auto state = [&] {
    return One("select concat_ws(' | ', (select count(*) from stock.movements where item_id = $1::uuid),"
               " coalesce((select stocked::text || ' ' || coalesce(article, '-') from stock.bar_items where item_id = $1::uuid), 'none'),"
               " stock.kept($1::uuid))", {kept}) + " | " + Shelf(kept) + " | " + Shelf(bags);
  };
  One("select stock.came_joined(array[$1::uuid, $2::uuid])::text", {bags, idle});
  std::string after = state();
  // The 40 bags at 2 each arrive as one movement worth 80.00 and leave the extra at zero; the idle
  // extra adds no movement. No "(not the sums)" means that balances agree with movements. The lone
  // "t" is a boolean written by concat_ws without a cast.
  EXPECT_EQ(after, "1 | true 26 | t | 40.00 80.00 | 0.00 0.00");
  One("select stock.came_joined(array[$1::uuid, $2::uuid])::text", {bags, idle});
  // The movement count is part of the text, so a second transfer would show even if the balances
  // came out equal.
  EXPECT_EQ(state(), after);
}

}  // namespace
}  // namespace tarn::stock
