// The guest's bill at the till (schema `orders`): from the first tile pressed to the moment it is
// paid. A bill is opened only with its first line; lines freeze their name, price and what one
// piece takes off the shelf; the bill page shows the bill beside the till menu. Other areas read
// the bills through the read-outs here and the area's SQL functions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/http/http.h"
#include "platform/printer/printer.h"
#include "platform/templates/value.h"
#include "orders/serving.h"

namespace tarn::http {
class Mux;
}

namespace tarn::orders {

// The area's migrations, SQL code and web files.
const embed::Tree& Files();
// The style sheet and script of the bill page, laid on the static shelf under "/static/orders/".
const embed::Tree& Static();
// The area for the migration run: schema `orders`, after staff, the menu and the register.
db::Area Area();

// ---- records ----

// One bill as the till shows it. Status "open" or "closed"; a new-bill sheet shows "new".
struct Order {
  std::string ID;
  std::int32_t Number = 0;
  std::string Status;
  std::string Total = "0.00";  // two places, a point
  std::string Seller;          // the name of the seller's personal shift, "" when none
  std::string TableID;
  std::string Since;  // "HH24:MI", Moscow
  std::string Name;
};
TARN_RECORD(Order, ID, Number, Status, Total, Seller, TableID, Since, Name);

// One line as the bill page shows it.
struct Item {
  std::string ID, Name, Price, Quantity, LineTotal, ParentID;
  bool Stop = false;
  std::string Comment, Kind;
  bool Gift = false, Certificate = false;
  std::string Diner, Happy;
  std::string ProductID;
  bool Sent = false;                // a job holds the line: it is cancelled, never edited
  std::string CancelID, Cancelled;  // the cancel and its reason, "" when the line stands
};
TARN_RECORD(Item, ID, Name, Price, Quantity, LineTotal, ParentID, Stop, Comment, Kind, Gift, Certificate, Diner, Happy,
            ProductID, Sent, CancelID, Cancelled);

// One addition offered under a position.
struct Tick {
  std::string ProductID, Name, Price, LineID;
  bool Out = false, Stop = false;
};
TARN_RECORD(Tick, ProductID, Name, Price, LineID, Out, Stop);

// One variant offered on a position; VariantID "" is "Как в карточке".
struct Choice {
  std::string VariantID, Name, Price;
  bool On = false;
};
TARN_RECORD(Choice, VariantID, Name, Price, On);

// A bill as other areas see it.
struct Bill {
  std::string ID;
  std::int32_t Number = 0;
  std::string Status, Total, Seller, TableID, Refunded, Name;
};
TARN_RECORD(Bill, ID, Number, Status, Total, Seller, TableID, Refunded, Name);

// An unpaid bill with its place in the bar's words.
struct Unpaid {
  std::string ID;
  std::int32_t Number = 0;
  std::string Total, Stand;
};
TARN_RECORD(Unpaid, ID, Number, Total, Stand);

// What is open on one table.
struct Busy {
  std::string TableID;
  int Bills = 0;
  std::string Total = "0.00", Seller;
  bool Served = false, Ready = false, Late = false;
  int Waited = 0;
  std::string Bill, Names;
};
TARN_RECORD(Busy, TableID, Bills, Total, Seller, Served, Ready, Late, Waited, Bill, Names);

// What open bills hold of a stock item, in machine form ("1.500000").
struct Holding {
  std::string StockItemID, Quantity;
};

// ---- the till menu ----

struct TillGroup {
  std::string ID, Name;
  int Products = 0;
  // "1 позиция", "3 позиции", "5 позиций".
  std::string Count() const;
};
TARN_RECORD(TillGroup, ID, Name, Products, Count);

struct TillProduct {
  std::string ID, Name, Price, Left, Paint, Picture;
  bool Label = false, Stop = false, Draught = false;
};
TARN_RECORD(TillProduct, ID, Name, Price, Left, Paint, Picture, Label, Stop, Draught);

struct TillTap {
  std::string Number, Name, Producer, Left, Unit, Paint, Picture;
  bool Label = false;
};
TARN_RECORD(TillTap, Number, Name, Producer, Left, Unit, Paint, Picture, Label);

// The menu of one request: shelves as tabs, the open group, its tiles, the taps.
struct TillMenu {
  std::vector<TillGroup> Groups, Kids;
  TillGroup Up;
  std::string Tab;
  std::vector<TillProduct> Products;
  std::vector<TillTap> Taps;
  std::vector<TillProduct> Sizes;
  std::string Poured, Shelf, Tap, Group, Query;
  std::vector<std::string> Certificates;

