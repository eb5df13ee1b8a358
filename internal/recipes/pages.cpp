/*
 * Lists the template blocks a card's page parses, and answers two routes with the tab's style
 * sheet and script straight from the embedded tree, each looked up once when its route is
 * registered.
 */
#include "recipes/pages.h"

#include "platform/base/fail.h"
#include "platform/paper/paper.h"

namespace tarn::recipes {

std::vector<pages::Block> Blocks() {
  return {{&Pages(), "web/tech-card.html"},
          {&Pages(), "web/tech-card-food.html"},
          {&Pages(), "web/tech-card-history.html"},
          paper::CellBlock(),
          paper::ShelfBlock()};
}

namespace {
void Serve(http::Mux& mux, const std::string& pattern, const std::string& path, const std::string& type) {
  const embed::File* f = Pages().Find(path);
  // Thrown during registration, before the handler exists, so the pointer it captures is never
  // null.
  if (!f) throw Error("recipes: " + path + " is not carried");
  mux.Handle(pattern, [f, type](http::Response& w, http::Request&) {
    w.Header().Set("Content-Type", type);
    w.WriteHeader(200);
    w.Write(f->body);
  });
}
}  // namespace

void Routes(http::Mux& mux) {
  Serve(mux, "GET /office/recipes/card.css", "web/card.css", "text/css; charset=utf-8");
  Serve(mux, "GET /office/recipes/recount.js", "web/recount.js", "text/javascript; charset=utf-8");
}

}  // namespace tarn::recipes
