// Prepares a database for the browser test of the office screens "Остатки" and "Финансы": a
// fresh migrated database, a first office password made by the program itself, and a bar's
// week: stock items of every kind received on notes, bills sold from them (in cash and by card)
// through the stock and book writers, a bill on the house and a refund. Prints "url <address>",
// "name <name>" and "password <password>", then "ready"; keeps the database until its standard
// input closes.
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cmd/tarn/app.h"
#include "cmd/tarn/browser/first_password.h"
#include "platform/base/fail.h"
#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"

namespace {

using namespace tarn;

const std::string kName = "Анна Кузнецова";
struct Stocked {
  std::string name, kind, unit, keeper, quantity, cost;  // an empty quantity: never received
};

// A small beer bar's shelf: kegs and bottles on no beer sort yet, snacks, the kitchen's preps,
// ingredients and supplies.
const std::vector<Stocked> shelf = {
    {"Жигулёвское разливное", "draught", "л", "bar", "50", "95"},
    {"Хмельная IPA", "draught", "л", "bar", "30", "210"},
    {"Стаут овсяный", "draught", "л", "bar", "20", "240"},
    {"Пшеничное нефильтрованное", "draught", "л", "bar", "30", "150"},
    {"Сидр грушевый разливной", "draught", "л", "bar", "20", "180"},
    {"Балтика 7, 0,5", "packaged", "шт", "bar", "48", "62"},
    {"Вайсбир 0,5", "packaged", "шт", "bar", "24", "145"},
    {"Эль тёмный 0,33", "packaged", "шт", "bar", "24", "120.5"},
    {"Чипсы картофельные", "goods", "шт", "bar", "40", "55"},
    {"Арахис солёный 100 г", "goods", "шт", "bar", "30", "48"},
    {"Вода «Архыз» 0,5", "goods", "шт", "bar", "24", "35"},
    {"Сухарики ржаные", "goods", "шт", "bar", "10", "30"},
    {"Квас хлебный 0,5", "goods", "шт", "bar", "", ""},
    {"Соус сырный", "prep", "кг", "kitchen", "2.5", "320"},
    {"Тесто для пиццы", "prep", "кг", "kitchen", "4", "90"},
    {"Бульон куриный", "prep", "л", "kitchen", "6", "70"},
    {"Лимон", "ingredient", "кг", "kitchen", "3", "210"},
    {"Сыр чеддер", "ingredient", "кг", "kitchen", "2", "980"},
    {"Мука пшеничная", "ingredient", "кг", "kitchen", "10", "45"},
    {"Картофель", "ingredient", "кг", "kitchen", "25", "35"},
    {"Мята свежая", "ingredient", "кг", "bar", "0.3", "1200"},
    {"Салфетки бумажные", "supply", "шт", "bar", "500", "0.8"},
    {"Стаканы пластиковые 0,5", "supply", "шт", "bar", "300", "4.5"},
    {"Перчатки нитриловые", "supply", "шт", "kitchen", "100", "9"},
};

struct Sold {
  std::string item, quantity;
};
struct Bill {
  std::vector<Sold> lines;
  std::string revenue, payment;  // payment "house": treated
  std::string said;
};

const std::vector<Bill> bills = {
    {{{"Жигулёвское разливное", "4"}, {"Чипсы картофельные", "3"}}, "1460", "cash", ""},
    {{{"Хмельная IPA", "3.5"}, {"Арахис солёный 100 г", "2"}}, "1980", "card", ""},
    {{{"Пшеничное нефильтрованное", "6"}, {"Балтика 7, 0,5", "8"}}, "3520", "card", ""},
    {{{"Стаут овсяный", "1.5"}, {"Вайсбир 0,5", "4"}, {"Сухарики ржаные", "12"}}, "2790", "cash", ""},
    {{{"Жигулёвское разливное", "8.5"}, {"Эль тёмный 0,33", "4"}, {"Вода «Архыз» 0,5", "5"}}, "4120", "card", ""},
    {{{"Хмельная IPA", "1"}, {"Чипсы картофельные", "2"}}, "0", "house", "За счёт заведения: день рождения гостя"},
};

void week(const std::string& url) {
  auto pool = db::Pool::Open(url);
  db::Ctx ctx;
  std::map<std::string, std::string> ids;
  std::string note = pool->One(ctx, "note", "select gen_random_uuid()::text");
  for (const Stocked& s : shelf) {
    ids[s.name] = pool->One(ctx, "add item",
                            "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3, $4) "
                            "returning id::text",
                            {s.name, s.unit, s.kind, s.keeper});
    if (!s.quantity.empty())
      pool->One(ctx, "receive",
                "select stock.receive_line($1::uuid, $2::numeric, $3::numeric, $4::uuid, now() - interval '5 days')::text",
                {ids[s.name], s.quantity, s.cost, note});
  }
  for (const Bill& b : bills) {
    db::Tx tx(*pool, ctx);
    std::string order = tx.One("order", "select gen_random_uuid()::text");
    std::string items, quantities;
    for (const Sold& l : b.lines) {
      items += (items.empty() ? "" : ",") + ids.at(l.item);
      quantities += (quantities.empty() ? "" : ",") + l.quantity;
    }
    // the whole bill at once, as the till sells it: the stock takes its items in key order
    std::string costs = tx.One("sell",
                               "select coalesce(sum(cost), 0)::text from stock.issue_for_bill($1::uuid,"
                               " string_to_array($2, ',')::uuid[], string_to_array($3, ',')::numeric[])",
                               {order, items, quantities});
    tx.One("book the sale", "select ledger.record_sale($1::uuid, $2::numeric, $3::numeric, $4, null, nullif($5, ''))::text",
           {order, b.revenue, costs, b.payment, b.said});
    tx.Commit();
  }
  // one bottle came back from a guest's bill: money out, revenue back
  pool->One(ctx, "refund", "select ledger.record_refund(gen_random_uuid(), 220, 0, 'cash')::text");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: screens_fixture <tarn program>\n";
    return 2;
  }
  try {
    std::string url = dbtest::MigratedDatabase(app::Areas());
    std::string pass = fixture::FirstPassword(argv[1], url, kName);
    week(url);
    std::cout << "url " << url << "\nname " << kName << "\npassword " << pass << "\nready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } catch (const std::exception& e) {
    std::cerr << "screens_fixture: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
