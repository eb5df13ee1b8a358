// The assembly of a screen's board from the bills' queue of cooking cards: the rows come in the
// queue's order and are folded into cards, sends and dishes; the board never writes.
#include <stdexcept>

#include "kitchen/kitchen.h"

namespace tarn::kitchen {

// Built on the first call and shared from then on, so the reference stays valid. Place is also
// passed to the queue and printer queries, so it has to stay a word they know.
const Screen& KitchenScreen() {
  static const Screen s{"kitchen", "/kitchen", "Кухня"};
  return s;
}
const Screen& BarScreen() {
  static const Screen s{"bar", "/bar", "Бар"};
  return s;
}

void SplitStand(const std::string& words, std::string& hall, std::string& table) {
  static const std::string mark = ", стол ";
  std::size_t at = words.rfind(mark);
  // Words without the mark go whole into the table, and the hall is cleared so that nothing the
  // caller's string held before survives.
  if (at == std::string::npos) {
    hall.clear();
    table = words;
    return;
  }
  hall = words.substr(0, at);
  table = "Стол " + words.substr(at + mark.size());
}

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // An empty text gives no lines at all, while a trailing line break gives a last empty one: "a\n"
  // becomes "a" and "".
  while (!text.empty() && from <= text.size()) {
    std::size_t at = text.find('\n', from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

// The rows come in the order the board folds them; moments are written here once for every read.
constexpr const char* kQueue = R"(
  with q as (select * from orders.kitchen_queue($1::uuid, $2::boolean, $3))
  select q.card_id::text, q.stand, to_char(q.sent_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
         q.job_id::text, to_char(q.added_at at time zone 'Europe/Moscow', 'HH24:MI'),
         coalesce(to_char(q.started_at at time zone 'Europe/Moscow', 'HH24:MI'), ''),
         q.item_id::text, q.name, q.quantity, q.words, q.comment, q.extras,
         coalesce(to_char(q.ready_at at time zone 'Europe/Moscow', 'HH24:MI'), ''),
         coalesce(to_char(q.handed_at at time zone 'Europe/Moscow', 'HH24:MI'), ''),
         q.ready_portions, coalesce(q.cancel_id::text, ''), q.cancel_reason, q.round::text,
         greatest(0, floor(extract(epoch from now() - q.sent_at) / 60))::int::text,
         (q.cancel_id is null and q.ready_at is not null
          and (q.handed_at is null or q.handed_at >= now() - interval '30 minutes'))::text,
         q.sorts::text, q.unprinted::text, coalesce(platform.number(q.portions), '1')
    from q
   order by q.sent_at, q.card_id, q.added_at, q.job_id, q.name, q.item_id)";

}  // namespace

Board Service::board(const db::Ctx& ctx, const std::string& bar, const kitchen::Screen& screen, bool history) {
  // Settings adds its own context on failure, so it stands outside the try blocks below.
  Board b{.Screen = screen, .Settings = Settings(ctx), .History = history};
  const kitchen::Settings& t = b.Settings;
  if (!screen.Bar()) {
    try {
      b.Stopped = std::stoi(pool.One(ctx, "stopped", "select kitchen.stopped()::text"));
    } catch (...) {
      std::throw_with_nested(std::runtime_error("count the kitchen stop-list"));
    }
  }
  try {
    // the moment of the read comes with the printer's word: a screen reads its board every
    // second or so, and each statement of it counts
    db::Rows p = pool.Query(ctx, "printer",
                            "select coalesce(orders.slip_trouble($1::uuid, $2), ''), "
                            "to_char(now() at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')",
                            {bar, screen.Place});
    if (!p.Text(0, 0).empty()) b.Printer = (screen.Bar() ? "Принтер бара " : "Принтер кухни ") + p.Text(0, 0);
    b.Now = p.Text(0, 1);
  } catch (...) {
    std::throw_with_nested(std::runtime_error("whether the " + screen.Place + " printer prints"));
  }
  try {
    db::Rows r = pool.Query(ctx, "queue", kQueue, {bar, history ? "true" : "false", screen.Place});
    for (std::size_t i = 0; i < r.size(); ++i) {
      // Only the last card is compared, so a card's rows must be adjacent, as the query's order by
      // puts them; rows out of order would split one card into several. The card's own fields come
      // from its first row.
      if (b.Cards.empty() || b.Cards.back().ID != r.Text(i, 0)) {
        Card c{.ID = r.Text(i, 0), .Sent = r.Text(i, 2), .Portions = r.Text(i, 14), .Minutes = std::stoi(r.Text(i, 18)),
               .Sorts = std::stoi(r.Text(i, 20)), .Unprinted = r.Text(i, 21) == "true"};
        SplitStand(r.Text(i, 1), c.Hall, c.Table);
        // Red is tested first, since a wait past red is normally past yellow too: with 10 and 20,
        // 25 minutes give "late", 12 give "warn" and 9 give "".
        c.Tone = c.Minutes >= t.Red ? "late" : c.Minutes >= t.Yellow ? "warn" : "";
        b.Cards.push_back(std::move(c));
      }
      // Taken after the push, which may move the cards in memory and leave an earlier reference
      // dangling.
      Card& c = b.Cards.back();
      if (c.Batches.empty() || c.Batches.back().ID != r.Text(i, 3))
        c.Batches.push_back(Batch{.ID = r.Text(i, 3), .Added = r.Text(i, 4), .Started = r.Text(i, 5)});
      Dish d{.ID = r.Text(i, 6), .Name = r.Text(i, 7), .Quantity = r.Text(i, 8), .Words = r.Text(i, 9),
             .Comment = r.Text(i, 10), .Extras = lines(r.Text(i, 11)), .Ready = r.Text(i, 12),
             .Handed = r.Text(i, 13), .Cancel = r.Text(i, 15), .Reason = r.Text(i, 16), .Round = std::stoi(r.Text(i, 17)),
             .Recallable = r.Text(i, 19) == "true", .Portions = r.Text(i, 22)};
      // The three lists hold copies and may overlap. A dish ready but not handed is in Prepared
      // and Recall, one handed 20 minutes ago only in Recall, and a cancelled one in none of them.
      if (d.Cancel.empty() && d.Ready.empty()) c.Pending.push_back(d);
      if (d.Cancel.empty() && !d.Ready.empty() && d.Handed.empty()) c.Prepared.push_back(d);
      if (d.Recallable) c.Recall.push_back(d);
      if (!d.Cancel.empty() && !history) b.Alerts.push_back(Alert{d.Cancel, c.ID});
      // The move comes last because it empties the dish that the lists and the alert above read.
      c.Batches.back().Dishes.push_back(std::move(d));
    }
    // the history still needs to know of the cancellations nobody has acknowledged yet
    if (history) {
      // The false asks for the live queue, and the order matches the main query's, so alerts come
      // in the same sequence in both views.
      db::Rows a = pool.Query(ctx, "alerts",
                              "select cancel_id::text, card_id::text from orders.kitchen_queue($1::uuid, false, $2) "
                              "where cancel_id is not null order by sent_at, card_id, added_at, job_id, name, item_id",
                              {bar, screen.Place});
      for (std::size_t i = 0; i < a.size(); ++i) b.Alerts.push_back(Alert{a.Text(i, 0), a.Text(i, 1)});
    }
  } catch (...) {
    // Covers the alerts query too; the original error stays nested inside.
    std::throw_with_nested(std::runtime_error("read the " + screen.Place + " queue"));
  }
  return b;
}

}  // namespace tarn::kitchen
