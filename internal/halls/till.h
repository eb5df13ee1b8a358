// The till's hall screen, "GET /orders": the halls as tabs, a hall's sheet with what is open on
// each table, the table's window and the list of the shift's bills. It only reads; bills are
// opened by the bills area at the sheet addresses it links to. What it needs of the bills, the
// register and the bookings it asks through the function values below, which the wiring fills.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halls/halls.h"
#include "platform/db/db.h"
#include "platform/templates/value.h"

namespace tarn::http {
class Mux;
class Request;
}  // namespace tarn::http

namespace tarn::halls {

// The hall screen's style sheet, laid on the static shelf under "/static/".
const embed::Tree& Static();

// What is open on one table, as the bills area counts it.
struct Busy {
  std::string TableID;
  int Bills = 0;               // open bills; 0 when only dishes wait at the pass
  std::string Total = "0.00";  // of the open bills
  std::string Seller;          // when all open bills are one personal shift's
  bool Served = false;         // a guest bill paper of one of them is out
  bool Ready = false, Late = false;
  int Waited = 0;        // the longest wait at the pass, whole minutes
  std::string Bill;      // the first open bill by number, "" when none
  std::string Names;     // the named bills' names, ", "-joined
};

// A booking's mark on a table.
struct Mark {
  std::string Booking;  // "" for no mark
  bool Held = false;    // the guests came; the table waits for their bill
  std::string At;       // "HH:MM", Moscow
  std::string Name;
  int Guests = 0;
  int Late = 0;   // minutes the awaited guests are late
  int First = 0;  // the number of the booking's first table
};

// A till shift in the register's words: Opened and Closed as day and time, Closed "" while open.
struct Shift {
  std::string ID;
  std::int32_t Number = 0;
  std::string Opened, Closed;
};

// A bill as the list shows it; Status "open" or "closed".
struct Bill {
  std::string ID;
  std::int32_t Number = 0;
  std::string Status, Total, Seller, TableID, Name;
};

// A person at the till; ShiftID is the open personal shift.
struct Worker {
  std::string PersonID, ShiftID, Name;
  bool OnShift = false;
};

// The bills area's answers; each throws on failure.
struct Orders {
  std::function<std::vector<Bill>(const db::Ctx&, const std::string& shift)> Bills;   // of a till shift
  std::function<std::vector<Bill>(const db::Ctx&, const std::string& table)> BillsOn;  // open, by number
  std::function<std::map<std::string, Busy>(const db::Ctx&)> OnTables;
};

// The register's answers. Current never fails: a shift it cannot read is none. Before throws.
struct Shifts {
  // The shift open on the till of the request's computer.
  std::function<std::optional<Shift>(http::Request&)> Current;
  // The same till's shift before `shift`.
  std::function<std::optional<Shift>(const db::Ctx&, const std::string& shift)> Before;
};

// The bookings' marks by table and how many bookings are still awaited today; throws on failure.
using Marks = std::function<std::pair<std::map<std::string, Mark>, int>(const db::Ctx&)>;
// The workers at the till of a request.
using Workers = std::function<std::vector<Worker>(http::Request&)>;

// Registers "GET /orders". An empty `marks` means bookings are not wired: no marks, no «Брони».
// Throws at start when the page does not parse.
void TillRoutes(Service& s, http::Mux& mux, Orders orders, Shifts shifts, Workers workers, Marks marks);

}  // namespace tarn::halls
