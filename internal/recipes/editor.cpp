// The tech card editor: the tab a dish's or a prep's card draws, kept alive across presses. Every
// press posts the whole sheet back and is answered with the same sheet recounted; only the save
// button writes.
#include <algorithm>

#include "platform/base/fail.h"
#include "platform/door/person.h"
#include "platform/leave/unsaved.h"
#include "platform/pages/money.h"
#include "platform/pages/say.h"
#include "recipes/inside.h"

namespace tarn::recipes {

namespace {
// The order matches the figures of a line: Number(0) to Number(2) are the typed gross, net and
// output, and Number(3) to Number(5) the same three as last drawn. A name's place here is
// therefore the f in Number(f) and Number(f + 3).
const std::vector<std::string> kWeights = {"gross", "net", "output"};

// Reads a row number from a form field, with -1 for anything that is not one: "3" gives 3, while
// "3x" and "-2" give -1. Empty text and a number too big for int make stoi throw and end in the
// same -1, so callers need only one check.
int Index(const std::string& text) {
  try {
    std::size_t used = 0;
    int n = std::stoi(text, &used);
    return used == text.size() && n >= 0 ? n : -1;
  } catch (...) {
    return -1;
  }
}

// Whether any of a line's six weights is typed.
bool Weighed(const paper::Line& l) {
  for (std::size_t i = 0; i < 6; ++i)
    if (!paper::detail::Trim(l.Number(i)).empty()) return true;
  return false;
}

// The picking presses applied to the typed lines: a replaced item, an item chosen from the hints,
// the items taken from the window; then, for Enter, the last field touched. Answers the focus.
Spot inCard(http::Request& press, Hand& hand, bool prep) {
  auto& lines = hand.Lines;
  // A replacement ends the work at once, so items taken and the last field touched are not looked
  // at. The row keeps its typed weights; only its key changes, and the old name goes with the old
  // key.
  int pick = paper::Ask(press).Row;
  if (pick >= 0 && pick < static_cast<int>(lines.size())) {
    std::string with = paper::Replacing(press, !lines[pick].Key.empty());
    if (!with.empty()) {
      lines[pick].Key = with;
      lines[pick].Name.clear();
      return {pick, "gross"};
    }
  }
  Spot focus;
  std::string doing = press.FormValue("do");
  int at = Index(press.FormValue("focus"));
  if (doing == "line" && at >= 0 && at < static_cast<int>(lines.size())) {
    const std::string key = lines[at].Key;
    auto other = std::find_if(lines.begin(), lines.end(), [&](const paper::Line& l) {
      return &l != &lines[at] && !key.empty() && l.Key == key;
    });
    // The row just chosen is dropped only while it has no weights. With a weight typed in it both
    // rows stay, so no figure the person entered disappears.
    if (other != lines.end() && !Weighed(lines[at])) {
      // The place is worked out before the erase, which invalidates the iterator. Rows below the
      // erased one move up: with at = 1 and to = 3 the cursor goes to row 2, with at = 3 and to =
      // 0 it stays at row 0.
      int to = static_cast<int>(other - lines.begin());
      lines.erase(lines.begin() + at);
      focus = {to > at ? to - 1 : to, "gross"};
    } else {
      focus = {at, "gross"};
    }
  }
  // An item already on the sheet is not added a second time. A new line gets one blank per figure,
  // and the cursor goes to the first item taken unless a step above has already placed it.
  for (const auto& key : paper::Taken(press)) {
    auto held = std::find_if(lines.begin(), lines.end(), [&](const paper::Line& l) { return l.Key == key; });
    if (held == lines.end()) {
      lines.push_back(paper::Line{"", key, "", std::vector<std::string>(figures().size())});
      held = lines.end() - 1;
    }
    if (focus.Row < 0 && focus.Field.empty()) focus = {static_cast<int>(held - lines.begin()), "gross"};
  }
  if (focus.Field.empty() && doing == "count") {
    // There is no break, so the furthest changed figure down the sheet wins: with the gross of row
    // 0 and the net of row 2 changed, the cursor lands on the net of row 2.
    for (std::size_t i = 0; i < lines.size(); ++i)
      for (std::size_t f = 0; f < 3; ++f)
        if (lines[i].Number(f) != lines[i].Number(f + 3)) focus = {static_cast<int>(i), kWeights[f]};
    // No weight changed. A prep whose batch differs from the drawn one gets the cursor back in the
    // batch, otherwise it goes to the item field one past the last row, where the next line is
    // typed.
    if (focus.Field.empty()) {
      if (prep && hand.Batch && *hand.Batch != pages::Number(paper::detail::Trim(press.FormValue("batch_was"))))
        focus = {-1, "batch"};
      else
        focus = {static_cast<int>(lines.size()), "item"};
    }
  }
  return focus;
}

// The person's words for a failure of a save: the refusal's own message, a fixed text otherwise.
std::string Words(const std::exception& e) { return pages::Explain(e).first; }
}  // namespace

// A row without a plate is not counted, since nothing is known to be lacking in it.
int Card::Lacks() const {
  return static_cast<int>(std::count_if(Rows.begin(), Rows.end(), [](const recipes::Row& r) { return r.Plate && r.Plate->Lacks(); }));
}

// The last two entries are the portion and the per-hundred figures. Rows without a plate are
// skipped, so a place in this list is not a row number.
std::vector<Nutrients> Card::Figures() const {
  std::vector<Nutrients> out;
  for (const auto& r : Rows)
    if (r.Plate) out.push_back(*r.Plate);
  out.push_back(Food.Portion);
  out.push_back(Food.Hundred);
  return out;
}

// Names the rows that keep a dish's total output from being known. A prep, or a dish whose total
// is there, gives an empty list; the numbers count rows from zero.
std::vector<recipes::Unweighed> Card::Unweighed() const {
  std::vector<recipes::Unweighed> out;
  if (Prep || !Total.Output.empty()) return out;
  for (std::size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].Output.empty() && !Rows[i].Name.empty()) out.push_back({static_cast<int>(i), Rows[i].Name});
  return out;
}

