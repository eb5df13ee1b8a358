// The service's operations: each is one call of an SQL function of the schema, or one read.
#include <re2/re2.h>

#include <algorithm>

#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/base/fail.h"

namespace tarn::orders {

// Migrations and Code both point at the one set that Files() returns, so that set must live as
// long as the Area is in use.
db::Area Area() {
  db::Area a;
  a.Name = "orders";
  a.Schema = "orders";
  a.Deps = {"staff", "menu", "register", "tickets", "sorts"};
  a.Migrations = &Files();
  a.Code = &Files();
  return a;
}

namespace {
// An empty string means "not given" across these methods. It goes as a default db::Arg, since
// Postgres would refuse to cast '' to uuid.
db::Arg opt(const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); }
}  // namespace

// For calls that answer a single value. The word in what names the operation to the pool and has
// no part in the SQL.
std::string Service::one(const db::Ctx& ctx, const std::string& what, const std::string& sql, const db::Args& args) {
  return pool.One(ctx, what, sql, args);
}
// The pair of one for calls whose answer is not needed.
void Service::exec(const db::Ctx& ctx, const std::string& what, const std::string& sql, const db::Args& args) {
  pool.Exec(ctx, what, sql, args);
}

// Key, shift and table may be empty; bar, product and quantity are sent as they are, so an empty
// one fails at its cast. The quantity stays text until Postgres makes it numeric, so no fraction
// is lost in a double.
std::string Service::StartOrder(const db::Ctx& ctx, const std::string& key, const std::string& bar,
                                const std::string& shift, const std::string& table, const std::string& product,
                                const std::string& quantity) {
  return one(ctx, "start order",
             "select orders.start_order($1::uuid, $2::uuid, $3::uuid, $4::uuid, $5::uuid, $6::numeric)::text",
             {opt(key), bar, opt(shift), opt(table), product, quantity});
}

// Opens without a first product and, unlike StartOrder, takes no key from the caller. Shift and
// table may be empty.
std::string Service::OpenOrder(const db::Ctx& ctx, const std::string& bar, const std::string& shift,
                               const std::string& table) {
  return one(ctx, "open order", "select orders.open_order($1::uuid, $2::uuid, $3::uuid)::text",
             {bar, opt(shift), opt(table)});
}

// Only asks the database for a random UUID; no row is written.
std::string Service::MintKey(const db::Ctx& ctx) { return one(ctx, "mint a key", "select gen_random_uuid()::text", {}); }

// The short forms fill the missing arguments with "" and end in AddItemTo, so there is one SQL
// call to keep in step with orders.add_item.
std::string Service::AddItem(const db::Ctx& ctx, const std::string& bill, const std::string& product,
                             const std::string& quantity) {
  return AddItemTo(ctx, bill, product, quantity, "", "");
}
std::string Service::AddItemBy(const db::Ctx& ctx, const std::string& bill, const std::string& product,
                               const std::string& quantity, const std::string& shift) {
  return AddItemTo(ctx, bill, product, quantity, shift, "");
}
// Shift and diner may be empty. Bill, product and quantity may not, since they go to their casts
// untouched.
std::string Service::AddItemTo(const db::Ctx& ctx, const std::string& bill, const std::string& product,
                               const std::string& quantity, const std::string& shift, const std::string& diner) {
  return one(ctx, "add item", "select orders.add_item($1::uuid, $2::uuid, $3::numeric, $4::uuid, $5::uuid)::text",
             {bill, product, quantity, opt(shift), opt(diner)});
}
// Both keys are required: neither passes through opt, so an empty one fails in Postgres at the
// cast.
std::string Service::AddExtra(const db::Ctx& ctx, const std::string& line, const std::string& product) {
  return one(ctx, "add extra", "select orders.add_extra($1::uuid, $2::uuid)::text", {line, product});
}
void Service::ChangeItemQuantity(const db::Ctx& ctx, const std::string& line, const std::string& step) {
  ChangeItemQuantityBy(ctx, line, step, "");
}
// The step is sent as text and cast to numeric, so it can be a fraction. Only the shift may be
// left empty.
void Service::ChangeItemQuantityBy(const db::Ctx& ctx, const std::string& line, const std::string& step,
                                   const std::string& shift) {
  exec(ctx, "change item quantity", "select orders.change_item_quantity($1::uuid, $2::numeric, $3::uuid)",
       {line, step, opt(shift)});
}
// An empty variant is a valid choice: it matches the empty id that Choices gives to the "Как в
// карточке" option.
void Service::ChooseVariant(const db::Ctx& ctx, const std::string& line, const std::string& variant) {
  exec(ctx, "choose variant", "select orders.choose_variant($1::uuid, $2::uuid)", {line, opt(variant)});
}
void Service::RemoveItem(const db::Ctx& ctx, const std::string& line) {
  exec(ctx, "remove item", "select orders.remove_item($1::uuid)", {line});
}
// An unknown line answers "" and does not throw, so a caller must check for the empty string
// before using it as a key.
std::string Service::ProductOf(const db::Ctx& ctx, const std::string& line) {
  return pool.Maybe(ctx, "product of a line", "select product_id::text from orders.order_items where id = $1::uuid", {line})
      .value_or("");
}