  bool OnTaps() const { return Group == "taps"; }
  bool AtShelves() const { return Group.empty() && Query.empty(); }
  bool OnCertificates() const { return Group == "certificates" && Query.empty(); }
};
TARN_RECORD(TillMenu, Groups, Kids, Up, Tab, Products, Taps, Sizes, Poured, Shelf, Tap, Group, Query, Certificates, OnTaps,
            AtShelves, OnCertificates);

// The fixed tabs.
TillGroup TapsTab();

// The menu of a request, filled by the wiring; it never fails.
using MenuOf = std::function<TillMenu(http::Request&)>;
// The default shelf around the wiring's menu: a request that names neither a group nor a search
// is asked as if it named the taps, since the till opens on the taps.
MenuOf OnTapsFirst(MenuOf inner);

// A person the till offers as the seller of a bill.
struct Worker {
  std::string PersonID, ShiftID, Name;
  bool OnShift = false;
};
TARN_RECORD(Worker, PersonID, ShiftID, Name, OnShift);
using Sellers = std::function<std::vector<Worker>(http::Request&)>;
// The personal shift of the only offered worker on shift, else "".
std::string Seller(const std::vector<Worker>& workers);

// Where a table stands, from the halls.
struct Stand {
  std::string HallID, Label;
  int CellX = 0, CellY = 0;
};
// What the bill page asks of the halls: where a table stands; throws when the table is gone.
struct Rooms {
  std::function<Stand(const db::Ctx&, const std::string& table)> Where;
};
// What the bill page asks of the register: the till shift open on this computer's till, "" when
// none (never a failure).
struct Shifts {
  std::function<std::string(http::Request&)> Current;
};

// ---- payment ----

// One part of a bill's payment: the way's code ("cash", "card", "test", "house"), the amount
// with a point, the terminal's key ("" when none) and, for showing, the terminal's name.
struct Part {
  std::string Kind, Amount, TerminalID, Terminal;
  // How the money came: "наличными", "картой (Проводной)", "за счёт заведения".
  std::string Way() const;
  // Where money goes back: "наличными", "на карту (Проводной)".
  std::string Back() const;
  // The amount in money form with " ₽".
  std::string Sum() const;
  // The part in the window's address: way, key or "-", amount, joined by ":".
  std::string Code() const;
  // The part's label in the window: "Наличные", the terminal's name, else "Карта".
  std::string Name() const;
  // The value of a way button: the way, then ":" and the key when there is one.
  std::string Button() const;
};
TARN_RECORD(Part, Kind, Amount, TerminalID, Terminal, Way, Back, Sum, Code, Name, Button);

// The parts after one more was added on the screen.
struct Parted {
  std::vector<Part> Parts;
  std::string Remains, Change;
};

// How a bill was paid, as the till and the office show it.
struct Paid {
  std::string ID;  // the first live payment; "" when the bill is not paid
  std::vector<Part> Parts;
  std::string Amount;  // the sum of the live payments, "" when none
  bool Open = false;   // every live payment lies in a till shift still open
  bool House = false;
  std::string Treat;  // who closed it on the house and why, " · " between
  bool Back = false;  // a payment was ever given back whole
  bool Cash() const;
  std::vector<Part> Cards() const;
  // What giving the payment back whole returns, in words.
  std::string Told() const;
};
TARN_RECORD(Paid, ID, Parts, Amount, Open, House, Treat, Back, Cash, Cards, Told);

// The words of a done payment from the answered parts and the change.
std::string paidSaid(const std::vector<Part>& parts, const std::string& change);

// ---- the service ----

struct Service {
  db::Pool& pool;

  // One value of one statement, its failure wrapped "<what>: …".
  std::string one(const db::Ctx& ctx, const std::string& what, const std::string& sql, const db::Args& args);
  void exec(const db::Ctx& ctx, const std::string& what, const std::string& sql, const db::Args& args);

  // -- opening --

