// Tech cards (schema `recipes`): dated compositions of the bar's own positions and preps, with
// gross, net and output of every line, compositions set ahead that keep their own edits, the
// history, food values and the batch yield of preps. The rules live in the schema's SQL
// functions, which the menu, the sale and cooking call in their own transactions; the service
// here reads and writes through them.
//
// Figures travel as the text the database writes (platform.number: a decimal comma, no trailing
// zeros), empty when unknown; money as decimal text with a point. Every operation throws what the
// database throws, wrapped in the English words given with it.
#pragma once

#include <functional>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/area.h"
#include "platform/db/db.h"
#include "platform/embed/embed.h"
#include "platform/http/http.h"
#include "platform/paper/paper.h"
#include "stock/stock.h"

namespace tarn::recipes {

// The area's migrations and SQL code, carried inside the program.
const embed::Tree& Files();

// The area for the migration run: schema `recipes`, after `stock`; no dated tables.
db::Area Area();

// ---- what a composition changes, and the day a sheet acts from ----

// One pair of an old and a new figure, ready to draw.
struct Change {
  std::string Word;      // what changed
  std::string From;      // the old figure, "—" when there was none
  std::string FromUnit;  // its unit word
  std::string To;        // the new figure, "—" when there is none
  std::string ToUnit;
  bool Over = false;    // the new figure is over its limit (a food cost above its norm)
  bool Proper = false;  // Word begins with a name and keeps its capital in running text

  // The new figure and its unit ("25 г"); a "—" carries none.
  std::string Now() const;
  std::string NowUnit() const;
  // The old figure, with its unit only where the new one does not give it ("15" beside "25 г").
  std::string Was() const;
  std::string WasUnit() const;
  // "15 → 25 г".
  std::string Figures() const;
};

// One change of a composition against the one before it, worded.
struct Edit {
  std::string What;     // a line's name, with ", нетто" or ", выход"; "Выход партии"; "old → new" for a swap
  std::string Figures;  // the numbers
  std::string Kind;     // "" a changed number, "on" an added line, "off" a removed one, "swap" a replaced one

  // "добавили", "убрали", "заменили" or "изменили".
  std::string Done() const;
  // What, Figures and, for a line added, removed or replaced, ", " and Done.
  std::string Said() const;
};

// A row of recipes.changes worded: field "gross", "net", "output" or "batch" with the stock unit.
Change change(const std::string& name, const std::string& unit, const std::string& field, const std::string& was,
              const std::string& becomes);
// A row of recipes.changes as an Edit; nullopt for the removed half of a replaced pair, which is
// told once, at the added half.
std::optional<Edit> edited(const std::string& name, const std::string& unit, const std::string& field,
                           const std::string& was, const std::string& becomes, const std::string& swap,
                           const std::string& wasUnit);

// The day a sheet is to act from, as the form sends it.
struct Choice {
  std::string When;      // "now", "tomorrow" or "exact"; anything else counts as "now"
  std::string Day;       // another day as a date field sends it, YYYY-MM-DD
  std::string Tomorrow;  // the day "tomorrow" meant when the sheet was drawn, YYYY-MM-DD

  // The day for SQL (p_day of recipes.start_of and of the save): Day for "exact", Tomorrow for
  // "tomorrow", null (now) otherwise.
  db::Arg Starts() const;
};

// A composition set ahead, as the sheet shows it above its lines.
struct Wait {
  std::string ID;
  std::string Day;    // DD.MM.YYYY
  std::string Print;  // carried by its cancel form
  std::vector<Edit> Edits;
};

// The day choice and the dates of a drawn card.
struct Days : Choice {
  std::string Since;         // DD.MM.YYYY of the composition in force; "" from the very beginning or none
  std::vector<Wait> Waits;   // the compositions set ahead, in the order of their days
  std::string TomorrowSaid;  // DD.MM
  bool Kept = false;         // the line has a composition in force or set ahead