std::string Card::Posted() const { return Prep ? "/office/stock/" + Line + "?tab=card" : "/office/menu/item/" + Line + "/card"; }
std::string Card::Cancels() const {
  return Prep ? "/office/stock/" + Line + "/card/cancel" : "/office/menu/item/" + Line + "/card/cancel";
}
// Adds a parameter to the return address: "&" when it already has a query, as in "?tab=card", and
// "?" otherwise. Only the value is escaped, so the name must be fit for a query as it is.
std::string Card::With(const std::string& name, const std::string& value) const {
  return Back + (Back.find('?') == std::string::npos ? "?" : "&") + name + "=" + http::QueryEscape(value);
}
// The caption follows the chosen start, so the button says from which day the card will apply;
// "tomorrow" is asked first.
std::string Card::Saving() const {
  if (Checked("tomorrow")) return "Сохранить техкарту с завтра";
  if (Checked("exact")) return "Сохранить техкарту с названного дня";
  return "Сохранить техкарту";
}

std::string Away(http::Request& press, const Door& door) {
  if (!paper::Entering(press)) return "";
  return "/office/stock/new?" + paper::Carry(press, door.At);
}

// A door without a Share function gets its total back untouched, so callers need not ask what kind
// of line they serve.
recipes::Total Service::share(const db::Ctx& ctx, const Door& door, recipes::Total total, const db::Arg& day) {
  if (!door.Share) return total;
  return door.Share(ctx, std::move(total), day);
}

recipes::Total Service::shared(const db::Ctx& ctx, const Door& door, const Hand& hand) {
  return share(ctx, door, Total(ctx, door.Line, hand), hand.Starts());
}

// Lists what the picker must not offer to a prep: the preps that already contain it, and itself,
// since any of them would close a loop. A dish goes into nothing and gets no exclusions.
stock::Fit Service::fit(const db::Ctx& ctx, const Door& door) {
  stock::Fit f;
  if (!door.Prep) return f;
  auto rows = WithContext("preps a prep goes into", [&] {
    return pool.Query(ctx, "preps a prep goes into", "select c::text from recipes.containing($1::uuid) c", {door.Line});
  });
  for (std::size_t i = 0; i < rows.size(); ++i) f.Except.push_back(rows.Text(i, 0));
  // The line is added here when the query did not name it, so a prep is kept out of its own picker
  // even before it has a composition.
  if (std::find(f.Except.begin(), f.Except.end(), door.Line) == f.Except.end()) f.Except.push_back(door.Line);
  return f;
}

// One card of the line that the network owns is enough for true; a line with no cards gives false.
bool Service::OfNetwork(const db::Ctx& ctx, const std::string& line) {
  return WithContext("are the tech cards the network's", [&] {
    return pool.One(ctx, "are the tech cards the network's",
                    "select exists (select 1 from recipes.cards c where c.line_id = $1::uuid"
                    " and platform.network_owns('recipes.cards'::regclass, array[c.id::text]))",
                    {line}) == "t";
  });
}

