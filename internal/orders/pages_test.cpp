// The bill page through the real routes in process: a refused first tile comes back to the sheet
// with its refusal, a bill that is gone leads to the hall screen.
#include <gtest/gtest.h>

#include "company/company.h"
#include "extras/extras.h"
#include "halls/halls.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "orders/orderstest.h"
#include "tickets/tickets.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/mux.h"
#include "platform/pages/say.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "staff/staff.h"
#include "stock/stock.h"

namespace tarn::orders {
namespace {

// Drives the bill routes without a network: each test builds its own till, sends requests straight
// into the mux and follows a redirect by sending its Location back as a GET. The database is
// shared, so random keys keep the tests' rows apart.
const db::Ctx ctx;

db::Pool& Pool() { return test::Pool(); }
std::string One(const std::string& sql, const db::Args& args = {}) { return Pool().One(ctx, "test", sql, args); }

// The handlers registered in the constructor keep a reference to `s`, so a Till has to stay in
// place while its mux is used.
struct Till {
  Service s{Pool()};
  http::Mux mux;
  std::string bar = One("select gen_random_uuid()::text");
  Till() {
    // With no Working set, the page gets an empty worker list, so a sheet here has no seller.
    Wiring w;
    w.Bar = bar;
    w.Menu = OnTapsFirst([](http::Request& r) {
      TillMenu m;
      m.Group = r.Query().Get("group");
      return m;
    });
    Routes(s, mux, w);
  }
  http::Recorder send(const std::string& method, const std::string& target, const std::string& body = "") {
    http::Request r = http::Request::Make(method, target, body);
    if (!body.empty()) r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    http::Recorder w;
    mux(w, r);
    return w;
  }
};

TEST(BillPage, ARefusedFirstTileComesBackToTheSheet) {
  Till t;  // its bar has no till shift open
  std::string beer = One("select gen_random_uuid()::text");
  // In "new.-.-" each dash reads as empty: no table, no shift. Both keys must be well formed, or
  // the press ends in 404 before StartOrder runs.
  http::Recorder pressed = t.send("POST", "/orders/new.-.-/items",
                                  "key=" + One("select gen_random_uuid()::text") + "&product_id=" + beer +
                                      "&quantity=1&group=taps");
  ASSERT_EQ(pressed.Code, 303);
  std::string to = pressed.Header().Get("Location");
  // Matches only the start, leaving room for the refusal after the group that placeOf carried
  // over.
  EXPECT_EQ(to.rfind("/orders/new.-.-?group=taps", 0), 0u) << to;
  http::Recorder shown = t.send("GET", to);
  EXPECT_EQ(shown.Code, 409);
  EXPECT_NE(shown.Body.find("Кассовая смена не открыта: деньги вечера некуда записать."), std::string::npos);
  EXPECT_NE(shown.Body.find("Новый заказ"), std::string::npos);
  EXPECT_NE(shown.Body.find("Пусто. Выберите позицию справа."), std::string::npos);
}

TEST(BillPage, AGoneBillLeadsToTheHall) {
  Till t;
  // A well-formed key passes the key check, so the redirect comes from OrderOf finding no row.
  http::Recorder w = t.send("GET", "/orders/" + One("select gen_random_uuid()::text"));
  ASSERT_EQ(w.Code, 303);
  std::string to = w.Header().Get("Location");
  EXPECT_EQ(to.rfind("/orders?wrong=", 0), 0u) << to;
  auto said = pages::Taken(to).second;
  EXPECT_EQ(said.Wrong, "Этого заказа больше нет: без позиций заказ не хранится.");
  EXPECT_EQ(t.send("GET", "/orders/nonsense").Code, 404);
  // "x" already fails the product check, so "y" is never looked at.
  EXPECT_EQ(t.send("POST", "/orders/new.-.-/items", "product_id=x&key=y").Code, 404);
}

}  // namespace
}  // namespace tarn::orders
