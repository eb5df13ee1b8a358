// Tile looks, stored pictures and the bar's assortment.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/fail.h"
#include "platform/dbtest/dbtest.h"
#include "stock/stock.h"

namespace tarn::stock {
namespace {

struct Looks : testing::Test {
  db::Pool& pool = dbtest::SharedPool({Area()});
  Service svc{pool};
  db::Ctx ctx;

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool.One(ctx, "test", sql, args); }
  std::string Add(const std::string& kind, const std::string& unit = "шт") {
    std::string id = One("select gen_random_uuid()::text");
    One("insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, $3, $4, 'bar') returning id::text",
        {id, "позиция " + id, unit, kind});
    return id;
  }
  // A picture put `age` ago, straight into the table.
  std::string Old(const std::string& age) {
    return One("insert into stock.pictures (id, body, type, put_at) values (gen_random_uuid(), '\\x89504e47', 'image/png',"
               " now() - $1::interval) returning id::text",
               {age});
  }
  bool Exists(const std::string& picture) {
    return One("select exists (select 1 from stock.pictures where id = $1::uuid)::text", {picture}) == "true";
  }
  std::string State(const std::string& sql, const db::Args& args) {
    try {
      One(sql, args);
    } catch (const std::exception& e) {
      if (auto d = db::DbErrorOf(e)) return d->State;
      return e.what();
    }
    return "";
  }
};

TEST_F(Looks, PicturesStoredAndReadBack) {
  std::string body = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\0') + "tail";
  std::string key = svc.PutPicture(ctx, body, "image/png");
  Stored p = svc.Picture(ctx, key);
  EXPECT_EQ(p.Body, body);
  EXPECT_EQ(p.Type, "image/png");
  auto put = std::chrono::duration_cast<std::chrono::microseconds>(p.Put.time_since_epoch()).count();
  EXPECT_EQ(std::to_string(put),
            One("select (extract(epoch from put_at) * 1000000)::bigint::text from stock.pictures where id = $1::uuid", {key}));
  // what is no key, or names no picture, is an empty body and no failure
  EXPECT_TRUE(svc.Picture(ctx, "../../etc/passwd").Body.empty());
  EXPECT_TRUE(svc.Picture(ctx, One("select gen_random_uuid()::text")).Body.empty());

  struct Case {
    std::string what, body, type, state;
  };
  const Case cases[] = {
      {"empty", "", "image/png", "23514"},
      {"over 1 MiB", std::string(1048577, 'x'), "image/jpeg", "23514"},
      {"another type", "GIF89a", "image/gif", "23514"},
      {"exactly 1 MiB", std::string(1048576, 'x'), "image/jpeg", ""},
  };
  for (const auto& c : cases) {
    std::string state;
    try {
      svc.PutPicture(ctx, c.body, c.type);
    } catch (const std::exception& e) {
      state = db::DbErrorOf(e) ? db::DbErrorOf(e)->State : e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with("put a picture: ")) << e.what();
    }
    EXPECT_EQ(state, c.state) << c.what;
  }
}

TEST_F(Looks, APutRemovesTheDayOldPicturesNobodyShows) {
  std::string forgotten = Old("25 hours"), shown = Old("3 days"), network = Old("3 days"), recent = Old("23 hours");
  std::string item = Add("goods");
  One("update stock.items set picture_id = $2::uuid where id = $1::uuid returning id::text", {item, shown});
  One("insert into platform.network_rows (relation, key) values ('stock.pictures', array[$1]) returning key::text", {network});
  std::string fresh = svc.PutPicture(ctx, "\x89PNG", "image/png");
  EXPECT_FALSE(Exists(forgotten));
  EXPECT_TRUE(Exists(shown));
  EXPECT_TRUE(Exists(network));  // the network office removes its own
  EXPECT_TRUE(Exists(recent));
  EXPECT_TRUE(Exists(fresh));
}

