// Puts a book of measures into the database at the given address, with kegs poured by some of
// them and a price waiting ahead for a cancel press. Prints "waiting <key>" (the waiting price's
// entry) and "waiting_line <key>". Puts dishes on the stop list, one of them days ago and one an
// addition, and prints "stopped <key>" of the dish put first.
#include <iostream>
#include <string>
#include <tuple>

#include "platform/db/db.h"
#include "portions/portions.h"

namespace {

using namespace tarn;

std::string keg(db::Pool& pool, const std::string& name) {
  return pool.One({}, "keg",
                  "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, 'л', 'draught', "
                  "'bar') returning id::text",
                  {name});
}

// A draught line of a keg in a measure, priced from yesterday, keyed as pricing the keg keys it.
std::string pour(db::Pool& pool, const std::string& item, const std::string& portion, const std::string& price) {
  std::string line = pool.One({}, "line",
                              "insert into menu.products (id, kind, stock_item_id, portion_id, group_id, sort_order) "
                              "values (menu.line_key($1::uuid, $2::uuid), 'draught', $1::uuid, $2::uuid, "
                              "(select id from shelves.groups where fixed = 'draught'), 1) returning id::text",
                              {item, portion});
  pool.One({}, "price", "select menu.set_price($1::uuid, $2::numeric, now() - interval '1 day')::text", {line, price});
  return line;
}

// Own positions in groups of their own and happy hours over them: one over midnight, one on
// weekdays, one switched off.
void happy(db::Pool& pool) {
  auto one = [&pool](const std::string& sql, const db::Args& args = {}) { return pool.One({}, "happy", sql, args); };
  std::string other = one("select id::text from shelves.groups where fixed = 'other'");
  std::string cocktails = one("select shelves.add_group('Коктейли', $1::uuid)::text", {other});
  std::string tiki = one("select shelves.add_group('Тики', $1::uuid)::text", {cocktails});
  std::string snacks = one("select shelves.add_group('Закуски', $1::uuid)::text", {other});
  auto dish = [&](const std::string& name, const std::string& price, const std::string& group) {
    return one("select menu.add_product($1, $2::numeric, $3::uuid, null, null, 'Анна Кузнецова')::text",
               {name, price, group});
  };
  dish("Негрони", "450", cocktails);
  dish("Апероль шприц", "420", cocktails);
  dish("Май-тай", "520", tiki);
  std::string wings = dish("Крылья баффало", "390", snacks);
  dish("Гренки с чесноком", "220", snacks);
  auto rule = [&](const std::string& days, const std::string& from, const std::string& to, const std::string& percent,
                  const std::string& targets) {
    std::string id = one("select gen_random_uuid()::text");
    one("select pricing.save_happy_hour($1::uuid, $2::text[], $3, $4, $5, '2026-12-01', $6::uuid[], "
        "'Анна Кузнецова')::text",
        {id, days, from, to, percent, targets});
    return id;
  };
  rule("{4}", "22:00", "02:00", "20", "{" + cocktails + "}");
  rule("{1,2,3,4,5}", "16:00", "19:00", "15", "{" + wings + "}");
  std::string off = rule("{6,7}", "12:00", "15:00", "10", "{" + snacks + "}");
  one("select pricing.switch_happy_hour($1::uuid, false, 'Анна Кузнецова')::text", {off});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: menu_fixture <database address>\n";
    return 2;
  }
  try {
    auto pool = db::Pool::Open(argv[1]);
    db::Ctx ctx;
    portions::Service book{*pool};
    std::string shot = book.Add(ctx, "50 мл", "0.05", "л");
    book.Add(ctx, "100 мл", "0.1", "л");
    std::string third = book.Add(ctx, "0,3 л", "0.3", "л");
    std::string half = book.Add(ctx, "0,5 л", "0.5", "л");
    book.Add(ctx, "Бокал 150 мл", "0.15", "л");
    book.Add(ctx, "Порция сыра", "0.08", "кг");
    std::string lager = keg(*pool, "Жигулёвское"), stout = keg(*pool, "Стаут овсяный"), rum = keg(*pool, "Ром тёмный");
    pour(*pool, lager, third, "180");
    std::string waiting = pour(*pool, lager, half, "250");
    pour(*pool, stout, third, "220");
    pour(*pool, stout, half, "320");
    pour(*pool, rum, shot, "350");
    pool->One(ctx, "ahead", "select menu.set_price($1::uuid, 290, now() + interval '3 days', null, 'Анна Кузнецова')::text",
              {waiting});
    std::string entry = pool->One(ctx, "entry",
                                  "select id::text from pricing.prices where line_id = $1::uuid and starts_at > now()",
                                  {waiting});
    // the stop list: a dish forgotten there for days, an addition, and two put today
    std::string stopped;
    for (const auto& [dish, price, who, ago, extra] :
         {std::tuple{"Сырники со сметаной", "320", "Анна Кузнецова", "4 days 2 hours", false},
          std::tuple{"Сырный соус", "60", "Олег Смирнов", "3 hours", true},
          std::tuple{"Солянка сборная", "390", "", "2 hours", false},
          std::tuple{"Драники с лососем", "450", "Ирина Волкова", "25 minutes", false}}) {
      std::string line = pool->One(ctx, "dish", "select menu.add_product($1, $2::numeric)::text", {dish, price});
      if (extra) pool->One(ctx, "extra", "update menu.products set with_parent_only = true where id = $1::uuid returning ''", {line});
      pool->One(ctx, "stop", "select menu.stop($1::uuid, $2)", {line, who});
      pool->One(ctx, "when", "update menu.stop_list set put_at = now() - $2::interval where line_id = $1::uuid returning ''",
                {line, ago});
      if (stopped.empty()) stopped = line;
    }
    happy(*pool);
    std::cout << "waiting " << entry << "\nwaiting_line " << waiting << "\nstopped " << stopped << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "menu_fixture: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
