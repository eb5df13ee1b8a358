// Kitchen and bar tickets (schema `tickets`): what a bill sent to be made, as jobs whose lines
// each belong to the kitchen or the bar, the cooking cards the screens read, and the service
// slips printed for a job or a cancel. The area never reads another area's tables and takes no
// lock of its own: the bill side locks the bill before it calls the writing functions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/printer/printer.h"
#include "platform/templates/value.h"

namespace tarn::http {
class Mux;
}

namespace tarn::tickets {

// The area's migrations and SQL code.
const embed::Tree& Files();
// Schema `tickets`; it reads no other area, so it loads before the bills that call it.
db::Area Area();

// One line sent to be made (Place, Under, Words, Comment) or billed (Price).
struct Line {
  std::string ID, Name, Quantity, Price, Place, Under, Words, Comment;
  std::vector<Line> Extras;
};

// Which job took a bill line.
struct Made {
  std::string Job;
  int Number = 0;
};

// One job as a paper: the dishes in order, each with the extras under it.
struct Paper {
  int Number = 0;
  std::string At;  // "DD.MM.YYYY, HH24:MI", Moscow
  std::vector<Line> Lines;
  std::vector<Line> Part(const std::string& place) const;
};

// A bill's head on its slips: its number, and its table words ("" without a table, "убран" for a
// table that is gone, else "<hall>, стол <number>").
struct Head {
  std::int32_t Number = 0;
  std::string Table;
};
using Heads = std::function<Head(const db::Ctx&, const std::string& bill)>;
// The printer of a place's slips; nullopt when none is set.
using Devices = std::function<std::optional<printer::Device>(const db::Ctx&, const std::string& place)>;

// One job or cancel slip as its paper reads (rows of tickets.slip_paper).
struct SlipRow {
  std::string Place;
  bool Cancel = false;
  int Number = 0;
  std::string At, Reason, Item, Under, Name, Quantity, Words, Comment;
};
// The slip laid on the device's sheet. `rows` is not empty.
printer::Sheet LaySlip(const printer::Device& d, const Head& head, const std::vector<SlipRow>& rows);

// ---- the papers a bill's page links to ----

// What the papers say of one bill, for the bill page.
struct Shown {
  std::map<std::string, tickets::Made> Made;  // sent lines by line key
  std::string Bill;                  // the standing pre-check, "" when none
  int Number = 0;                    // its number within the bill
  std::vector<printer::Unprinted> Unprinted;
  bool Standing() const { return !Bill.empty(); }
  std::string NotPrinted() const { return printer::Says(Unprinted); }
};

struct BillRow {
  std::string Name, Quantity, Price, Total;
};
TARN_RECORD(BillRow, Name, Quantity, Price, Total);
// A pre-check as the guest holds it.
struct BillPaper {
  int Number = 0;
  std::string At;
  bool Cancelled = false;
  std::string Total;
  std::vector<BillRow> Lines;
};
TARN_RECORD(BillPaper, Number, At, Cancelled, Total, Lines);

// A cancel of a sent line as its paper reads.
struct CancelSheet {
  std::string Name, Quantity, Reason, At;
  bool Cooked = false, Poured = false;
};
TARN_RECORD(CancelSheet, Name, Quantity, Reason, At, Cooked, Poured);

// The guest programme's join code under a pre-check: the code's picture (trusted markup) and words.
struct Join {
  templates::HTML QR;
  std::string Words;
};
TARN_RECORD(Join, QR, Words);
// The join code of a bill; the pre-check shows without it when the function is empty.
using Joins = std::function<Join(const db::Ctx&, const std::string& bill)>;

// One event of the till's journal: a cancel of a sent line ("cancel"), or a pre-check cancel a
// senior allowed ("bill_cancel"). People and bills are keys: the journal names them.
struct Event {
  std::string ID, Kind, At, OrderID, ByShift, AllowedBy, Name, Quantity, Reason;
  int BillNumber = 0;
  bool Cooked = false;
};
// Days "YYYY-MM-DD" of Moscow, both ends inclusive; an empty end is open.
struct Days {
  std::string From, To;
};
// One sort slip as its glass was queued (a row of tickets.glass_paper): the volume with its
// unit, the strength with " %", "" for what the sort does not say.
struct GlassWords {
  std::string Name, Volume, Producer, Style, Strength;
};
// The sort slip laid on the device's sheet: the table (or the bill's number), the beer and its
// volume, then the brewery, the style and the strength where known.
printer::Sheet LayGlass(const printer::Device& d, const Head& head, const GlassWords& words);

struct Service {
  db::Pool& pool;