// A sheet saving a day-old picture holds it with a key-share lock and then refers to it; a
// picture put meanwhile waits at the lock, its cleanup meets the reference, and both the new
// picture and the sheet are kept.
TEST_F(Looks, ACleanupThatMeetsASavingSheetGivesWay) {
  std::string saving = Old("2 days");
  std::string item = Add("goods");
  db::Tx sheet(pool, ctx);
  sheet.One("hold", "select id::text from stock.pictures where id = $1::uuid for key share", {saving});

  std::atomic<bool> done{false};
  std::string pid, put, failure;
  std::thread upload([&] {
    try {
      db::Tx tx(pool, ctx);
      pid = tx.One("pid", "select pg_backend_pid()::text");
      put = tx.One("put", "select stock.put_picture('\\x89504e47', 'image/png')::text");
      tx.Commit();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  });
  while (!done && (pid.empty() || One("select coalesce((select wait_event_type = 'Lock' from pg_stat_activity"
                                      " where pid = $1::int), false)::text",
                                      {pid}) != "true"))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(done) << "the cleanup did not wait for the sheet";
  sheet.Exec("refer", "update stock.items set picture_id = $2::uuid where id = $1::uuid", {item, saving});
  sheet.Commit();
  upload.join();

  ASSERT_EQ(failure, "");
  EXPECT_TRUE(Exists(put));
  EXPECT_TRUE(Exists(saving));
  EXPECT_EQ(One("select picture_id::text from stock.items where id = $1::uuid", {item}), saving);
}

TEST_F(Looks, TilesOfGoodsAndOfBeer) {
  std::string picture = svc.PutPicture(ctx, "\x89PNG", "image/png");
  std::string sort = One("select gen_random_uuid()::text");
  std::string painted = Add("goods"), pictured = Add("goods"), plain = Add("goods"), keg = Add("draught", "л"),
              bottle = Add("packaged");
  One("update stock.items set paint = 'teal' where id = $1::uuid returning id::text", {painted});
  One("update stock.items set picture_id = $2::uuid where id = $1::uuid returning id::text", {pictured, picture});
  // a colour chosen for beer earlier stays stored but paints nothing
  One("update stock.items set sort_id = $2::uuid, paint = 'red' where id = $1::uuid returning id::text", {keg, sort});
  One("update stock.items set sort_id = $2::uuid where id = $1::uuid returning id::text", {bottle, sort});

  std::map<std::string, Look> looks = svc.Looks(ctx);
  EXPECT_EQ(looks.count(plain), 0u);
  ASSERT_EQ(looks.count(painted), 1u);
  EXPECT_EQ(looks[painted].Paint, "teal");
  EXPECT_EQ(looks[painted].Picture, "");
  EXPECT_EQ(looks[pictured].Picture, picture);
  EXPECT_EQ(looks[pictured].Paint, "");
  EXPECT_EQ(looks[keg].Paint, "");
  EXPECT_EQ(looks[keg].Sort, sort);
  EXPECT_EQ(looks[bottle].Sort, sort);

  EXPECT_EQ(State("update stock.items set paint = 'purple' where id = $1::uuid returning id::text", {plain}), "23514");
  EXPECT_EQ(State("update stock.items set picture_id = gen_random_uuid() where id = $1::uuid returning id::text", {plain}),
            "23503");
}

// The assortment of a bar: each test has a database of its own, since a list narrowed to the
// assortment names no items and so shows everything the bar works with.
struct Assortment : testing::Test {
  std::unique_ptr<db::Pool> own = db::Pool::Open(dbtest::MigratedDatabase({Area()}));
  db::Pool& pool = *own;
  Service svc{pool};
  db::Ctx ctx;

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool.One(ctx, "test", sql, args); }
  // An item as the sheet creates it: taken into the assortment now.
  std::string Add(const std::string& name, const std::string& kind = "goods", const std::string& unit = "шт") {
    std::string id = One("insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3, 'bar')"
                         " returning id::text",
                         {name, unit, kind});
    One("select stock.take_into_assortment(array[$1::uuid])::text", {id});
    return id;
  }
  std::vector<std::string> Listed(const Pick& pick) { return Names(svc.Shelf(ctx, pick)); }
  static std::vector<std::string> Names(const std::vector<stock::Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.Name + (i.Out ? " (вне)" : ""));
    return out;
  }
  bool Kept(const std::string& item) { return One("select stock.kept($1::uuid)::text", {item}) == "true"; }
  void Age(const std::string& item, const std::string& interval) {
    One("update stock.items set created_at = created_at - $2::interval where id = $1::uuid returning id::text",
        {item, interval});
  }
};