// Each extra follows its own line, because sorting starts from the parent's time and key. With A
// added at 10:00, B at 10:05 and an extra to A at 10:10, the extra sorts under 10:00 and the list
// reads A, extra, B. The test "parent_item_id is not null" puts the parent ahead of its extras, as
// false sorts before true. The joins are left joins, so lines without a parent or a cancellation
// stay in the list.
std::vector<Item> Service::Items(const db::Ctx& ctx, const std::string& bill) {
  return WithContext("list items", [&] {
    db::Rows rows = pool.Query(ctx, "items", R"(
      select i.id::text,
             i.name_at_sale || coalesce((select string_agg(' ' || c.word, '' order by c.word)
                                           from orders.order_item_choices c where c.order_item_id = i.id), ''),
             to_char(i.price, 'FM999999990.00'), platform.number(i.quantity),
             to_char(round(i.price * i.quantity, 2), 'FM999999990.00'), coalesce(i.parent_item_id::text, ''),
             coalesce(i.comment, ''), coalesce(menu.kind_of(i.product_id), ''),
             i.product_id = orders.certificate_product(), coalesce(orders.happy_said(i.id), ''), i.product_id::text,
             i.parent_item_id is null and menu.on_stop(i.product_id),
             exists (select 1 from tickets.sent_lines($1::uuid) s where s.order_item_id = i.id),
             coalesce(x.cancel_id::text, ''), coalesce(x.reason, '')
        from orders.order_items i
        left join orders.order_items p on p.id = i.parent_item_id
        left join tickets.cancelled_lines($1::uuid) x on x.order_item_id = i.id
       where i.order_id = $1::uuid
       order by coalesce(p.added_at, i.added_at), coalesce(p.id, i.id), i.parent_item_id is not null, i.added_at, i.id)",
                               {bill});
    // The numbers below are positions in the select list, so a column added in the middle shifts
    // all that follow it. LineTotal is rounded to two decimals for its own row only: 99.99 by
    // 0.333 is 33.29667 and reads 33.30, and the extras carry their own totals.
    std::vector<Item> out;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      Item it;
      it.ID = rows.Text(k, 0);
      it.Name = rows.Text(k, 1);
      it.Price = rows.Text(k, 2);
      it.Quantity = rows.Text(k, 3);
      it.LineTotal = rows.Text(k, 4);
      it.ParentID = rows.Text(k, 5);
      it.Comment = rows.Text(k, 6);
      it.Kind = rows.Text(k, 7);
      // Booleans selected without a cast arrive as "t" or "f"; what is not "t" counts as false.
      it.Certificate = rows.At(k, 8) == "t";
      it.Happy = rows.Text(k, 9);
      it.ProductID = rows.Text(k, 10);
      it.Stop = rows.At(k, 11) == "t";
      it.Sent = rows.At(k, 12) == "t";
      it.CancelID = rows.Text(k, 13);
      it.Cancelled = rows.Text(k, 14);
      out.push_back(std::move(it));
    }
    return out;
  });
}

