// The tech card tab as pages draw it: the records the templates read, the template blocks that a
// dish's card and a prep's card parse into their pages, and the tab's style sheet and script.
#pragma once

#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/templates/value.h"
#include "recipes/recipes.h"

namespace tarn::recipes {

// The area's page files: "web/*.html", "web/card.css", "web/recount.js".
const embed::Tree& Pages();

// The blocks a card's page parses in to draw the tab: the sheet with its views, the food view
// and the history (the picker's "cell" and "shelf" blocks of the document-form package too).
std::vector<pages::Block> Blocks();

// Registers "GET /office/recipes/card.css" and "GET /office/recipes/recount.js".
void Routes(http::Mux& mux);

// A member of a base struct as a member of the record that embeds it, for the templates.
template <class T, class B, class M>
auto Up(M B::*m) {
  // T is given by the caller while B and M are deduced, because the address of an inherited member
  // has the type of a pointer into its base. The language converts that to a pointer into the
  // derived class, but template deduction does not, so the cast spells it out. M may be a function
  // type too, which is how Then takes Span and Saved, methods rather than fields.
  return static_cast<M T::*>(m);
}

TARN_RECORD(Change, Word, From, FromUnit, To, ToUnit, Over, Proper, Now, NowUnit, Was, WasUnit, Figures);
TARN_RECORD(Edit, What, Figures, Kind, Done, Said);
TARN_RECORD(Wait, ID, Day, Print, Edits);
TARN_RECORD(Nutrients, Protein, Fat, Carbs, Kcal);
TARN_RECORD(Line, ID, Name, Composed, Labelled, Food, Ticks);
TARN_RECORD(Carried, Name, Lines);
TARN_RECORD(Food, Portion, Hundred, Unit, Missing, Allergens, Unmarked, Per, AtLeast, Free);
TARN_RECORD(Unweighed, At, Name);
TARN_RECORD(Row, ItemID, Name, Unit, Small, OutUnit, Gross, Net, Output, Cost, Price, Share, WasGross, WasNet, WasOutput,
            Prep, Plate, Card);
// Span, Saved and Summary are methods, listed beside plain fields such as Cost and Lines. Span
// ends by the start of the next composition: one followed at midnight on 05.02 reads up to 04.02,
// while one followed at 12:10 on 10.03 ends on that same day with the hour.
TARN_RECORD(Past, ID, From, FromAt, Last, LastAt, Ahead, Now, First, Lines, By, At, Cost, PerUnit, Output, OutUnit, Print,
            Restored, Edits, Sums, Span, Who, Saved, Started, Summary);
TARN_RECORD(Total, Output, OutUnit, Cost, SavedOutput, SavedOutUnit, SavedCost, FoodCost, SavedFoodCost, Changed, Over, Day,
            Against, Unit, Batch, SavedBatch, PerUnit, SavedPerUnit, Exact, SavedExact, Dishes, Restored, WasBatch, Changes);
TARN_RECORD(Spot, Row, Field, At);
TARN_RECORD(Spots, List, At, Line, Told);

// The pointer is unnamed and unread: its type alone picks the overload. Both functions are inline
// because a header may be included by several translation units.
inline const char* TarnRecordName(const Plate*) { return "Plate"; }
inline void TarnRecordMembers(const Plate*, templates::RecordBuilder<Plate>& b) {
  // The quoted name is what a template spells, and the compiler checks just the pointer beside it,
  // so a rename has to be carried into the string and the templates by hand.
  b.Member("Protein", Up<Plate>(&Plate::Protein));
  b.Member("Fat", Up<Plate>(&Plate::Fat));
  b.Member("Carbs", Up<Plate>(&Plate::Carbs));
  b.Member("Kcal", Up<Plate>(&Plate::Kcal));
  b.Member("Allergens", &Plate::Allergens);
  b.Member("Whole", &Plate::Whole);
  b.Member("Marked", &Plate::Marked);
  b.Member("Composed", &Plate::Composed);
  b.Member("Labelled", &Plate::Labelled);
  b.Member("Per", &Plate::Per);
  b.Member("Lacks", &Plate::Lacks);
}

inline const char* TarnRecordName(const Stood*) { return "Stood"; }
// Repeats the names of Row's record except Price, Share and Plate, which a template cannot read
// from a Stood through this list.
inline void TarnRecordMembers(const Stood*, templates::RecordBuilder<Stood>& b) {
  b.Member("ItemID", Up<Stood>(&Stood::ItemID));
  b.Member("Name", Up<Stood>(&Stood::Name));
  b.Member("Unit", Up<Stood>(&Stood::Unit));
  b.Member("Small", Up<Stood>(&Stood::Small));
  b.Member("OutUnit", Up<Stood>(&Stood::OutUnit));
  // Gross and Net go with Small, not Unit: 0.025 кг of cheddar is read as 25 and г, while a bun
  // counted in pieces stays 1 шт.
  b.Member("Gross", Up<Stood>(&Stood::Gross));
  b.Member("Net", Up<Stood>(&Stood::Net));
  b.Member("Output", Up<Stood>(&Stood::Output));
  b.Member("Cost", Up<Stood>(&Stood::Cost));
  b.Member("WasGross", Up<Stood>(&Stood::WasGross));
  b.Member("WasNet", Up<Stood>(&Stood::WasNet));
  b.Member("WasOutput", Up<Stood>(&Stood::WasOutput));
  b.Member("Prep", Up<Stood>(&Stood::Prep));
  b.Member("Card", Up<Stood>(&Stood::Card));
  // Empty for a line that stayed, "swap" for one that replaced another, whose old name is then in
  // Instead, and "off" for a removed line, still listed where it stood with its old amount.
  b.Member("Kind", &Stood::Kind);
  b.Member("Instead", &Stood::Instead);
}

inline const char* TarnRecordName(const Then*) { return "Then"; }
inline void TarnRecordMembers(const Then*, templates::RecordBuilder<Then>& b) {
  // May differ from the id asked for: an unknown one falls back to the composition in force.
  b.Member("ID", Up<Then>(&Then::ID));
  b.Member("Ahead", Up<Then>(&Then::Ahead));
  b.Member("Now", Up<Then>(&Then::Now));
  b.Member("Print", Up<Then>(&Then::Print));
  b.Member("Output", Up<Then>(&Then::Output));
  b.Member("OutUnit", Up<Then>(&Then::OutUnit));
  b.Member("Restored", Up<Then>(&Then::Restored));
  b.Member("Sums", Up<Then>(&Then::Sums));
  b.Member("Span", Up<Then>(&Then::Span));
  b.Member("Saved", Up<Then>(&Then::Saved));
  b.Member("Rows", &Then::Rows);
  // The batch output before this composition, with its unit, when it moved: a batch of 1.1 after
  // one of 1 gives "1 кг". Empty when there is nothing to show.
  b.Member("WasOutput", &Then::WasOutput);
  // True when this composition equals the one in force, so returning it would change nothing.
  b.Member("Same", &Then::Same);
}

inline const char* TarnRecordName(const Card*) { return "Card"; }
inline void TarnRecordMembers(const Card*, templates::RecordBuilder<Card>& b) {
  b.Member("When", Up<Card>(&Card::When));
  b.Member("Day", Up<Card>(&Card::Day));
  b.Member("Tomorrow", Up<Card>(&Card::Tomorrow));
  b.Member("Since", Up<Card>(&Card::Since));
  b.Member("Waits", Up<Card>(&Card::Waits));
  b.Member("TomorrowSaid", Up<Card>(&Card::TomorrowSaid));
  b.Member("Kept", Up<Card>(&Card::Kept));
  b.Member("Checked", Up<Card>(&Card::Checked));
  b.Member("Line", &Card::Line);
  b.Member("Back", &Card::Back);
  b.Member("Stamp", &Card::Stamp);
  b.Member("Prep", &Card::Prep);
  b.Member("Returned", &Card::Returned);
  b.Member("OfNetwork", &Card::OfNetwork);
  b.Member("Restore", &Card::Restore);
  b.Member("Retouched", &Card::Retouched);
  b.Member("View", &Card::View);
  b.Member("MayLabel", &Card::MayLabel);
  b.Member("Rows", &Card::Rows);
  b.Member("Total", &Card::Total);
  b.Member("Food", &Card::Food);
  b.Member("Focus", &Card::Focus);
  b.Member("Wrong", &Card::Wrong);
  b.Member("Pick", &Card::Pick);
  b.Member("Window", &Card::Window);
  b.Member("Fit", &Card::Fit);
  // Inside Card the names Past and Then mean these members and hide the record types, which need
  // their namespace there.
  b.Member("Past", &Card::Past);
  b.Member("Then", &Card::Then);
  b.Member("Unsaved", &Card::Unsaved);
  b.Member("Lacks", &Card::Lacks);
  b.Member("Figures", &Card::Figures);
  b.Member("Unweighed", &Card::Unweighed);
  b.Member("Posted", &Card::Posted);
  b.Member("Cancels", &Card::Cancels);
  b.Member("With", &Card::With);
  b.Member("Was", &Card::Was);
  b.Member("Saving", &Card::Saving);
}

}  // namespace tarn::recipes
