// The stock item card: the office page of one stock item at /office/stock/{id} with its sheet
// (what the item is and how it is counted, every fault of it told at once), the tech card of a
// prep and the item's movements; and the sheet of a new item at /office/stock/new.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/embed/embed.h"
#include "platform/http/mux.h"
#include "stock/stock.h"

namespace tarn::recipes {
struct Service;
}  // namespace tarn::recipes

namespace tarn::stockcard {

// The area's page files: "web/item.html", "web/item.css".
const embed::Tree& Files();

// The card's service: the stock service it draws and saves through, and the tech cards of preps
// when that area is wired.
struct Service {
  stock::Service& store;
  recipes::Service* cards = nullptr;
};

// A tab of the card.
struct Tab {
  std::string Name, Href;
  bool On = false;
};

// A kind the sheet offers, with what it has (the style sheet shows the fields by these marks).
struct Mark {
  std::string ID, Name;
  bool Sold = false, Beer = false, Pieces = false, Bottled = false, Bought = false, Supply = false;
};

// An expense article a supply's cost may go to.
struct Article {
  std::string Account, Title;
};

// The kinds a stored item may be given: its own, goods and ingredient for each other, and after a
// movement only those counted in its unit; every kind for a new item.
std::vector<Mark> Becoming(const std::string& kind, const std::string& unit, bool moved);

// Registers the card's routes: GET and POST "/office/stock/{id}", "/office/stock/new", the tech
// card's cancel press, "/office/stock/item.css" and the tech card's own files. Throws when a page
// does not parse.
// The tech card tab's own style sheet and script are the recipes area's routes, registered by start-up.
void OfficeRoutes(Service& s, http::Mux& mux);

}  // namespace tarn::stockcard
