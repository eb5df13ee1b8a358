#include <gtest/gtest.h>

#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"
#include "recipes/recipes.h"
#include "stock/stock.h"

namespace tarn::recipes {
namespace {

// The area with its migrations up to and including `last` and no code, as a database stood
// before the later ones came.
struct Until {
  std::vector<embed::File> files;
  embed::Tree tree;
  db::Area area;
  explicit Until(std::string_view last) {
    for (const auto& f : Files().In("migrations", ".sql"))
      if (f.path.substr(f.path.rfind('/') + 1) <= last) files.push_back(f);
    tree = embed::Tree{std::span<const embed::File>(files)};
    area = Area();
    area.Migrations = &tree;
    area.Code = &embed::Empty();
  }
};

// Card lines written before days and weights were kept become one composition from the very
// beginning per line, their places in the order they were written; a composition already set
// ahead gets the marks of what it changed; every card gets its TTK number in the order it began.
TEST(RecipesMigrations, OldCardsComeThroughWhole) {
  std::string url = dbtest::EmptyDatabase("tarn_recipes_m");
  db::Ctx ctx;
  {
    Until first("20260921230000_recipes.sql");
    db::Apply(url, {stock::Area(), first.area});
  }
  auto pool = db::Pool::Open(url);
  const std::string soup = "00000000-0000-0000-0000-0000000000a1", tea = "00000000-0000-0000-0000-0000000000a2";
  const std::string beet = "00000000-0000-0000-0000-0000000000b1", dill = "00000000-0000-0000-0000-0000000000b2";
  pool->Exec(ctx, "old lines",
             "insert into recipes.components (id, line_id, stock_item_id, quantity) values"
             " (gen_random_uuid(), $1::uuid, $3::uuid, 0.2), (gen_random_uuid(), $1::uuid, $4::uuid, 0.005),"
             " (gen_random_uuid(), $2::uuid, $4::uuid, 0.001)",
             {soup, tea, beet, dill});
  {
    Until saved("20260928230000_card_saved.sql");
    db::Apply(url, {stock::Area(), saved.area});
  }
  pool->Exec(ctx, "set ahead",
             "with c as (insert into recipes.cards (id, line_id, starts_at, saved_at) values"
             "  (gen_random_uuid(), $1::uuid, now() + interval '2 days', now()) returning id)"
             " insert into recipes.components (id, stock_item_id, quantity, net, place, card_id)"
             " select gen_random_uuid(), $2::uuid, 0.25, 0.25, 1, c.id from c"
             " union all select gen_random_uuid(), $3::uuid, 0.005, 0.005, 2, c.id from c",
             {soup, beet, dill});
  db::Apply(url, {stock::Area(), Area()});

  EXPECT_EQ(pool->One(ctx, "lines",
                      "select string_agg(c.line_id || ' ' || c.starts_at || ' ' || k.place || ' ' || trim_scale(k.net), ', '"
                      "                  order by c.line_id, k.place)"
                      "  from recipes.cards c join recipes.components k on k.card_id = c.id where c.starts_at = '-infinity'"),
            soup + " -infinity 1 0.2, " + soup + " -infinity 2 0.005, " + tea + " -infinity 1 0.001");
  EXPECT_EQ(pool->One(ctx, "marks",
                      "select string_agg(e.stock_item_id || ' ' || e.added || e.removed || e.quantity || e.net || e.output, ', ')"
                      "  from recipes.component_edits e"),
            beet + " falsefalsetruetruefalse");
  EXPECT_EQ(pool->One(ctx, "numbers", "select string_agg(line_id || ' ' || number, ', ' order by number) from recipes.methods"),
            soup + " 1, " + tea + " 2");
}

}  // namespace
}  // namespace tarn::recipes
