// The menu: sale positions of the kinds draught, packaged and own (schema `menu`), the bar's own
// marks on them, their names, what a sale takes off the shelf, their editing, the lists of the
// office and the tiles of the till. Prices come from the price journal and sale switches
// (pricing), the tree from the shelves, measures from the portions book; other areas read the
// menu through its SQL functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/templates/value.h"
#include "shelves/shelves.h"

namespace tarn::http {
class Mux;
}

namespace tarn::menu {

// The area's migrations and SQL code.
const embed::Tree& Files();

// The area for the migration run: schema `menu`, after stock, pricing, portions, shelves and
// company (the bar's VAT word), whose functions its code calls.
db::Area Area();

// One measure of a draught head row: the draught line, its measure, the measure's name, the price.
struct Measure {
  std::string ID, PortionID, Name, Price;
};
TARN_RECORD(Measure, ID, PortionID, Name, Price);

// A till tile's colour and picture key, as text; empty when none.
struct Look {
  std::string Paint, Picture;
};
TARN_RECORD(Look, Paint, Picture);

// Who put a line or a stock item's line on the stop list, when in words, and whether today.
struct StopMark {
  std::string Who, At;
  bool Today = false;
  // "В стоп-листе с [сегодня ]<At>[, кто поставил — <Who>]. Убирают на кассе или на экране
  // повара."; empty without a mark.
  std::string Said() const;
};
TARN_RECORD(StopMark, Who, At, Today, Said);

// One row of the office menu list and of a line's card. Numbers are decimal text; Left,
// Percent and Limit are written as people read them ("2,5").
struct Product {
  std::string ID;  // empty for a stock item that is not in the menu (state "off")
  std::string Kind;
  std::string Name;
  std::string Price;  // empty without a price in force
  std::string GroupID, GroupPath;
  std::string Left, LeftUnit;  // what the shelf holds
  bool Archived = false;
  bool WithParentOnly = false;
  std::string StockItemID;
  std::string Unit;  // the stock item's unit
  std::string Gain, Cost, Percent, FoodCost;
  bool Over = false;  // food cost above its norm
  std::string Limit;  // the norm
  std::vector<menu::Measure> Measures;
  bool Stop = false;  // in the stop list
  StopMark Stopped;   // the card's mark: filled for one line's card
  std::string State;  // "on", "empty", "archived" or "off"

  // The key the till would sell for this row: its first measure's, else its own.
  std::string OrderID() const;
  // The group path below a tab's name: empty when it is the tab, the rest when it lies under it,
  // otherwise the whole path.
  std::string Under(const std::string& tab) const;
  bool Own() const { return Kind == "own"; }
  bool Draught() const { return Kind == "draught"; }
  // "/office/stock/<item>" for a row with a stock item, else "/office/menu/item/<key>".
  std::string Card() const;
};
TARN_RECORD(Product, ID, Kind, Name, Price, GroupID, GroupPath, Left, LeftUnit, Archived, WithParentOnly, StockItemID,
            Unit, Gain, Cost, Percent, FoodCost, Over, Limit, Measures, Stop, Stopped, State, OrderID, Under, Own, Draught, Card);

// A branch of the tree with the number of lines on sale in it and everything below it.
struct Group : shelves::Branch {
  int Products = 0;
};
// Group's fields are its Branch's and Products, with Branch's Indent.
const char* TarnRecordName(const Group*);
void TarnRecordMembers(const Group*, templates::RecordBuilder<Group>& b);

// What a save of a stock item's prices did: prices written, measures taken off sale, whether the
// item's group changed. The card says nothing changed only when all three are nought.
struct Saved {
  int Put = 0, TakenOff = 0;
  bool Moved = false;
};

// One till tile.
struct Sellable {
  std::string ID;
  std::string Name;
  std::string Price;
  std::string Left;  // portions left as people read them; empty when the line writes nothing off
  menu::Look Look;
  std::string Sort;   // the sort the line's stock item stands on; empty when none
  bool Stop = false;  // in the stop list: shown grey in its place
  bool Draught = false;
};
TARN_RECORD(Sellable, ID, Name, Price, Left, Look, Sort, Stop, Draught);

// A row of the office stop list.
struct Stopped {
  std::string ID, Name, Who, At;
  bool Extra = false;  // an addition
  bool Today = false;
  int Days = 0;  // days on the list once more than a day has passed
  // "5 дней", "21 день", "22 дня"; empty when Days is 0.
  std::string Old() const;
};
TARN_RECORD(Stopped, ID, Name, Who, At, Extra, Today, Days, Old);

// The shared pool. Every operation takes the request's context and throws its failure wrapped
// with the words given, the SQL refusal reachable inside.
struct Service {
  db::Pool& pool;
  // Serves the office of a network of bars in the cloud: the menu is the network's directory and
  // lines carry no prices.
  bool common = false;

