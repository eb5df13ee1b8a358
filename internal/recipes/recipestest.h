// The fixture of the tech card tests: one migrated database shared by the binary, stock items
// with names of their own and a price on the shelf, sheets typed as the page sends them, and the
// refusal of a call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "platform/http/http.h"
#include "platform/dbtest/dbtest.h"
#include "recipes/recipes.h"
#include "stock/stock.h"

namespace tarn::recipes {

// One typed row of a sheet as a test puts it: the item and the seven figures, in the form's order.
struct Put {
  std::string item;  // "" for a row without an item
  std::string gross, net, output;
  std::string gross_was{}, net_was{}, output_was{}, unit_was{};
};

struct Recipes : testing::Test {
  db::Pool& pool = dbtest::SharedPool({stock::Area(), Area()});
  db::Ctx ctx;

  std::string One(const std::string& sql, const db::Args& args = {}) { return pool.One(ctx, "test", sql, args); }
  db::Rows Query(const std::string& sql, const db::Args& args = {}) { return pool.Query(ctx, "test", sql, args); }
  std::string Key() { return One("select gen_random_uuid()::text"); }

  // A new stock item; the name gets a tail of its own so that tests share one database. With a
  // price, ten units lie on the shelf at that unit cost.
  std::string Add(const std::string& name, const std::string& unit = "кг", const std::string& price = "",
                  const std::string& kind = "ingredient") {
    std::string id = Key();
    One("insert into stock.items (id, name, unit, kind, keeper) values ($1::uuid, $2, $3, $4, 'kitchen') returning id::text",
        {id, name + " " + id.substr(0, 8), unit, kind});
    if (!price.empty()) One("select stock.receive_line($1::uuid, 10, $2::numeric, gen_random_uuid())::text", {id, price});
    return id;
  }
  // Writes an item's label: the four numbers as typed ("" for none), allergen ids, the
  // allergen-free mark, and for a piece item the weight of one piece when written per 100 g.
  void Label(const std::string& item, const std::vector<std::string>& pfck, const std::string& allergens = "{}",
             bool free = false, const std::string& grams = "") {
    One("select stock.save_food($1::uuid, $2, $3, $4, $5, $6::text[], $7::boolean, $8::boolean, $9)::text",
        {item, pfck[0], pfck[1], pfck[2], pfck[3], allergens, free ? "true" : "false", grams.empty() ? "false" : "true",
         grams.empty() ? db::Arg() : db::Arg(grams)});
  }
  std::string NameOf(const std::string& item) { return One("select name from stock.items where id = $1::uuid", {item}); }

  // The sheet's eight arrays as the page sends them, for a call "…($1::uuid, $2::uuid[], $3::text[], …)".
  static db::Args Columns(const std::vector<Put>& rows) {
    auto list = [&](auto field) {
      std::string out = "{";
      for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ',';
        std::string v = field(rows[i]);
        out += '"' + v + '"';
      }
      return out + "}";
    };
    std::string items = "{";
    for (size_t i = 0; i < rows.size(); ++i) items += (i ? "," : "") + (rows[i].item.empty() ? "NULL" : rows[i].item);
    items += "}";
    return {items,
            list([](const Put& r) { return r.gross; }),      list([](const Put& r) { return r.net; }),
            list([](const Put& r) { return r.output; }),     list([](const Put& r) { return r.gross_was; }),
            list([](const Put& r) { return r.net_was; }),    list([](const Put& r) { return r.output_was; }),
            list([](const Put& r) { return r.unit_was; })};
  }
  static constexpr const char* Arrays = "$2::uuid[], $3::text[], $4::text[], $5::text[], $6::text[], $7::text[], $8::text[], $9::text[]";

  // The line and the sheet's arrays, then the extra arguments from $10 on.
  static db::Args With(const std::string& line, const std::vector<Put>& rows, const db::Args& more = {}) {
    db::Args a = {line};
    for (auto& c : Columns(rows)) a.push_back(c);
    for (auto& m : more) a.push_back(m);
    return a;
  }