  // Whether the radio button of that value is the chosen one.
  bool Checked(const std::string& choice) const;
};

// ---- the typed sheet and its save ----

// The number fields of a sheet line in the order of the form and of the SQL arrays: gross, net,
// output, the three as drawn (gross_was, net_was, output_was) and the unit the line was drawn in.
const std::vector<std::string>& figures();

// A typed sheet as it came from the form.
struct Hand : Choice {
  bool Held = false;                 // typed; false shows the saved composition instead
  std::vector<paper::Line> Lines{};  // in form order, Numbers in the order of figures()
  std::string Stamp{};               // the tech card's stamp the sheet was drawn with
  std::string Against{};             // the composition it was compared with, "" for none
  std::optional<std::string> Batch{};  // a prep's typed batch yield; absent when the form has no field
  std::string By{};                  // who saves: the name the person entered the office with
  std::string Restore{};             // the earlier composition put into the sheet
};

// The typed sheet of a press: its lines (rows after the last item that still carry a typed
// weight come back, so that the checks see them), every number cleaned as typed numbers are,
// the stamp, the day choice and the batch yield when the form has the field. By stays empty.
Hand Typed(http::Request& press);

// The arguments of a sheet for SQL: the items as a uuid array (a line without an item as a null
// element), then the seven figures as text arrays; an empty list gives empty arrays, not nulls.
db::Args columns(const std::vector<paper::Line>& lines);

// A place on the drawn sheet: the row from 0 (-1 for a field outside the rows) and the field
// ("item", "gross", "net", "output", "remove", "label", "batch", "day").
struct Spot {
  int Row = -1;
  std::string Field{};
  bool At(int row, const std::string& field) const { return Row == row && Field == field; }
};
inline const Spot Nowhere{};

// The places a refusal marked; the first one's words are the ones shown.
struct Spots {
  std::vector<Spot> List{};
  bool At(int row, const std::string& field) const;
  bool Line(int row) const;
  bool Told(int row, const std::string& field) const;
};

// A place and its words.
struct fault {
  Spot at;
  std::string said;
};

// Where a database refusal points: a field outside the rows (detail "day" or "batch"), a
// composition that began meanwhile ("began"), or the first line word of its detail with the
// place counted from 1; zeros for anything else.
struct Refusal {
  int Place = 0;
  std::string Field{};
  bool Began = false;
};
Refusal Refused(const std::exception& e);
// Every "line_<n>_<field>" of a refusal's detail, n from 1, in their order; other words skipped.
std::vector<Spot> RefusedLines(const std::exception& e);
// " Ещё 4 строки с ошибкой ниже.": how many more lines are wrong; nothing for 0 or less.
std::string below(int others);

// ---- the totals of a sheet and the words after saving ----

// The totals of a sheet in hand against what is saved for the same moment; figures are texts,
// money with two decimals and a point, weights as the sheet writes them, empty when unknown.
struct Total {
  std::string Output{}, OutUnit{}, Cost{};                 // a dish: a portion; a prep: the whole batch
  std::string SavedOutput{}, SavedOutUnit{}, SavedCost{};  // the composition saved for that moment
  std::string FoodCost{}, SavedFoodCost{};                 // per cent, one decimal; a dish's share step fills them
  bool Changed = false;  // the sheet differs in a line, in their order or in the batch yield
  bool Over = false;     // the food cost in hand is above the norm of the dish's category
  std::string Day{};      // DD.MM.YYYY of the chosen day when it lies ahead; "" for now and today
  std::string Against{};  // the composition in force at the chosen moment, "" for none
  std::string Unit{};     // the prep's stock unit; "" for a dish
  std::string Batch{}, SavedBatch{};  // yields; Batch is the typed text itself when it is no number
  std::string PerUnit{}, SavedPerUnit{}, Exact{}, SavedExact{};  // a prep's unit cost, to 2 places and unrounded
  std::vector<Change> Dishes{};  // dishes that take the prep and their portion cost before and after
  std::string Restored{};        // the earlier composition returned into the sheet, in words

