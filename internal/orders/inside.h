// What the area's files share and nobody else needs.
#pragma once

#include "orders/orders.h"
#include "platform/base/fail.h"

namespace tarn::orders {

// A bill that is not in this bar, or none.
struct NoRows : Error {
  NoRows() : Error("no rows in result set") {}
};

Order orderAt(const db::Rows& rows, std::size_t k);

// A text array literal; quotes and backslashes inside the values are escaped.
std::string arrayOf(const std::vector<std::string>& v);

// The payment window: a key pressed inside it answers the next address ("" when the request is
// no key press); the window drawn for this request of an open bill; the pay press route.
std::string payPressed(http::Request& r);
templates::Value payWindow(Service& s, http::Request& r, const std::string& till, const std::string& bar,
                           const std::string& press, int number);
void payRoutes(Service& s, http::Mux& mux, const Wiring& wiring);

// After a press that sent: prints what waits and takes back the failed parts of screenless
// places; answers them with the undone message's heading and text ("" heading when none). Throws
// when the run is cut short (the database lost): nobody knows then what the places got.
std::pair<std::string, std::string> printAfterPress(Service& s, const Printing& printing, const db::Ctx& ctx,
                                                    const std::string& bill);
// The guest bill paper's presses.
void precheckRoutes(Service& s, http::Mux& mux, const Wiring& wiring);
// GET /orders/ready and «Отнесли» (POST /orders/{id}/serve).
void servingRoutes(Service& s, http::Mux& mux, const Wiring& wiring);
// The unprinted places this till reports: the sort slips always, another place only when it has
// no screen. Throws "whether the place has a screen: …".
std::vector<printer::Unprinted> atTill(Service& s, const db::Ctx& ctx, const std::string& bar,
                                       const std::vector<printer::Unprinted>& unprinted);
// One sentence naming each printer with its reason: "Принтер кухни не отвечает."
std::string unprintedSaid(const std::vector<printer::Unprinted>& u);

// The address with the form's non-empty menu place; back to the bill at the line pressed, a
// failure as its one-shot message.
std::string placeOf(http::Request& r, const std::string& address);
void backAt(http::Response& w, http::Request& r, const std::exception_ptr& failure, const std::string& line);

// The typing windows: a key pressed in one answers the window's next address ("" when the
// request is no key press); the comment window of a line, drawn when the address asks for it
// (an empty value when the line takes no comment or the guest bill paper stands); the address
// that opens it; the cancel and comment presses.
std::string typedTo(http::Request& r);
templates::Value noteOn(Service& s, http::Request& r, const std::string& bar, const std::string& bill,
                        const std::vector<Item>& items, bool standing);
std::string noteAt(http::Request& r, const std::string& bill, const Item& line);
void cancelRoutes(Service& s, http::Mux& mux, const Wiring& wiring);
// «Чеки на сорта» (POST /orders/{id}/sorts).
void sortsRoutes(Service& s, http::Mux& mux, const Wiring& wiring);

}  // namespace tarn::orders
