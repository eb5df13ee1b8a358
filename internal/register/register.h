// The till register's devices (schema `register`): the bar's tills and which computer is which
// till, the kitchen and bar screens, the device page that ties a browser once, the office page
// «Кассы», the map of devices, the addresses at which devices find the program, the place mark
// and the ids of this database. The C++ namespace is `reg`: `register` is a word of the language.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/door/person.h"
#include "platform/embed/embed.h"
#include "platform/http/http.h"
#include "platform/pages/marks.h"
#include "platform/period/period.h"
#include "platform/printer/printer.h"
#include "platform/templates/value.h"

namespace tarn::http {
class Mux;
}

namespace tarn::reg {

// The area's migrations, SQL code and web files, carried inside the program.
const embed::Tree& Files();
// The area for the migration run: schema `register`, depending on `staff` and `ledger`.
db::Area Area();

// The one bar of a venue database.
inline constexpr const char* Bar = "11111111-1111-1111-1111-111111111111";

// ---- Computers ----

// The computer behind a request, put there by Computers.
struct Computer {
  bool Main = false;    // the machine the program runs on
  std::string Key;      // the browser key of the cookie "computer"; empty for the main computer
  std::string Machine;  // the till this computer is; empty when it is no till
};
// The request's computer; the zero Computer when Computers did not run.
Computer ComputerOf(const http::Request& r);
// The till of the request's computer, "" when none.
std::string MachineOf(const http::Request& r);

// ---- Tills ----

// A till as every till list shows it.
struct Machine {
  std::string ID, Name, Serial;
  bool Open = false;           // its last shift is still open
  std::int32_t Number = 0;     // its last shift's number, 0 when it never had one
  std::string ShiftID;         // that shift, "" when none
  std::string Said;            // the shift in words for the till door: "№ 12, с 18:05", "не открыта"
  std::string Short;           // the same for the office list, in unbreakable groups
  std::string Left;            // cash left in the drawer: "1500.00", "0.00"
  bool Main = false;           // its computer is the main one
  std::string Tied;            // when its computer was tied, "" without one
};
TARN_RECORD(Machine, ID, Name, Serial, Open, Number, ShiftID, Said, Short, Left, Main, Tied);

// What the till door shows to one computer.
struct Door {
  bool Open = false;
  std::string Said = "не открыта";
  std::string Name;     // the till's name when the bar has more than one till
  std::string Chosen;   // the till a shift opening from this computer works on
  bool Untied = false;  // the computer is no till and must choose one
  std::vector<Machine> Tills;  // for an untied computer: the tills without a computer
  std::string Left = "0.00";
};

using Moment = std::chrono::system_clock::time_point;  // the zero moment for none

// ---- Till shifts and the money in them ----
// Money leaves the database as decimal text with two places and a point ("1500.00", "-500.00").

// A till shift as the pages and other areas see it; which fields are filled depends on the read.
struct Shift {
  std::string ID;
  std::int32_t Number = 0;
  std::string Opened, Closed;  // Closed is "" while open
  std::string Revenue, Expected, Counted, Diff;
  bool IsOpen = false;
  std::string Machine, MachineID;
  bool Named = false;  // the bar has several tills, so pages name the till
  std::string Gap;     // float less what the previous shift left, "" when equal or nothing to compare

  // "Бар: кассовая смена № 3" when Named, else "Кассовая смена № 3".
  std::string Title() const;
  // "размен больше на 200 ₽", "" without a gap.
  std::string Unlike() const;
};
TARN_RECORD(Shift, ID, Number, Opened, Closed, Revenue, Expected, Counted, Diff, IsOpen, Machine, MachineID, Named, Gap,
            Title, Unlike);

// The outcome of a count.
struct Count {
  std::string Expected, Counted;
  std::string Off;  // the absolute difference
  bool Short = false;
  std::string Left;  // the sum left, only of a stored count

