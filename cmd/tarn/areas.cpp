#include <set>

#include "cmd/tarn/app.h"
#include "company/company.h"
#include "extras/extras.h"
#include "halls/halls.h"
#include "ledger/ledger.h"
#include "menu/menu.h"
#include "orders/orders.h"
#include "portions/portions.h"
#include "pricing/pricing.h"
#include "recipes/recipes.h"
#include "register/register.h"
#include "shelves/shelves.h"
#include "sorts/sorts.h"
#include "staff/staff.h"
#include "stock/stock.h"
#include "stock/stocklist.h"
#include "tickets/tickets.h"
#include "writeoffs/writeoffs.h"

namespace tarn::app {

// The venue's areas in the order of the area table: the order decides the load order among
// areas that do not depend on each other. An area joins here when its package is built.
std::vector<db::Area> Areas() {
  return {stock::Area(), recipes::Area(), pricing::Area(), portions::Area(), shelves::Area(), menu::Area(),
          extras::Area(), reg::Area(),   orders::Area(), staff::Area(),   ledger::Area(),   company::Area(),
          stocklist::Area(), halls::Area(), tickets::Area(), writeoffs::Area(), sorts::Area()};
}

news::Network TheNetwork() {
  news::Network n;
  n.Tables = {"stock.pictures",      "stock.items",        "stock.barcodes",    "stock.joins",
              "stock.not_twins",     "menu.pictures",      "shelves.groups",    "shelves.parent_moves",
              "portions.portions",   "menu.products",      "menu.group_moves",  "recipes.cards",
              "recipes.components",  "recipes.component_edits", "recipes.photos", "recipes.methods",
              "extras.variants",     "extras.bindings",    "extras.variant_follows", "sorts.producers",
              "sorts.sorts",         "sorts.labels",       "sorts.matches",     "sorts.inn_producers",
              "sorts.checks",        "staff.rights",       "staff.grants",      "staff.rights_changes"};
  n.Parts = {{"recipes.cards", {"line_id"}},
             {"recipes.components", {"card_id"}},
             {"recipes.component_edits", {"card_id"}},
             {"recipes.methods", {"line_id"}},
             {"extras.bindings", {"group_id", "product_id"}},
             {"extras.variant_follows", {"variant_id"}},
             {"sorts.labels", {"sort_id"}},
             {"sorts.matches", {"sort_id"}}};
  n.Office = {"sorts.checks", "staff.rights", "staff.grants", "staff.rights_changes", "stock.joins", "stock.not_twins"};
  n.New = {{"stock.items", "select stockcard.came_from_network($1::text[])"},
           {"stock.joins", "select twins.came_from_network($1::text[])"}};
  n.Refuse = {{"stock.items", "select stock.network_refusal($1)"}};

  // A directory lives in its area's schema: an area this build does not carry has no tables yet.
  std::set<std::string> schemas;
  for (const auto& a : Areas()) schemas.insert(a.Schema);
  std::vector<std::string> kept;
  for (const auto& t : n.Tables)
    if (schemas.count(t.substr(0, t.find('.')))) kept.push_back(t);
  n.Tables = kept;
  return n;
}

}  // namespace tarn::app
