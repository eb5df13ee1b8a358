// The office presses of the menu.
#include "menu/menu.h"
#include "platform/pages/money.h"
#include "pricing/pricing.h"

namespace tarn::menu {

// Hooks the menu's office actions onto the mux, handing the cancel requests that pricing's routes
// receive to the service's signed methods; the handlers hold s by reference, so it must outlive
// the mux.
void OfficeRoutes(Service& s, http::Mux& mux) {
  pricing::CancelRoutes(
      mux,
      [&s](const db::Ctx& ctx, const std::string& entry, const std::string& shown, const std::string& author) {
        s.CancelPriceBy(ctx, entry, pages::Number(shown), author);
      },
      [&s](const db::Ctx& ctx, const std::string& id, bool selling, const std::string& author) {
        s.CancelSaleBy(ctx, id, selling, author);
      });
  StopRoutes(s, mux);
  happyRoutes(s, mux);
}

}  // namespace tarn::menu
