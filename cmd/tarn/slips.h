// The one slip printer of the process: which waiting slips of a sent bill print within the press
// and which print behind a kitchen or bar screen, with the per-place spool that keeps a place's
// rounds apart. The till's presses and the screens' "Напечатать ещё раз" share it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/db.h"
#include "platform/printer/printer.h"

namespace tarn::reg {
struct Service;
}  // namespace tarn::reg
namespace tarn::tickets {
struct Service;
struct Head;
}  // namespace tarn::tickets
namespace tarn::orders {
struct Service;
struct Papers;
}  // namespace tarn::orders

namespace tarn::app {

// The printer of a place's slips, nullopt when none prints them.
using Devices = std::function<std::optional<printer::Device>(const db::Ctx&, const std::string& place)>;

// What the slip printer takes of the kitchen tickets and the bills; the wiring fills it from
// those areas' services.
struct SlipPapers {
  // The places with a slip of the bill not printed yet, with the reason of their last try.
  std::function<std::vector<printer::Unprinted>(const db::Ctx&, const std::string& bill)> Unprinted;
  // One print run of the waiting slips of those bills and places (heads laid by the tickets).
  std::function<printer::Printed(const db::Ctx&, const std::vector<std::string>& bills,
                                 const std::vector<std::string>& places, const Devices& devices)>
      Print;
  // The bar's bills whose slips of the place wait for the printer.
  std::function<std::vector<std::string>(const db::Ctx&, const std::string& bar, const std::string& place)> Waiting;
  // Logs a background round's failure ("листки места %s не напечатаны: %v").
  std::function<void(const std::string&)> Log;
};

// The papers of the kitchen tickets, their heads taken from the bills.
SlipPapers TicketPapers(tickets::Service& tickets, orders::Service& bills);
// A bill's head on its papers: its number and table words, from the bills.
std::function<tickets::Head(const db::Ctx&, const std::string&)> BillHeads(orders::Service& bills);
// What the tickets say of a bill's papers, for the bill page.
orders::Papers BillPapers(tickets::Service& tickets);

struct SlipPrinter {
  SlipPapers papers;
  reg::Service& till;
  std::string bar;
  std::shared_ptr<printer::Spool> behind = std::make_shared<printer::Spool>();

  // Prints at once what waits of the bill for the sort slips and for the places without a
  // screen, and hands the places with a screen to their spool. The answer names, place by place,
  // what printed now, what did not and with which words, and which places were handed behind a
  // screen (`Behind`): a place got the job only when it printed now or is behind. Throws when the
  // waiting slips or a screen's presence cannot be read: then nothing printed now.
  printer::Printed PrintSlips(const db::Ctx& ctx, const std::string& bill);
  // PrintSlips as the kitchen screen's card wants it: printed anything, and the words of what
  // stayed unprinted ("" when all came out).
  std::pair<bool, std::string> CardSlips(const db::Ctx& ctx, const std::string& bill);
  // A round of the place at once, in the caller's task, after a running one ends.
  std::pair<bool, std::string> PlaceSlips(const db::Ctx& ctx, const std::string& place);
  // The round of a place: every bill whose slips of the place wait, printed together.
  printer::Printed placeSlips(const db::Ctx& ctx, const std::string& place);
  // The routed printer of a place.
  std::optional<printer::Device> devices(const db::Ctx& ctx, const std::string& place);
};

}  // namespace tarn::app
