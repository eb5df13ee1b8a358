// Prepares a database for the browser test of the menu pages: a fresh migrated database with a
// manager who has an office password, a book of measures, kegs poured by some of them, and a
// price waiting ahead for a cancel press. Prints "url", "name", "password", "waiting" (the key of
// the waiting price) and "waiting_line", one "key value" a line, then "ready"; keeps the database
// until its standard input closes.
#include <iostream>
#include <string>

#include "cmd/tarn/app.h"
#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/tries.h"
#include "portions/portions.h"
#include "staff/staff.h"

namespace {

using namespace tarn;

const std::string kName = "Анна Кузнецова";

std::string keg(db::Pool& pool, const std::string& name) {
  return pool.One({}, "keg",
                  "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, 'л', 'draught', "
                  "'bar') returning id::text",
                  {name});
}

// A draught line of a keg in a measure, priced from yesterday, as pricing the keg makes it.
std::string pour(db::Pool& pool, const std::string& item, const std::string& portion, const std::string& price) {
  std::string line = pool.One({}, "line",
                              "insert into menu.products (id, kind, stock_item_id, portion_id, group_id, sort_order) "
                              "values (menu.line_key($1::uuid, $2::uuid), 'draught', $1::uuid, $2::uuid, "
                              "(select id from shelves.groups where fixed = 'draught'), 1) returning id::text",
                              {item, portion});
  pool.One({}, "price", "select menu.set_price($1::uuid, $2::numeric, now() - interval '1 day')::text", {line, price});
  return line;
}

}  // namespace

int main() {
  try {
    std::string url = dbtest::MigratedDatabase(app::Areas());
    auto pool = db::Pool::Open(url);
    door::Tries tries;
    staff::Service people{*pool, tries};
    db::Ctx ctx;
    people.AddPerson(ctx, kName, "manager");
    std::string password = people.NewPassword(ctx, kName);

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
    std::string entry = pool->One(ctx, "entry", "select id::text from pricing.prices where line_id = $1::uuid and starts_at > now()",
                                  {waiting});

    std::cout << "url " << url << "\nname " << kName << "\npassword " << password << "\nwaiting " << entry
              << "\nwaiting_line " << waiting << "\nready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } catch (const std::exception& e) {
    std::cerr << "menu_fixture: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