  // Sends the lines never sent as one job; "" when nothing was new. Throws "send to be made: …".
  std::string Send(const db::Ctx& ctx, const std::string& bill, const std::vector<Line>& lines,
                   const std::string& shift);
  // Every sent line of the bill by its key. Throws "what is already being made: …".
  std::map<std::string, Made> Sent(const db::Ctx& ctx, const std::string& bill);
  // The job as its paper; a job of another bill throws "read the job sheet: no rows in result set".
  Paper Job(const db::Ctx& ctx, const std::string& bill, const std::string& job);

  // One print run over the waiting slips of the bills at the places: every sheet is laid first,
  // then one task per printer prints, renewing the run's lease on what it has still to print, and
  // every slip is marked. Printer trouble never throws: it is the place's entry in Unprinted. A
  // failure of `devices`, `heads` or the laying releases the run's slips and throws; a failure
  // to drop or mark throws and leaves the rest taken until their lease runs out. The run goes on
  // when the caller's request ends.
  printer::Printed PrintSlips(const db::Ctx& ctx, const std::vector<std::string>& bills,
                              const std::vector<std::string>& places, const Heads& heads, const Devices& devices);
  // The places with unprinted slips of the bill, kitchen, bar, sorts. Throws "what has not been printed: …".
  std::vector<printer::Unprinted> Unprinted(const db::Ctx& ctx, const std::string& bill);

  // A pre-check of the lines (ID, Name, Quantity, Price): the standing one again when it has
  // exactly these, else the next of the bill; "" for no lines. Throws "print the bill: …".
  std::string PrintBill(const db::Ctx& ctx, const std::string& bill, const std::vector<Line>& lines,
                        const std::string& shift);
  // Cancels every standing pre-check of the bill at once; answers how many. Throws "cancel the bill: …".
  int CancelBill(const db::Ctx& ctx, const std::string& bill, const std::string& shift);
  // The bill's sent lines, unprinted places and standing pre-check. Throws "<what>: …".
  Shown Show(const db::Ctx& ctx, const std::string& bill);
  // A pre-check of the bill; one of another bill throws "read the bill: no rows in result set".
  BillPaper Bill(const db::Ctx& ctx, const std::string& bill, const std::string& paper);
  // A cancel of the bill; one of another bill throws "no rows in result set".
  CancelSheet Cancel(const db::Ctx& ctx, const std::string& bill, const std::string& cancel);
  // The journal's events in the days, newest first. Throws "ticket events: …".
  std::vector<Event> Events(const db::Ctx& ctx, const Days& days);
  // The pages of a bill's papers: GET /orders/{id}/cancel/{cancel}, /bill/{bill}, /job/{job}, each
  // a window over the bill; a paper of another bill is 404. `join` may be empty. Throws when a
  // page does not parse, registering nothing.
  void Routes(http::Mux& mux, const Heads& heads, const Joins& join);
  // The sort slip of a glass laid for the device; nullopt when the slip or its glass is gone.
  // Throws "read the sort slip: …".
  std::optional<printer::Sheet> SortSlip(const db::Ctx& ctx, const std::string& slip, const Head& head,
                                         const printer::Device& d);
};

}  // namespace tarn::tickets
