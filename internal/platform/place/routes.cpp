#include "platform/place/routes.h"

#include <mutex>

#include "platform/place/place.h"
#include "platform/web/shelf.h"

namespace tarn::place {

void Routes(web::Mux& mux) {
  static std::once_flag shipped;
  std::call_once(shipped, [] { web::Ship("/", Files()); });
  mux.Handle("GET /place.js", web::Files("/"));
}

}  // namespace tarn::place
