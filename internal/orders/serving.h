// Dishes at the pass: what the kitchen handed over or the bar poured waits until someone from the
// hall carries it. The records the tills read, the trips they are grouped into and the banner's
// data; the Service's reads and presses are in orders.h.
#pragma once

#include <string>
#include <vector>

#include "platform/templates/value.h"

namespace tarn::orders {

// One line at the pass or on its way there. Handed and Served are "HH24:MI" in Moscow, "" when
// not yet; Waited is whole minutes since the handing, 0 before it.
struct DishState {
  std::string Order, Table, Stand, Number, Place, Item, Name, Quantity, Words, Handed, Served;
  int Round = 0;
  int Waited = 0;
  bool Late = false;
};
TARN_RECORD(DishState, Order, Table, Stand, Number, Place, Item, Name, Quantity, Words, Handed, Served, Round, Waited,
            Late);

// One trip: one bill and one place.
struct Pickup {
  std::string Order, Table, Stand, Number, Place, From;
  int Waited = 0;
  bool Late = false;
  std::vector<DishState> Dishes;
};
TARN_RECORD(Pickup, Order, Table, Stand, Number, Place, From, Waited, Late, Dishes);

// What the banner and the JSON answer carry. `Lines` is the asked bill's lines; `Asked` says
// whether a bill was asked at all (the JSON answer's null).
struct pickupData {
  std::vector<Pickup> Cards;
  std::string Tables;
  bool Late = false;
  std::string Back, Error;
  std::vector<DishState> Lines;
  bool Asked = false;
};
TARN_RECORD(pickupData, Cards, Tables, Late, Back, Error, Lines);

// The dishes in their order grouped into trips, in the order the trips were opened.
std::vector<Pickup> Pickups(const std::vector<DishState>& dishes);
// The trips with the banner's tables ("1, 2, 3, 4 +1") and lateness.
pickupData pickupsOf(const std::vector<DishState>& dishes);
// Where a form press returns: the address when it is a path of this site under one of the till's
// sections, with its query; anything else "/orders".
std::string servingBack(const std::string& address);
// The JSON answer of "GET /orders/ready".
std::string readyJSON(const pickupData& d);

}  // namespace tarn::orders
