// The prep's card page as the stock item card will route its "Техкарта" tab, for the tests of the
// tab and the browser fixture only: GET and POST "/office/stock/{id}" with tab=card and the cancel
// press of a composition set ahead. The program itself gets these routes from the stock item card.
#pragma once

#include <string>

#include "platform/base/fail.h"
#include "platform/embed/embed.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"
#include "recipes/pages.h"

namespace tarn::recipes {

// What the page template reads. The card is held by value, so Draw moves it in.
struct HostPage {
  std::string Title, Section = "stock/items", Name;
  Card Tab;
};
TARN_RECORD(HostPage, Title, Section, Name, Tab);

inline const embed::Tree& HostFiles() {
  // Both statics are built once, on the first call, and the returned reference stays valid until
  // the program ends.
  static const embed::File files[] = {
      {"host/card.html",
       R"T({{define "content"}}<nav class="path" aria-label="Путь"><a href="/office/stock">Склад</a></nav>
<div class="lede"><div class="head-text"><h1>{{.Name}}</h1><p class="note">Заготовка</p></div></div>
<nav class="tabs" aria-label="Разделы карточки"><a class="tab" href="#">Позиция</a><a class="tab tab--on" aria-current="page" href="#">Техкарта</a><a class="tab" href="#">Движения</a></nav>
{{template "tech-card" .Tab}}{{end}})T"},
  };
  static const embed::Tree tree{files};
  return tree;
}

// The handlers capture this object and it holds its services by reference, so it must outlive the
// mux it registers on, and both services must outlive it.
struct Host {
  Service& recipes;
  stock::Service& store;
  templates::Set page = pages::OfficePage(HostFiles(), "host/card.html", Blocks());

  // The address given here is where the press handler sends the browser back to, through door.At.
  Door DoorOf(const std::string& id) {
    return recipes.PrepDoor(id, "/office/stock/" + id + "?tab=card", &store, nullptr);
  }
  void Draw(http::Response& w, http::Request& r, const std::string& id, Card card) {
    // The fields are filled by position, so Section's default has to be repeated to reach Name;
    // Title stays empty until the name has been read.
    HostPage p{"", "stock/items", store.pool.One(r, "prep name", "select name from stock.items where id = $1::uuid", {id}),
               std::move(card)};
    p.Title = p.Name;
    pages::Screen(w, r, page, "office", templates::Value::View(p));
  }
  void Register(http::Mux& mux) {
    Routes(mux);
    mux.Handle("GET /office/stock/{id}", [this](http::Response& w, http::Request& r) {
      std::string id = r.PathValue("id");
      // The id is checked before it reaches the uuid cast in Draw's query.
      if (!pages::Key(id)) return http::NotFound(w, r);
      Draw(w, r, id, recipes.Open(r, DoorOf(id)));
    });
    mux.Handle("POST /office/stock/{id}", [this](http::Response& w, http::Request& r) {
      std::string id = r.PathValue("id");
      if (!pages::Key(id)) return http::NotFound(w, r);
      Door door = DoorOf(id);
      // An address from Away ends the request with a 303 redirect, before Press runs.
      std::string away = Away(r, door);
      if (!away.empty()) return http::Redirect(w, r, away, 303);
      std::string said;
      // Press either returns a card, which is drawn again in this same response, or returns
      // nothing, and then the text it left in said goes with the return to the tab.
      auto card = recipes.Press(r, door, said);
      if (!card) return pages::Did(w, r, door.At, said);
      Draw(w, r, id, std::move(*card));
    });
    mux.Handle("POST /office/stock/{id}/card/cancel", [this](http::Response& w, http::Request& r) {
      std::string id = r.PathValue("id");
      std::string at = "/office/stock/" + id + "?tab=card";
      try {
        // The form sends back the composition's id together with its print, so the cancel is
        // judged against what the person saw. A refusal comes as an exception and leads back to
        // the same tab.
        std::string day = recipes.CancelPrep(r, id, r.FormValue("card"), r.FormValue("print"));
        pages::Did(w, r, at, "Состав с " + day + " отменён.");
      } catch (...) {
        pages::Back(w, r, at, std::current_exception());
      }
    });
  }
};

}  // namespace tarn::recipes