  // The bill and its first line in one call; the sheet's key becomes the bill's. Empty key, shift
  // or table go as NULL. Answers the bill's key. Throws "start order: …".
  std::string StartOrder(const db::Ctx& ctx, const std::string& key, const std::string& bar, const std::string& shift,
                         const std::string& table, const std::string& product, const std::string& quantity);
  // A bill without a line, for callers that write its line themselves. Throws "open order: …".
  std::string OpenOrder(const db::Ctx& ctx, const std::string& bar, const std::string& shift, const std::string& table);
  // A new random key made by the database. Throws "mint a key: …".
  std::string MintKey(const db::Ctx& ctx);

  // -- lines; each throws "<word>: …" with the refusal inside --

  std::string AddItem(const db::Ctx& ctx, const std::string& bill, const std::string& product, const std::string& quantity);
  std::string AddItemBy(const db::Ctx& ctx, const std::string& bill, const std::string& product,
                        const std::string& quantity, const std::string& shift);
  std::string AddItemTo(const db::Ctx& ctx, const std::string& bill, const std::string& product,
                        const std::string& quantity, const std::string& shift, const std::string& diner);
  std::string AddExtra(const db::Ctx& ctx, const std::string& line, const std::string& product);
  void ChangeItemQuantity(const db::Ctx& ctx, const std::string& line, const std::string& step);
  void ChangeItemQuantityBy(const db::Ctx& ctx, const std::string& line, const std::string& step,
                            const std::string& shift);
  void ChooseVariant(const db::Ctx& ctx, const std::string& line, const std::string& variant);
  void RemoveItem(const db::Ctx& ctx, const std::string& line);
  // The product a line sells, "" when the line is gone. Throws "product of a line: …".
  std::string ProductOf(const db::Ctx& ctx, const std::string& line);

  // The bill's lines, each addition right under its position. Throws "list items: …".
  std::vector<Item> Items(const db::Ctx& ctx, const std::string& bill);
  // Additions offered per position line. Throws "list ticks: …".
  std::map<std::string, std::vector<Tick>> Ticks(const db::Ctx& ctx, const std::string& bill);
  // Variants offered per position line with a print. Throws "list choices: …".
  std::map<std::string, std::vector<Choice>> Choices(const db::Ctx& ctx, const std::string& bill);

  // -- read-outs --

  // The bill in this bar; a bill of another bar or none answers the "no rows" failure.
  // Throws "read order: …".
  Order OrderOf(const db::Ctx& ctx, const std::string& bar, const std::string& bill);
  // The bar's last 200 bills by number descending. Throws "list orders: …".
  std::vector<Order> Orders(const db::Ctx& ctx, const std::string& bar);
  // The open bills of a table by number. Throws "bills on a table: …".
  std::vector<Bill> BillsOn(const db::Ctx& ctx, const std::string& bar, const std::string& table);
  // Whether an open bill stands at the table. Throws "is the table busy: …".
  bool BusyTable(const db::Ctx& ctx, const std::string& bar, const std::string& table);
  // What is open on every table. Throws "what is open on the tables: …".
  std::map<std::string, Busy> OnTables(const db::Ctx& ctx, const std::string& bar);
  // The open bills and the sum of their totals. Throws "unpaid bills: …".
  std::pair<std::vector<orders::Unpaid>, std::string> Unpaid(const db::Ctx& ctx, const std::string& bar);
  // What open bills hold, per stock item. Throws "held by open bills: …".
  std::vector<Holding> HeldOpen(const db::Ctx& ctx, const std::string& bar);
  // The quantity of a stock item poured in the spans, as people read it. Throws "poured: …".
  std::string Poured(const db::Ctx& ctx, const std::string& item, const std::vector<std::string>& from,
                     const std::vector<std::string>& to);
  // The personal shifts whose sales the written till rows (table "schema.name", key) may have
  // changed; told is false, with no shifts, when a row cannot be traced to a bill. Throws "shifts
  // of the till rows: …".
  std::pair<std::vector<std::string>, bool> ShiftsOf(const db::Ctx& ctx, const std::vector<std::string>& tables,
                                                     const std::vector<std::string>& keys);
  // How many lines sold at each price. Throws "sold by price: …".
  std::map<std::string, int> SoldByPrice(const db::Ctx& ctx, const std::string& product);
  // The bar's bills paid in the till shift, then, while it runs, the bar's open bills; by number
  // descending. Refunded stays "" until refunds by lines are kept. Throws "orders in shift: …".
  std::vector<Bill> Bills(const db::Ctx& ctx, const std::string& bar, const std::string& shift);
  // What the bar's closed bills paid in the shift come to, two places. Throws "sold in shift: …".
  std::string SoldInShift(const db::Ctx& ctx, const std::string& bar, const std::string& shift);
  // The happy-hour line of a till shift's X-report, "" when none. Throws "happy hours in shift: …".
  std::string Happy(const db::Ctx& ctx, const std::string& bar, const std::string& shift);

