// The stock area: stock items, their movements as the only source of balances, stored balances
// at weighted average cost, and the SQL operations through which other areas' SQL receives,
// issues, writes off and counts stock (schema `stock`; see sql/ for each rule).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/paper/paper.h"
#include "platform/templates/value.h"
#include "platform/http/http.h"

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

// ---- Sheet fields and food values (the item sheet and its food tab write them) ----

// An allergen a label names, in the fixed order of Allergens().
struct Allergen {
  std::string ID;
  std::string Name;
};
// The fifteen allergens of a label, by their Russian names.
const std::vector<Allergen>& Allergens();

// Food values and allergens of an item as its food tab types them.
struct Food {
  std::string Protein{}, Fat{}, Carbs{}, Kcal{};  // as typed: per 100 g, per 100 ml or per piece by the unit
  std::vector<std::string> Allergens{};          // allergen ids
  bool Free = false;                             // "Аллергенов нет": the label was checked and names none
  bool Hundred = false;                          // a piece item's numbers are per 100 g
  std::string Weight{};                          // grams of one piece, as typed

  bool Carries(const std::string& allergen) const;
};

// The sheet's fields beyond name, unit and kind.
struct About {
  std::string Producer{}, Description{};
  std::string Volume{};  // litres in one bottle, as typed
  std::string Keeper{};  // "bar", "kitchen", or "" (as it was)
  std::string Sort{};    // beer sort key
  bool Sorted = false;   // the sheet showed the sort field; only then is Sort sent
  std::string Paint{}, Picture{};
  stock::Food Food{};
  std::vector<std::string> Cards{}, Variants{};  // tech cards and swap variants holding the item, named by the caller
  std::string Barcodes{};  // the barcodes field as typed
  bool Coded = false;      // the sheet showed the barcodes field
  bool Spent = false;      // a supply whose balance the bar does not keep
  std::string Article{};   // its expense article
  bool Supplied = false;   // the sheet showed the supply fields
  std::optional<std::vector<std::string>> Articles{};  // the article codes allowed; absent: not checked

  bool Carries(const std::string& allergen) const { return Food.Carries(allergen); }
  // The sheet as the arguments of the sheet functions: producer, description, the volume as a
  // typed number, keeper, the sort (only when Sorted), paint, picture, the barcodes (only when
  // Coded); then stocked, article and articles, all null unless Supplied.
  db::Args Sent() const;
};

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
  stock::About About{};          // the sheet's fields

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
  // The allergen is among the item's allergens.
  bool Carries(const std::string& allergen) const { return About.Carries(allergen); }
};

// Which items a field takes; every part restricts, an empty part restricts nothing.
struct Fit {
  std::vector<std::string> Kinds{};                        // only these kinds
  std::string Unit{};                                      // only items counted in this unit
  std::string Keeper{};                                    // only items kept by "bar" or "kitchen"
  std::vector<std::string> Except{};                       // never these items
  std::optional<std::vector<std::string>> Items{};         // when present, only these items
  bool Spent = false;                                      // supplies without a kept balance too

  // The fit as form words for a field's hint address: "kinds" (each, in order), "unit",
  // "keeper", "not" (each key of Except in key form), "spent" = "1"; names in alphabetical
  // order. Items is not encoded: a caller whose fit lists items narrows its hints itself.
  std::string Hint() const;
  // The keys of Except in key form.
  std::vector<std::string> except() const;
  // The items a selection is narrowed to: absent when neither the fit nor the asker names any;
  // the fit's keys (in key form), only those also asked when keys are asked; else the asked keys.
  std::optional<std::vector<std::string>> items(const std::optional<std::vector<std::string>>& asked) const;
  // Kinds, never absent: SQL receives an empty array rather than null.
  std::vector<std::string> kinds() const { return Kinds; }
  // The kinds the field offers, in the table's order: all of them when Kinds is empty.
  std::vector<Kind> offered() const;
  // Whether the field takes the item; a supply not kept in stock only with Spent.
  bool takes(const Item& item) const;
};

// Whether the id is among the kinds.
bool offers(const std::vector<Kind>& kinds, const std::string& id);

// The fit of a hints request's words: "kinds" (known kinds, in order), "unit", "keeper" (known
// ones), "not" (every value as sent), "spent" = "1". Items stay absent.
Fit FitOf(const http::Values& words);

