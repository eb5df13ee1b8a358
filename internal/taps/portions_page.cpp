// The office page of the pour measures book.
#include <memory>
#include <set>

#include "platform/base/fail.h"
#include "platform/db/mark.h"
#include "platform/http/mux.h"
#include "platform/pages/money.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "taps/taps.h"

namespace tarn::taps {

namespace {

// Used both as the page's Back value and as the address every press returns to, whether it is done
// or refused.
const char* const at = "/office/settings/portions";

// A press gives its done text or throws; either way the page is drawn again by a redirect.
template <class F>
void measuresPress(http::Response& w, http::Request& r, F press) {
  std::string done;
  try {
    done = press();
  } catch (...) {
    return pages::Back(w, r, at, std::current_exception());
  }
  pages::Did(w, r, at, done);
}

}  // namespace

std::string Measure::Asked() const {
  // The middle sentence appears only for a measure that is in use. With Used at 1 it names 1 line
  // to be set again; with 0 the question goes straight to the warning that removal cannot be
  // undone.
  std::string used = Used ? " Ею налиты " + std::to_string(Used) + " позиции: их придётся задать заново." : "";
  return "Удалить порцию «" + Name + "»?" + used + " Вернуть удалённую нечем.";
}

std::vector<Measure> measures(const std::vector<portions::Portion>& book, const std::map<std::string, int>& uses,
                              const std::vector<std::string>& ofNetwork) {
  // A set, so that each row of the book is checked without walking the whole list of network keys.
  std::set<std::string> network(ofNetwork.begin(), ofNetwork.end());
  std::vector<Measure> out;
  out.reserve(book.size());
  for (const auto& p : book) {
    // A measure that no line pours may be absent from uses, and that counts as 0. Keys of uses or
    // ofNetwork that are not in the book are ignored, because the rows follow the book alone.
    auto used = uses.find(p.ID);
    out.push_back({p.ID, p.Name, p.Quantity, p.Unit, used == uses.end() ? 0 : used->second, network.count(p.ID) > 0});
  }
  return out;
}

void OfficeRoutes(menu::Service& menu, portions::Service& book, http::Mux& mux) {
  // The page is parsed once at start, and the handler shares ownership of it, so it outlives this
  // function.
  auto page = std::make_shared<const templates::Set>(pages::OfficePage(Files(), "web/portions.html"));
  const embed::File* css = Files().Find("web/portions.css");
  // Checked at registration, so a build without the style sheet stops at start-up and the handler
  // may use css without a null check.
  if (!css) throw Error("taps: web/portions.css is not carried");
  mux.Handle("GET /office/settings/portions.css", [css](http::Response& w, http::Request&) {
    w.Header().Set("Content-Type", "text/css; charset=utf-8");
    w.WriteHeader(200);
    w.Write(css->body);
  });
  // The heading shown above a refused add. Save and remove get theirs without being registered
  // here.
  pages::Words({{"POST /office/settings/portions", "Не добавлено"}});

  mux.Handle("GET /office/settings/portions", [&menu, &book, page](http::Response& w, http::Request& r) {
    std::vector<Measure> rows;
    std::set<std::string> network;
    // The reads are finished before anything is drawn, so a failure in one of them gives the
    // failure page and not half a table.
    try {
      std::vector<portions::Portion> all = book.List(r);
      std::map<std::string, int> uses = menu.PortionUses(r);
      network = db::NetworkKeys(r, book.pool, {"portions.portions"});
      rows = measures(all, uses, {network.begin(), network.end()});
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    templates::Map data{{"Title", "Порции"},
                        {"Section", "settings/sale"},
                        {"Portions", std::move(rows)},
                        {"Back", at},
                        {"Network", !network.empty()}};
    pages::Screen(w, r, *page, "office", data);
  });

  mux.Handle("POST /office/settings/portions", [&book](http::Response& w, http::Request& r) {
    measuresPress(w, r, [&] {
      std::string name = r.FormValue("name");
      // pages::Number turns the typed quantity into the form the book takes, for example with a
      // decimal comma. If it or Add throws, the done text is never built.
      book.Add(r, name, pages::Number(r.FormValue("quantity")), r.FormValue("unit"));
      return "Заведена порция: «" + name + "». Цену ей ставят на карточке.";
    });
  });

  mux.Handle("POST /office/settings/portions/{id}/save", [&book](http::Response& w, http::Request& r) {
    measuresPress(w, r, [&] {
      std::string name = r.FormValue("name");
      // No unit is read here: a save changes the name and the quantity, and the unit stays as it
      // was given when the measure was added.
      book.Save(r, r.PathValue("id"), name, pages::Number(r.FormValue("quantity")));
      return "Сохранена порция: «" + name + "».";
    });
  });

  // Removal goes through the menu service and not the book, since the menu knows which lines are
  // poured by the measure; one still in use is refused.
  mux.Handle("POST /office/settings/portions/{id}/remove", [&menu](http::Response& w, http::Request& r) {
    measuresPress(w, r, [&] {
      menu.RemovePortion(r, r.PathValue("id"));
      return std::string("Порция убрана. Позиции, налитые ею, остались с прежними ценами.");
    });
  });
}

}  // namespace tarn::taps