  // -- payment --

  // Pays the bill in one press: payments into the till shift open on the till, stock off the
  // shelf, the sale into the book, the bill closed; all or nothing. The same press key, till and
  // ways on a paid bill answer the recorded payment with repeated true. Empty press, till or
  // seller go as NULL. Throws "pay: …" with the refusal inside.
  std::pair<std::vector<Part>, bool> Pay(const db::Ctx& ctx, const std::string& bill, const std::string& press,
                                         const std::string& till, const std::vector<Part>& parts,
                                         const std::string& comment, const std::string& seller);
  // Adds one part on the screen; writes nothing. An empty terminal or typed sum goes as NULL (the
  // whole remainder). Throws "pay a part: …".
  Parted PayPart(const db::Ctx& ctx, const std::string& bill, const std::vector<Part>& parts, const std::string& way,
                 const std::string& terminal, const std::string& typed);
  // How the bill was paid. Throws "<step>: …" ("payment of a bill", "paid back", "treat of a bill").
  Paid PaidOf(const db::Ctx& ctx, const std::string& bill);

  // -- the guest bill paper --

  // Sends what is unsent, then answers the bill's paper: the standing one again when nothing
  // changed, else the next. An empty shift signs with the bill's seller. Throws "print the bill: …"
  // (an empty bill, a stopped line and a closed bill refuse).
  std::string PrintBill(const db::Ctx& ctx, const std::string& bill, const std::string& shift);
  // Cancels every standing paper of the bill at once; answers how many (0 on a repeat). Throws
  // "cancel the bill: …".
  int CancelBill(const db::Ctx& ctx, const std::string& bill, const std::string& shift, const std::string& allowed);

  // -- sending to the kitchen and the bar --

  // Everything of the bill not yet sent as one job with its slips queued; "" when nothing was to
  // be sent. An empty shift signs with the bill's seller. Throws "send to be made: …" (a stopped
  // line refuses with ZB001).
  std::string SendItems(const db::Ctx& ctx, const std::string& bill, const std::string& shift);
  // How many lines are still to be made. Throws "what is still to be made: …".
  int ToMake(const db::Ctx& ctx, const std::string& bill);
  // The green line of a sent job, "Отправлено: кухня — 2, бар — 1"; "" when it sent nothing.
  // Throws "what the job sent: …".
  std::string Sending(const db::Ctx& ctx, const std::string& bill, const std::string& job);
  // Takes back the failed parts of places without a screen; the first reason of each place,
  // kitchen first. Throws "take back what was not printed: …".
  std::vector<printer::Unprinted> UnsendUnprinted(const db::Ctx& ctx, const std::string& bill);
  // The bar's bills whose slips of the place wait. Throws "bills waiting for the printer: …".
  std::vector<std::string> SlipsWaiting(const db::Ctx& ctx, const std::string& bar, const std::string& place);
  // Queues on the kitchen's cards what open bills sent before; run once at start, before any route
  // is served. Throws "enrol the kitchen: …".
  void EnrolKitchen(const db::Ctx& ctx, const std::string& bar);
  // A bill's number and table words for its slips ("" without a table, "убран" when the table is
  // gone). Throws "the bill's head: …".
  std::pair<std::int32_t, std::string> SlipHead(const db::Ctx& ctx, const std::string& bill);

  // -- dishes at the pass --

  // What stands at the bar's pass, oldest handing first; with a bill, that bill's lines that the
  // cook started, readied or handed, carried ones too. Throws "dish progress: …".
  std::vector<DishState> DishProgress(const db::Ctx& ctx, const std::string& bar, const std::string& bill);
  // Minutes a dish may wait before it turns red (3 when the bar never said). Throws unwrapped.
  int PassMinutes(const db::Ctx& ctx, const std::string& bar);
  // Saves the minutes against the value opened ("" compares nothing). Throws "save pass minutes: …"
  // (1 to 120; a text that is no number is the database's 22P02).
  void SavePassMinutes(const db::Ctx& ctx, const std::string& bar, const std::string& minutes,
                       const std::string& stamp);
  // «Отнесли»: carries the lines of the rounds given that still stand at the pass. Throws "serve
  // dishes: …" (a bill of another bar, a dish of another bill, lists of unequal length refuse).
  void ServeDishes(const db::Ctx& ctx, const std::string& bar, const std::string& bill,
                   const std::vector<std::string>& items, const std::vector<int>& rounds);
  // The step of the handler chain that gives every till page the «Забрать» banner of the bar.
  // Throws at start when its templates do not parse.
  http::Handler ReadyBanner(const std::string& bar, http::Handler next);
  // -- cancels and comments --