TEST_F(Assortment, WhatTheBarWorksWith) {
  std::string fresh = Add("Свежая"), forgotten = Add("Забытая"), moved = Add("Проданная"), counted = Add("Посчитанная"),
              owed = Add("Старый долг", "draught", "л"), extra = Add("Склеенная"), old = Add("Давняя");
  svc.Forget(ctx, {forgotten, moved, counted, owed, extra, old, "not a key"});
  One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, receipt_id, occurred_at)"
      " values (gen_random_uuid(), $1::uuid, 'receipt', 1, 10, gen_random_uuid(), now() - interval '5 months')"
      " returning id::text",
      {moved});
  One("insert into stock.counts (stocktake_id, item_id, fact, counted_at)"
      " values (gen_random_uuid(), $1::uuid, 1, now() - interval '1 month') returning item_id::text",
      {counted});
  // a balance of −0.5 l whose only movement is two years old
  One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, source_kind, source_id, occurred_at)"
      " values (gen_random_uuid(), $1::uuid, 'sale', -0.5, 100, 'order', gen_random_uuid(), now() - interval '2 years')"
      " returning id::text",
      {owed});
  One("insert into stock.balances (item_id, quantity, worth) values ($1::uuid, -0.5, -50) returning item_id::text", {owed});
  for (const auto& [item, ago] : {std::pair{extra, "1 day"}, std::pair{old, "7 months"}})
    One("insert into stock.movements (id, item_id, kind, quantity, unit_cost, receipt_id, occurred_at)"
        " values (gen_random_uuid(), $1::uuid, 'receipt', 1, 10, gen_random_uuid(), now() - $2::interval)"
        " returning id::text",
        {item, ago});
  One("insert into stock.joins (item_id, into_id) values ($1::uuid, $2::uuid) returning item_id::text", {extra, fresh});

  struct Case {
    std::string what, item;
    bool kept;
  };
  const Case cases[] = {
      {"created today", fresh, true},          {"forgotten", forgotten, false},
      {"moved five months ago", moved, true},  {"counted a month ago", counted, true},
      {"a balance below zero", owed, true},    {"a joined extra, whatever its facts", extra, false},
      {"moved seven months ago", old, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Kept(c.item), c.kept) << c.what;

  // lists narrowed to the assortment show only those; a dish holds an item without facts
  EXPECT_EQ(Listed({.Assortment = true}),
            (std::vector<std::string>{"Посчитанная", "Проданная", "Свежая", "Старый долг"}));
  svc.Hold([&](const db::Ctx&) { return std::vector<std::string>{forgotten}; });
  EXPECT_EQ(Listed({.Assortment = true}),
            (std::vector<std::string>{"Забытая", "Посчитанная", "Проданная", "Свежая", "Старый долг"}));
  svc.Hold([](const db::Ctx&) { return std::vector<std::string>{}; });

  // a typed word, all items or named items widen the list, marking what lies outside
  EXPECT_EQ(Listed({.Query = "да", .Assortment = true}), (std::vector<std::string>{"Давняя (вне)", "Проданная"}));
  EXPECT_EQ(Listed({.Items = std::vector<std::string>{old, fresh}, .Assortment = true}),
            (std::vector<std::string>{"Давняя (вне)", "Свежая"}));
  EXPECT_EQ(Listed({.Fit = {.Items = std::vector<std::string>{forgotten}}, .Assortment = true}),
            (std::vector<std::string>{"Забытая (вне)"}));
  EXPECT_EQ(Listed({.Assortment = true, .All = true}).size(), 6u);  // the joined extra stays out of lists
  EXPECT_EQ(Listed({.Query = "да"}), (std::vector<std::string>{"Давняя", "Проданная"}));  // no assortment, no marks

  // the network office's directory shows everything and marks nothing
  Service office{pool};
  office.Hold([](const db::Ctx&) -> std::vector<std::string> { throw Error("the menu is not asked"); });
  EXPECT_EQ(Names(office.Common().Shelf(ctx, {.Assortment = true})).size(), 6u);
  EXPECT_EQ(office.Tallies(ctx, {.Assortment = true}).size(), 2u);  // goods and draught, both the bar's
}

TEST_F(Assortment, TakingAnItemAgainOnTheSameDayWritesNothing) {
  std::string item = Add("Сидр");
  std::string first = One("select taken_at::text from stock.assortment where item_id = $1::uuid", {item});
  // one document holds the fresh row's item in a transaction still open: another one taking
  // the same item neither rewrites nor waits (a lock would run into the 5 s limit and fail)
  db::Tx doc(pool, ctx);
  doc.One("take", "select stock.take_into_assortment(array[$1::uuid])::text", {item});
  One("select stock.take_into_assortment(array[$1::uuid])::text", {item});
  doc.Commit();
  EXPECT_EQ(One("select taken_at::text from stock.assortment where item_id = $1::uuid", {item}), first);

  // a row more than a day old is brought to now; a row is made for an item that has none
  One("update stock.assortment set taken_at = now() - interval '2 days' where item_id = $1::uuid returning item_id::text",
      {item});
  std::string bare = One("insert into stock.items (id, name, unit, kind, keeper)"
                         " values (gen_random_uuid(), 'Без строки', 'шт', 'goods', 'bar') returning id::text");
  auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  One("select stock.take_into_assortment(array[$1::uuid, $2::uuid, gen_random_uuid()])::text", {item, bare});
  std::vector<std::string> taken = svc.Taken(ctx, before);
  std::sort(taken.begin(), taken.end());
  std::vector<std::string> both = {item, bare};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(taken, both);
}

TEST_F(Assortment, TheDishesAreAskedOncePerPage) {
  Add("Чипсы");
  int asked = 0;
  svc.Hold([&](const db::Ctx&) {
    ++asked;
    return std::vector<std::string>{};
  });
  auto [items, total] = svc.ShelfAndSummary(ctx, {.Assortment = true});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(items.size(), 1u);
  EXPECT_EQ(total.Items, 1);
  Service page = svc.Holding(ctx);
  page.Shelf(ctx, {.Assortment = true});
  page.Summary(ctx, {.Assortment = true});
  page.Tallies(ctx, {.Assortment = true});
  EXPECT_EQ(asked, 2);

  // a menu that cannot answer fails the read with its words
  svc.Hold([](const db::Ctx&) -> std::vector<std::string> { throw Error("menu: connection lost"); });
  for (auto read : {std::function<void()>([&] { svc.Shelf(ctx, {.Assortment = true}); }),
                    std::function<void()>([&] { svc.Holding(ctx); })}) {
    try {
      read();
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "positions the dishes hold: menu: connection lost");
    }
  }
}

}  // namespace
}  // namespace tarn::stock
