/*
 * Looks the file up when the handler is made, so a missing one throws there and not during a
 * request.
 */
#include "platform/base/fail.h"
#include "platform/http/shelf.h"

namespace tarn::http {

Handler AreaFile(const embed::Tree& files, const std::string& path, const std::string& kind) {
  const embed::File* f = files.Find(path);
  if (!f) throw Error(path + " is not carried");
  // f points into the tree's storage, which must outlive the handler.
  return [f, kind](Response& w, Request&) {
    w.Header().Set("Content-Type", kind);
    w.WriteHeader(200);
    w.Write(f->body);
  };
}

}  // namespace tarn::http
