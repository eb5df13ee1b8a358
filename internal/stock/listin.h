// Inside the list of rests: the to-dos, the press and the drawing of the page.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/templates/templates.h"
#include "stock/stocklist.h"

namespace tarn::stocklist {

// "Без сорта": draught and packaged items that stand on no beer sort.
std::optional<Job> loose(Service& s, const db::Ctx& ctx, const Address& a);

// "Заканчивается": the menu's minimums and the to-do; with the to-do on, the pick is narrowed to
// the short items.
struct Low {
  std::map<std::string, Minimum> minimums;
  std::optional<Job> job;
};
Low low(Service& s, const db::Ctx& ctx, const Address& a, stock::Pick& pick);

// "Похоже на одно и то же": the network office's likely duplicates.
std::optional<Job> alike(Service& s, const db::Ctx& ctx);

// "POST /office/stock": the ticked guessed sorts put on their items.
void put(Service& s, const templates::Set& page, http::Response& w, http::Request& r);

// The page; `ticked` holds the ticks of a refused press, empty on a GET.
void draw(Service& s, http::Response& w, http::Request& r, const templates::Set& page,
          const std::map<std::string, std::string>& ticked);

}  // namespace tarn::stocklist