// Gives the extras that can be attached to each top-level line, under the line's key. A line with
// none attached has no entry, since the cross join drops it, so look it up with find and not at().
// The map sorts lines by key, while the extras inside keep the order of extras.attached_to through
// its ordinality.
std::map<std::string, std::vector<Tick>> Service::Ticks(const db::Ctx& ctx, const std::string& bill) {
  return WithContext("list ticks", [&] {
    // The fifth column is the key of the bill line that already holds this extra, or '' when it is
    // not ticked. It is a scalar subquery, so one line may hold the same extra only once: two such
    // rows would make Postgres fail the whole query.
    db::Rows rows = pool.Query(ctx, "ticks", R"(
      select i.id::text, a.extra_id::text, a.name, to_char(a.price, 'FM999999990.00'),
             coalesce((select x.id::text from orders.order_items x
                        where x.parent_item_id = i.id and x.product_id = a.extra_id), ''),
             coalesce(a.out_of_stock, false), menu.on_stop(a.extra_id)
        from orders.order_items i
        cross join lateral extras.attached_to(i.product_id) with ordinality as a(extra_id, name, price, from_group_id,
                                                                                 out_of_stock, n)
       where i.order_id = $1::uuid and i.parent_item_id is null
       order by i.added_at, i.id, a.n)",
                               {bill});
    std::map<std::string, std::vector<Tick>> out;
    for (std::size_t k = 0; k < rows.size(); ++k)
      out[rows.Text(k, 0)].push_back(
          Tick{rows.Text(k, 1), rows.Text(k, 2), rows.Text(k, 3), rows.Text(k, 4), rows.At(k, 5) == "t", rows.At(k, 6) == "t"});
    return out;
  });
}

// If the line now carries a surcharge of 50, the card option is priced with -50 and a variant with
// a surcharge of 80 with +30. Rows sort by the time the line was added, its key and the number of
// the option; the card option has 0 and ordinality starts at 1, so it comes first. With nothing
// chosen, comparing a variant with null gives null, which reads as not On.
std::map<std::string, std::vector<Choice>> Service::Choices(const db::Ctx& ctx, const std::string& bill) {
  return WithContext("list choices", [&] {
    // "Как в карточке" first: the price without the line's current surcharge; then each variant
    // offered, priced by the difference between its surcharge and the current one.
    db::Rows rows = pool.Query(ctx, "choices", R"(
      with l as (
        select i.id, i.name_at_sale, i.product_id, i.added_at,
               (select c.variant_id from orders.order_item_choices c where c.order_item_id = i.id limit 1) as chosen,
               coalesce((select sum(c.surcharge) from orders.order_item_choices c where c.order_item_id = i.id), 0) as extra
          from orders.order_items i
         where i.order_id = $1::uuid and i.parent_item_id is null and i.line_key is not null
      )
      select l.id::text, '', l.name_at_sale, to_char(orders.price_with(l.id, -l.extra), 'FM999999990.00'),
             l.chosen is null, l.added_at, 0::bigint
        from l
      union all
      select l.id::text, v.variant_id::text, l.name_at_sale || ' ' || v.word,
             to_char(orders.price_with(l.id, v.surcharge - l.extra), 'FM999999990.00'), v.variant_id = l.chosen,
             l.added_at, v.n
        from l cross join lateral extras.choices_of(l.product_id) with ordinality as v(variant_id, word, surcharge, n)
       order by 6, 1, 7)",
                               {bill});
    // Each line gets the card option, so a size of 1 means that no variants are offered. If that
    // option is not On, a variant chosen earlier is no longer offered; such a line stays, so the
    // choice can still be taken back. The loop goes on from what erase returns, because the erased
    // iterator can't be advanced.
    std::map<std::string, std::vector<Choice>> out;
    for (std::size_t k = 0; k < rows.size(); ++k)
      out[rows.Text(k, 0)].push_back(Choice{rows.Text(k, 1), rows.Text(k, 2), rows.Text(k, 3), rows.At(k, 4) == "t"});
    // nothing offered and nothing chosen: no window of choices for the line
    for (auto it = out.begin(); it != out.end();)
      it = it->second.size() == 1 && it->second[0].On ? out.erase(it) : std::next(it);
    return out;
  });
}