// The common end of opening, recounting and refusing: the sheet is counted first, then the cursor,
// the picker window and the view are settled, and last whether there is unsaved work. Later focus
// rules override earlier ones, so their order matters.
Card Service::Draw(http::Request& press, const Door& door, Hand hand, Spot focus, Spots wrong, const std::string& why) {
  if (!why.empty()) pages::Says(press, why);
  // A stamp that came with the press is kept, so the sheet stays tied to the state it was drawn
  // over; taking a new one on every recount would lose that.
  if (hand.Stamp.empty()) hand.Stamp = Stamp(press, door.Line);
  Card card;
  static_cast<Choice&>(card) = hand;
  auto [rows, total] = Sheet(press, door.Line, hand);
  total = share(press, door, std::move(total), hand.Starts());
  card.Food = Food(press, door.Line, hand);
  stock::Fit f = fit(press, door);
  card.Line = door.Line;
  card.Back = door.At;
  card.Prep = door.Prep;
  card.Stamp = hand.Stamp;
  card.Rows = std::move(rows);
  card.Total = std::move(total);
  card.Focus = focus;
  card.Wrong = wrong;
  card.Fit = f.Hint();
  card.View = viewOf(press);
  card.OfNetwork = OfNetwork(press, door.Line);
  // Plates are matched by the row's place. A row the food query did not return keeps no plate,
  // which Lacks and Figures rely on.
  for (auto& r : card.Rows)
    if (auto it = card.Food.plates.find(r.place); it != card.Food.plates.end()) r.Plate = it->second;
  Dated(press, door.Line, card);
  told(press, press.Query(), door, card.Past, card.Then);
  if (!hand.Restore.empty()) {
    auto [past, changed] = returning(press, hand.Restore, card.Rows, door, card.Total.Batch);
    card.Restore = past;
    card.Retouched = changed;
  }

  bool refused = !wrong.List.empty() || !why.empty();
  int count = static_cast<int>(card.Rows.size());
  // Only a fault on a row moves the cursor here. One about the whole sheet, such as the batch, has
  // row -1 and leaves it.
  if (!wrong.List.empty() && wrong.List.front().Row >= 0) card.Focus = wrong.List.front();
  if (!hand.Held && card.Rows.empty()) card.Focus = {0, "item"};
  if (int closed = paper::Closed(press); closed >= 0) card.Focus = {closed, "item"};
  // After a removal the cursor goes to the cross of the row that moved up: with row 0 of three
  // removed, the new row 0. When the last row went, the number equals the count and the empty item
  // field is taken. An unreadable "crossed" stays -1 and changes nothing.
  if (!refused) {
    int crossed = paper::Crossed(press, count);
    if (crossed < 0) crossed = std::min(Index(press.FormValue("crossed")), count);
    if (crossed >= 0) card.Focus = {crossed, crossed == count ? "item" : "remove"};
  }

  int pick = paper::Ask(press).Row;
  if (pick >= 0 && !refused && !paper::Took(press) && door.Store) {
    paper::Seed(press);
    // The picked number may equal the count, meaning the empty row below the sheet; the bound is
    // checked before the row is read.
    bool holds = pick < count && !card.Rows[pick].ItemID.empty();
    stock::Shown shown = door.Store->ShelfFor(press, "Что входит", paper::Button(press, holds), f);
    shown.Title.clear();
    shown.Seek = true;
    // One tick on a filled row replaces its item, but several cannot all go into one row, so the
    // caption turns to adding.
    shown.Doing = holds && press.Form().All("take").size() <= 1 ? "Заменить" : "Добавить отмеченные";
    card.Window = std::move(shown);
    card.Pick = pick;
    card.Focus = Nowhere;
  }
  int reach = Index(press.FormValue("reach"));
  if (reach >= 0 && reach < count && !refused) {
    card.View.clear();
    card.Focus = {reach, "output"};
  }
  if (refused || card.Window) card.View.clear();

  bool holds = card.Total.Changed;
  // With a start day chosen, the question of unsaved changes is put to a copy of the hand starting
  // now, so the day alone does not answer it.
  if (hand.Held && hand.Starts()) {
    Hand now = hand;
    now.When = "now";
    holds = Total(press, door.Line, now).Changed;
  }
  // Ticks in the picker are not rows yet, but leaving the page would lose them, so they count as
  // unsaved.
  if (press.Form().Has("take")) holds = true;
  card.holds = holds;
  leave::Unsaved(press, holds);
  return card;
}

Card Service::restore(http::Request& press, const std::string& id, const Door& door) {
  auto past = restorable(press, id, door);
  if (!past) return Draw(press, door, Hand{}, Nowhere, {}, "");
  Hand hand = restored(press, *past, door);
  // The query is put back to the door's own before drawing, so "restore" is no longer in it when
  // Draw reads the query. An address without "?" leaves it empty.
  std::size_t q = door.At.find('?');
  press.RawQuery = q == std::string::npos ? "" : door.At.substr(q + 1);
  return Draw(press, door, std::move(hand), Nowhere, {}, "");
}

