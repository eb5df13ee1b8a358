// Start-up's picture routes: the tile pictures the till and the office show.
#include "cmd/tarn/app.h"
#include "platform/pages/say.h"
#include "platform/picture/picture.h"
#include "stock/stock.h"

namespace tarn::app {

void PictureRoutes(http::Mux& mux, stock::Service& stock) {
  auto serve = [&stock](http::Response& w, http::Request& r) {
    try {
      // the menu's pictures and the recipes' photos come next here once those areas are built
      stock::Stored p = stock.Picture(r, r.PathValue("id"));
      picture::Serve(w, r, p.Body, p.Type, p.Put);
    } catch (...) {
      pages::Fail(w, std::current_exception());
    }
  };
  mux.Handle("GET /pictures/{id}", serve);
  mux.Handle("GET /office/pictures/{id}", serve);
}

}  // namespace tarn::app
