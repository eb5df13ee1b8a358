// A kitchen or bar screen's board: the cooking cards of its place, in the queue's order, read
// fresh each time (the screens poll), and the presses that move a card's dishes along.
#pragma once

#include <string>
#include <vector>

#include "platform/db/db.h"
#include "platform/templates/value.h"

namespace tarn::orders {

struct Screen {
  std::string Place, Home, Name;
  bool Bar() const { return Place == "bar"; }
};
const Screen& KitchenScreen();
const Screen& BarScreen();

struct Thresholds {
  int Yellow = 10, Red = 20;  // minutes of waiting before a card turns yellow, red
};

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

struct Batch {
  std::string ID, Added, Started;
  std::vector<Dish> Dishes;
};
TARN_RECORD(Batch, ID, Added, Started, Dishes);

struct Card {
  std::string ID, Table, Hall, Sent, Tone, Portions;
  int Minutes = 0;
  std::vector<Batch> Batches;
  std::vector<Dish> Pending, Prepared, Recall;
  int Sorts = 0;           // bar: glasses of the bill still waiting for their sort slip
  bool Unprinted = false;  // bar: a sort slip of the bill failed to print
};
TARN_RECORD(Card, ID, Table, Hall, Sent, Tone, Portions, Minutes, Batches, Pending, Prepared, Recall, Sorts, Unprinted);

struct Alert {
  std::string ID, Card;
};
TARN_RECORD(Alert, ID, Card);

struct Board {
  orders::Screen Screen;
  std::vector<Card> Cards;
  Thresholds Settings;
  std::string Now;  // RFC 3339, UTC, whole seconds
  bool History = false;
  std::vector<Alert> Alerts;
};

// Splits a bill's stand words at the last ", стол " into the hall and "Стол <number>".
void SplitStand(const std::string& words, std::string& hall, std::string& table);

// Reads the bar's queue of the screen's place into cards; the history view also takes the
// unacknowledged cancellations of the live queue as its alerts. Throws "read the <place> queue: …".
Board ReadBoard(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const orders::Screen& screen, bool history,
                const Thresholds& t);

// The presses of a card: the dishes with the rounds the screen drew. A dish of another card is
// refused (ZB001) and nothing changes; dishes that moved on meanwhile are left without a word.
// Each press holds the card's bill, as a cancel at the till does.
void StartCooking(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                  const std::string& job);
void ReadyDishes(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                 const std::vector<std::string>& items, const std::vector<int>& rounds);
void HandDishes(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                const std::vector<std::string>& items, const std::vector<int>& rounds);
// «Налил»: the bar's drinks poured and handed over at one moment; every drink needs its round.
void PourDishes(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                const std::vector<std::string>& items, const std::vector<int>& rounds);
// «Вернуть»: the dishes back in work in their next round; `place` is the pressing screen's.
void RecallDishes(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                  const std::vector<std::string>& items, const std::vector<int>& rounds, const std::string& place);
// «Понял»: the screen of `place` saw the cancellation of the dish.
void AcknowledgeCancel(const db::Ctx& ctx, db::Pool& pool, const std::string& bar, const std::string& card,
                       const std::string& item, const std::string& place);

}  // namespace tarn::orders
