// The staff section of the office: the people list, the rights table, the person card with its
// tabs ("/office/staff/{id}?tab=…"), the giving of till digits and office passwords, and the
// till's entry settings. The office door's own routes are in door.h.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "platform/pages/page.h"
#include "platform/templates/value.h"
#include "staff/staff.h"

namespace tarn::http {
class Mux;
}

namespace tarn::staff {

TARN_RECORD(Position, Code, Name);
TARN_RECORD(Person, ID, Name, Role, OnShift, HasPin, HasPassword, Called, Initial);
TARN_RECORD(OnShift, ShiftID, Name, Role, Since, Called);
TARN_RECORD(LastShift, Day, Sub, Half);
TARN_RECORD(Shift, Opened, Closed, Hours, By);
TARN_RECORD(ShiftMonth, Name, Hours, Shifts);

// A line of the card's list of what to do: what is missing, where to fill it and the button's word.
struct Gap {
  std::string Words, Href, Button;
};
TARN_RECORD(Gap, Words, Href, Button);

// What the card part knows of a person's time in the bar: the day they are counted in the bar
// from ("YYYY-MM-DD", empty when unknown) and the vacation days left (empty when unknown).
struct Facts {
  std::string Hired, Leave;
};
TARN_RECORD(Facts, Hired, Leave);

// The card part's view of one person: what its blocks read as .Part, and what it may add to the
// card: the tab to open when the address names none, lines of the list of what to do, facts.
struct CardView {
  templates::Value View;
  std::string Tab;
  std::vector<Gap> Gaps;
  std::optional<Facts> Known;
};

// What the card part's press answers: the done text, or a failure and, for a refusal at one of
// the part's fields, that field (the card is then drawn again with the typed values).
struct CardKept {
  std::string Done;
  std::exception_ptr Failure;
  std::string Field;
};

// How another area adds tabs and windows to the person card (the pay area: pay, leave, history,
// firing). Its blocks define some of "card-part-head", "card-part", "card-part-pay",
// "card-part-leave" and "card-part-history"; the card defines all five empty.
struct CardPart {
  std::vector<pages::Block> Blocks;
  // The part's view of the person; typed = the posted values after a refused press (else null),
  // field = the refused field. Throws on failure.
  std::function<CardView(http::Request& r, const std::string& person, const http::Values* typed,
                         const std::string& field)>
      Look;
  // The part's press ("POST /office/staff/{id}/part").
  std::function<CardKept(http::Request& r, const std::string& person)> Keep;
  // The day up to which the person is paid, "YYYY-MM-DD" or empty. Throws on failure.
  std::function<std::string(const db::Ctx& ctx, const std::string& person)> Paid;
  // The first day no pay sheet has paid yet, "YYYY-MM-DD" or empty; given the card's saving
  // transaction, it holds the posting of pay sheets until that transaction ends. May be empty.
  std::function<std::string(const db::Ctx& ctx, db::Tx* tx)> Unpaid;
};

// Registers the routes of the staff section: the people list and the rights table, the card
// ("/office/staff/new", "/office/staff/{id}", its saves, digits and password, and the card part's
// press when a part is given: only the first of `part` counts), the presses and pages of the
// card's documents, payout account and taxes with the area's style sheet (tabs.h), the area's
// script, the till's entry settings and the three settings landings. Parses the pages first; a
// page that does not parse throws and nothing is registered.
void OfficeRoutes(Service& s, http::Mux& mux, const std::vector<CardPart>& part = {});

// The tab words of the card in their order, "" the main one.
const std::vector<std::string>& cardTabs();
// The word when it is a tab of the card, else "".
std::string knownTab(std::string_view word);
// "/office/staff/" + id, with "?tab=" and the word when there is one.
std::string cardAt(const std::string& person, const std::string& tab);

}  // namespace tarn::staff