// What a read of the shelf asks.
struct Pick {
  std::string Kind{};    // a kind, "unsorted", or "" for any
  std::string Keeper{};  // "bar", "kitchen", or "" for any
  std::string Query{};   // typed words or a scanned code, or ""
  stock::Fit Fit{};
  std::optional<std::vector<std::string>> Sorts{};  // beer sort keys; present and empty selects nothing
  std::optional<std::vector<std::string>> Items{};  // item keys; present and empty selects nothing
  std::string Sort{};      // "name", "balance", "average" or "worth"; anything else sorts by name
  bool Desc = false;       // descending
  bool Assortment = false; // only the bar's assortment, unless a query, All or items widen it
  bool All = false;        // every item although the assortment is asked
  bool Joined = false;     // items joined into another too
};

// One drawing of a document's stock window (the "shelf" template of the paper package).
struct Shown {
  std::vector<Item> Items{};  // the rows shown
  std::vector<stock::Kind> Kinds{};  // the kind pills: offered kinds with at least one fitting item
  std::string Kind{};         // the chosen pill; "" for all kinds
  std::string Query{};        // the search words
  std::int64_t Whole = 0;     // how many items the field takes at all
  std::string Title{};        // the heading; "" in a one-item window
  std::string Doing{};        // the caption of the take button
  bool One = false;           // a one-item window: a dot per row, no ticks
  bool Seek = false;          // the cursor goes to the search
  bool Pill = false;          // the cursor goes to the chosen pill
  bool Nowhere = false;       // pill and search found nothing, nor did the search in other kinds
  bool Narrowed = false;      // without a search only the bar's assortment is shown
  bool Blind = false;         // balances are hidden
  bool Stays = false;         // an empty result offers no new item
  std::set<std::string> ticked{};  // the posted "take" keys

  bool Ticked(const std::string& key) const { return ticked.count(key) > 0; }
  // The ticked keys not among the rows shown.
  std::vector<std::string> Away() const;
  bool Found() const { return !Items.empty(); }
};

// The one-item fields of one paper and its open window.
struct Picker {
  std::vector<Item> Fields{};  // one per line: the item it holds, or only the typed name (empty ID)
  std::vector<Fit> Fits{};     // the fit of each line
  int At = -1;                 // the line whose window is open; -1 for none
  Shown Shelf{};               // the window's shelf when At is set
  int Focus = -1;              // the line to put the cursor in; -1 for none
  int Back = -1;               // the line whose window was just closed; -1 for none

  bool Open() const { return At >= 0; }
};

// The fit of line i of a paper, given all its lines' items.
using LineFit = std::function<Fit(int line, const std::vector<Item>& lines)>;

TARN_RECORD(Kind, ID, Name);
TARN_RECORD(Food, Protein, Fat, Carbs, Kcal, Allergens, Free, Hundred, Weight, Carries);
TARN_RECORD(About, Producer, Description, Volume, Keeper, Sort, Sorted, Paint, Picture, Food, Cards, Variants, Barcodes,
            Coded, Spent, Article, Supplied, Articles, Carries);
TARN_RECORD(Item, ID, Name, Unit, Kind, Balance, Average, Worth, Came, CameCost, Out, About, KindName, Sold, Priced, Valued,
            Short, Carries);
TARN_RECORD(Shown, Items, Kinds, Kind, Query, Whole, Title, Doing, One, Seek, Pill, Nowhere, Narrowed, Blind, Stays,
            Ticked, Away, Found);
TARN_RECORD(Picker, Fields, At, Shelf, Focus, Back, Open);

// ---- Shelf reads, movement history, tile looks, pictures and the bar's assortment ----

// How many selected items of a kind and keeper there are, for the tabs of a list.
struct Tally {
  std::string Kind;
  std::string Keeper;
  std::int64_t Count = 0;
};

// The total under a list.
struct Summary {
  std::int64_t Items = 0;
  std::string Worth = "0.00";  // two places, decimal point
  std::string Balance;         // as a person writes it; empty when the items do not share one unit
  std::string Unit;            // empty then too
};

// One item's totals over a period; quantities as a person writes them, "0" for none.
struct Period {
  std::int64_t Movements = 0;  // in the period
  std::int64_t Ever = 0;       // of all time
  std::string Received = "0", Sold = "0", WrittenOff = "0", Returned = "0", Counted = "0", Change = "0",
              Cooked = "0", Joined = "0";

