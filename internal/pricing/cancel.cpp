// The press that cancels a price or a sale switch waiting ahead, from a price card.
#include "platform/base/text.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/money.h"
#include "platform/pages/say.h"
#include "pricing/pricing.h"

namespace tarn::pricing {

void CancelRoutes(http::Mux& mux, CancelPrice price, CancelSwitch sale) {
  // Both actions are captured by value, because the handler runs after CancelRoutes has returned
  // and its parameters are gone.
  mux.Handle("POST /office/prices/{id}/cancel", [price, sale](http::Response& w, http::Request& r) {
    std::string back, id = r.PathValue("id"), switched, shown;
    if (!IsUuid(id)) return http::NotFound(w, r);
    try {
      // Read in a try of its own: until `back` is known there is no card to return to, so a
      // failure here goes to Fail and later ones go to Back.
      back = card(r.FormValue("back"));
      switched = r.FormValue("sale");
      shown = r.FormValue("cancel");
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    std::string author = door::Signed(r, door::At(r).Name);
    try {
      // A filled `sale` field means a sale switch is cancelled, otherwise a price is. Any value
      // other than "on" counts as a removal from sale.
      if (!switched.empty()) {
        sale(r, id, switched == "on", author);
        return pages::Did(w, r, back, switched == "on" ? "Возврат в продажу отменён." : "Снятие с продажи отменено.");
      }
      // Passes the price shown on the card along with the key; the same text is formatted for the
      // message below.
      price(r, id, shown, author);
    } catch (...) {
      return pages::Back(w, r, back, std::current_exception());
    }
    pages::Did(w, r, back, "Цена " + pages::Money(shown) + " ₽ отменена.");
  });
}

}  // namespace tarn::pricing