Order Service::OrderOf(const db::Ctx& ctx, const std::string& bar, const std::string& bill) {
  return WithContext("read order", [&] {
    db::Rows rows = pool.Query(ctx, "order", "select * from orders.order_of($1::uuid, $2::uuid)", {bar, bill});
    // A missing order is an error here, while Orders answers an empty list when a bar has none.
    if (rows.empty()) throw NoRows();
    return orderAt(rows, 0);
  });
}

std::vector<Order> Service::Orders(const db::Ctx& ctx, const std::string& bar) {
  return WithContext("list orders", [&] {
    db::Rows rows = pool.Query(ctx, "orders", "select * from orders.orders_of($1::uuid)", {bar});
    std::vector<Order> out;
    for (std::size_t k = 0; k < rows.size(); ++k) out.push_back(orderAt(rows, k));
    return out;
  });
}

namespace {
// Shared by BillsOn and Bills, so both SQL functions must return the same columns in the same
// order. The queries give nothing for the seventh field of Bill, which stays empty, and column 6
// goes to the eighth.
std::vector<Bill> billsOf(const db::Rows& rows) {
  std::vector<Bill> out;
  for (std::size_t k = 0; k < rows.size(); ++k)
    out.push_back(Bill{rows.Text(k, 0), std::stoi(rows.Text(k, 1)), rows.Text(k, 2), rows.Text(k, 3), rows.Text(k, 4),
                       rows.Text(k, 5), "", rows.Text(k, 6)});
  return out;
}
}  // namespace

std::vector<Bill> Service::BillsOn(const db::Ctx& ctx, const std::string& bar, const std::string& table) {
  return WithContext("bills on a table", [&] {
    return billsOf(pool.Query(ctx, "bills", "select * from orders.bills_on($1::uuid, $2::uuid)", {bar, table}));
  });
}

std::vector<Bill> Service::Bills(const db::Ctx& ctx, const std::string& bar, const std::string& shift) {
  return WithContext("orders in shift", [&] {
    return billsOf(pool.Query(ctx, "bills", "select * from orders.bills_in_shift($1::uuid, $2::uuid)", {bar, shift}));
  });
}

// In the mask FM drops the padding and the 0 before the point keeps a digit there, so a half reads
// 0.50 and not .50.
std::string Service::SoldInShift(const db::Ctx& ctx, const std::string& bar, const std::string& shift) {
  return one(ctx, "sold in shift", "select to_char(orders.sold_in_shift($1::uuid, $2::uuid), 'FM999999999990.00')",
             {bar, shift});
}

// The result is cast to text in SQL, which spells it "true"; a boolean read without the cast, as
// in Items, would be "t".
bool Service::BusyTable(const db::Ctx& ctx, const std::string& bar, const std::string& table) {
  return WithContext("is the table busy", [&] {
    return pool.One(ctx, "busy",
                    "select exists (select 1 from orders.orders where bar_id = $1::uuid and table_id = $2::uuid "
                    "and status = 'open')::text",
                    {bar, table}) == "true";
  });
}

