// The kitchen and bar screens (schema `kitchen`): the waiting thresholds of every screen, the
// board a screen reads every second or so, the screen pages and the presses on a card. The
// cards themselves are the bills' and the tickets' (orders.kitchen_queue and the press functions).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orders/board.h"
#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"

namespace tarn::http {
class Mux;
}

namespace tarn::kitchen {

// The area's migrations, SQL code and templates.
const embed::Tree& Files();
// The screens' style sheet, served under "/static/".
const embed::Tree& Static();

// Schema `kitchen`, after the bills, the extras and the menu.
db::Area Area();

struct Settings {
  int Yellow = 10, Red = 20;  // minutes of waiting before a card turns yellow, red
  std::string Stamp;          // "yellow:red", the edit stamp
};
TARN_RECORD(Settings, Yellow, Red, Stamp);

// One read of a screen.
struct Board {
  orders::Screen Screen;
  std::vector<orders::Card> Cards;
  kitchen::Settings Settings;
  std::string Now;  // RFC 3339, UTC, whole seconds
  bool History = false;
  std::vector<orders::Alert> Alerts;
  int Stopped = 0;      // kitchen: dishes and extras on the stop list; bar: 0
  std::string Printer;  // "Принтер кухни не отвечает", or ""
};

// How the screens print at once through the start-up's slip printer; each answers whether
// anything printed and the words of what stayed unprinted ("" when all came out).
struct Printing {
  std::function<std::pair<bool, std::string>(const db::Ctx&, const std::string& bill)> CardSlips;
  std::function<std::pair<bool, std::string>(const db::Ctx&, const std::string& place)> PlaceSlips;
};

struct Service {
  db::Pool& pool;

  // The thresholds in force. Throws "read the kitchen settings: …".
  kitchen::Settings Settings(const db::Ctx& ctx);
  // The board of the bar's screen: settings, the stop count (kitchen only), the printer notice
  // and the queue, as separate statements. Throws with the step's context.
  Board board(const db::Ctx& ctx, const std::string& bar, const orders::Screen& screen, bool history);
};

// The screens' pages, their board fragments and the presses on their cards. Throws when the
// templates do not parse (a fault of the build).
void Routes(Service& s, http::Mux& mux, const std::string& bar, Printing printing);

// A press's words made a sentence: the first letter upper-cased and a full stop added.
std::string Sentence(std::string words);

}  // namespace tarn::kitchen
