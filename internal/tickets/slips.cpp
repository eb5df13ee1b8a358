// The service slips: laying a job or cancel slip on its printer's sheet, and one print run over
// the waiting slips.
#include <algorithm>
#include <map>

#include "platform/base/fail.h"
#include "tickets/tickets.h"

namespace tarn::tickets {

// Takes the waiting slips of some bills and places, lays each on its printer's sheet, prints them
// and tells the database how each went. PrintSlips leases the slips first and lays them all before
// the first is printed, so a failure while laying can free the whole run. LaySlip lays jobs and
// cancels, while the sort slips go through SortSlip. During printing the lease is renewed and
// every outcome marked through the callbacks in Hold.
std::string arrayOf(const std::vector<std::optional<std::string>>& values);

namespace {

constexpr printer::Look Large = printer::Bold | printer::Tall | printer::Wide, Tall = printer::Bold | printer::Tall;

// Any place other than the bar reads as the kitchen.
std::string placeName(const std::string& place) { return place == printer::BarPlace ? "Бар" : "Кухня"; }

}  // namespace

// The table and the hall a head's words name; the sort slips name theirs alike.
std::pair<std::string, std::string> tableWords(const std::string& table) {
  if (table.empty()) return {"", ""};
  if (table == "убран") return {"Стол убран", ""};
  const std::string cut = ", стол ";
  // Cuts at the last match, so a hall whose own name holds these words stays whole: "Веранда, стол
  // 4" gives "Стол 4" and "Веранда". A table without them is returned as it is, with no hall.
  std::size_t at = table.rfind(cut);
  if (at == std::string::npos) return {table, ""};
  return {"Стол " + table.substr(at + cut.size()), table.substr(0, at)};
}

namespace {

void dish(printer::Sheet& s, const SlipRow& d, const std::string& name, const std::vector<const SlipRow*>& extras) {
  s.Pair(Tall, name, d.Quantity);
  if (!d.Words.empty()) s.Left(printer::Plain, 2, d.Words);
  // An extra's count is printed only where it differs from the dish's: 1 under a dish of 1.5 gets
  // " × 1", 1.5 gets nothing.
  for (const SlipRow* e : extras)
    s.Left(printer::Plain, 2, "+ " + e->Name + (e->Quantity != d.Quantity ? " × " + e->Quantity : ""));
  if (!d.Comment.empty()) s.Left(printer::Bold, 2, d.Comment);
}

std::vector<std::optional<std::string>> idsOf(const std::vector<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

}  // namespace

printer::Sheet LaySlip(const printer::Device& d, const Head& head, const std::vector<SlipRow>& rows) {
  printer::Sheet s(d);
  // The rows must not be empty; PrintSlips drops a slip without rows before it comes here. Place,
  // number, time and reason are the same for the whole slip, so the first row speaks for all.
  const SlipRow& first = rows.front();
  if (first.Cancel) {
    s.Center(Large, "ОТМЕНА");
    s.Center(printer::Bold, placeName(first.Place));
  } else {
    s.Center(Large, first.Place == printer::BarPlace ? "БАР" : "КУХНЯ");
  }
  auto [table, hall] = tableWords(head.Table);
  if (!table.empty()) s.Center(Large, table);
  if (!hall.empty()) s.Center(printer::Bold, hall);
  s.Left(printer::Plain, 0, "Счёт № " + std::to_string(head.Number) + ", задание № " + std::to_string(first.Number));
  s.Left(printer::Plain, 0, first.At);
  s.Rule();
  std::vector<const SlipRow*> orphans;
  for (const SlipRow& r : rows) {
    // An extra is printed with its dish, so it is skipped here. If its dish is not on this slip,
    // as when only the extra is cancelled, it is kept for the end and laid as a line of its own
    // with a "+".
    if (!r.Under.empty()) {
      bool onSlip = std::any_of(rows.begin(), rows.end(), [&](const SlipRow& o) { return o.Under.empty() && o.Item == r.Under; });
      if (!onSlip) orphans.push_back(&r);
      continue;
    }
    std::vector<const SlipRow*> extras;
    for (const SlipRow& e : rows)
      if (e.Under == r.Item) extras.push_back(&e);
    dish(s, r, r.Name, extras);
  }
  for (const SlipRow* o : orphans) dish(s, *o, "+ " + o->Name, {});
  if (first.Cancel) s.Left(printer::Bold, 0, "Причина: " + first.Reason);
  s.Rule();
  return s;
}

printer::Printed Service::PrintSlips(const db::Ctx& ctx, const std::vector<std::string>& bills,
                                     const std::vector<std::string>& places, const Heads& heads,
                                     const Devices& devices) {
  struct Taken {
    std::string ID, Bill, Place;
  };
  std::vector<Taken> taken;
  try {
    // The order set here is kept in taken and then in laid, so slips reach PrintAll oldest first,
    // and within one moment those without a glass come first.
    db::Rows r = pool.Query(ctx, "take slips",
                            "select id::text, order_id::text, place from tickets.take_slips($1::uuid[], $2::text[]) "
                            "order by queued_at, glass nulls first, id",
                            {arrayOf(idsOf(bills)), arrayOf(idsOf(places))});
    for (std::size_t i = 0; i < r.size(); ++i) taken.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2)});
  } catch (...) {
    throw Error::Wrap("take the slips to print");
  }
  if (taken.empty()) return {};

  std::vector<printer::Slip> laid;
  // Several slips often share a bill, so its head is read once per run.
  std::map<std::string, Head> headOf;
  auto drop = [&](const std::string& id) {
    try {
      pool.Exec(ctx, "drop slip", "select tickets.slip_dropped($1::uuid)", {id});
    } catch (...) {
      throw Error::Wrap("drop the slip");
    }
  };
  try {
    for (const Taken& t : taken) {
      std::optional<printer::Device> d = devices(ctx, t.Place);
      // A place without a printer cannot print the slip, so it is dropped instead of being taken
      // again on every run.
      if (!d) {
        drop(t.ID);
        continue;
      }
      auto h = headOf.find(t.Bill);
      if (h == headOf.end()) h = headOf.emplace(t.Bill, heads(ctx, t.Bill)).first;
      if (t.Place == printer::Sorts) {
        std::optional<printer::Sheet> glass = SortSlip(ctx, t.ID, h->second, *d);
        if (!glass) {
          drop(t.ID);
          continue;
        }
        laid.push_back({t.ID, t.Place, *d, glass->Bytes()});
        continue;
      }
      db::Rows r = pool.Query(ctx, "slip paper",
                              "select place, cancel, number, at, coalesce(reason, ''), item_id::text, "
                              "coalesce(under_item_id::text, ''), name, quantity, coalesce(words, ''), "
                              "coalesce(comment, '') from tickets.slip_paper($1::uuid)",
                              {t.ID});
      if (r.empty()) {
        drop(t.ID);
        continue;
      }
      std::vector<SlipRow> rows;
      for (std::size_t i = 0; i < r.size(); ++i)
        rows.push_back({r.Text(i, 0), r.Text(i, 1) == "t", std::stoi(r.Text(i, 2)), r.Text(i, 3), r.Text(i, 4),
                        r.Text(i, 5), r.Text(i, 6), r.Text(i, 7), r.Text(i, 8), r.Text(i, 9), r.Text(i, 10)});
      laid.push_back({t.ID, t.Place, *d, LaySlip(*d, h->second, rows).Bytes()});
    }
  } catch (...) {
    // nothing printed yet: every slip of the run is free for the next one at once
    std::vector<std::string> ids;
    // Takes the ids from taken and not from laid, so slips not yet reached are freed too.
    for (const Taken& t : taken) ids.push_back(t.ID);
    try {
      pool.Exec(ctx, "release slips", "select tickets.release_slips($1::uuid[])", {arrayOf(idsOf(ids))});
    } catch (...) {
      // the lease runs out by itself in 30 seconds
    }
    // Rethrows the error that stopped the laying; a failed release has already been swallowed and
    // does not replace it.
    throw;
  }

  // The callbacks hold ctx and this service by reference, so they are good only while this call
  // runs.
  printer::Hold hold{
      .Renew =
          [&](const std::vector<std::string>& ids) {
            try {
              pool.Exec(ctx, "renew slips", "select tickets.renew_slips($1::uuid[])", {arrayOf(idsOf(ids))});
            } catch (...) {
              throw Error::Wrap("renew the slips' lease");
            }
          },
      .Mark =
          [&](const printer::Slip& slip, const std::string& why) {
            // An empty why means the slip was printed; any other text is stored as the reason it
            // was not.
            if (why.empty()) {
              try {
                pool.Exec(ctx, "slip printed", "select tickets.slip_printed($1::uuid)", {slip.ID});
              } catch (...) {
                throw Error::Wrap("mark the slip printed");
              }
              return;
            }
            try {
              pool.Exec(ctx, "slip failed", "select tickets.slip_failed($1::uuid, $2)", {slip.ID, why});
            } catch (...) {
              throw Error::Wrap("mark the slip unprinted");
            }
          },
  };
  std::vector<printer::Outcome> outcomes =
      printer::PrintAll(laid, hold, [](const printer::Device& d, std::string_view bytes) { printer::Print(d, bytes); });
  // A slip that failed to print does not throw here: it is counted in the tally with the others.
  return printer::Tally(outcomes);
}

}  // namespace tarn::tickets