  bool Even() const { return Off == "0.00"; }
  // "Не хватает 500 ₽" or "В ящике больше на 200 ₽".
  std::string Said() const;
};
TARN_RECORD(Count, Expected, Counted, Off, Short, Left, Even, Said);

struct Opening {
  std::string Machine{}, Float{}, By{}, AllowedBy{};  // each may be empty
};
struct Closing {
  std::string Counted{}, Seen{}, Left{}, By{}, AllowedBy{};  // all but Counted may be empty
};

// One row of a shift's takings.
struct Taking {
  std::string Kind, Amount;
  std::int64_t Orders = 0;
  std::string Terminal;
  // "Наличные", "Сертификатами", the terminal's name, "Карта", or the kind itself.
  std::string Way() const;
};
TARN_RECORD(Taking, Kind, Amount, Orders, Terminal, Way);

// One move of the drawer.
struct Move {
  std::string ID{}, Kind{}, Amount{};
  std::string Reason{};  // in words once read or written
  std::string By{}, At{}, Who{}, AllowedBy{}, Account{}, Supplier{};
};
TARN_RECORD(Move, ID, Kind, Amount, Reason, By, At, Who, AllowedBy, Account, Supplier);

// A refund written in a shift.
struct Refund {
  std::string ID{}, OrderID{}, Kind{}, Amount{}, Reason{};
  std::string At{};   // "HH24:MI" today, else "DD.MM HH24:MI"
  std::string Who{};  // signed with the senior who allowed it, "" when neither is known
  bool Whole = false;  // a part of "Сменить способ оплаты"
  std::string Terminal{};

  // How a refund by lines went back: "наличными", "на карту (Проводной)", ...
  std::string Way() const;
  // The refund as one line of the shift paper.
  std::string Words() const;
};
TARN_RECORD(Refund, ID, OrderID, Kind, Amount, Reason, At, Who, Whole, Terminal, Way, Words);

// One row of a paper table; Amount has a leading "-" for money that left.
struct Line {
  std::string What, Amount;
};
TARN_RECORD(Line, What, Amount);

// The figures of one shift; money texts, "" for the close figures of an open shift.
struct Report {
  std::int64_t Checks = 0;
  std::string Cash, Card, Certificate, Revenue, Float, PaidIn, PaidOut, Expected;
  std::string Counted, Diff, Taken, Left;
  std::string Closer;  // who closed, signed with the senior who allowed it
  std::string Before;  // what the previous shift left, only when the float differs
  std::string Gap;
  std::string RefundedCash, RefundedCard, RefundedCertificate, Refunded, Sold, SoldBack;

  // The certificate and refund lines of the takings, each only when not zero.
  std::vector<Line> Rest() const;
};
TARN_RECORD(Report, Checks, Cash, Card, Certificate, Revenue, Float, PaidIn, PaidOut, Expected, Counted, Diff, Taken,
            Left, Closer, Before, Gap, RefundedCash, RefundedCard, RefundedCertificate, Refunded, Sold, SoldBack, Rest);

// A bill of the shift closed on the house.
struct Treat {
  std::string OrderID{};
  std::int32_t Number = 0;
  std::string Stand{}, Who{}, Menu{}, Cost{}, Comment{}, At{};
};
TARN_RECORD(Treat, OrderID, Number, Stand, Who, Menu, Cost, Comment, At);

// The shift on one page: the X-report of an open shift, the close report of a closed one.
struct Paper {
  reg::Shift Shift;
  reg::Report Report;
  std::vector<Move> Moves;
  std::vector<Refund> Refunds;
  std::vector<Taking> Takings;
  std::map<std::string, std::string> What;  // refund key -> what it gave back, filled by the page
  std::vector<Treat> Treats;
  std::string Treated, Happy;  // filled by the page
  std::string At;              // when the paper was taken