  // SavedBatch when it differs from Batch, else "".
  std::string WasBatch() const;
  // The figures that moved, in the sheet's order.
  std::vector<Change> Changes() const;
  // "Техкарта сохранена", or "Техкарта с <day> сохранена".
  std::string Saved() const;
  // " Вернули состав <words>." or "".
  std::string Returned() const;
  // The sentence after a save that wrote: "Техкарта не изменилась." or the saved words with what moved.
  std::string Said() const;
};

// ---- food values and allergens ----

// Protein, fat, carbohydrate and energy as the sheet writes them; "" when unknown, never zero.
struct Nutrients {
  std::string Protein{}, Fat{}, Carbs{}, Kcal{};
};

// What one sheet line gives on the plate.
struct Plate : Nutrients {
  std::vector<std::string> Allergens{};  // Russian names, in the allergen table's order
  bool Whole = false;     // every product under the line has energy written
  bool Marked = false;    // every product under the line has its allergens marked
  bool Composed = false;  // the line's item is a prep with a batch composition of its own
  bool Labelled = false;  // the line's item has a food tab (beer has none)
  std::string Per{};      // "100 мл", "100 г" or "1 шт": what the product's own values are for

  // Something under the line is not written yet.
  bool Lacks() const { return (Labelled || Composed) && (!Whole || !Marked); }
};

// A line named in the warnings of the food view.
struct Line {
  std::string ID, Name;
  bool Composed = false, Labelled = false;

  // Where the line's figures are written: the prep's tech card, the product's food tab, or "".
  std::string Food() const;
  // The same, at the allergens of a product.
  std::string Ticks() const;
};

// An allergen and the lines that carry it.
struct Carried {
  std::string Name;
  std::vector<recipes::Line> Lines;
};

// The food values of a whole sheet.
struct Food {
  Nutrients Portion{};  // per portion of a dish, per batch of a prep
  Nutrients Hundred{};  // per 100 g or 100 ml of output, per piece of a prep counted in pieces
  std::string Unit{};   // "г", "мл" or "шт"
  std::vector<recipes::Line> Missing{};   // lines whose products lack energy, in sheet order
  std::vector<Carried> Allergens{};       // in the allergen table's order
  std::vector<recipes::Line> Unmarked{};  // lines whose products are not all marked
  std::map<int, Plate> plates{};          // by the sheet line's place, from 1

  // "1 шт", "100 г" or "100 мл".
  std::string Per() const;
  // The sums are lower bounds: some products lack energy while the portion has some.
  bool AtLeast() const;
  // No allergen is carried and every line is marked.
  bool Free() const;
};

// The view a press asks for: "food" when the form's "show", or else "view", says so; "" for costs.
std::string viewOf(http::Request& press);

// ---- the door through which a dish's or a prep's card opens its tech card ----

// The names of menu lines by id, as the menu gives them; a line without a name is left out.
using Names = std::function<std::map<std::string, std::string>(const db::Ctx&, const std::vector<std::string>&)>;

struct Door {
  std::string Line{};  // the menu position's id, or the prep's stock item id
  std::string At{};    // the address of the card's tab, with its query
  bool Prep = false;   // a prep's card: a batch yield, and no prep that contains it in the picker
  // Lays a typed sheet; answers true when the same sheet already stood (a second press).
  std::function<bool(const db::Ctx&, const Hand&)> Save{};
  // What the composition means for prices, added to the totals for the day it is laid from
  // (null: now); may be absent.
  std::function<recipes::Total(const db::Ctx&, recipes::Total, const db::Arg&)> Share{};
  stock::Service* Store = nullptr;  // the stock side: picker shelves and product labels
};

// ---- drawn lines and the history of a tech card ----

// One line of a drawn sheet; figures as the sheet writes them.
struct Row {
  std::string ItemID{};   // "" for a line without an item
  std::string Name{};     // the item's name, or the name as typed
  std::string Unit{};     // the item's stock unit
  std::string Small{};    // the unit of gross and net: "г", "мл" or the unit itself
  std::string OutUnit{};  // "мл" for a liquid, "г" otherwise, "" without an item
  std::string Gross{}, Net{}, Output{};
  std::string Cost{};   // two decimals, "" without gross
  std::string Price{};  // one stock unit at the shelf's average, two decimals
  std::string Share{};  // whole per cent of the sheet's cost; "" when that is zero
  std::string WasGross{}, WasNet{}, WasOutput{};  // the saved figure, only where it differs
  bool Prep = false;
  std::optional<recipes::Plate> Plate{};  // none for a line without an item or a net
  int place = 0;

