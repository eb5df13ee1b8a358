// The presses of the kitchen and bar screens that move a card's dishes along, each under the
// card's bill lock; the screens' board itself is the kitchen area's.
#pragma once

#include <string>
#include <vector>

#include "platform/db/db.h"

namespace tarn::orders {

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