  std::vector<Line> Paid() const;     // adds up to Report.Revenue
  std::vector<Line> Drawer() const;   // adds up to Report.Expected
  std::vector<Line> Closing() const;  // none for an open shift
  std::vector<Line> Given() const;    // adds up to Report.Refunded
  std::string Unlike() const;         // the float note, "" when none
};
TARN_RECORD(Paper, Shift, Report, Moves, Refunds, Takings, What, Treats, Treated, Happy, At, Paid, Drawer, Closing,
            Given, Unlike);

// An event of the tills for the office journal.
struct Event {
  std::string ID, Kind;
  Moment At{};
  std::string OrderID, ShiftID, Who, AllowedBy, Amount, Way, Reason;
};

// A hook of the service: called in the request after the database work committed.
using Hook = std::function<void()>;

// ---- What the till pages read of the bills (filled by the wiring) ----

// A bill as the register sees it: money texts with two places.
struct Bill {
  std::string ID{};
  std::int32_t Number = 0;
  std::string Status{}, Total{}, Seller{}, TableID{}, Refunded{}, Name{};
};
TARN_RECORD(Bill, ID, Number, Status, Total, Seller, TableID, Refunded, Name);

// An open bill at the closing of a shift.
struct Unpaid {
  std::string ID{};
  std::int32_t Number = 0;
  std::string Total{}, Stand{};
};
TARN_RECORD(Unpaid, ID, Number, Total, Stand);

// The bills area's answers; a function left empty answers nothing (no bills are kept then).
struct Sales {
  std::function<std::map<std::string, std::int32_t>(const db::Ctx&, const std::string& bar,
                                                    const std::vector<std::string>& ids)>
      BillNumbers;
  std::function<std::vector<Bill>(const db::Ctx&, const std::string& bar, const std::string& shift)> Bills;
  std::function<std::string(const db::Ctx&, const std::string& bar, const std::string& shift)> Happy;
  std::function<std::map<std::string, std::string>(const db::Ctx&, const std::string& bar, const std::vector<Refund>&)>
      Returned;
  std::function<std::string(const db::Ctx&, const std::string& bar, const std::string& shift)> SoldInShift;
  std::function<std::pair<std::vector<Treat>, std::string>(const db::Ctx&, const std::string& bar,
                                                           const std::string& shift)>
      Treats;
  std::function<std::pair<std::vector<reg::Unpaid>, std::string>(const db::Ctx&, const std::string& bar)> Unpaid;
};

// One person as the till sees them.
struct Worker {
  std::string PersonID{}, ShiftID{}, Name{}, Role{}, Since{};
  bool OnShift = false, Here = false;
};
TARN_RECORD(Worker, PersonID, ShiftID, Name, Role, Since, OnShift, Here);
using Working = std::function<std::vector<Worker>(http::Request&)>;
// The personal shift of the only worker on shift; "" for nobody or several.
std::string Seller(const std::vector<Worker>& workers);
// The personal shift of the person at this till when on shift, else "".
std::string Here(const std::vector<Worker>& workers);

// A supplier offered at a cash out.
struct Party {
  std::string ID{}, Name{}, INN{};
};
TARN_RECORD(Party, ID, Name, INN);
using Parties = std::function<std::vector<Party>(const db::Ctx&)>;

// A cash-out tile.
struct Tile {
  std::string Account, Word;
};
TARN_RECORD(Tile, Account, Word);
// The five tiles of a cash out at the till, in their order.
const std::vector<Tile>& OutTiles();
// The word of the tile of the account, "" when no tile has it.
std::string tileWord(const std::string& account);
// The typed texts that are not blank, joined by " · ".
std::string joined(const std::vector<std::string>& texts);
// A normalised typed sum of one to twelve digits with at most two decimals.
bool drawerSum(const std::string& normalised);

// ---- Screens ----

// A kitchen or bar screen as the office lists it.
struct Screen {
  std::string ID, Place;
  std::string Of;    // "кухни" or "бара"
  std::string Tied;  // "DD.MM в HH:MI"
  std::string Seen;  // "сейчас", "сегодня в HH:MI" or "DD.MM в HH:MI"
  bool Alone = false;  // the only screen of its place
};
TARN_RECORD(Screen, ID, Place, Of, Tied, Seen, Alone);

// ---- The map of the bar and this database ----


struct TillDevice {
  std::string ID, Name;
  bool Main = false;
  std::string Device;  // "" without a computer
  Moment Tied{}, Seen{};
  std::vector<std::string> Terminals;  // card terminals in use, by name
};
struct ScreenDevice {
  std::string ID, Place, Device;
  Moment Tied{}, Seen{};
};
struct Installation {
  std::string Venue, Main;
};

// What kind of device a browser is, by its User-Agent ("Windows", "планшет Android", …); a
// Mac-like browser with the cookie "device" = "ipad" is an iPad. "" when nothing fits.
std::string deviceOf(const http::Request& r);

// ---- Receipt printers ----

// A receipt printer of the bar.
struct Printer {
  std::string ID, Way, Address;
  int Width = 80;
  std::string Name;                 // "" when the bar gave it none
  std::vector<std::string> Places;  // the slips it prints: "kitchen", "bar", "sorts" in this order
  std::string Stamp;