  // The item's card: a prep's opens at its tech card.
  std::string Card() const;
};

// One composition in the history.
struct Past {
  std::string ID{};
  std::string From{}, FromAt{};  // its first day DD.MM.YYYY ("" from the very beginning) and hour
  std::string Last{}, LastAt{};  // its last day and the hour the next one began ("" for the newest)
  bool Ahead = false, Now = false, First = false;
  int Lines = 0;
  std::string By{}, At{};  // who saved it and when ("DD.MM.YYYY в HH:MI"), "" when not recorded
  std::string Cost{}, PerUnit{};  // a portion (a prep: the batch) and one unit of a prep, two decimals
  std::string Output{}, OutUnit{};  // a dish's portion output, a prep's batch yield
  std::string Print{};
  std::string Restored{};  // the span of the composition it returned, " с правками" when retouched
  std::vector<Edit> Edits{};
  std::vector<Change> Sums{};

  // "с 01.03.2026 по 10.03.2026, 12:10", "10.03.2026, 12:10–18:30", "с самого начала", …
  std::string Span() const;
  // Who saved it and when, or that it is not recorded.
  std::string Who() const;
  std::string Saved() const;
  // "заведена, 3 строки": how the tech card began.
  std::string Started() const;
  // What it changed, in one line.
  std::string Summary() const;
};

// One line of a chosen composition, marked as the history shows it.
struct Stood : Row {
  std::string Kind{};     // "", "on", "off" or "swap"
  std::string Instead{};  // for "swap": the name of the line it replaced
};

// The composition chosen in the history.
struct Then : Past {
  std::vector<Stood> Rows{};
  std::string WasOutput{};  // the output or yield of the one before, when it differs
  bool Same = false;        // a past composition equal to the one in force
};

// The words of the old output beside a new one: "" when they agree.
std::string wasOutput(const Past& before, const Past& now);

// A prep's current batch as the sheet writes it ("" when no started composition has one), and
// whether it has, now, a composition with lines and a batch.
struct Batched {
  std::string Batch{};
  bool Composed = false;
};

// ---- the tech card tab as a card draws it ----

// A line without output on a dish's sheet, named in the food view.
struct Unweighed {
  int At = 0;  // the row's index on the sheet
  std::string Name{};
};

// What the tab is drawn from.
struct Card : Days {
  std::string Line{}, Back{}, Stamp{};
  bool Prep = false;
  bool Returned = false;   // came back from creating a stock item with the typed sheet
  bool OfNetwork = false;  // some composition of the line is the network's
  std::optional<recipes::Past> Restore{};  // the earlier composition put into the sheet
  bool Retouched = false;                  // the sheet no longer returns it exactly
  bool holds = false;                      // the sheet holds typing that is not saved
  std::string View{};                      // "food" or "" for costs
  bool MayLabel = false;
  std::vector<recipes::Row> Rows{};
  recipes::Total Total{};
  recipes::Food Food{};
  Spot Focus{};
  Spots Wrong{};
  int Pick = -1;                             // the row whose picker window is open
  std::optional<stock::Shown> Window{};      // the picker's shelf
  std::string Fit{};                         // the picker's fit as hint words
  std::vector<recipes::Past> Past{};         // the history, when asked
  std::optional<recipes::Then> Then{};       // the composition chosen in it

