// The fixture of the tests of item sheets, barcodes, joins and document movements: one migrated
// database shared by the binary, items with names of their own, and the refusal of a call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/db/db.h"
#include "platform/dbtest/dbtest.h"
#include "stock/stock.h"

namespace tarn::stock {

struct Stock : testing::Test {
  db::Pool& pool = dbtest::SharedPool({Area()});
  Service svc{pool};
  db::Ctx ctx;

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool.One(ctx, "test", sql, args); }
  std::string Key() { return One("select gen_random_uuid()::text"); }

  // A new item; the name is given a tail of its own so that tests share one database.
  std::string Add(const std::string& name, const std::string& kind = "ingredient", const std::string& unit = "кг") {
    std::string id = Key();
    std::string keeper = kind == "prep" || kind == "ingredient" ? "kitchen" : "bar";
    One("insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, $3, $4, $5) returning id::text",
        {id, name + " " + id.substr(0, 8), unit, kind, keeper});
    return id;
  }
  std::string NameOf(const std::string& item) {
    return One("select name from stock.items where id = $1::uuid", {item});
  }

  // The stored balance and worth, and whether they are the sums of the item's movements.
  std::string Shelf(const std::string& item) {
    return One(
        "select coalesce(b.quantity, 0)::numeric(20,2)::text || ' ' || coalesce(b.worth, 0)::numeric(20,2)::text"
        "       || case when coalesce(b.quantity, 0) = coalesce(s.q, 0) and coalesce(b.worth, 0) = coalesce(s.w, 0)"
        "               then '' else ' (not the sums)' end"
        "  from stock.items i"
        "  left join stock.balances b on b.item_id = i.id"
        " cross join lateral (select sum(m.quantity) as q, sum(m.quantity * coalesce(m.unit_cost, 0)) as w"
        "                       from stock.movements m where m.item_id = i.id) s"
        " where i.id = $1::uuid",
        {item});
  }

  // The database refusal of a call; an empty state when it ran.
  struct Refusal {
    std::string state, message, detail, column;
  };
  static Refusal Of(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      if (auto d = db::DbErrorOf(e)) return {d->State, d->Message, d->Detail, d->Column};
      return {"?", e.what(), "", ""};
    }
    return {};
  }
  Refusal Refused(const std::string& sql, const db::Args& args = {}) {
    return Of([&] { pool.Query(ctx, "test", sql, args); });
  }
};

}  // namespace tarn::stock
