/*
 * Sends each press on a kitchen or bar card to the database as one select of a function in the
 * orders schema, and keeps no state of its own. Ready, hand and pour share one helper and differ
 * only in the function they name; recall builds its own call because it also carries the place.
 * Lists of dishes and rounds travel as comma-joined text, which the SQL splits back into uuid and
 * integer arrays. What the calls return is dropped, so a refusal can reach the caller only as a
 * failure of the pool.
 */
#include "orders/board.h"


namespace tarn::orders {

namespace {

// No blank after the comma and no escaping: that suits the uuids and decimal numbers joined here,
// not free text. An empty list gives an empty string, which string_to_array turns into an empty
// array.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

}  // namespace

void StartCooking(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                  const std::string& job) {
  pool.One(ctx, "start cooking", "select orders.start_cooking($1::uuid, $2::uuid, $3::uuid)::text", {bar, card, job});
}

namespace {
// A function name cannot be a bound parameter, so `fn` is pasted into the SQL text: pass literals
// only. The dishes and their rounds go as two separate arrays, each in the caller's order.
void press(const db::Ctx& ctx, db::Pool& pool, const char* what, const char* fn, const std::string& bar,
           const std::string& card, const std::vector<std::string>& items, const std::vector<int>& rounds) {
  std::vector<std::string> r;
  for (int x : rounds) r.push_back(std::to_string(x));
  pool.One(ctx, what,
           std::string("select orders.") + fn +
               "($1::uuid, $2::uuid, string_to_array($3, ',')::uuid[], string_to_array($4, ',')::integer[])::text",
           {bar, card, joined(items), joined(r)});
}
}  // namespace

void ReadyDishes(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                 const std::vector<std::string>& items, const std::vector<int>& rounds) {
  press(ctx, pool, "ready the dishes", "ready_dishes", bar, card, items, rounds);
}
void HandDishes(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                const std::vector<std::string>& items, const std::vector<int>& rounds) {
  press(ctx, pool, "hand the dishes over", "hand_dishes", bar, card, items, rounds);
}
void PourDishes(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                const std::vector<std::string>& items, const std::vector<int>& rounds) {
  press(ctx, pool, "pour the drinks", "pour_dishes", bar, card, items, rounds);
}
void RecallDishes(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                  const std::vector<std::string>& items, const std::vector<int>& rounds, const std::string& place) {
  std::vector<std::string> r;
  for (int x : rounds) r.push_back(std::to_string(x));
  pool.One(ctx, "recall the dishes",
           "select orders.recall_dishes($1::uuid, $2::uuid, string_to_array($3, ',')::uuid[], "
           "string_to_array($4, ',')::integer[], $5)::text",
           {bar, card, joined(items), joined(r), place});
}
void AcknowledgeCancel(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                       const std::string& item, const std::string& place) {
  pool.One(ctx, "acknowledge the cancellation", "select orders.acknowledge_cancel($1::uuid, $2::uuid, $3::uuid, $4)::text",
           {bar, card, item, place});
}

}  // namespace tarn::orders