  bool Unsaved() const { return holds; }
  // How many rows lack food values somewhere under them.
  int Lacks() const;
  // The figures of every row with a plate, then the portion's, then per 100.
  std::vector<Nutrients> Figures() const;
  // A dish's rows without output while the portion has none.
  std::vector<recipes::Unweighed> Unweighed() const;
  // Where the sheet posts: "/office/menu/item/<id>/card", or "/office/stock/<id>?tab=card".
  std::string Posted() const;
  // Where a composition set ahead is cancelled.
  std::string Cancels() const;
  // The tab's address with one more query value.
  std::string With(const std::string& name, const std::string& value) const;
  // The history's address with that composition chosen.
  std::string Was(const std::string& id) const { return With("history", "1") + "&was=" + id; }
  // The words of the save button for the chosen day.
  std::string Saving() const;
};

// The address a press leaves to when it asks to create a new stock item ("/office/stock/new?…",
// carrying the typed sheet), else "".
std::string Away(http::Request& press, const Door& door);

// The area's operations over the shared pool.
struct Service {
  db::Pool& pool;

  // The tech card's stamp now (recipes.stamp). Throws "tech card stamp: …".
  std::string Stamp(const db::Ctx& ctx, const std::string& line);
  // The faults of the hand's lines, each placed on the row that `kept` gives for its place (the
  // p-th element for place p); places outside kept are skipped. Throws "wrong lines of a tech card: …".
  std::vector<fault> faults(const db::Ctx& ctx, const std::string& line, const std::vector<int>& kept, const Hand& hand);

  // The totals of the hand against the composition saved for its day (an unusable or past day
  // counts as now here; the save refuses it). Throws "tech card total: …".
  recipes::Total Total(const db::Ctx& ctx, const std::string& line, const Hand& hand);

  // The food values of the hand, or of the composition in force at its day when it is not typed
  // (now when no day is chosen). Throws "tech card food: …" or "tech card lines food: …".
  recipes::Food Food(const db::Ctx& ctx, const std::string& line, const Hand& hand);

  // The door of a prep's tech card, opened from its stock item card at `at`: saves through
  // SavePrep, and the totals list the dishes the prep goes into, named by `names`.
  Door PrepDoor(const std::string& id, const std::string& at, stock::Service* store, Names names);
  // Lays a prep's sheet with its batch yield (recipes.save_prep); the database's refusal comes
  // back as it came.
  bool SavePrep(const db::Ctx& ctx, const std::string& id, const Hand& hand);
  // Cancels the prep's composition set ahead that carried `print`; answers its day, DD.MM.YYYY.
  std::string CancelPrep(const db::Ctx& ctx, const std::string& id, const std::string& card, const std::string& print);
  // Throws "prep batch: …".
  Batched Batch(const db::Ctx& ctx, const std::string& id);
  // Adds to a changed prep total the dishes whose portion from a new batch costs otherwise, by
  // word; nothing without names or without both unit costs. Throws "dishes a prep goes into: …".
  recipes::Total dishes(const db::Ctx& ctx, const std::string& prep, const db::Arg& day, const Names& names,
                        recipes::Total total);

  // ---- the editor: the card's callers route the tab's GET and POST here ----

