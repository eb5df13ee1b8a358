// Three tabs of the person card: documents with their scans, the payout account and the tax
// data (with the taxes page of one person and the list of everybody's taxes). The card page
// draws their blocks and hands their presses the two steps they need of it: opening the card of
// the path's person and drawing it again with what a refused press typed.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/pages/page.h"
#include "platform/templates/value.h"
#include "staff/staff.h"

namespace tarn::http {
class Mux;
}

namespace tarn::staff {

TARN_RECORD(Document, ID, Title, Number, Medbook, Scanned, CheckedOn, Until, Said, State, Left, Name, TermSaid, Gap,
            Which, UntilDay, CheckedDay);
TARN_RECORD(PayAccount, Holder, BIK, Account, SetAt, SetBy);
TARN_RECORD(PersonTaxes, Citizenship, Hired, HiredFrom, Permit, Resident, Patent, Disabled, PatentMonthly, PatentFrom,
            Children, ChildrenFrom, SetAt, SetBy, Who, HiredWords, ChildrenWords, Tax, TaxLine, Kept, NPD, AccountOnly);

// The window over the documents tab.
struct DocWindow {
  std::string Which;       // "" closed, "new", "medbook" or a document's key
  Document Doc;            // what it shows: the stored row or what was typed
  std::string Field, Why;  // the refused field ("title", "number", "checked_on", "valid_until", "scan") and why
  bool ScanOff = false;    // the box "Убрать скан" as typed
  bool Refile = false;     // a sent file was not kept and must be chosen again

  bool Open() const { return !Which.empty(); }
  bool Kept() const { return !Doc.ID.empty(); }
  bool Wrong(std::string_view field) const { return Field == field; }
  // "Новый документ", else the document's name, else "Документ".
  std::string Head() const;
};
TARN_RECORD(DocWindow, Which, Doc, Field, Why, ScanOff, Refile, Open, Kept, Wrong, Head);

// What the three tabs show on one drawing of the card. The card data carries it as its field
// `Tabs`, and the blocks read it there.
struct CardTabs {
  std::vector<Document> Documents;  // all of the person's, the medical book first
  DocWindow Doc;
  bool DocTyped = false;  // the window is redrawn after a refused save
  staff::PayAccount Pay;
  bool PayTyped = false;  // the account form shows what was typed
  std::string PayField, PayWhy;
  staff::PersonTaxes Taxes;
  bool TaxesTyped = false;  // the taxes form shows what was typed
  std::string TaxesWhy, TaxesField;

  // The medical book, or a document with only Medbook set when the person has none.
  Document Medbook() const;
  // The documents other than the medical book, in their order.
  std::vector<Document> OtherDocuments() const;
};
TARN_RECORD(CardTabs, Documents, Doc, DocTyped, Pay, PayTyped, PayField, PayWhy, Taxes, TaxesTyped, TaxesWhy, TaxesField,
            Medbook, OtherDocuments);

// The person of a card press, as the card opened it.
struct Opened {
  std::string PersonID, Name, Role;
  std::string Stamp;  // the form's "stamp", else the person's stamp now
};

// What these presses need of the card page.
struct CardHooks {
  // Opens the card of the path's "id": the working person and the card's stamp. Nothing when it
  // has answered already (404 for one who is not working, the failure page).
  std::function<std::optional<Opened>(http::Response&, http::Request&)> open;
  // Draws the person's card on `tab` in the office frame, the strip message already in the
  // request. Where `tabs` says Typed the card shows what it holds; everything else it reads
  // itself (fillTabs).
  std::function<void(http::Response&, http::Request&, const Opened&, const std::string& tab, CardTabs tabs)> draw;
  // The first day of the last month a pay sheet of the person was posted for, "" when none; an
  // empty function when no pay area is wired. May throw.
  std::function<std::string(const db::Ctx&, const std::string& personID)> paid;
};

// Fills the tabs for one drawing of the person's card: the documents and, on the tab
// "documents", the window the address value "doc" names (a typed window is kept, with the id
// and scan of the stored row it stands for); the payout account unless PayTyped; the tax data
// unless TaxesTyped. Throws what the reads throw.
void fillTabs(Service& s, http::Request& r, const std::string& personID, const std::string& tab, CardTabs& tabs);

// The template files the card page parses as blocks: "web/documents.html" (template
// "documents"), "web/account.html" ("account") and "web/taxes-form.html" ("taxes-tab" for the
// card, "taxes-form" inside it). Each is called with the card data, which has `Person` (with
// `ID`), `Stamp`, `Max` (today's bar day) and `Tabs`.
std::vector<pages::Block> tabBlocks();

// The documents tab's address, with the window `which` open when it is not empty.
std::string documentsAt(const std::string& personID, const std::string& which);

// "POST /office/staff/{id}/documents", "POST /office/staff/{id}/documents/remove",
// "GET /office/staff/{id}/documents/{doc}/scan", and "GET /office/staff/{id}/documents" and
// "GET /office/staff/{id}/documents/remove" (303 to the tab).
void documentRoutes(Service& s, http::Mux& mux, const CardHooks& card);
// "POST /office/staff/{id}/account" and "GET /office/staff/{id}/account" (303 to the card).
void accountRoutes(Service& s, http::Mux& mux, const CardHooks& card);
// "GET /office/staff/{id}/taxes", "POST /office/staff/{id}/taxes", "GET /office/settings/people-taxes"
// and "GET /office/staff/staff.css". Throws at start when a page does not parse.
void taxesRoutes(Service& s, http::Mux& mux, const CardHooks& card);
// The failure headings of these presses, for the area's one registration (pages::Words).
std::map<std::string, std::string> tabWords();

}  // namespace tarn::staff