  // Lays a dish's sheet through recipes.save_card from the day given (null: now), over the stamp
  // standing now; answers what the save answered.
  std::string Save(const std::string& line, const std::vector<Put>& rows, const db::Arg& day = std::nullopt,
                   const std::string& by = "Анна") {
    return One(std::string("select recipes.save_card($1::uuid, recipes.stamp($1::uuid), ") + Arrays +
                   ", $10, null, null, $11)::text",
               With(line, rows, {day, by}));
  }

  // A composition written straight into the tables, as a moment's history needs it: from `at`
  // ("-infinity", or any moment PostgreSQL reads), lines of item and gross, net and output in
  // stock units ("" for an empty output); answers its id.
  struct Stock {
    std::string item, quantity, net = "", output = "";
  };
  std::string Lay(const std::string& line, const std::string& at, const std::vector<Stock>& lines,
                  const db::Arg& batch = std::nullopt) {
    std::string card = One(
        "insert into recipes.cards (id, line_id, starts_at, batch) values (gen_random_uuid(), $1::uuid, $2::timestamptz,"
        " $3::numeric) returning id::text",
        {line, at, batch});
    int place = 0;
    for (const auto& l : lines)
      One("insert into recipes.components (id, stock_item_id, quantity, net, output, place, card_id)"
          " values (gen_random_uuid(), $1::uuid, $2::numeric, coalesce(nullif($3, '')::numeric, $2::numeric),"
          " nullif($4, '')::numeric, $5::integer, $6::uuid) returning id::text",
          {l.item, l.quantity, l.net, l.output, std::to_string(++place), card});
    return card;
  }
  // Writes a composition of `line` at moment `at` ("now" for the transaction's now) as every
  // writer does: snapshot what stands, write, remember the own edits when ahead, carry the later
  // ones. Answers "" when laid, else the lost edit as "day item name", taking everything back.
  std::string Write(const std::string& line, const std::string& at, const std::vector<Stock>& lines,
                    const db::Arg& batch = std::nullopt) {
    db::Tx tx(pool, ctx);
    std::string moment = tx.One("w", "select $1::timestamptz::text", {at});
    auto a = tx.Query("w", "select chain::text, lines::text, batches::text from recipes.ahead($1::uuid, $2::timestamptz)",
                      {line, moment});
    std::string card =
        tx.Maybe("w", "select id::text from recipes.cards where line_id = $1::uuid and starts_at = $2::timestamptz",
                 {line, moment})
            .value_or("");
    if (card.empty()) {
      card = tx.One("w",
                    "insert into recipes.cards (id, line_id, starts_at, batch) values (gen_random_uuid(), $1::uuid,"
                    " $2::timestamptz, $3::numeric) returning id::text",
                    {line, moment, batch});
    } else {
      tx.Exec("w", "delete from recipes.components where card_id = $1::uuid", {card});
      tx.Exec("w", "update recipes.cards set batch = $2::numeric where id = $1::uuid", {card, batch});
    }
    int place = 0;
    for (const auto& l : lines)
      tx.Exec("w",
              "insert into recipes.components (id, stock_item_id, quantity, net, output, place, card_id)"
              " values (gen_random_uuid(), $1::uuid, $2::numeric, coalesce(nullif($3, '')::numeric, $2::numeric),"
              " nullif($4, '')::numeric, $5::integer, $6::uuid)",
              {l.item, l.quantity, l.net, l.output, std::to_string(++place), card});
    tx.Query("w", "select recipes.remember($1::uuid, $2::recipes.components[]) where $3::timestamptz > now()",
             {card, a.Text(0, 1), moment});
    auto lost = tx.Query("w",
                         "select lost_on || ' ' || lost_item from recipes.carry($1::uuid, $2::timestamptz, $3::uuid[],"
                         " $4::recipes.components[], $5::numeric[])",
                         {line, moment, a.Text(0, 0), a.Text(0, 1), a.Text(0, 2)});
    if (!lost.empty()) return lost.Text(0, 0);
    tx.Commit();
    return "";
  }
  // The composition starting at `at` as "item gross/net/output" in small units, and its batch.
  std::string At(const std::string& line, const std::string& at) {
    return One(
        "select coalesce((select string_agg(l.name || ' ' || platform.number(l.gross) || '/' || platform.number(l.net)"
        "                  || '/' || coalesce(platform.number(l.output), '—'), '; ' order by l.place)"
        "                  from recipes.lines_of(c.id) l), '')"
        "       || coalesce(' batch ' || platform.number(c.batch), '')"
        "  from recipes.cards c where c.line_id = $1::uuid and c.starts_at = $2::timestamptz",
        {line, at});
  }
  // The own-edit marks of the composition starting at `at`, as "name:flags" (a added, r removed,
  // q gross, n net, o output), by name.
  std::string Marks(const std::string& line, const std::string& at) {
    return One(
        "select coalesce(string_agg(i.name || ':' || case when e.added then 'a' else '' end"
        "       || case when e.removed then 'r' else '' end || case when e.quantity then 'q' else '' end"
        "       || case when e.net then 'n' else '' end || case when e.output then 'o' else '' end, ' ' order by i.name), '')"
        "  from recipes.cards c join recipes.component_edits e on e.card_id = c.id"
        "  join stock.items i on i.id = e.stock_item_id"
        " where c.line_id = $1::uuid and c.starts_at = $2::timestamptz",
        {line, at});
  }