  printer::Device Device() const { return {Way, Address, Width}; }
  // The name, else the address.
  std::string Title() const { return Name.empty() ? Address : Name; }
  // "Windows" or "по сети".
  std::string Connected() const;
  // The label in choice lists: "Кухня — 192.168.1.50, по сети, 80 мм".
  std::string Choice() const;
  // "сервис-чек на кухню и на бар, чеки на сорта"; "" when it prints nothing.
  std::string Prints() const;
  // What to check after a failed test print.
  std::string Hint() const;
};
TARN_RECORD(Printer, ID, Way, Address, Width, Name, Places, Stamp, Title, Connected, Choice, Prints, Hint);

// The bar's printers and which one prints each slip ("" for none).
struct Slips {
  std::vector<Printer> Printers;
  std::string Kitchen, Bar, Sorts;
  std::string Stamp;
};

// The bar's name for the test slip; throws on failure.
using BarName = std::function<std::string(const db::Ctx&)>;

// The office password check handed by the wiring: the person whose office name and password
// these are, or "" when they do not fit. Throws on a database failure.
using PasswordOwner = std::function<std::string(const db::Ctx&, std::string_view name, std::string_view password)>;
// Whether the person holds the right ("settings.change"). Throws on a database failure.
using Holds = std::function<bool(const db::Ctx&, const std::string& person, const std::string& right)>;
// The bar's short name for the place mark; throws on failure.
using Named = std::function<std::string(const db::Ctx&)>;

struct Service {
  db::Pool& pool;
  std::string ListenAddress;  // host:port as the listener reports it
  bool Away = false;          // the office drawn over a copy away from the bar
  bool Hosted = false;        // on a server behind a proxy: no computer is the main one
  std::string Address;        // where browsers find the program when hosted, without a trailing "/"
  // The running build's version for "X-Program", "" when it has none.
  std::function<std::string()> Version;

  // -- Computers --

  // The link that recognises the computer behind every request, notes it seen, renews its
  // cookie and answers "GET /seen" itself. A database failure is answered as a failure.
  http::Handler Computers(const std::string& bar, http::Handler next) const;
  // The request comes from the machine itself: not hosted, a loopback client address and a Host
  // that names this machine (a page of a name that resolves to the loopback is no proof).
  bool main(const http::Request& r) const;
  // Ties the request's computer to a till; a computer other than the main one gets a new key in
  // its cookie. Answers the till's name; refusals come as failures with their texts.
  door::Tie Tie(const std::string& bar) const;
  void UntieComputer(const db::Ctx& ctx, const std::string& till);   // throws "untie the computer: …"
  // Frees the main computer's till; its name, "" when there was none.
  std::string ForgetMain(const db::Ctx& ctx, const std::string& bar);  // throws "forget the main computer: …"
  // Sets the cookie "computer" (Secure when hosted).
  void keepComputer(http::Response& w, const std::string& key) const;

  // -- Tills --

  std::vector<Machine> Machines(const db::Ctx& ctx, const std::string& bar);  // throws "tills of the bar: …"
  // What the till door shows the computer; throws the failure of Machines.
  reg::Door Door(const db::Ctx& ctx, const std::string& bar, const Computer& c);
  // Answers whether a taken-away till of the name came back. Throws "add machine: …".
  bool AddMachine(const db::Ctx& ctx, const std::string& bar, const std::string& name, const std::string& serial);
  void SaveMachine(const db::Ctx& ctx, const std::string& till, const std::string& name, const std::string& serial);
  void RemoveMachine(const db::Ctx& ctx, const std::string& till);

  // -- Till shifts and the drawer --

  // After a real close (not a racing second one), and after a move that was no repeat.
  Hook Closed{}, Moved{};

