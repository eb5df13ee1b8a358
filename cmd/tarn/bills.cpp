// The bills area in the venue: the till menu filled for every request from the menu and the
// stock looks, the seller at the till, and the bill routes.
#include <map>
#include <set>

#include "cmd/tarn/app.h"
#include "halls/halls.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "platform/base/fail.h"
#include "platform/base/log.h"
#include "register/register.h"
#include "staff/door.h"
#include "staff/staff.h"

namespace tarn::app {

namespace {

orders::TillGroup tillGroup(const menu::Group& g) { return orders::TillGroup{g.ID, g.Name, g.Products}; }

// The topmost group above `id` among the groups of the tree.
std::string topOf(const std::map<std::string, const menu::Group*>& byID, const std::string& id) {
  std::string at = id;
  for (int guard = 0; guard < 64; ++guard) {
    auto g = byID.find(at);
    if (g == byID.end() || g->second->ParentID.empty() || !byID.count(g->second->ParentID)) return at;
    at = g->second->ParentID;
  }
  return at;
}

}  // namespace

orders::MenuOf TillMenu(menu::Service& menus) {
  return [&menus](http::Request& r) {
    orders::TillMenu m;
    http::Values q = r.Query();
    m.Group = q.Get("group");
    m.Query = q.Get("q");
    std::vector<menu::Group> groups;
    try {
      groups = menus.Groups(r);
    } catch (...) {
      Log("menu groups unavailable: " + TextOf(std::current_exception()));
    }
    m.Groups.push_back(orders::TapsTab());
    std::map<std::string, const menu::Group*> byID;
    for (const menu::Group& g : groups) byID[g.ID] = &g;
    for (const menu::Group& g : groups)
      if (g.Fixed == "packaged" || g.Fixed == "other") m.Groups.push_back(tillGroup(g));
    if (m.Group == "taps") m.Tab = "taps";
    if (auto g = byID.find(m.Group); g != byID.end() && m.Query.empty()) {
      m.Shelf = g->second->Name;
      m.Tab = topOf(byID, m.Group);
      if (auto up = byID.find(g->second->ParentID); up != byID.end()) m.Up = tillGroup(*up->second);
      for (const menu::Group& k : groups)
        if (k.ParentID == m.Group) m.Kids.push_back(tillGroup(k));
    }
    if (m.AtShelves()) return m;
    if (m.OnTaps() && m.Query.empty()) {
      // the draught board comes with the taps area; until then the tab has no taps
      m.Tap = q.Get("tap");
      return m;
    }
    std::vector<menu::Sellable> tiles;
    try {
      tiles = menus.Sellables(r, m.Group, m.Query);
    } catch (...) {
      Log("price list unavailable: " + TextOf(std::current_exception()));
    }
    for (const menu::Sellable& t : tiles) {
      orders::TillProduct p{t.ID, t.Name, t.Price, t.Left, t.Look.Paint, "", false, t.Stop, t.Draught};
      // a tile on a beer sort shows the sort's label or nothing; the sorts directory comes with
      // its area, so such a tile has no picture yet
      if (t.Sort.empty() && !t.Look.Picture.empty()) p.Picture = "/pictures/" + t.Look.Picture + "?look=1";
      m.Products.push_back(std::move(p));
    }
    return m;
  };
}

orders::Sellers TillSeller() {
  return [](http::Request& r) {
    staff::Who who = staff::WhoIs(r);
    if (who.ShiftID.empty()) return std::vector<orders::Worker>{};
    return std::vector<orders::Worker>{{who.PersonID, who.ShiftID, who.Name, true}};
  };
}

void BillRoutes(orders::Service& bills, menu::Service& menus, halls::Service& rooms, reg::Service& till,
                http::Mux& mux, const orders::Printing* printing, const orders::Papers* papers) {
  orders::Wiring w;
  w.Bar = reg::Bar;
  w.Menu = orders::OnTapsFirst(TillMenu(menus));
  w.Working = TillSeller();
  w.Rooms.Where = [&rooms](const db::Ctx& ctx, const std::string& table) {
    halls::Stand at = rooms.Where(ctx, table);
    return orders::Stand{at.HallID, at.Label, int(at.CellX), int(at.CellY)};
  };
  w.Shifts.Current = [&till](http::Request& r) {
    std::optional<reg::Shift> open = till.Current(r, reg::Bar, reg::MachineOf(r));
    return open ? open->ID : std::string();
  };
  w.Till = [](http::Request& r) { return reg::MachineOf(r); };
  if (printing) w.Printing = *printing;
  if (papers) w.Papers = *papers;
  orders::Routes(bills, mux, std::move(w));
}

}  // namespace tarn::app