  // The start of the Moscow day `days` after today.
  std::string Midnight(int days) {
    return One("select ((now() at time zone 'Europe/Moscow')::date + $1::integer)::timestamp at time zone 'Europe/Moscow'",
               {std::to_string(days)});
  }

  // The lines of the composition in force at the moment (now when null) as "item gross/net/output"
  // in small units, joined by "; ".
  std::string Lines(const std::string& line, const db::Arg& at = std::nullopt) {
    return One(
        "select coalesce(string_agg(l.name || ' ' || platform.number(l.gross) || '/' || platform.number(l.net) || '/'"
        "                           || coalesce(platform.number(l.output), '—'), '; ' order by l.place), '')"
        "  from recipes.lines_of(recipes.card_at($1::uuid, coalesce($2::timestamptz, now()))) l",
        {line, at});
  }

  // A dish's door as the menu builds it, without its save and share.
  static Door DishDoor(const std::string& line) {
    Door d;
    d.Line = line;
    d.At = "/office/menu/item/" + line + "?tab=card";
    return d;
  }

  // The sheet's form as the page posts it, row after row, then the fields in `rest`; with `blank`
  // the new row at the end too.
  static std::string FormBody(const std::vector<Put>& rows, const std::string& rest, bool blank = false) {
    std::string body;
    auto add = [&](const std::string& k, const std::string& v) {
      body += (body.empty() ? "" : "&") + k + "=" + http::QueryEscape(v);
    };
    std::vector<Put> all = rows;
    if (blank) all.push_back({});
    for (const auto& r : all) {
      add("line_id", "");
      add("unit_was", r.unit_was);
      add("item_id", r.item);
      add("item_name", "");
      add("gross", r.gross);
      add("gross_was", r.gross_was);
      add("net", r.net);
      add("net_was", r.net_was);
      add("output", r.output);
      add("output_was", r.output_was);
    }
    return body + "&" + rest;
  }

  // The rows as the typed lines of a hand.
  static Hand HandOf(const std::vector<Put>& rows, const db::Arg& day = std::nullopt) {
    Hand h;
    h.Held = true;
    for (const auto& r : rows)
      h.Lines.push_back(paper::Line{"", r.item, "", {r.gross, r.net, r.output, r.gross_was, r.net_was, r.output_was, r.unit_was}});
    if (day) {
      h.When = "exact";
      h.Day = *day;
    }
    return h;
  }

  // The database refusal of a call; an empty state when it ran.
  struct Refusal {
    std::string state, message, detail;
  };
  static Refusal Of(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      if (auto d = db::DbErrorOf(e)) return {d->State, d->Message, d->Detail};
      return {"?", e.what(), ""};
    }
    return {};
  }
  Refusal Refused(const std::string& sql, const db::Args& args = {}) {
    return Of([&] { pool.Query(ctx, "test", sql, args); });
  }
};

}  // namespace tarn::recipes
