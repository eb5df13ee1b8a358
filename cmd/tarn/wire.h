// The wiring of the venue's screens: the record of services and function values that start-up
// fills, and the registration of every area's routes from it in the program's fixed order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/tarn/workers.h"
#include "company/company.h"
#include "halls/halls.h"
#include "kitchen/kitchen.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "platform/door/tries.h"
#include "portions/portions.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"
#include "stock/stocklist.h"
#include "stockcard/stockcard.h"
#include "tickets/tickets.h"

namespace tarn::http {
class Mux;
}
namespace tarn::staff {
struct Doors;
}

namespace tarn::app {

// Everything the registration hands out. Start-up fills it; the services are shared, never
// copied, and must outlive the router. An area joins with its service in this order of fields.
struct node {
  db::Pool& pool;
  bool common = false;  // a network base's office; false in a venue
  std::string bar;
  staff::Service& staff;
  stock::Service& stock;
  menu::Service& menu;
  portions::Service& portions;
  recipes::Service& recipes;
  shelves::Service& shelves;
  reg::Service& reg;  // the till register
  ledger::Service& ledger;
  stocklist::Service& stocklist;
  stockcard::Service& stockcard;  // the card of one stock item
  company::Service& company;
  orders::Service& orders;  // the bills
  halls::Service& halls;
  tickets::Service& tickets;  // the kitchen and bar tickets
  kitchen::Service& kitchen;  // the kitchen and bar screens
  // Everyone on the staff list with their open personal shift, for the till's pickers.
  std::function<std::vector<Worker>(const http::Request&)> tillWorkers;
  // The person behind the request as the one worker while their personal shift is open.
  std::function<std::vector<Worker>(const http::Request&)> seller;
  // The author text of a record this request makes.
  std::function<std::string(const http::Request&)> behind;
  // The doors of the handler chain, which the till and office door pages share with the gate.
  const staff::Doors& doors;
};

// The frame's routes that every router of the areas' pages carries: the close of an open paper
// and the scripts and style sheet of the leave guard, the place mark and the doors.
void FrameRoutes(http::Mux& mux);

// The areas' services over the shared pool, in the order start-up builds them, and the node
// over them. An area joins with its service here, in the node and in the registration.
struct Services {
  Services(db::Pool& pool, std::string listenAddress) : pool(pool), reg{.pool = pool, .ListenAddress = listenAddress} {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  db::Pool& pool;
  menu::Service menu{pool};
  portions::Service portions{pool};
  recipes::Service recipes{pool};
  shelves::Service shelves{pool};
  reg::Service reg;
  stock::Service stock{pool};
  ledger::Service ledger{pool};
  door::Tries tries;
  staff::Service staff{pool, tries};
  company::Service company{pool};
  stocklist::Service stocklist{pool, stock};
  stockcard::Service stockcard{stock, &recipes};
  orders::Service orders{pool};
  halls::Service halls{pool};
  tickets::Service tickets{pool};
  kitchen::Service kitchen{pool};

  // The venue's node: the bar key, these services, the start-up's adapters and the doors.
  node Node(const staff::Doors& doors);
};

// What the registered routes refer to besides the node's services: the node's copy and the
// records made by the registration. It must live as long as the router.
struct Wired;

// Registers the routes of every area on `mux` in the fixed order, each area handed what it needs
// of the others. The first area whose registration throws (a page that does not parse, a pattern
// another area took) ends it: the routes before it stay registered, none after it is, and its
// failure comes out unchanged.
std::shared_ptr<Wired> wireScreens(http::Mux& mux, const node& n);

}  // namespace tarn::app