// Joins two sources by table: first the open bills with their totals, then the dishes from
// DishProgress. A table may come from either one, so an entry does not prove that a bill is open;
// Bills tells that.
std::map<std::string, Busy> Service::OnTables(const db::Ctx& ctx, const std::string& bar) {
  return WithContext("what is open on the tables", [&] {
    db::Rows rows = pool.Query(ctx, "tables",
                               "select table_id::text, bills, to_char(total, 'FM999999990.00'), seller, served, "
                               "first_bill::text, names from orders.on_tables($1::uuid)",
                               {bar});
    std::map<std::string, Busy> out;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      Busy b;
      b.TableID = rows.Text(k, 0);
      b.Bills = std::stoi(rows.Text(k, 1));
      b.Total = rows.Text(k, 2);
      b.Seller = rows.Text(k, 3);
      b.Served = rows.At(k, 4) == "t";
      b.Bill = rows.Text(k, 5);
      b.Names = rows.Text(k, 6);
      out[b.TableID] = b;
    }
    // a table whose bills are all paid still shows what waits for it at the pass
    for (const DishState& d : DishProgress(ctx, bar, "")) {
      // A dish without a table would otherwise make an entry under the empty key.
      if (d.Table.empty()) continue;
      // The subscript creates the entry when the table has no open bill, and that is why TableID
      // is set again below. Several dishes of one table fold into one entry: one late dish makes
      // it Late, and waits of 4 and 9 leave 9.
      Busy& b = out[d.Table];
      b.TableID = d.Table;
      b.Ready = true;
      b.Late = b.Late || d.Late;
      b.Waited = std::max(b.Waited, d.Waited);
    }
    return out;
  });
}

std::pair<std::vector<Unpaid>, std::string> Service::Unpaid(const db::Ctx& ctx, const std::string& bar) {
  return WithContext("unpaid bills", [&] {
    db::Rows rows = pool.Query(ctx, "unpaid",
                               "select id::text, number, to_char(total, 'FM999999990.00'), stand, "
                               "to_char(sum(total) over (), 'FM999999999990.00') from orders.unpaid($1::uuid)",
                               {bar});
    // The type needs its namespace here, because inside this method the plain name Unpaid means
    // the method itself.
    std::vector<orders::Unpaid> out;
    // Stands for a bar with no unpaid bills. Otherwise each row repeats the sum of the whole list
    // from the window function, so it does not matter which row it is taken from, and it is
    // counted from the same rows as the list.
    std::string sum = "0.00";
    for (std::size_t k = 0; k < rows.size(); ++k) {
      out.push_back(orders::Unpaid{rows.Text(k, 0), std::stoi(rows.Text(k, 1)), rows.Text(k, 2), rows.Text(k, 3)});
      sum = rows.Text(k, 4);
    }
    return std::make_pair(out, sum);
  });
}

std::vector<Holding> Service::HeldOpen(const db::Ctx& ctx, const std::string& bar) {
  return WithContext("held by open bills", [&] {
    db::Rows rows =
        pool.Query(ctx, "held", "select stock_item_id::text, quantity::text from orders.held_open($1::uuid)", {bar});
    std::vector<Holding> out;
    // Quantities are kept as the text Postgres printed, so no digits are lost on the way.
    for (std::size_t k = 0; k < rows.size(); ++k) out.push_back(Holding{rows.Text(k, 0), rows.Text(k, 1)});
    return out;
  });
}