  // The shift open on the till (empty: the bar's only till). Any failure counts as none.
  std::optional<Shift> Current(const db::Ctx& ctx, const std::string& bar, const std::string& till);
  // The same till's shift just before; throws "shift before: …".
  std::optional<Shift> Before(const db::Ctx& ctx, const std::string& bar, const std::string& shift);
  // The new shift's key; throws "open register shift: …" with the refusal inside.
  std::string OpenShift(const db::Ctx& ctx, const std::string& bar, const Opening& o);
  // The difference as money text, "" when nothing was closed because the figures moved. Calls
  // Closed when this call closed the shift. Throws "close register shift: …".
  std::string CloseShift(const db::Ctx& ctx, const std::string& shift, const Closing& c);
  std::string Expected(const db::Ctx& ctx, const std::string& shift);  // throws "cash expected: …"
  // Both read as numbers and rounded in the database; throws "count the drawer: …".
  reg::Count Compare(const db::Ctx& ctx, const std::string& counted, const std::string& expected);
  // The stored count of a closed shift of the bar; throws "register shift count: …" while open.
  reg::Count Counted(const db::Ctx& ctx, const std::string& bar, const std::string& shift);
  std::vector<Taking> Takings(const db::Ctx& ctx, const std::string& shift);  // "shift totals: …"
  std::vector<Shift> Shifts(const db::Ctx& ctx, const std::string& bar);      // "list shifts: …"
  std::int64_t ShiftsCounted(const db::Ctx& ctx, const std::string& bar, const period::Span& span);
  // One page (size > 0) of the bar's shifts in the span, newest opening first.
  std::vector<Shift> ShiftsPage(const db::Ctx& ctx, const std::string& bar, const period::Span& span,
                                std::int64_t size, std::int64_t page);
  // The move as written and whether it was a repeat of the same press; calls Moved after a new
  // one. Throws "move cash: …" with the refusal and its form field inside.
  std::pair<Move, bool> MoveCash(const db::Ctx& ctx, const std::string& bar, const std::string& till, const Move& m);
  std::vector<Move> MovesInShift(const db::Ctx& ctx, const std::string& shift);  // "moves in shift: …"
  std::vector<Refund> RefundsInShift(const db::Ctx& ctx, const std::string& shift);  // "refunds in shift: …"
  // The figures of a shift of this bar; throws "shift report: …", also for another bar's shift.
  reg::Report ShiftReport(const db::Ctx& ctx, const std::string& bar, const std::string& shift);
  // The paper of a shift of this bar; What, Treats, Treated and Happy are left to the page.
  // Throws "shift on paper: …" for a shift the bar does not have.
  reg::Paper PaperOf(const db::Ctx& ctx, const std::string& bar, const std::string& shift);
  // The bar's till events in the span of Moscow days, newest first; throws "register events: …".
  std::vector<Event> Events(const db::Ctx& ctx, const std::string& bar, const period::Span& span);
  // A new press key drawn by the database.
  std::string key(const db::Ctx& ctx);
  std::vector<Shift> shifts(const db::Ctx& ctx, const std::string& bar, const period::Span& span, std::int64_t size,
                            std::int64_t offset);

  // -- The till shift pages and the office shift screens --

  // "/drawer.css", "/shift", "POST /shift/move", "POST /shift/open" and the closing steps.
  // Throws at start when a page does not parse.
  void TillRoutes(http::Mux& mux, const std::string& bar, Sales sales, Working working, Parties suppliers);
  // "/office/shifts" and "/office/shifts/{id}". Throws at start when a page does not parse.
  void ShiftScreens(http::Mux& mux, const std::string& bar, Sales sales);
  // The words of a till shift press for the senior's window, "" when it has none.
  std::string Words(http::Request& r);

  // -- Screens --

