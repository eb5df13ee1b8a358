// A small server for the browser test of the tech card tab: a migrated database with a prep and
// its products, and the prep's card page as the stock item card will route its tab (the program
// has no such card yet), with the frame's static shelf and the item hints. The person at the door
// is fixed. Prints "prep <id>", then "listening <port>", and serves until stdin closes.
#include <iostream>
#include <string>
#include <thread>

#include "platform/assets/assets.h"
#include "platform/door/person.h"
#include "platform/http/links.h"
#include "platform/http/mux.h"
#include "platform/http/server.h"
#include "platform/http/shelf.h"
#include "platform/kit/show.h"
#include "platform/leave/unsaved.h"
#include "platform/pages/browser/show.h"
#include "platform/pages/marks.h"
#include "platform/pages/papers.h"
#include "platform/place/routes.h"
#include "platform/sections/sections.h"
#include "platform/dbtest/dbtest.h"
#include "recipes/cardhost.h"

namespace {

using namespace tarn;

std::string Item(db::Pool& pool, const std::string& name, const std::string& unit, const std::string& kind,
                 const std::string& price) {
  db::Ctx ctx;
  std::string id = pool.One(ctx, "item",
                            "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3,"
                            " 'kitchen') returning id::text",
                            {name, unit, kind});
  if (!price.empty())
    pool.One(ctx, "price", "select stock.receive_line($1::uuid, 20, $2::numeric, gen_random_uuid())::text", {id, price});
  return id;
}

}  // namespace

int main() {
  try {
    auto pool = db::Pool::Open(dbtest::MigratedDatabase({stock::Area(), recipes::Area()}));
    db::Ctx ctx;
    std::string onion = Item(*pool, "Лук репчатый", "кг", "ingredient", "48.5");
    std::string butter = Item(*pool, "Масло сливочное 82%", "кг", "ingredient", "890");
    std::string demi = Item(*pool, "Демиглас", "л", "ingredient", "640");
    std::string sugar = Item(*pool, "Сахар тростниковый", "кг", "ingredient", "210");
    Item(*pool, "Тимьян свежий", "кг", "ingredient", "2400");
    Item(*pool, "Соль морская", "кг", "ingredient", "95");
    std::string sauce = Item(*pool, "Соус луковый", "кг", "prep", "");
    pool->One(ctx, "sauce",
              "select recipes.set_prep($1::uuid, 1.115, array[$2::uuid, $3::uuid, $4::uuid, $5::uuid],"
              " array[1.2, 0.2, 0.15, 0.1])::text",
              {sauce, onion, butter, demi, sugar});
    pool->One(ctx, "net", "update recipes.components set net = 1.05 where stock_item_id = $1::uuid returning id::text", {onion});
    std::string thyme = pool->One(ctx, "thyme", "select id::text from stock.items where name = 'Тимьян свежий'");
    // a composition set for the day after tomorrow: a little less sugar and some thyme
    pool->One(ctx, "ahead",
              "select recipes.save_prep($1::uuid, recipes.stamp($1::uuid), array[$2::uuid, $3::uuid, $4::uuid, $5::uuid, $6::uuid],"
              " '{1200,200,150,90,5}', '{1050,200,150,90,5}', '{1050,200,150,90,5}', '{1200,200,150,100,\"\"}',"
              " '{1050,200,150,100,\"\"}', '{1050,200,150,100,\"\"}', '{кг,кг,л,кг,\"\"}',"
              " to_char((now() at time zone 'Europe/Moscow')::date + 2, 'YYYY-MM-DD'), null, '1.115', 'Анна Кузнецова')::text",
              {sauce, onion, butter, demi, sugar, thyme});
    std::cout << "prep " << sauce << std::endl;

    sections::Register();
    http::Ship("/static/", assets::Files());
    http::Mux mux;
    door::Routes(mux);
    leave::Routes(mux);
    place::Routes(mux);
    kit::Routes(mux);
    pages::PaperRoutes(mux);
    mux.Handle("GET /static/", http::StripPrefix("/static/", http::Files("/static/")));
    stock::Service store{*pool};
    recipes::Service svc{*pool};
    paper::Routes(mux, [&store](const db::Ctx& c, const std::string& query, const http::Values& words) {
      std::vector<paper::Hint> out;
      for (const auto& i : store.Shelf(c, stock::Pick{.Query = query, .Fit = stock::FitOf(words)}))
        out.push_back({i.ID, i.Name, i.KindName(), "", false, false});
      return out;
    });
    recipes::Host host{svc, store};
    host.Register(mux);

    pages::show::Serve(mux, "Анна Кузнецова");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "card_show: " << e.what() << std::endl;
    return 1;
  }
}