  // The tab as a GET draws it: the saved composition, or a sheet that came back from creating a
  // stock item, or an earlier composition returned into it.
  Card Open(http::Request& press, const Door& door);
  // A POST of the tab's form: every press but the save recounts the sheet and draws it again;
  // the save lays it. A card to draw (409 when a refusal's words are on it), or none when the
  // save went through: then `said` holds the words of the one-shot message.
  std::optional<Card> Press(http::Request& press, const Door& door, std::string& said);
  // Draws the tab for a hand, with a focus, the marked places and a refusal's words.
  Card Draw(http::Request& press, const Door& door, Hand hand, Spot focus, Spots wrong, const std::string& why);
  // The totals of a hand with the door's share for its day.
  recipes::Total shared(const db::Ctx& ctx, const Door& door, const Hand& hand);
  recipes::Total share(const db::Ctx& ctx, const Door& door, recipes::Total total, const db::Arg& day);
  // What the picker may offer: for a prep, nothing that contains it. Throws "preps a prep goes into: …".
  stock::Fit fit(const db::Ctx& ctx, const Door& door);
  // Some composition of the line is owned by the network. Throws "are the tech cards the network's: …".
  bool OfNetwork(const db::Ctx& ctx, const std::string& line);
  // The card opened with an earlier composition in the sheet (the address's "restore").
  Card restore(http::Request& press, const std::string& id, const Door& door);

  // The drawn lines and the totals of a hand (the saved composition when it is not typed) at the
  // moment its day gives (now when none or unusable). Throws "tech card sheet: …".
  std::pair<std::vector<Row>, recipes::Total> Sheet(const db::Ctx& ctx, const std::string& line, const Hand& hand);

  // ---- returning an earlier composition ----

  // The composition with this id when it is a past one of the door's line that may be returned;
  // nullopt for an empty or unknown id, another line's, the one in force and one ahead. Throws
  // "composition to restore: …".
  std::optional<Past> restorable(const db::Ctx& ctx, const std::string& id, const Door& door);
  // The composition as a typed sheet that returns it: each figure equal to its drawn-against one,
  // so that nothing is recounted, and a prep's yield typed in.
  Hand restored(const db::Ctx& ctx, const Past& past, const Door& door);
  // Its lines by place, keyed by item, with gross, net, output ("" when unset) and the stock unit.
  std::vector<paper::Line> held(const db::Ctx& ctx, const std::string& id);
  // Whether the drawn rows (and a prep's yield in hand, as the sheet writes it) no longer return
  // the composition exactly.
  bool retouched(const db::Ctx& ctx, const Past& past, const std::vector<Row>& rows, const std::string& batch,
                 const Door& door);
  // restorable, then retouched.
  std::pair<std::optional<Past>, bool> returning(const db::Ctx& ctx, const std::string& id, const std::vector<Row>& rows,
                                                 const Door& door, const std::string& batch);
  // On the way to the save: keeps the hand's Restore only while it names a composition that may
  // be returned, and words it into the totals' Restored (" с правками" when retouched).
  void named(const db::Ctx& ctx, Hand& hand, recipes::Total& total, const Door& door);

  // Every composition of the door's line, newest first. Throws "tech card history: …".
  std::vector<Past> History(const db::Ctx& ctx, const Door& door);
  // The history asked by the address ("history", or a "was" naming the chosen composition): the
  // list and the chosen one; false when the address asks nothing or the line has no composition.
  bool told(const db::Ctx& ctx, const http::Values& query, const Door& door, std::vector<Past>& list,
            std::optional<recipes::Then>& then);
  // A composition's lines beside the one before it. Throws "composition as it stood: …".
  std::vector<Stood> stood(const db::Ctx& ctx, const std::string& id);
  // The cost figures of a composition beside those of the one before it (none for the first).
  std::vector<Change> sums(const db::Ctx& ctx, const Past* before, const std::string& unit, const Door& door,
                           const Past& past);

  // Fills the dates of a card of the line: tomorrow, since when the composition in force acts and
  // the compositions waiting ahead with what each changes. A "tomorrow" carried from a page drawn
  // before midnight keeps meaning its day. Throws "tomorrow: …" or "tech card days: …".
  void Dated(const db::Ctx& ctx, const std::string& line, Days& days);
};

}  // namespace tarn::recipes