// A sheet carried in the query wins over a composition to restore; with neither, the saved card is
// drawn.
Card Service::Open(http::Request& press, const Door& door) {
  http::Values query = press.Query();
  if (query.Has("restore") && !query.Has("line_id")) return restore(press, query.Get("restore"), door);
  if (query.Has("line_id")) {
    Hand hand = Typed(press);
    Spot focus = inCard(press, hand, door.Prep);
    Card card = Draw(press, door, std::move(hand), focus, {}, "");
    card.Returned = card.holds;
    // Unlike in restore, the query is replaced only after Draw, because here it carries the typed
    // sheet that Draw still reads.
    std::size_t q = door.At.find('?');
    press.RawQuery = q == std::string::npos ? "" : door.At.substr(q + 1);
    return card;
  }
  return Draw(press, door, Hand{}, Nowhere, {}, "");
}

// Answers a card to draw, or nothing once the save went through; only then is said filled.
std::optional<Card> Service::Press(http::Request& press, const Door& door, std::string& said) {
  std::string doing = press.FormValue("do");
  // A name without an item cannot be saved, so the first such row opens the picker instead.
  // Clearing the word makes the press end as a recount below.
  if ((doing == "save" || doing == "count") && !paper::Picking(press) && paper::Removed(press) < 0) {
    auto typed = paper::Typed(press, figures());
    for (std::size_t i = 0; i < typed.size(); ++i)
      if (typed[i].Key.empty() && !typed[i].Name.empty()) {
        paper::OpenFor(press, static_cast<int>(i));
        doing.clear();
        break;
      }
  }
  Hand hand = Typed(press);
  Spot focus = inCard(press, hand, door.Prep);
  if (doing != "save" || paper::Picking(press)) return Draw(press, door, std::move(hand), focus, {}, "");

  Hand keyed = hand;
  keyed.Lines.clear();
  // Maps each line sent to the save back to its row on the sheet. With rows item, loose, item it
  // holds 0 and 2.
  std::vector<int> kept;
  Spots loose;
  std::vector<fault> faultsFound;
  for (std::size_t i = 0; i < hand.Lines.size(); ++i) {
    const auto& l = hand.Lines[i];
    if (!l.Key.empty()) {
      keyed.Lines.push_back(l);
      kept.push_back(static_cast<int>(i));
    } else if (!l.Name.empty() || Weighed(l)) {
      faultsFound.push_back({{static_cast<int>(i), "item"}, paper::Loose({l})});
    }
  }
  keyed.By = door::At(press).Name;
  // Loose lines refuse the save before it is tried. The lines with items are checked as well, so
  // the person sees all the faults at once, in row order, with the topmost one in words.
  if (!faultsFound.empty()) {
    for (auto& f : faults(press, door.Line, kept, keyed)) faultsFound.push_back(f);
    std::stable_sort(faultsFound.begin(), faultsFound.end(), [](const fault& a, const fault& b) { return a.at.Row < b.at.Row; });
    Spots wrong;
    for (const auto& f : faultsFound) wrong.List.push_back(f.at);
    std::string why = faultsFound.front().said + below(static_cast<int>(faultsFound.size()) - 1);
    return Draw(press, door, std::move(hand), Nowhere, std::move(wrong), why);
  }

  // Counted before the save, because the message compares the new cost with the saved one, and
  // after the save there would be no old figure to show.
  recipes::Total total = shared(press, door, keyed);
  named(press, keyed, total, door);
  bool already = false;
  try {
    if (!door.Save) throw Error("the tech card of this line has no save");
    already = door.Save(press, keyed);
  } catch (const std::exception& e) {
    Refusal r = Refused(e);
    std::string why = Words(e);
    // The typed hand is dropped and the sheet in force is drawn, which is what the added sentence
    // tells the person.
    if (r.Began) return Draw(press, door, Hand{}, Nowhere, {}, why + " Набранное здесь не записано — на листе то, что действует сейчас.");
    Spots wrong;
    if (r.Place == 0 && !r.Field.empty()) wrong.List.push_back({-1, r.Field});
    // Refused places count from 1 over the lines sent: with kept 0 and 2, place 2 marks sheet row
    // 2. A place outside that range is passed over.
    for (const auto& s : RefusedLines(e))
      if (s.Row >= 1 && s.Row <= static_cast<int>(kept.size())) wrong.List.push_back({kept[s.Row - 1], s.Field});
    return Draw(press, door, std::move(hand), Nowhere, wrong, why + below(static_cast<int>(wrong.List.size()) - 1));
  }
  // A true answer from the save means the card already stood like this, as when the same press
  // comes twice, so no change of cost is told.
  said = already ? total.Saved() + "." + total.Returned() : total.Said();
  return std::nullopt;
}

}  // namespace tarn::recipes
