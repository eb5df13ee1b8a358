// Opens the trial bar's evening for the browser test of the bill page, on the database the program
// seeded: the card's bottles and the kitchen's ingredients received (the trial seed lays and
// prices the bottles with no stock), a till tied to the machine the program runs on, the first
// trial bartender's personal shift, the till shift opened by her with a float, a coffee group with
// a syrup to tick and oat milk to choose, and a picked table. Prints "coffee <key>", "table <key>"
// and "hall <key>", then "manager <name>" and "manager_password <password>", one a line.
#include <iostream>
#include <string>

#include "cmd/tarn/seed.h"
#include "platform/db/db.h"
#include "platform/door/tries.h"
#include "register/register.h"
#include "staff/staff.h"

int main(int argc, char** argv) {
  using namespace tarn;
  if (argc != 2) {
    std::cerr << "usage: bills_setup <database url>\n";
    return 2;
  }
  try {
    auto pool = db::Pool::Open(argv[1]);
    db::Ctx ctx;
    app::Card card = app::ReadCard(app::CardJSON());
    // the seed lays and prices the card's bottles; their stock waits for the receipt notes, so
    // it is received here
    for (const app::Card::Price& p : card.Packaged)
      pool->One(ctx, "receive",
                "select stock.receive_line((select id from stock.items where name = $1), 24, 80, gen_random_uuid())::text",
                {p.Item});
    // the kitchen's delivery of the day: what the dishes are made of is on the shelf
    db::Rows bare = pool->Query(ctx, "kitchen",
                                "select i.id::text from stock.items i "
                                "where i.kind in ('ingredient', 'prep') and stock.balance(i.id) = 0");
    for (std::size_t k = 0; k < bare.size(); ++k)
      pool->One(ctx, "receive", "select stock.receive_line($1::uuid, 20, 100, gen_random_uuid())::text", {bare.Text(k, 0)});
    // coffee with a syrup to tick under it and oat milk to choose instead of milk
    std::string coffee = pool->One(ctx, "coffee",
                                   "select shelves.add_group('Кофе', (select id from shelves.groups where fixed = 'other'))::text");
    auto item = [&](const std::string& name, const std::string& unit) {
      std::string id = pool->One(ctx, "item",
                                 "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, "
                                 "'ingredient', 'bar') returning id::text",
                                 {name, unit});
      pool->One(ctx, "receive", "select stock.receive_line($1::uuid, 10, 90, gen_random_uuid())::text", {id});
      return id;
    };
    auto dish = [&](const std::string& name, const std::string& price, const std::string& part, const std::string& quantity) {
      std::string line = pool->One(ctx, "dish", "select menu.add_product($1, null, $2::uuid)::text", {name, coffee});
      pool->One(ctx, "card", "select recipes.set_component($1::uuid, $2::uuid, $3::numeric)::text", {line, part, quantity});
      pool->One(ctx, "price", "select pricing.set_price($1::uuid, $2::numeric, now() - interval '1 minute')::text",
                {line, price});
      return line;
    };
    std::string milk = item("Молоко 3,2 %", "л"), oat = item("Овсяное молоко", "л"), vanilla = item("Сироп ванильный", "л");
    std::string cappuccino = dish("Капучино", "220", milk, "0.15");
    dish("Латте", "240", milk, "0.2");
    std::string syrup = dish("Ванильный сироп", "50", vanilla, "0.02");
    pool->One(ctx, "addition", "update menu.products set with_parent_only = true where id = $1::uuid returning ''", {syrup});
    pool->One(ctx, "tick", "select extras.bind($1::uuid, null, null, $2::uuid)::text", {syrup, cappuccino});
    std::string oatMilk = pool->One(ctx, "variant", "select extras.add_variant($1::uuid, $2::uuid, 'на овсяном', 400)::text",
                                    {milk, oat});
    pool->One(ctx, "variant on", "select extras.bind(null, $1::uuid, null, $2::uuid)::text", {oatMilk, cappuccino});
    pool->One(ctx, "surcharge",
              "insert into extras.variant_prices (variant_id, product_id, surcharge, quantity) values ($1::uuid, $2::uuid, 60, "
              "0.15) returning ''",
              {oatMilk, cappuccino});
    std::cout << "coffee " << coffee << "\n";
    std::string till = pool->One(ctx, "till", "select id::text from register.add_machine($1::uuid, 'Касса у стойки', null)",
                                 {reg::Bar});
    pool->One(ctx, "tie", "select register.tie_computer($1::uuid, $2::uuid, null)::text", {reg::Bar, till});
    door::Tries tries;
    staff::Service people{*pool, tries};
    std::string person = pool->One(ctx, "bartender", "select id::text from staff.people where name = $1",
                                   {app::TrialStaff().front().Name});
    std::string shift = people.OpenShift(ctx, person);
    pool->One(ctx, "open the till", "select register.open_shift($1::uuid, $2::uuid, 5000, $3::uuid)::text",
              {reg::Bar, till, shift});
    db::Rows t = pool->Query(ctx, "table",
                             "select p.id::text, h.id::text from halls.list_halls() h cross join lateral halls.plan(h.id) p "
                             "order by h.name, p.number limit 1");
    std::cout << "table " << t.Text(0, 0) << "\nhall " << t.Text(0, 1) << "\n";
    // the manager's office password, with which a browser is tied as a kitchen or bar screen
    const std::string manager = app::TrialStaff().back().Name;
    std::cout << "manager " << manager << "\nmanager_password " << people.NewPassword(ctx, manager) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "bills_setup: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
