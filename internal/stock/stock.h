// The stock area: stock items, their movements as the only source of balances, stored balances
// at weighted average cost, and the SQL operations through which other areas' SQL receives,
// issues, writes off and counts stock (schema `stock`; see sql/ for each rule).
#pragma once

#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"

namespace tarn::stock {

// The area's migrations and SQL code, carried inside the program.
const embed::Tree& Files();

// The area's record for Apply: no dependencies; movements and counts are dated by their moment.
db::Area Area();

// A kind of stock item, in the fixed screen order of Kinds().
struct Kind {
  std::string ID;
  std::string Name;
};
const std::vector<Kind>& Kinds();

// A keeper label (the item has one balance for the whole bar), in the order of Keepers().
struct Keeper {
  std::string ID;
  std::string Name;
};
const std::vector<Keeper>& Keepers();

// One stock item as screens show it. Numbers are decimal text, never floating point.
struct Item {
  std::string ID;
  std::string Name;
  std::string Unit;
  std::string Kind;
  std::string Balance = "0";     // as a person writes it: decimal comma, no trailing zeros; may begin with "-"
  std::string Average = "0.00";  // one unit's average cost, two places, decimal point
  std::string Worth = "0.00";    // the stored worth, two places, decimal point
  std::string Came;              // day of the last receipt "DD.MM.YYYY", empty if never received
  std::string CameCost;          // unit cost of that receipt, empty if none
  bool Out = false;              // shown although outside the bar's assortment

  // The Russian name of the kind; an unknown code is answered as the code itself.
  std::string KindName() const;
  // Sold as it lies: draught, packaged or goods.
  bool Sold() const;
  // The average is not exactly "0.00".
  bool Priced() const;
  // Priced, or a worth other than zero (a worth of "-0.00" counts as nothing).
  bool Valued() const;
  // The balance is below zero.
  bool Short() const;
};

// The area's operations over the shared pool. Other areas move stock from their own SQL, inside
// their own transactions (stock.receive_line, stock.issue_for_bill, ...), not through this record.
struct Service {
  db::Pool& pool;
};

}  // namespace tarn::stock
