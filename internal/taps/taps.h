// The taps area. Built so far: the office page of the pour measures book under the sale settings
// ("/office/settings/portions"), which shows how many menu lines each measure pours.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"
#include "portions/portions.h"

namespace tarn::http {
class Mux;
}

namespace tarn::taps {

// The area's page files: "web/portions.html".
const embed::Tree& Files();

// One row of the measures page.
struct Measure {
  std::string ID, Name, Quantity, Unit;
  int Used = 0;            // menu lines poured by it
  bool OfNetwork = false;  // the row came from the network's directory

  // The question of its removal: "Удалить порцию «…»?", what it means for the lines poured by it,
  // "Вернуть удалённую нечем."
  std::string Asked() const;
};
TARN_RECORD(Measure, ID, Name, Quantity, Unit, Used, OfNetwork, Asked);

// The book in its order, each measure with the number of lines poured by it and whether the
// network owns it. Throws what the reads throw.
std::vector<Measure> measures(const std::vector<portions::Portion>& book, const std::map<std::string, int>& uses,
                              const std::vector<std::string>& ofNetwork);

// Registers "GET /office/settings/portions" with its style sheet and its presses: add ("POST
// /office/settings/portions"), save and remove of one measure; the failure heading of the add.
// Throws at start when the page does not parse.
void OfficeRoutes(menu::Service& menu, portions::Service& measures, http::Mux& mux);

}  // namespace tarn::taps