  // The gate behind Computers: keeps a tied screen on its own pages (served by `screens`, the
  // router, without the door), sends "/device" and "/device/tie" there for everybody, and sends
  // a computer that is neither a till nor a screen to "/device".
  http::Handler Screens(const std::string& bar, http::Handler screens, http::Handler next) const;
  // The place this browser is the screen of ("kitchen", "bar"), "" when none; `seen` notes it.
  std::string screenOf(const http::Request& r, const std::string& bar, bool seen) const;
  // Sets the cookie "kitchen_screen" (Secure when hosted).
  void keepScreen(http::Response& w, const std::string& key) const;
  std::vector<Screen> ScreensOf(const db::Ctx& ctx, const std::string& bar);  // throws "screens of the bar: …"
  // The genitive of the place it served, "" when it was gone already.
  std::string DisconnectScreen(const db::Ctx& ctx, const std::string& bar, const std::string& screen);
  // The setting and the stamp it was read with.
  std::pair<bool, std::string> BartenderOrders(const db::Ctx& ctx, const std::string& bar);
  // An empty stamp saves without comparing. Throws "save bartender orders: …" (stale inside).
  void SaveBartenderOrders(const db::Ctx& ctx, const std::string& bar, bool on, const std::string& stamp);

  // -- The device page and the office page --

  // "GET /device" and "POST /device/tie". Tying needs the office password of a person who may
  // change the settings. Throws at start when the page does not parse.
  void ScreenRoutes(http::Mux& mux, const std::string& bar, PasswordOwner owner, Holds holds);
  // "/office/settings/machines" and its presses. Throws at start when the page does not parse.
  // Then the office shift screens over the bills' answers.
  void OfficeRoutes(http::Mux& mux, const std::string& bar, Sales sales = {});

  // -- The map, the addresses, the place, this database --

  std::vector<TillDevice> TillDevices(const db::Ctx& ctx, const std::string& bar);      // "tills for the map: …"
  std::vector<ScreenDevice> ScreenDevices(const db::Ctx& ctx, const std::string& bar);  // "screens for the map: …"
  // The links at which other devices of the bar open "/device"; empty when none is found.
  std::vector<std::string> NetworkAddresses() const;
  // The place mark of a request: the test bar, or the bar's short name and this computer's till.
  pages::PlaceFn Place(const std::string& bar, Named named, bool test);
  reg::Installation Installation(const db::Ctx& ctx);  // throws "numbers of this bar: …"

  // -- Receipt printers and slip routing --

  std::vector<Printer> Printers(const db::Ctx& ctx, const std::string& bar);  // "printers of the bar: …"
  // The width as typed ("" for none); refusals name their field as the failure's column.
  void AddPrinter(const db::Ctx& ctx, const std::string& bar, const std::string& way, const std::string& address,
                  const std::string& width, const std::string& name);                      // "add printer: …"
  void SavePrinter(const db::Ctx& ctx, const std::string& id, const std::string& address, const std::string& width,
                   const std::string& name, const std::string& stamp);                     // "save printer: …"
  void RemovePrinter(const db::Ctx& ctx, const std::string& id);                           // "remove printer: …"
  // The printer of the bar with that key; nullopt when it is gone.
  std::optional<Printer> printerOf(const db::Ctx& ctx, const std::string& bar, const std::string& id);
  // Lays and prints the test slip; throws the printing Trouble.
  void TestPrint(const Printer& p, const std::string& barName, std::chrono::system_clock::time_point now) const;
  Slips SlipsOf(const db::Ctx& ctx, const std::string& bar);                              // "stamp of the slips: …"
  // Empty keys and an empty stamp go as null.
  void SaveSlips(const db::Ctx& ctx, const std::string& bar, const std::string& kitchen, const std::string& barPrinter,
                 const std::string& sorts, const std::string& stamp);                      // "save slips: …"
  bool HasScreen(const db::Ctx& ctx, const std::string& bar, const std::string& place);   // "screen of the <place>: …"
  // The printer of a place's slip; nullopt when none prints it.
  std::optional<printer::Device> SlipPrinter(const db::Ctx& ctx, const std::string& bar,
                                             const std::string& place);                    // "printer of the <place> slip: …"
  // "/office/settings/printers" and its presses. Throws at start when the page does not parse.
  void PrinterRoutes(http::Mux& mux, const std::string& bar, BarName name);
  // The spooler through which Windows printers are listed and printed; the computer's own by default.
  const printer::Spooler* spooler = nullptr;
};

// The links of NetworkAddresses for a listening address, given the IPv4 addresses of the
// interfaces that are up and not loopback ones.
std::vector<std::string> addressesFor(const std::string& listen, const std::vector<std::string>& interfaces);

}  // namespace tarn::reg