  bool Grew() const;   // Change above zero
  bool Found() const;  // Counted above zero
  bool Made() const;   // Cooked above zero
  bool Took() const;   // Joined above zero
  // Pages of 50 movements, at least 1.
  std::int64_t Pages() const;
};

// One row of an item's movement history.
struct Movement {
  std::string ID{};
  std::string Kind{};      // the movement kind code
  std::string Quantity{};  // signed, as a person writes it
  std::string Cost{};      // unit cost, two places and a point; 0.00 for none
  bool Final = false;      // the cost is known, not a guess (a batch: none of its products waits)
  std::string At{};        // Moscow "HH24:MI"
  std::string Day{};       // Moscow "DD.MM.YYYY"
  bool OpensDay = false;   // the first row of its day on this page
  std::string NoteID{}, PaperID{}, CountID{}, CookID{}, BillID{};  // the document, or empty
  std::string OtherID{}, Other{};                                  // the other item of a join pair, or empty
  std::string Note{}, Paper{}, Cook{}, Bill{};                     // the documents' names: the item card fills them

  // Quantity above zero: "стало" of a repricing pair, as opposed to "было".
  bool Added() const;
};

// The look of an item's till tile; empty texts for none.
struct Look {
  std::string Paint;
  std::string Picture;  // picture key
  std::string Sort;     // beer sort key: its label is drawn in place of colour and picture
};

// A stored tile picture.
struct Stored {
  std::string Body;  // empty: no such picture
  std::string Type;
  std::chrono::system_clock::time_point Put{};
};

TARN_RECORD(Tally, Kind, Keeper, Count);
TARN_RECORD(Summary, Items, Worth, Balance, Unit);
TARN_RECORD(Period, Movements, Ever, Received, Sold, WrittenOff, Returned, Counted, Change, Cooked, Joined, Grew, Found,
            Made, Took, Pages);
TARN_RECORD(Movement, ID, Kind, Quantity, Cost, Final, At, Day, OpensDay, NoteID, PaperID, CountID, CookID, BillID,
            OtherID, Other, Note, Paper, Cook, Bill, Added);
TARN_RECORD(Look, Paint, Picture, Sort);

// What narrows one shelf read to the bar's assortment (absent: no narrowing), and the items
// priced dishes hold (absent: no Out mark).
struct Scope {
  std::optional<std::vector<std::string>> Narrow;
  std::optional<std::vector<std::string>> Held;
};

// ---- Barcodes, twins, joins and VAT rates ----

// A barcode of an item that stands on other items too.
struct Shared {
  std::string Code;                // as a label prints it
  std::vector<std::string> Items;  // the other items' names, in Russian order
};

// An existing item that may be the one a new sheet describes.
struct Twin : Item {
  bool Coded = false;  // it carries one of the codes given
};

// A join of an extra into its kept item, as the item card tells it.
struct Joined {
  std::string ID;
  std::string Name;
  std::string On;  // the join day "DD.MM.YYYY", Moscow time
};

// A row of an item's own VAT rate: from Since on (a Moscow day) the item sells at Rate.
struct VATRate {
  std::chrono::year_month_day Since{};
  std::string Rate;  // "inherit", "22", "10" or "none"
  std::string WrittenBy;
  std::chrono::system_clock::time_point WrittenAt{};
};

// A rate row cancelled before its day came.
struct CancelledVATRate : VATRate {
  std::string CancelledBy;
  std::chrono::system_clock::time_point CancelledAt{};
};

// Puts the items whose name starts with the query first.
void StartsFirst(std::vector<Item>& items, std::string_view query);

// The area's operations over the shared pool. Other areas move stock from their own SQL, inside
// their own transactions (stock.receive_line, stock.issue_for_bill, ...), not through this record.
struct Service {
  db::Pool& pool;
  // The document kinds that can wait while a new item is created; areas register on it at start.
  paper::Waits Waits{};