  Service& Common() {
    common = true;
    return *this;
  }

  // ---- lines ----

  // The names of these lines, leaving out lines this bar took off sale by its button; an empty
  // list answers an empty map without asking. Throws "name menu lines: …".
  std::map<std::string, std::string> Names(const db::Ctx& ctx, const std::vector<std::string>& lines);
  // What one sale of the line takes, in the bar's words; "" when nothing. Throws "write off of <line>: …".
  std::string WriteOffText(const db::Ctx& ctx, const std::string& line);
  // The version of the line's sheet. Throws "product stamp: …".
  std::string ProductStamp(const db::Ctx& ctx, const std::string& line);
  // The stock items that lines with this bar's price hold. Throws "positions the priced menu holds: …".
  std::vector<std::string> Priced(const db::Ctx& ctx);
  // Whether the bar holds the row `key` of the table named `table` ("stock.items",
  // "menu.products"); any other name counts as held. The name is compared with those two and
  // reaches the database only as one of them, as a relation. Throws "does the bar hold <table>
  // <key>: …".
  bool Holds(const db::Ctx& ctx, const std::string& table, const std::string& key);

  // The VAT rate of `line` sold at `moment` (a timestamptz text): "22", "20", "10", "7", "5",
  // "none", or "" when the bar's taxes of that Moscow day are not recorded. Throws "vat rate of
  // <line>: …".
  std::string VATRate(const db::Ctx& ctx, const std::string& line, const std::string& moment);

  // ---- writes without a signature ----

  // Saves the sheet of a line: name, group (empty: null) and, when a look is given, its colour and
  // picture; "Держать на" is not sent. Throws "menu operation: …".
  void SaveProduct(const db::Ctx& ctx, const std::string& stamp, const std::string& line, const std::string& name,
                   const std::string& group, const std::optional<Look>& look = std::nullopt);
  // One place up (step below zero) or down among the lines of the line's group.
  void ReorderProduct(const db::Ctx& ctx, const std::string& line, int step);
  // Removes a group that holds neither subgroups nor positions.
  void RemoveGroup(const db::Ctx& ctx, const std::string& group);
  // Removes a measure that no line is poured in.
  void RemovePortion(const db::Ctx& ctx, const std::string& measure);

  // ---- prices; prices and moments are typed texts (blank: none; a moment in Moscow time unless
  // it carries its offset, blank: now); a price that is not a number is 22P02 "Цена набрана не
  // числом.", one above 1 000 000 is refused ----

  // The trial seed's writes, unsigned. AddProduct answers the new key (throws "add product
  // "<name>": …"); PriceStockItem prices one measure of a stock item (empty: the piece), making
  // its line when needed, or takes it off sale when the price is blank, and answers the line's
  // key ("" when there is none). Throw "menu operation: …".
  std::string AddProduct(const db::Ctx& ctx, const std::string& name, const std::string& price,
                         const std::string& group, const std::optional<Look>& look = std::nullopt);
  void SetPrice(const db::Ctx& ctx, const std::string& stamp, const std::string& line, const std::string& price,
                const std::string& startsAt);
  std::string PriceStockItem(const db::Ctx& ctx, const std::string& item, const std::string& measure,
                             const std::string& price, const std::string& group, const std::string& startsAt);

  // ---- signed writes: `by` is the person's signature, refused when blank ----

  std::string AddProductBy(const db::Ctx& ctx, const std::string& name, const std::string& price,
                           const std::string& group, const std::string& by,
                           const std::optional<Look>& look = std::nullopt);
  void SetPriceBy(const db::Ctx& ctx, const std::string& stamp, const std::string& line, const std::string& price,
                  const std::string& startsAt, const std::string& by);
  // The whole "Цены" tab of a stock item in one command: measures (empty key: the piece) with
  // their typed prices and, when the card sends them, the amounts it showed (a measure typed as
  // shown is left alone); `group` empty keeps the item where it stands now. A refusal names its
  // field in the error's detail ("at" or "price_<measure>"); a card changed since it was opened
  // is refused as stale. Throws "menu operation: …".
  Saved PriceStockItemAllBy(const db::Ctx& ctx, const std::string& stamp, const std::string& item,
                            const std::vector<std::string>& measures, const std::vector<std::string>& prices,
                            const std::optional<std::vector<std::string>>& shown, const std::string& group,
                            const std::string& startsAt, const std::string& by);
  // Takes the measure of a stock item off sale now.
  void UnsellBy(const db::Ctx& ctx, const std::string& item, const std::string& measure, const std::string& group,
                const std::string& by);
  // Takes a line (or every line of a stock item) off sale, or back, from the office.
  void ArchiveBy(const db::Ctx& ctx, const std::string& line, const std::string& item, bool takenOff,
                 const std::string& by);