  // Cancels a sent line with its reason, the sent additions under it with it (unsent ones go),
  // queues the kitchen's slip and writes off what was already being made. A repeated press
  // answers the same cancel. Empty shift or senior go as NULL. Throws "cancel a line: …".
  std::string CancelItem(const db::Ctx& ctx, const std::string& line, const std::string& reason,
                         const std::string& shift, const std::string& allowed);
  // Writes off what a cancelled line took, once; "" when it took nothing. Throws "cooked all the same: …".
  std::string CookedAnyway(const db::Ctx& ctx, const std::string& line);
  // The line's comment for the cook, as typed (the database folds blanks; empty removes it).
  // Throws "comment a line: …".
  void CommentItem(const db::Ctx& ctx, const std::string& line, const std::string& comment);
  // What this bar writes most, this product's first, at most five. Throws "said often: …".
  std::vector<std::string> SaidOften(const db::Ctx& ctx, const std::string& bar, const std::string& product);
  // -- sort slips of draught glasses --

  // Queues a sort slip for every draught glass of the bill, open or paid, that has none yet;
  // answers how many. Throws "print the sort slips: …" (a bar without the tick refuses).
  int PrintSorts(const db::Ctx& ctx, const std::string& bill);
  // The bill's glasses still without a sort slip; 0 when the bar prints none. Throws "glasses
  // still without a sort slip: …".
  int SortsToPrint(const db::Ctx& ctx, const std::string& bill);
  // The bar screen's sorts press on a card: the card's bill and the slips queued; the caller
  // prints. Throws "print the sort slips of a card: …".
  std::pair<std::string, int> PrintCardSorts(const db::Ctx& ctx, const std::string& bar, const std::string& card);
};

// ---- the bill page ----

// The typed-number patterns of the till: money and quantities, the comma already a point.
bool MoneyTyped(const std::string& s);
bool QuantityTyped(const std::string& s);

// A new-bill sheet id: "new.<table or ->.<seller's shift or ->".
struct Sheet {
  std::string Table, Shift;
};
// The sheet an id names; false when the id is no sheet id.
bool onSheet(const std::string& id, Sheet& out);
std::string sheetID(const std::string& table, const std::string& shift);

// Slip printing as the bills see it, filled by the wiring with the slip printer: prints at once
// what waits of the bill for the places without a screen and the sort slips, hands the places
// with a screen to their spool, and answers place by place. Throws when nothing could be tried.
struct Printing {
  std::function<printer::Printed(const db::Ctx&, const std::string& bill)> PrintSlips;
};

// What the kitchen and bar papers say of a bill, filled by the wiring from the tickets: the
// standing guest bill paper ("" when none) with its number, and the places whose slips of the
// bill did not print, with the last reason.
struct Shown {
  std::string Bill;
  int Number = 0;
  std::vector<printer::Unprinted> Unprinted;
  std::map<std::string, std::pair<std::string, int>> Made;  // sent lines: the job's key and number
};
struct Papers {
  std::function<Shown(const db::Ctx&, const std::string& bill)> Show;
};

// What the bill routes are handed by the wiring.
struct Wiring {
  std::string Bar;
  MenuOf Menu;
  Sellers Working;
  orders::Rooms Rooms;
  orders::Shifts Shifts;
  // The till of the requesting computer, "" when none.
  std::function<std::string(http::Request&)> Till;
  orders::Printing Printing;  // empty: nothing is printed and nothing taken back
  orders::Papers Papers;      // empty: the page shows no paper and nothing unprinted
};

// The bill page "GET /orders/{id}" and the line presses under it. Throws at start when a page
// does not parse.
void Routes(Service& s, http::Mux& mux, Wiring wiring);
// "Отправить" (POST /orders/{id}/send) and "Напечатать ещё раз" (POST /orders/{id}/print).
void SendRoutes(Service& s, http::Mux& mux, const Wiring& wiring);

}  // namespace tarn::orders