  // The stock window of a sheet whose window is open: the press's search ("q", "q_to") and pill
  // ("kind", "kind_to") within the fit, the pills, the whole count, the ticks ("take"). The
  // flags One, Seek, Pill, Blind and Stays are the caller's.
  Shown ShelfFor(http::Request& press, const std::string& title, const std::string& doing, const Fit& fit);
  // ShelfFor with a fit that takes everything.
  Shown ShelfOn(http::Request& press, const std::string& title, const std::string& doing) {
    return ShelfFor(press, title, doing, {});
  }
  // The kind pills of a fit: the kinds it offers that have at least one fitting item, in the
  // table's order (the assortment does not narrow them). Throws "kinds of stock: …".
  std::vector<stock::Kind> kindsFor(const db::Ctx& ctx, const Fit& fit);
  // The items of the keys with their balances, keeper and spent flag; keys without an item are
  // absent. Callers pass key-form texts only. Throws "stock by keys: …".
  std::map<std::string, stock::Item> ByKeys(const db::Ctx& ctx, const std::vector<std::string>& keys);
  // The one-item fields of a posted paper of n lines ("item_id", "item_name", "pick", "focus",
  // "take", "take_one", "do", "q"): a line keeps its item only while its name is untouched and
  // its fit takes it; the window of the asked line opens. Throws (nothing half-read is answered).
  Picker PickerOn(http::Request& press, int n, const LineFit& fit);

  // ---- The item sheet: one check of all its rules, a new item, a save over the opened card ----

  // Creates an item from a sheet, or a bare one without `about`. Every fault of the sheet is one
  // ZB001 refusal with a detail line per field. Throws "add stock item "<name>": …".
  std::string AddItem(const db::Ctx& ctx, const std::string& name, const std::string& unit, const std::string& kind,
                      const stock::About* about = nullptr);
  // Writes the sheet over the card opened with the stamp (empty: none). Throws "save stock item: …".
  void SaveItem(const db::Ctx& ctx, const std::string& stamp, const std::string& item, const std::string& name,
                const std::string& unit, const std::string& kind, const stock::About* about = nullptr);
  // Judges a sheet without writing (an empty item key: a new one). Throws "check stock sheet: …".
  void CheckSheet(const db::Ctx& ctx, const std::string& item, const std::string& name, const std::string& unit,
                  const std::string& kind, const stock::About& about);
  // Refuses (stale card) when the item's stamp is no longer the form's; an empty stamp asks
  // nothing. Throws "check stock sheet stamp: …".
  void Unchanged(const db::Ctx& ctx, const std::string& stamp, const std::string& item);
  // The item's edit stamp. Throws "stock item stamp: …".
  std::string ItemStamp(const db::Ctx& ctx, const std::string& item);
  // The bar's own part of a network's item: cards, variants and the supply part of `about`.
  // Throws "save the bar's part of stock item: …".
  void SaveBarItem(const db::Ctx& ctx, const std::string& stamp, const std::string& item, const stock::About& about);
  // Puts beer items on sorts (item key → sort key); pairs not both in key form are dropped.
  // Answers how many were put. Throws "put stock items on sorts: …".
  std::int64_t PutOnSorts(const db::Ctx& ctx, const std::map<std::string, std::string>& sorts);
  // The producers written on goods, in Russian order. Throws "list producers: …".
  std::vector<std::string> Producers(const db::Ctx& ctx);

  // ---- Shelf reads, movement history, tile looks, pictures and the bar's assortment ----

  // The one read-only transaction the shelf reads run through, when set (ShelfAndSummary).
  db::Tx* run = nullptr;
  // The items that priced menu lines hold (set by Hold); none set means none.
  std::function<std::vector<std::string>(const db::Ctx&)> held{};
  // A network office's directory: every list shows the whole of it (set by Common).
  bool common = false;

  // The items of a pick with their balances and sheet fields, ordered by the pick's sort column,
  // then by name. Throws "list stock: …" or the scope's failure.
  std::vector<stock::Item> Shelf(const db::Ctx& ctx, const Pick& pick);
  // Every item, joined and unstocked ones too, by name.
  std::vector<stock::Item> Items(const db::Ctx& ctx);
  // The one item of a key; nullopt for a key that is not a UUID or names no item.
  std::optional<stock::Item> Item(const db::Ctx& ctx, const std::string& key);
  // The selected items counted by kind and keeper, ordered by kind then keeper. Throws "count stock: …".
  std::vector<Tally> Tallies(const db::Ctx& ctx, const Pick& pick);
  // The total of a pick (kind, query, Keeper, Items, Fit.Spent and the assortment of it only).
  // Throws "stock summary: …".
  stock::Summary Summary(const db::Ctx& ctx, const Pick& pick);
  // The shelf and its total read at one snapshot, so that the total is of the very rows shown.
  std::pair<std::vector<stock::Item>, stock::Summary> ShelfAndSummary(const db::Ctx& ctx, const Pick& pick);
  // An item's totals over Moscow days "YYYY-MM-DD" (empty: open). Throws "stock period total: …".
  Period MovementsTotal(const db::Ctx& ctx, const std::string& item, const std::string& from, const std::string& to);
  // One page of 50 of an item's movements, newest first. Throws "list movements: …".
  std::vector<Movement> Movements(const db::Ctx& ctx, const std::string& item, const std::string& from,
                                  const std::string& to, std::int64_t page);

