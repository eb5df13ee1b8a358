// What the handlers of the staff section share: the card's data and the pages.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/templates/templates.h"
#include "staff/office.h"
#include "staff/tabs.h"

namespace tarn::staff::officein {

// The strip's words when a refusal is shown at its field.
inline constexpr const char* Mend = "Поправьте поля со значком: под каждым сказано, что не так.";

// One tab of the card.
struct Tab {
  std::string Href, Name;
  bool On = false;   // the open tab
  bool Bar = false;  // belongs to one bar: hidden in a network office
};
TARN_RECORD(Tab, Href, Name, On, Bar);

// Everything the card page draws; days are "YYYY-MM-DD".
struct cardData {
  std::string Title = "Новый человек";
  std::string Section = "staff";
  staff::Person Person;  // empty on a new card
  std::string Tab;       // "" for the main tab
  std::string Today;     // the bar day
  LastShift Last;
  std::vector<ShiftMonth> Months;
  bool Sheet = false;  // the person looking may open the time sheet
  // The day field of a change of position: as typed (today by default), the first unpaid day,
  // today, and the refusal at it.
  std::string Since, From, Max, SinceWhy;
  // "Кто это": as typed or stored; the refused name, who holds it, the stamp, the last manager.
  std::string Name, Role;
  bool Wrong = false;
  staff::Person Twin;
  std::string Stamp;
  bool RoleWrong = false;
  // "Вход".
  std::string Pin, PinWhy, PassWhy;
  // The phone for bonuses, shown or as typed.
  std::string Phone, PhoneWhy;
  bool PhoneTyped = false;
  // The payout account, the taxes and the documents with their window, read or as typed.
  CardTabs Tabs;
  // What the card part shows of the person (null without a part).
  templates::Value Part;
  // What the part's view added: the tab to open, lines of what to do, facts.
  std::optional<CardView> View;

  // The strip of the tabs' links (Tabs is what the tabs show).
  std::vector<officein::Tab> TabLinks() const;
  const std::vector<Position>& Positions() const { return positions(); }
  std::vector<Gap> Gaps() const;
  staff::Facts Facts() const;
  std::string HiredFor() const;
  // The hired day as "DD.MM.YYYY"; "" when the part gives none.
  std::string HiredOn() const;
  // The lowest day the day field takes: From when it is not after Max, else none.
  std::string Lowest() const;
};
TARN_RECORD(cardData, Title, Section, Person, Tab, Today, Last, Months, Sheet, Since, From, Max, SinceWhy, Name, Role,
            Wrong, Twin, Stamp, RoleWrong, Pin, PinWhy, PassWhy, Phone, PhoneWhy, PhoneTyped, Tabs, Part, TabLinks,
            Positions, Gaps, Facts, HiredFor, HiredOn, Lowest);

// The section's state: the service, the card part (set once at start) and the parsed pages.
struct Office {
  Service& s;
  std::optional<CardPart> part;
  templates::Set people, rights, card, entry;
};

// A card opened from the request: its data and the working people.
struct Opened {
  cardData card;
  std::vector<staff::Person> people;
};
// The first step of every card handler; nullopt when it already answered (the failure page, 404).
std::optional<Opened> opened(Office& o, http::Response& w, http::Request& r);
// Fills the rest of the card and draws it in the office frame; a failure answers the failure page.
void drawCard(Office& o, http::Response& w, http::Request& r, cardData& card);
// What the presses of the documents, payout account and taxes need of the card: opening it and
// drawing it again on their tab with what a refused press typed.
CardHooks cardHooks(const std::shared_ptr<Office>& o);
// 303 to the card of the path's person.
void toCard(http::Response& w, http::Request& r);
// The handlers of the card's routes.
void card(Office& o, http::Response& w, http::Request& r, bool saving);
void keepPart(Office& o, http::Response& w, http::Request& r);

// The field a staff refusal names (its column), else "".
std::string refusedAt(const std::exception_ptr& e);

}  // namespace tarn::staff::officein