  // Cancels the price entry waiting ahead at the amount the button showed (decimal text; empty
  // never matches). Throws "cancel menu price <entry>: …".
  void CancelPriceBy(const db::Ctx& ctx, const std::string& entry, const std::string& price, const std::string& by);
  // Cancels the sale switch waiting ahead that the button showed as a return (`selling`) or a
  // take-off. Throws "cancel sale switch <id>: …".
  void CancelSaleBy(const db::Ctx& ctx, const std::string& id, bool selling, const std::string& by);

  // ---- lists; a failure is "menu list: …" ----

  // The tree with counts, in tree order.
  std::vector<Group> Groups(const db::Ctx& ctx);
  // The tiles lying right in `group` (empty: any group) whose name or stock item's name holds
  // `query`; priced lines only.
  std::vector<Sellable> Sellables(const db::Ctx& ctx, const std::string& group, const std::string& query);
  // The measures of a keg on sale, cheapest first, as tap tiles.
  std::vector<Sellable> SizesOf(const db::Ctx& ctx, const std::string& item);
  // Per measure key, how many lines are poured by it, in any state.
  std::map<std::string, int> PortionUses(const db::Ctx& ctx);

  // The office list of a group's shelf: lines under `group` (empty: all) with `query` in the
  // line's or the stock item's name, in `state` ("" all, "in" all but "off", or one state),
  // draught measures of one item folded into one head row. Throws "list catalogue: …".
  std::vector<Product> Catalogue(const db::Ctx& ctx, const std::string& group, const std::string& query,
                                 const std::string& state);
  // Everything in the menu.
  std::vector<Product> Products(const db::Ctx& ctx);
  // The row of one line: a draught line answers its whole keg in its group with every measure.
  // Throws "позиция не найдена" for a key that is not a lower-case key or no row carries.
  Product LineOf(const db::Ctx& ctx, const std::string& line);

  // ---- stop list and sold-out ----

  // What stands on the stop list and is on sale now, first put first. Throws "stop-list: …".
  std::vector<Stopped> StopList(const db::Ctx& ctx);
  // The mark of a line, or of the lines of a stock item (either key may be empty); no mark is an
  // empty mark. Throws "stop of <line><item>: …".
  StopMark StopOf(const db::Ctx& ctx, const std::string& line, const std::string& item);
  // The Said words of a stock item's mark; empty when none of its lines stands there.
  std::string StopSaid(const db::Ctx& ctx, const std::string& item);
  // How many bottles of a "Фасовка" group (and below) the sold-out press would take off sale:
  // on sale, priced now, run out, not on the stop list, with `query` in their names. Throws
  // "menu sold out: …".
  int SoldOut(const db::Ctx& ctx, const std::string& group, const std::string& query);
  // Takes them off sale now in the name of `by` and answers how many; rows another command holds
  // are left. Throws "menu operation: …".
  int ArchiveSoldOut(const db::Ctx& ctx, const std::string& group, const std::string& query, const std::string& by);
};

// Registers the office presses of the menu built so far: the cancel press of the price cards, the
// office stop list and the sold-out press.
void OfficeRoutes(Service& s, http::Mux& mux);

// "GET /office/menu/stoplist" (looking only: the till and the kitchen screen put and remove) and
// "POST /office/menu/sold-out/archive" (form group, q, back). Throws at start when the page
// does not parse.
void StopRoutes(Service& s, http::Mux& mux);

// The done words of a sold-out press that took `count` lines off sale.
std::string SweptWords(int count);

// ---- happy hours ----

// Weekdays 1..7 ascending as the list says them: "каждый день" for all seven, runs of three or
// more as "пн–ср", shorter runs day by day: {1, 2, 3, 5, 6} reads "пн–ср, пт, сб".
std::string DaysSaid(const std::vector<short>& days);
// Registers the page "Счастливые часы" at /office/settings/happy-hours with its presses and files;
// the rules are the pricing area's, over the same pool. Throws when a page file is not carried.
void happyRoutes(Service& s, http::Mux& mux);

}  // namespace tarn::menu