  // Stores a prepared tile picture (the picture intake's store) and answers its key. Pictures
  // put more than a day ago that no item shows are removed on the way. Throws "put a picture: …".
  std::string PutPicture(const db::Ctx& ctx, const std::string& body, const std::string& type);
  // A stored picture; an empty body for a key that is not a UUID or names none.
  Stored Picture(const db::Ctx& ctx, const std::string& key);
  // The looks of every tile that has one, by item key. Throws "list looks: …".
  std::map<std::string, Look> Looks(const db::Ctx& ctx);
  // Start-up, before requests: the function naming the items priced dishes hold.
  void Hold(std::function<std::vector<std::string>(const db::Ctx&)> dishes);
  // Start-up of a network office: lists show the whole directory.
  Service& Common();
  // A copy for one request that asks the dishes once and answers the same list after. Throws
  // "positions the dishes hold: …".
  Service Holding(const db::Ctx& ctx) const;
  // The items leave the assortment unless their facts or a priced dish keep them. Throws
  // "forget positions: …".
  void Forget(const db::Ctx& ctx, const std::vector<std::string>& items);
  // The items taken into the assortment at or after the moment, ascending. Throws "positions taken: …".
  std::vector<std::string> Taken(const db::Ctx& ctx, std::chrono::system_clock::time_point since);
  // What narrows a shelf read to the assortment and what marks rows Out. Throws "positions the
  // dishes hold: …".
  stock::Scope scope(const db::Ctx& ctx, const Pick& pick) const;

  // ---- Barcodes, twins, joins, VAT rates and food values ----

  // The item's codes that stand on other items too, in the order they were added to it.
  // Throws "list shared barcodes: …".
  std::vector<Shared> SharedBarcodes(const db::Ctx& ctx, const std::string& item);
  // At most five items a new sheet with these names and codes may be about, coded ones first;
  // an extra answers as its kept item. Throws "find twins: …" or the shelf's failure.
  std::vector<Twin> Twins(const db::Ctx& ctx, const std::vector<std::string>& names,
                          const std::vector<std::string>& codes);
  // The item this one was joined into; nullopt when it is not an extra. Throws "what <key> was
  // joined with: …".
  std::optional<Joined> JoinedInto(const db::Ctx& ctx, const std::string& item);
  // The extras joined into this item, by join time. Throws "what was joined with <key>: …".
  std::vector<Joined> JoinedHere(const db::Ctx& ctx, const std::string& item);

  // Writes a rate from a day (nullopt when the form's date did not parse); refusals are ZB001
  // with the form field ("rate", "since") as the column. Throws "set vat rate of item <key>: …".
  void SetVATRate(const db::Ctx& ctx, const std::string& item, const std::optional<std::chrono::year_month_day>& since,
                  const std::string& rate, const std::string& by);
  // The item's rates, ascending by day. Throws "vat rates of item <key>: …".
  std::vector<VATRate> VATRates(const db::Ctx& ctx, const std::string& item);
  // Cancels the last row, which must be the day and rate the window showed and still to come.
  // Throws "cancel vat rate of stock item <key>: …".
  void CancelVATRate(const db::Ctx& ctx, const std::string& item, const std::optional<std::chrono::year_month_day>& since,
                     const std::string& rate, const std::string& by);
  // The cancelled rows, latest cancellation first. Throws "cancelled vat rates of stock item <key>: …".
  std::vector<CancelledVATRate> CancelledVATRates(const db::Ctx& ctx, const std::string& item);

  // Saves the food tab over the card opened with the stamp (empty: no stamp): known allergens
  // only, in the table's order; numbers as typed, with a decimal comma. Every fault of the
  // numbers is one ZB001 refusal with a detail line per field. Throws "save stock item food: …".
  void SaveFood(const db::Ctx& ctx, const std::string& stamp, const std::string& item, const Food& food);
};

}  // namespace tarn::stock
