// The slip printer with its per-place spool, and the printer settings page in the venue.
#include "cmd/tarn/slips.h"

#include <algorithm>

#include "cmd/tarn/app.h"
#include "cmd/tarn/links.h"
#include "company/company.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "orders/orders.h"
#include "register/register.h"
#include "tickets/tickets.h"

namespace tarn::app {

namespace {

std::pair<bool, std::string> said(const printer::Printed& p) { return {!p.Places.empty(), printer::Says(p.Unprinted)}; }

// The bar is copied but the till is held by reference, so the till must outlive the returned
// function.
Devices routed(reg::Service& till, const std::string& bar) {
  return [&till, bar](const db::Ctx& ctx, const std::string& place) { return till.SlipPrinter(ctx, bar, place); };
}

// A round of a place; it holds copies of what it needs, so a background round never leans on
// the slip printer value that started it.
printer::Printed round(const SlipPapers& papers, reg::Service& till, const std::string& bar, const db::Ctx& ctx,
                       const std::string& place) {
  std::vector<std::string> bills = papers.Waiting(ctx, bar, place);
  if (bills.empty()) return {};
  return papers.Print(ctx, bills, {place}, routed(till, bar));
}

}  // namespace

tickets::Heads BillHeads(orders::Service& bills) {
  return [&bills](const db::Ctx& c, const std::string& bill) {
    auto [number, table] = bills.SlipHead(c, bill);
    return tickets::Head{number, table};
  };
}

// Copies the tickets' answer into the orders' own types, line by line for the made lines. The
// function refers to the tickets service, which must outlive it.
orders::Papers BillPapers(tickets::Service& tickets) {
  return orders::Papers{.Show = [&tickets](const db::Ctx& ctx, const std::string& bill) {
    tickets::Shown p = tickets.Show(ctx, bill);
    orders::Shown out{p.Bill, p.Number, p.Unprinted, {}};
    for (const auto& [line, made] : p.Made) out.Made[line] = {made.Job, made.Number};
    return out;
  }};
}

// Both services are captured by reference and must outlive the papers and their copies, including
// those held by background rounds. Log stays empty, so a failed round is reported through the
// process log.
SlipPapers TicketPapers(tickets::Service& tickets, orders::Service& bills) {
  return SlipPapers{
      .Unprinted = [&tickets](const db::Ctx& ctx, const std::string& bill) { return tickets.Unprinted(ctx, bill); },
      .Print =
          [&tickets, &bills](const db::Ctx& ctx, const std::vector<std::string>& ids,
                             const std::vector<std::string>& places, const Devices& devices) {
            return tickets.PrintSlips(ctx, ids, places, BillHeads(bills), devices);
          },
      .Waiting = [&bills](const db::Ctx& ctx, const std::string& bar,
                          const std::string& place) { return bills.SlipsWaiting(ctx, bar, place); },
      .Log = {},
  };
}

std::optional<printer::Device> SlipPrinter::devices(const db::Ctx& ctx, const std::string& place) {
  return till.SlipPrinter(ctx, bar, place);
}

printer::Printed SlipPrinter::placeSlips(const db::Ctx& ctx, const std::string& place) {
  return round(papers, till, bar, ctx, place);
}

// Sorts the places into two lists: those printed within this call and those left to their screen's
// spool. With a screen in the kitchen only, this run prints the sort slips and the bar, and Behind
// holds the kitchen.
printer::Printed SlipPrinter::PrintSlips(const db::Ctx& ctx, const std::string& bill) {
  // Needed only to decide whether a place with a screen gets a round; the places printed now go to
  // the print run whether or not they are listed here.
  std::vector<printer::Unprinted> waiting = papers.Unprinted(ctx, bill);
  std::vector<std::string> now{printer::Sorts}, behindNow;
  for (const char* place : {printer::Kitchen, printer::BarPlace}) {
    if (!till.HasScreen(ctx, bar, place)) {
      now.push_back(place);
      continue;
    }
    // Listed before the check for waiting slips, so a place with a screen is reported in Behind
    // even when no round is queued for it.
    behindNow.push_back(place);
    bool waits = std::any_of(waiting.begin(), waiting.end(), [&](const printer::Unprinted& u) { return u.Place == place; });
    if (!waits) continue;
    // the round runs on its own, with a fresh context, and reads every waiting bill of the place
    behind->Later(place, [papers = papers, &till = till, bar = bar, place = std::string(place)] {
      try {
        round(papers, till, bar, db::Ctx{}, place);
      } catch (const std::exception& e) {
        std::string line = "листки места " + place + " не напечатаны: " + e.what();
        if (papers.Log) papers.Log(line);
        else Log(line);
      }
    });
  }
  printer::Printed p = papers.Print(ctx, {bill}, now, routed(till, bar));
  // Set after the print run because its result replaces the whole value.
  p.Behind = behindNow;
  return p;
}

std::pair<bool, std::string> SlipPrinter::CardSlips(const db::Ctx& ctx, const std::string& bill) {
  return said(PrintSlips(ctx, bill));
}

std::pair<bool, std::string> SlipPrinter::PlaceSlips(const db::Ctx& ctx, const std::string& place) {
  printer::Printed p;
  // The lambda writes to the local p, which is read right after, so this relies on Now finishing
  // the round before it returns. Sharing the spool with PrintSlips keeps this round from
  // overlapping a background one of the same place.
  behind->Now(place, [&] { p = placeSlips(ctx, place); });
  return said(p);
}

void PrinterRoutes(reg::Service& till, company::Service& firm, http::Mux& mux) {
  till.PrinterRoutes(mux, reg::Bar, companyName(firm));
}

}  // namespace tarn::app
