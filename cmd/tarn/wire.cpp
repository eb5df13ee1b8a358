// The registration of every area's routes. The order below is the program's: no area refers to
// another's routes, and a place is kept for each area still to come, so that it joins where the
// program expects it.
#include "cmd/tarn/wire.h"

#include <mutex>

#include "cmd/tarn/app.h"
#include "cmd/tarn/links.h"
#include "cmd/tarn/slips.h"
#include "company/routes.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/leave/unsaved.h"
#include "platform/pages/papers.h"
#include "platform/place/routes.h"
#include "platform/sections/sections.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/pages.h"
#include "register/register.h"
#include "staff/door.h"
#include "staff/office.h"
#include "staff/staff.h"
#include "stock/stock.h"
#include "stock/stocklist.h"
#include "stockcard/stockcard.h"
#include "orders/orders.h"
#include "taps/taps.h"

namespace tarn::app {

struct Wired {
  node n;
  std::unique_ptr<SlipPrinter> slips;  // the one slip printer of the till's presses
};

node Services::Node(const staff::Doors& doors) {
  return node{.pool = pool,
              .bar = reg::Bar,
              .staff = staff,
              .stock = stock,
              .menu = menu,
              .portions = portions,
              .recipes = recipes,
              .shelves = shelves,
              .reg = reg,
              .ledger = ledger,
              .stocklist = stocklist,
              .stockcard = stockcard,
              .company = company,
              .orders = orders,
              .halls = halls,
              .tickets = tickets,
              .tillWorkers = [&people = staff](const http::Request& r) { return TillWorkers(people, r); },
              .seller = Seller,
              .behind = WhoIsBehind,
              .doors = doors};
}

void FrameRoutes(http::Mux& mux) {
  pages::PaperRoutes(mux);
  leave::Routes(mux);
  place::Routes(mux);
  door::Routes(mux);
}

std::shared_ptr<Wired> wireScreens(http::Mux& mux, const node& given) {
  // The office rail goes into the frame before any office page set is built.
  static std::once_flag railed;
  std::call_once(railed, sections::Register);

  auto w = std::make_shared<Wired>(Wired{given});
  node& n = w->n;
  FrameRoutes(mux);
  PictureRoutes(mux, n.stock);
  // the stock items that the priced menu holds stay in the bar's assortment
  n.stock.Hold([&menu = n.menu](const db::Ctx& c) { return menu.Priced(c); });

  // -- the till --
  w->slips = std::make_unique<SlipPrinter>(
      SlipPrinter{.papers = TicketPapers(n.tickets, n.orders), .till = n.reg, .bar = n.bar});
  orders::Printing printing{.PrintSlips = [sp = w->slips.get()](const db::Ctx& ctx, const std::string& bill) {
    return sp->PrintSlips(ctx, bill);
  }};
  orders::Papers papers = BillPapers(n.tickets);
  BillRoutes(n.orders, n.menu, n.halls, n.reg, mux, &printing, &papers);
  // the kitchen's till screens come here
  n.reg.ScreenRoutes(
      mux, n.bar,
      [&staff = n.staff](const db::Ctx& ctx, std::string_view name, std::string_view password) {
        return staff.PasswordOwner(ctx, name, password);
      },
      [&staff = n.staff](const db::Ctx& ctx, const std::string& person, const std::string& right) {
        return staff.May(ctx, person, right);
      });
  HallRoutes(n.halls, n.orders, n.reg, n.seller, mux);
  // the tickets come here
  // the papers a bill's page links to; no guest programme gives a join code yet
  n.tickets.Routes(mux, BillHeads(n.orders), nullptr);
  // no suppliers are offered at a cash out until the receipts area comes
  n.reg.TillRoutes(mux, n.bar, salesOf(n.orders), registerWorkers(n.tillWorkers), nullptr);
  staff::TillRoutes(n.staff, n.doors, mux);
  staff::OfficeRoutes(n.staff, n.doors, mux);
  staff::OfficeRoutes(n.staff, mux);
  // the write-offs' and cooking's till screens, the stop list, the taps' till screens, the opened
  // bottles and the rota at the till come here

  // -- the office --
  menu::OfficeRoutes(n.menu, mux);
  recipes::Routes(mux);
  // the price list and the extras come here
  pricing::Service{n.pool}.OfficeRoutes(mux);
  // the certificates come here
  taps::OfficeRoutes(n.menu, n.portions, mux);
  // the booking screens come here
  stockcard::OfficeRoutes(n.stockcard, mux);
  // the network twins come here
  // Beer sorts, the receipts' dates left and the menu's minimums come with their areas; until
  // then the list has no beer tabs' extras, no "Срок подходит" and no "Заканчивается".
  n.stocklist.OfficeRoutes(mux, std::nullopt, nullptr, nullptr);
  // the receipt notes, write-offs, stocktakes, cooking and the sort card come here
  paper::Routes(mux, hints(n.stock));
  // the money, the pay and the rota come here
  n.ledger.OfficeRoutes(mux);
  // the accounting books come here
  n.reg.OfficeRoutes(mux, n.bar, salesOf(n.orders));
  // the bills' office comes here
  PrinterRoutes(n.reg, n.company, mux);
  // no account is linked to a bank until the money area comes
  company::OfficeRoutes(n.company, mux, nullptr);
  company::TaxRoutes(n.company, mux, ausnFacts(n.ledger, n.staff));
  // the VAT of the menu, EDO, Chestny ZNAK, EGAIS, the uplink, the updates, the guests' bonuses
  // and the office home with its journal come here
  return w;
}

}  // namespace tarn::app
