// The kitchen and bar screens (schema `kitchen`): the waiting thresholds of every screen, the
// board a screen reads every second or so, the screen pages and the presses on a card. The
// cards themselves are the bills' and the tickets' (orders.kitchen_queue and the press functions).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"

namespace tarn::http {
class Mux;
}
namespace tarn::orders {
struct Service;
}

namespace tarn::kitchen {

// The area's migrations, SQL code and templates.
const embed::Tree& Files();
// The screens' style sheet, served under "/static/".
const embed::Tree& Static();

// Schema `kitchen`, after the bills, the extras and the menu.
db::Area Area();

// A place's screen, fixed in the program.
struct Screen {
  std::string Place, Home, Name;  // "kitchen", "/kitchen", "Кухня"
  bool Bar() const { return Place == "bar"; }
};
const Screen& KitchenScreen();
const Screen& BarScreen();

// One cooking line of a card.
struct Dish {
  std::string ID, Name, Quantity, Words, Comment;
  std::vector<std::string> Extras;
  std::string Ready, Handed, Cancel, Reason;  // Ready, Handed: Moscow hours:minutes or ""
  int Round = 0;
  bool Recallable = false;  // ready, and not handed or handed within the last 30 minutes
  std::string Line;         // the menu position whose tech card the screen may open, or ""
  std::string Portions;     // the bill line's ordered quantity, "1" when it has none
};
TARN_RECORD(Dish, ID, Name, Quantity, Words, Comment, Extras, Ready, Handed, Cancel, Reason, Round, Recallable, Line,
            Portions);

// One send on the card.
struct Batch {
  std::string ID, Added, Started;  // the job's key, its time, the kitchen's «Начал» time or ""
  std::vector<Dish> Dishes;
};
TARN_RECORD(Batch, ID, Added, Started, Dishes);

// One bill's part for the place.
struct Card {
  std::string ID, Table, Hall, Sent, Tone, Portions;  // Sent: RFC 3339 UTC; Tone: "", "warn", "late"
  int Minutes = 0;
  std::vector<Batch> Batches;
  std::vector<Dish> Pending, Prepared, Recall;
  int Sorts = 0;           // bar: glasses of the bill still waiting for their sort slip
  bool Unprinted = false;  // bar: a sort slip of the bill failed to print
};
TARN_RECORD(Card, ID, Table, Hall, Sent, Tone, Portions, Minutes, Batches, Pending, Prepared, Recall, Sorts, Unprinted);

// A cancellation the screen has not acknowledged.
struct Alert {
  std::string ID, Card;
};
TARN_RECORD(Alert, ID, Card);

// Splits a bill's stand words at the last ", стол " into the hall and "Стол <number>".
void SplitStand(const std::string& words, std::string& hall, std::string& table);

struct Settings {
  int Yellow = 10, Red = 20;  // minutes of waiting before a card turns yellow, red
  std::string Stamp;          // "yellow:red", the edit stamp
};
TARN_RECORD(Settings, Yellow, Red, Stamp);

// One read of a screen.
struct Board {
  kitchen::Screen Screen;
  std::vector<Card> Cards;
  kitchen::Settings Settings;
  std::string Now;  // RFC 3339, UTC, whole seconds
  bool History = false;
  std::vector<Alert> Alerts;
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
  // The board of the bar's screen: settings, the stop count (kitchen only), the printer notice,
  // the queue folded into cards, and in the history view the live queue's unacknowledged
  // cancellations, as separate statements. Throws with the step's context ("read the kitchen
  // queue: …").
  Board board(const db::Ctx& ctx, const std::string& bar, const kitchen::Screen& screen, bool history);
};

// The screens' pages, their board fragments and the presses on their cards. Throws when the
// templates do not parse (a fault of the build).
// `bills` queues a bar card's sort slips.
void Routes(Service& s, orders::Service& bills, http::Mux& mux, const std::string& bar, Printing printing);

// A press's words made a sentence: the first letter upper-cased and a full stop added.
std::string Sentence(std::string words);

}  // namespace tarn::kitchen