// A text array literal; quotes and backslashes inside the values are escaped.
std::string arrayOf(const std::vector<std::string>& v) {
  // Each value is quoted, so commas, braces, spaces, an empty string or the word NULL inside it
  // stay plain data. The values a"b and c give {"a\"b","c"}, and an empty list gives {}.
  std::string out = "{";
  for (std::size_t k = 0; k < v.size(); ++k) {
    out += k ? ",\"" : "\"";
    for (char c : v[k]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// The moments travel as text inside the array literals, and one that can't be read as timestamptz
// fails the whole call.
std::string Service::Poured(const db::Ctx& ctx, const std::string& item, const std::vector<std::string>& from,
                            const std::vector<std::string>& to) {
  return one(ctx, "poured",
             "select platform.number(orders.poured($1::uuid, $2::timestamptz[], $3::timestamptz[]))",
             {item, arrayOf(from), arrayOf(to)});
}

// The flag says whether the list is complete. It is true with the sorted shifts when every row has
// one, also when there are no rows, and false with an empty list as soon as one row has none.
std::pair<std::vector<std::string>, bool> Service::ShiftsOf(const db::Ctx& ctx, const std::vector<std::string>& tables,
                                                          const std::vector<std::string>& keys) {
  return WithContext("shifts of the till rows", [&] {
    db::Rows rows = pool.Query(ctx, "shifts", "select staff_shift_id::text from orders.shifts_of($1::text[], $2::text[])",
                               {arrayOf(tables), arrayOf(keys)});
    std::vector<std::string> out;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      // Shifts gathered so far are dropped, so a caller can't take a partial list for the full
      // one.
      if (rows.Null(k, 0)) return std::make_pair(std::vector<std::string>{}, false);
      out.push_back(rows.Text(k, 0));
    }
    // Sorting makes the result independent of the order of rows, so two answers can be compared
    // directly. Repeated shifts are kept.
    std::sort(out.begin(), out.end());
    return std::make_pair(out, true);
  });
}

// The keys are prices as text, so the map runs in text order: "1000.00" comes before "200.00".
// Sort by value before showing them by price.
std::map<std::string, int> Service::SoldByPrice(const db::Ctx& ctx, const std::string& product) {
  return WithContext("sold by price", [&] {
    db::Rows rows = pool.Query(ctx, "sold",
                               "select to_char(price, 'FM999999990.00'), times from orders.sold_by_price($1::uuid)",
                               {product});
    std::map<std::string, int> out;
    for (std::size_t k = 0; k < rows.size(); ++k) out[rows.Text(k, 0)] = std::stoi(rows.Text(k, 1));
    return out;
  });
}

// A null from the function becomes "", so no happy hours reads as an empty string.
std::string Service::Happy(const db::Ctx& ctx, const std::string& bar, const std::string& shift) {
  return WithContext("happy hours in shift", [&] {
    return pool.One(ctx, "happy", "select coalesce(orders.happy_in_shift($1::uuid, $2::uuid), '')", {bar, shift});
  });
}

// Reads by position from "select *", so order_of and orders_of must both return these eight
// columns first and in this order. A new column belongs at the end; one put in the middle would
// move values into the wrong fields.
Order orderAt(const db::Rows& rows, std::size_t k) {
  Order o;
  o.ID = rows.Text(k, 0);
  o.Number = std::stoi(rows.Text(k, 1));
  o.Status = rows.Text(k, 2);
  o.Total = rows.Text(k, 3);
  o.Seller = rows.Text(k, 4);
  o.TableID = rows.Text(k, 5);
  o.Since = rows.Text(k, 6);
  o.Name = rows.Text(k, 7);
  return o;
}

// Takes up to seven digits and, after a point, one or two more: "5" and "1234567.89" pass, while
// "", ".5", "5.", "5,50" and "-5" do not. Zero passes, so a caller that needs a positive sum must
// check that itself. The pattern is compiled once, at the first call.
bool MoneyTyped(const std::string& s) {
  static const RE2 money("^[0-9]{1,7}([.][0-9]{1,2})?$");
  return RE2::FullMatch(s, money);
}
// Wider than money, with nine digits and up to three decimals: "0.375" passes and "0.3755" does
// not. Zero passes here too, and a sign never does.
bool QuantityTyped(const std::string& s) {
  static const RE2 quantity("^[0-9]{1,9}([.][0-9]{1,3})?$");
  return RE2::FullMatch(s, quantity);
}

}  // namespace tarn::orders
