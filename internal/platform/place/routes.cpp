/*
 * The first call shelves the script's file tree, while each call adds the handler to its own mux.
 */
#include "platform/place/routes.h"

#include <mutex>

#include "platform/place/place.h"
#include "platform/http/shelf.h"

namespace tarn::place {

void Routes(http::Mux& mux) {
  static std::once_flag shipped;
  std::call_once(shipped, [] { http::Ship("/", Files()); });
  mux.Handle("GET /place.js", http::Files("/"));
}

}  // namespace tarn::place
