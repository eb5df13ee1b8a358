// The program's entry, its modes and the venue server's start-up.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "cmd/tarn/workers.h"
#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/news/news.h"
#include "platform/http/mux.h"

namespace tarn::reg {
struct Service;
}  // namespace tarn::reg

namespace tarn::staff {
struct Service;
struct Doors;
}  // namespace tarn::staff

namespace tarn::stock {
struct Service;
}  // namespace tarn::stock

namespace tarn::company {
struct Service;
}  // namespace tarn::company

namespace tarn::menu {
struct Service;
}  // namespace tarn::menu

namespace tarn::orders {
struct Service;
struct Printing;
struct Papers;
}  // namespace tarn::orders

namespace tarn::halls {
struct Service;
}  // namespace tarn::halls

namespace tarn::app {

// Picks the mode by the first argument and runs it; returns the exit status.
int Main(int argc, char** argv);

// The venue mode: flags, the computer folder's settings, the stop context, then serve.
int Run(const std::vector<std::string>& args);

// The venue server's whole life; returns when `stop` is requested and the server has stopped.
void Serve(std::stop_token stop, bool seed, const std::string& forgot);

// Start-up's own routes, before the areas': the static shelf, the style kit and "/" to the till.
void OwnRoutes(http::Mux& mux);

// "GET /pictures/{id}" and "GET /office/pictures/{id}": a stored tile picture, else 404.
void PictureRoutes(http::Mux& mux, stock::Service& store);

// The bill page at the till and its line presses, over the till menu of the menu area and the
// person at the till as the seller, the halls' tables and the till shift open on the computer's till.
// `printing` prints a sent bill's slips (empty: nothing printed, nothing taken back); `papers` tells
// the page of the bill's papers (none: no paper and nothing unprinted shown).
void BillRoutes(orders::Service& bills, menu::Service& menus, halls::Service& rooms, reg::Service& till,
                http::Mux& mux, const orders::Printing* printing = nullptr, const orders::Papers* papers = nullptr);
// The till's hall screen "GET /orders" over the bills on the tables, the till shift open on the
// computer's till and the person at the till as the seller.
void HallRoutes(halls::Service& rooms, orders::Service& bills, reg::Service& till,
                std::function<std::vector<Worker>(const http::Request&)> seller, http::Mux& mux);

// The venue's areas in their fixed order.
std::vector<db::Area> Areas();

// The network directories; only those of areas this program has are guarded.
news::Network TheNetwork();

// Makes sure the database carries its environment mark, from TARN_ENV on the first start.
void EnsureMarked(const db::Ctx& ctx, db::Pool& pool);

// The hosted mode: behind a reverse proxy on a server instead of the bar's own computer.
struct Hosting {
  std::string Proxy;    // the proxy's IP address; empty when not hosted
  std::string Address;  // where browsers find the program, "https://…" without a trailing "/"
};
// Reads TARN_PROXY and TARN_ADDRESS; throws on a proxy that is no IP address or an address
// that is not https.
Hosting Hosted();

// The till register in the venue. The address the listener took ("host:port", the host as ADDR
// names it); the hosted mode set on the register, freeing the main computer's till on a server;
// the till state and the tie the doors take of it.
std::string ListenedAt(const std::string& addr, int port);
void StartRegister(const db::Ctx& ctx, reg::Service& till, const Hosting& hosting);
void RegisterDoors(reg::Service& till, staff::Doors& doors);
// The printers page, its test slip headed by the firm's name.
void PrinterRoutes(reg::Service& till, company::Service& firm, http::Mux& mux);

// The settings file of the computer folder.
struct Settings {
  std::vector<std::pair<std::string, std::string>> items;  // first-appearance order
  void Set(const std::string& name, const std::string& value);
  // Sets the name when it has no value or an empty one.
  void Missing(const std::string& name, const std::string& value);
  // Puts every name into the environment unless it is already set there (even empty).
  void Apply() const;
};
Settings ReadSettings(const std::string& path);
std::string ComputerFolder();
void FromComputer();
void FromFolder(const std::string& folder);

}  // namespace tarn::app
