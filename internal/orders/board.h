// A kitchen or bar screen's board: the cooking cards of its place, in the queue's order, read
// fresh each time (the screens poll), and the presses that move a card's dishes along.
#pragma once

#include <string>
#include <vector>

#include "platform/db/db.h"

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
};

struct Batch {
  std::string ID, Added, Started;
  std::vector<Dish> Dishes;
};

struct Card {
  std::string ID, Table, Hall, Sent, Tone, Portions;
  int Minutes = 0;
  std::vector<Batch> Batches;
  std::vector<Dish> Pending, Prepared;
};

struct Alert {
  std::string ID, Card;
};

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

// Reads the bar's board for the screen. Throws "read the <place> queue: …".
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

}  // namespace tarn::orders
