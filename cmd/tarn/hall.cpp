// The halls' till screen in the venue: the bills area's loads and lists, the register's shift of
// the computer's till, and the person at the till as the one seller.
#include "cmd/tarn/app.h"
#include "cmd/tarn/workers.h"
#include "halls/till.h"
#include "orders/orders.h"
#include "register/register.h"

namespace tarn::app {

namespace {

halls::Bill billOf(const orders::Bill& b) { return {b.ID, b.Number, b.Status, b.Total, b.Seller, b.TableID, b.Name}; }

std::vector<halls::Bill> billsOf(const std::vector<orders::Bill>& in) {
  std::vector<halls::Bill> out;
  for (const orders::Bill& b : in) out.push_back(billOf(b));
  return out;
}

halls::Shift shiftOf(const reg::Shift& s) { return {s.ID, s.Number, s.Opened, s.Closed}; }

}  // namespace

void HallRoutes(halls::Service& rooms, orders::Service& bills, reg::Service& till,
                std::function<std::vector<Worker>(const http::Request&)> seller, http::Mux& mux) {
  const std::string bar = reg::Bar;
  halls::Orders o;
  o.Bills = [&bills, bar](const db::Ctx& ctx, const std::string& shift) { return billsOf(bills.Bills(ctx, bar, shift)); };
  o.BillsOn = [&bills, bar](const db::Ctx& ctx, const std::string& table) {
    return billsOf(bills.BillsOn(ctx, bar, table));
  };
  o.OnTables = [&bills, bar](const db::Ctx& ctx) {
    std::map<std::string, halls::Busy> out;
    for (const auto& [table, b] : bills.OnTables(ctx, bar))
      out[table] = {b.TableID, b.Bills, b.Total, b.Seller, b.Served, b.Ready, b.Late, b.Waited, b.Bill, b.Names};
    return out;
  };
  halls::Shifts s;
  s.Current = [&till, bar](http::Request& r) -> std::optional<halls::Shift> {
    std::optional<reg::Shift> open = till.Current(r, bar, reg::MachineOf(r));
    if (!open) return std::nullopt;
    return shiftOf(*open);
  };
  s.Before = [&till, bar](const db::Ctx& ctx, const std::string& shift) -> std::optional<halls::Shift> {
    std::optional<reg::Shift> before = till.Before(ctx, bar, shift);
    if (!before) return std::nullopt;
    return shiftOf(*before);
  };
  auto workers = [seller = std::move(seller)](http::Request& r) {
    std::vector<halls::Worker> out;
    for (const Worker& w : seller(r)) out.push_back({w.PersonID, w.ShiftID, w.Name, w.OnShift});
    return out;
  };
  // the bookings' marks come with their area; until then the screen has no «Брони»
  halls::TillRoutes(rooms, mux, std::move(o), std::move(s), std::move(workers), nullptr);
}

}  // namespace tarn::app
