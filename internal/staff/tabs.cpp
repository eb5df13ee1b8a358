// The presses and pages of the card's documents, payout account and taxes.
#include "staff/tabs.h"

#include <fstream>
#include <memory>

#include "platform/base/fail.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/marks.h"
#include "platform/pages/say.h"
#include "staff/door.h"
#include "staff/helpers.h"
#include "staff/office.h"

namespace tarn::staff {

// Serves the office requests about one person's documents, payout account and taxes, plus a tax
// list of all people. A press checks the path's key, opens the card through CardHooks, builds a
// typed value from the form and hands it to the Service with the opened card's Stamp. A stale card
// or a refusal at a field is drawn again with what was typed; other failures go back as a message.
// The typed values travel in CardTabs, whose DocTyped, PayTyped and TaxesTyped flags stop fillTabs
// from loading stored values over them. The route functions at the end capture the Service by
// reference, so it must outlive the mux.
const embed::Tree& Pages();

namespace {

constexpr const char* mendFields = "Поправьте поля со значком: под каждым сказано, что не так.";
constexpr const char* unclearDocument = "Какой документ — не понятно: откройте его заново.";
constexpr const char* tooBig = "Файл больше 10 МБ — выберите поменьше.";
constexpr const char* otherFile = "Скан — фото jpg или png или файл pdf, а этот файл другой.";
// 10 * 1024 * 1024 bytes, the 10 MB that tooBig speaks of. A file of exactly this size passes; one
// byte more is refused.
constexpr std::int64_t scanMost = 10485760;

// The form field a ZB001 refusal names, "" for any other failure.
std::string fieldOf(const std::exception& e) {
  // Null when the failure carries no database error. A ZB001 without a column also gives "", and
  // refusal then treats it like any other failure.
  const db::Error* d = db::DbErrorOf(e);
  return d && d->State == "ZB001" ? d->Column : "";
}

// How a refused press is drawn again: at a field, as a stale card, or not at all (the failure
// goes back to the tab as a message).
struct Refused {
  bool redraw = false;
  // With redraw set, an empty field means a stale card and a filled one names the input to mark.
  std::string field, why;
};
// Staleness is tested first, so a stale refusal never carries a field. For a field, the page-wide
// notice is the general mendFields, while why keeps the exact reason to be shown under the input.
Refused refusal(http::Request& r, const std::exception& e) {
  Refused out;
  if (pages::Stale(e)) {
    out.redraw = true;
    out.why = pages::Explain(e).first;
    pages::Says(r, out.why);
  } else if (std::string f = fieldOf(e); !f.empty()) {
    out.redraw = true;
    out.field = f;
    out.why = pages::Explain(e).first;
    pages::Says(r, mendFields);
  }
  return out;
}

// The path's person key: every press here names one, and anything else is no page.
bool keyed(http::Response& w, http::Request& r) {
  // On false the not-found answer is already written, so callers must return at once.
  if (in::IsKey(r.PathValue("id"))) return true;
  http::NotFound(w, r);
  return false;
}

// ---- documents ----

// The file of the document form. `unreadable`: the form itself is past the size limit, so
// nothing of it can be read.
struct Sent {
  Scan scan;
  std::string why;
  bool file = false;
  bool unreadable = false;
};

// At most `most` bytes of the file, so that a file larger than it says is never read whole.
std::string Head(const http::FilePart& f, std::int64_t most) {
  // An empty Spooled means the part's bytes are held in Memory; otherwise they lie in a temporary
  // file.
  if (f.Spooled.empty()) return f.Memory.substr(0, static_cast<size_t>(most));
  std::ifstream in(f.Spooled, std::ios::binary);
  std::string out(static_cast<size_t>(std::min<std::int64_t>(f.Size, most)), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  // Reading fewer bytes than asked sets both the fail and the end-of-file bits, which is fine:
  // gcount below trims the buffer. Failing without end of file, as when the file cannot be opened,
  // is a real error.
  if (!in && !in.eof()) throw Error("read the scan: the temporary file cannot be read");
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

// Parses the form and judges the scan. A non-empty why is the reason, in the user's words, that
// the scan cannot be kept; failures other than an oversized form are thrown to the caller.
Sent scanOf(http::Request& r) {
  Sent out;
  try {
    r.Form();
  } catch (const std::exception& e) {
    if (!As<http::TooLarge>(e)) throw;
    out.why = tooBig;
    out.unreadable = true;
    return out;
  }
  out.scan.ScanOff = !r.FormValue("scan_off").empty();
  const http::FilePart* f = r.File("scan");
  if (!f) return out;
  // Set before the checks, so a refused file still counts as sent and the redrawn window can ask
  // for it again.
  out.file = true;
  // The declared size is checked first, which refuses a large file without copying its bytes.
  if (f->Size > scanMost) {
    out.why = tooBig;
    return out;
  }
  // One byte past the limit is asked for, so that too large can be told from exactly full: a body
  // in memory of 10485765 bytes declared as smaller is cut to 10485761 and still refused below.
  std::string body = Head(*f, scanMost + 1);
  if (static_cast<std::int64_t>(body.size()) > scanMost) {
    out.why = tooBig;
    return out;
  }
  if (body.empty()) {
    out.why = "Файл пустой — выберите другой.";
    return out;
  }
  // the bytes decide, never the browser's word or the file's name
  out.scan.Type = http::Sniff(body);
  out.scan.Body = std::move(body);
  if (out.scan.Type != "image/jpeg" && out.scan.Type != "image/png" && out.scan.Type != "application/pdf")
    out.why = otherFile;
  return out;
}

// Saves a new or changed document. The form is parsed before the card is opened, so an oversized
// form is answered with its own message and no form value is needed for that.
void keepDocument(Service& s, const CardHooks& card, http::Response& w, http::Request& r) {
  if (!keyed(w, r)) return;
  std::string id = r.PathValue("id");
  Sent sent;
  try {
    sent = scanOf(r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  // With nothing of the form readable there are no typed values to draw again, so only the message
  // goes back to the tab.
  if (sent.unreadable) return pages::Saying(w, r, documentsAt(id, ""), sent.why);
  auto opened = card.open(w, r);
  if (!opened) return;
  std::string which = r.FormValue("doc");
  Document typed;
  typed.Medbook = which == "medbook";
  // The doc value is "medbook", "new" or a document's key. Only a key fills ID: "new" leaves it
  // empty with Medbook false, and any other word is turned away by the next check.
  if (in::IsKey(which)) typed.ID = which;
  typed.Title = r.FormValue("title");
  typed.Number = r.FormValue("number");
  typed.CheckedOn = r.FormValue("checked_on");
  typed.Until = r.FormValue("valid_until");
  // When the scan was refused too, its reason is the one told.
  if (typed.ID.empty() && which != "medbook" && which != "new")
    return pages::Saying(w, r, documentsAt(id, ""), sent.why.empty() ? unclearDocument : sent.why);

  CardTabs tabs;
  DocWindow& window = tabs.Doc;
  // The store is asked only when the scan is acceptable. Otherwise the scan is the one field
  // marked, and the other fields are not checked until the next press.
  if (sent.why.empty()) {
    try {
      s.KeepDocument(r, opened->Stamp, id, typed, sent.scan);
      return pages::Did(w, r, documentsAt(id, ""), "Сохранено: " + docWords(typed) + ", " + opened->Name + ".");
    } catch (const std::exception& e) {
      Refused refused = refusal(r, e);
      if (!refused.redraw) return pages::Back(w, r, documentsAt(id, ""), std::current_exception());
      window.Field = refused.field;
      // For a stale card refusal has already put the reason in the page-wide notice, so it is not
      // repeated in the window.
      if (!refused.field.empty()) window.Why = refused.why;
    }
  } else {
    window.Field = "scan";
    window.Why = sent.why;
    pages::Says(r, mendFields);
  }
  window.Which = which;
  window.Doc = typed;
  window.ScanOff = sent.scan.ScanOff;
  window.Refile = sent.file;  // a browser sends a file once
  // Tells fillTabs to keep this window as typed and to refresh only the document's ID and Scanned
  // mark from the store.
  tabs.DocTyped = true;
  card.draw(w, r, *opened, "documents", std::move(tabs));
}

// Removes one document. DropDocument returns the words naming what it removed, and empty words
// mean there was nothing left to remove, which is answered with a message and not as a failure.
void dropDocument(Service& s, const CardHooks& card, http::Response& w, http::Request& r) {
  if (!keyed(w, r)) return;
  auto opened = card.open(w, r);
  if (!opened) return;
  std::string id = r.PathValue("id"), doc = r.FormValue("doc");
  if (!in::IsKey(doc)) return pages::Saying(w, r, documentsAt(id, ""), unclearDocument);
  std::string words;
  try {
    words = s.DropDocument(r, opened->Stamp, id, doc);
  } catch (...) {
    return pages::Back(w, r, documentsAt(id, ""), std::current_exception());
  }
  if (words.empty()) return pages::Saying(w, r, documentsAt(id, ""), "Этого документа уже нет: его убрали в другом окне.");
  pages::Did(w, r, documentsAt(id, ""), "Убрано: " + in::Lower(words) + ", " + opened->Name + ".");
}

// A scan is personal data: it goes out only as a download of the bytes kept, never sniffed into
// something else and never kept by the browser's cache.
void showScan(Service& s, http::Response& w, http::Request& r) {
  std::string id = r.PathValue("id"), doc = r.PathValue("doc");
  if (!in::IsKey(id) || !in::IsKey(doc)) return http::NotFound(w, r);
  std::optional<Scan> scan;
  try {
    // The scan is fetched whole before any header is written, so a failure can still be answered
    // with an error page.
    scan = s.DocumentScan(r, id, doc);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  if (!scan) return http::NotFound(w, r);
  static const std::map<std::string, std::string> ends = {
      {"image/jpeg", "jpg"}, {"image/png", "png"}, {"application/pdf", "pdf"}};
  auto end = ends.find(scan->Type);
  w.Header().Set("Content-Type", scan->Type);
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.Header().Set("Cache-Control", "private, no-store");
  // The file name is built from fixed words only, so no typed title reaches the header. A type
  // outside the table is named scan.bin.
  w.Header().Set("Content-Disposition",
                 "attachment; filename=\"scan." + (end == ends.end() ? std::string("bin") : end->second) + "\"");
  w.WriteHeader(200);
  // A HEAD request gets the same headers without the body.
  if (r.Method != "HEAD") w.Write(scan->Body);
}

// ---- payout account ----

void setPayAccount(Service& s, const CardHooks& card, http::Response& w, http::Request& r) {
  // Keeps the account to pay to. No store check is repeated here: a refusal comes back as an
  // exception, and refusal decides whether the form is drawn again.
  if (!keyed(w, r)) return;
  auto opened = card.open(w, r);
  if (!opened) return;
  std::string id = r.PathValue("id");
  PayAccount typed{r.FormValue("holder"), r.FormValue("bik"), r.FormValue("account"), "", ""};
  try {
    // The last argument is the person making the request, while id is the person whose account it
    // is.
    s.KeepPayAccount(r, opened->Stamp, id, typed, WhoIs(r).PersonID);
    return pages::Did(w, r, cardAt(id, "pay"), "Счёт для выплат вписан. Первый платёж на него сверят с ним.");
  } catch (const std::exception& e) {
    Refused refused = refusal(r, e);
    if (!refused.redraw) return pages::Back(w, r, cardAt(id, "pay"), std::current_exception());
    CardTabs tabs;
    tabs.Pay = typed;
    tabs.PayTyped = true;
    tabs.PayField = refused.field;
    // Set for a stale card as well, when PayField is empty.
    tabs.PayWhy = refused.why;
    card.draw(w, r, *opened, "pay", std::move(tabs));
  }
}

// ---- taxes ----

PersonTaxes typedTaxes(http::Request& r) {
  // Browsers leave an unticked checkbox out of the form, so a missing or empty value reads as
  // false. The other values stay as typed text, so that a refused form can be drawn again exactly
  // as it was filled in.
  auto flag = [&](const char* name) { return !r.FormValue(name).empty(); };
  PersonTaxes t;
  t.Citizenship = r.FormValue("citizenship");
  t.Hired = r.FormValue("hired");
  t.HiredFrom = r.FormValue("hired_from");
  t.Permit = flag("permit");
  t.Resident = flag("resident");
  t.Patent = flag("patent");
  t.Disabled = flag("disabled");
  t.PatentMonthly = r.FormValue("patent_monthly");
  t.PatentFrom = r.FormValue("patent_from");
  t.Children = r.FormValue("children");
  t.ChildrenFrom = r.FormValue("children_from");
  return t;
}

// Built once in taxesRoutes and shared, read-only, by its handlers.
struct TaxPages {
  templates::Set person, people;
};

// Draws the separate tax page, from stored values for showTaxes and from typed ones for a refused
// keepTaxes. Card tells the page whether this viewer may open the person's card.
void drawTaxes(const TaxPages& p, http::Response& w, http::Request& r, const Opened& o, const CardTabs& tabs) {
  templates::Map person{{"ID", o.PersonID}, {"Name", o.Name}, {"Called", roleName(o.Role)}};
  templates::Map data{{"Title", "Налоги: " + o.Name},
                      {"Section", "settings/policy"},
                      {"Person", person},
                      {"Stamp", o.Stamp},
                      {"Tabs", tabs},
                      {"Card", WhoIs(r).MayAt("GET", "/office/staff/" + o.PersonID)}};
  pages::Screen(w, r, p.person, "office", data);
}

// Fills only the Taxes part of the tabs, since this page stands apart from the card and does not
// go through fillTabs.
void showTaxes(Service& s, const TaxPages& p, const CardHooks& card, http::Response& w, http::Request& r) {
  if (!keyed(w, r)) return;
  auto opened = card.open(w, r);
  if (!opened) return;
  CardTabs tabs;
  try {
    tabs.Taxes = s.PersonTaxes(r, opened->PersonID);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  drawTaxes(p, w, r, *opened, tabs);
}

// Serves both the card's tax tab and the separate tax page. The form's at value picks where every
// answer goes: "card" leads back to the tab, anything else to /office/staff/{id}/taxes.
void keepTaxes(Service& s, const TaxPages& p, const CardHooks& card, http::Response& w, http::Request& r) {
  if (!keyed(w, r)) return;
  auto opened = card.open(w, r);
  if (!opened) return;
  std::string id = r.PathValue("id");
  bool onCard = r.FormValue("at") == "card";
  std::string back = onCard ? cardAt(id, "taxes") : "/office/staff/" + id + "/taxes";
  PersonTaxes typed = typedTaxes(r);
  try {
    // The paid hook is optional, and without it an empty string is handed on. It runs inside the
    // try, so its failure is sorted by refusal like one from the save, with the context naming the
    // step.
    std::string paid = card.paid ? WithContext("keep person taxes", [&] { return card.paid(r, id); }) : "";
    s.KeepPersonTaxes(r, opened->Stamp, id, WhoIs(r).PersonID, typed, paid);
  } catch (const std::exception& e) {
    Refused refused = refusal(r, e);
    if (!refused.redraw) return pages::Back(w, r, back, std::current_exception());
    CardTabs tabs;
    tabs.Taxes = typed;
    tabs.TaxesTyped = true;
    tabs.TaxesField = refused.field;
    tabs.TaxesWhy = refused.why;
    if (onCard) return card.draw(w, r, *opened, "taxes", std::move(tabs));
    return drawTaxes(p, w, r, *opened, tabs);
  }
  std::string said;
  try {
    // Read back after the save, so the message tells what is stored and not what was typed. The
    // payout account is looked up only when pay may go to an account alone, to add a reminder if
    // none is written down.
    PersonTaxes kept = s.PersonTaxes(r, id);
    said = "Налоги сохранены: " + opened->Name + ". " + kept.TaxLine();
    if (kept.AccountOnly()) {
      said += ". Зарплата — только на счёт";
      if (s.PayAccount(r, id).Account.empty()) said += ": впишите счёт для выплат, наличными нельзя";
    }
  } catch (...) {
    return pages::Back(w, r, back, std::current_exception());
  }
  pages::Did(w, r, back, said + ".");
}

struct Taxed {
  std::string ID, Name, Called;
  PersonTaxes Taxes;
};
TARN_RECORD(Taxed, ID, Name, Called, Taxes);

// Asks for the taxes of each person separately, so the number of calls grows with the staff. One
// failure fails the whole page; no partial list is shown.
void showPeopleTaxes(Service& s, const TaxPages& p, http::Response& w, http::Request& r) {
  std::vector<Taxed> people;
  try {
    for (const Person& one : s.People(r)) people.push_back({one.ID, one.Name, one.Called(), s.PersonTaxes(r, one.ID)});
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  templates::Map data{{"Title", "Налоги людей"}, {"Section", "settings/policy"}, {"People", std::move(people)}};
  pages::Screen(w, r, p.people, "office", data);
}

}  // namespace

// "new" wins over a title already typed, so the heading of a new document stays the same when the
// form is drawn again.
std::string DocWindow::Head() const {
  if (Which == "new") return "Новый документ";
  std::string name = Doc.Name();
  return name.empty() ? "Документ" : name;
}

// Returns a copy of the first medbook in the list, or a blank one with Medbook set, so callers
// need no check for a missing one.
Document CardTabs::Medbook() const {
  for (const Document& d : Documents)
    if (d.Medbook) return d;
  Document none;
  none.Medbook = true;
  return none;
}

// Copies everything Medbook does not look at, in the order of the list.
std::vector<Document> CardTabs::OtherDocuments() const {
  std::vector<Document> out;
  for (const Document& d : Documents)
    if (!d.Medbook) out.push_back(d);
  return out;
}

// Loads what the tabs show, sparing typed values. The documents come first because stored returns
// pointers into tabs.Documents; that list must not change while such a pointer is in use.
void fillTabs(Service& s, http::Request& r, const std::string& personID, const std::string& tab, CardTabs& tabs) {
  tabs.Documents = s.Documents(r, personID);
  auto stored = [&](const std::string& which) -> const Document* {
    for (const Document& d : tabs.Documents)
      if (d.Which() == which) return &d;
    return nullptr;
  };
  if (tabs.DocTyped) {
    // The ID and the Scanned mark come from the store, never from the form. If the document is
    // gone by now, both are cleared and the typed text stays.
    const Document* d = tabs.Doc.Which == "new" ? nullptr : stored(tabs.Doc.Which);
    tabs.Doc.Doc.ID = d ? d->ID : "";
    tabs.Doc.Doc.Scanned = d && d->Scanned;
  } else if (tab == "documents") {
    // The address picks the open window: ?doc=new opens a blank one. A stored match is tried
    // before the blank medbook, so an existing one opens filled, and an unknown value opens none.
    std::string which = r.Query().Get("doc");
    tabs.Doc = {};
    if (which == "new") {
      tabs.Doc.Which = "new";
    } else if (const Document* d = which.empty() ? nullptr : stored(which)) {
      tabs.Doc.Which = which;
      tabs.Doc.Doc = *d;
    } else if (which == "medbook") {
      tabs.Doc.Which = "medbook";
      tabs.Doc.Doc.Medbook = true;
    }
  }
  if (!tabs.PayTyped) tabs.Pay = s.PayAccount(r, personID);
  if (!tabs.TaxesTyped) tabs.Taxes = s.PersonTaxes(r, personID);
}

// The blocks hold pointers to the tree that Pages() returns by reference, so that tree must
// outlive them.
std::vector<pages::Block> tabBlocks() {
  return {{&Pages(), "web/documents.html"}, {&Pages(), "web/account.html"}, {&Pages(), "web/taxes-form.html"}};
}

// For person 7, "medbook" gives /office/staff/7?tab=documents&doc=medbook and an empty which stops
// after documents. Only which is escaped, so personID must already be a checked key, as the
// handlers here ensure through keyed.
std::string documentsAt(const std::string& personID, const std::string& which) {
  return "/office/staff/" + personID + "?tab=documents" + (which.empty() ? "" : "&doc=" + http::QueryEscape(which));
}

// The handlers copy card but hold s by reference.
void documentRoutes(Service& s, http::Mux& mux, const CardHooks& card) {
  mux.Handle("POST /office/staff/{id}/documents",
             [&s, card](http::Response& w, http::Request& r) { keepDocument(s, card, w, r); });
  mux.Handle("POST /office/staff/{id}/documents/remove",
             [&s, card](http::Response& w, http::Request& r) { dropDocument(s, card, w, r); });
  mux.Handle("GET /office/staff/{id}/documents/{doc}/scan",
             [&s](http::Response& w, http::Request& r) { showScan(s, w, r); });
  // The press addresses also answer a plain GET, such as one typed into the address bar, by
  // sending the browser to the documents tab.
  auto toTab = [](http::Response& w, http::Request& r) {
    if (keyed(w, r)) http::Redirect(w, r, documentsAt(r.PathValue("id"), ""), 303);
  };
  mux.Handle("GET /office/staff/{id}/documents", toTab);
  mux.Handle("GET /office/staff/{id}/documents/remove", toTab);
}

void accountRoutes(Service& s, http::Mux& mux, const CardHooks& card) {
  mux.Handle("POST /office/staff/{id}/account",
             [&s, card](http::Response& w, http::Request& r) { setPayAccount(s, card, w, r); });
  mux.Handle("GET /office/staff/{id}/account", [](http::Response& w, http::Request& r) {
    if (keyed(w, r)) http::Redirect(w, r, cardAt(r.PathValue("id"), ""), 303);
  });
}

void taxesRoutes(Service& s, http::Mux& mux, const CardHooks& card) {
  // The handlers share ownership of the pages, which therefore live as long as the last handler
  // does.
  auto p = std::make_shared<const TaxPages>(
      TaxPages{pages::OfficePage(Pages(), "web/person-taxes.html", {{&Pages(), "web/taxes-form.html"}}),
               pages::OfficePage(Pages(), "web/people-taxes.html")});
  mux.Handle("GET /office/staff/{id}/taxes",
             [&s, p, card](http::Response& w, http::Request& r) { showTaxes(s, *p, card, w, r); });
  mux.Handle("POST /office/staff/{id}/taxes",
             [&s, p, card](http::Response& w, http::Request& r) { keepTaxes(s, *p, card, w, r); });
  mux.Handle("GET /office/settings/people-taxes",
             [&s, p](http::Response& w, http::Request& r) { showPeopleTaxes(s, *p, w, r); });
  mux.Handle("GET /office/staff/staff.css", http::AreaFile(Pages(), "web/staff.css", "text/css; charset=utf-8"));
}

// The failure heading for each POST route registered above. The keys repeat those route patterns,
// so a changed pattern has to be changed here too.
std::map<std::string, std::string> tabWords() {
  return {{"POST /office/staff/{id}/documents", "Документ не сохранён"},
          {"POST /office/staff/{id}/documents/remove", "Документ не убран"},
          {"POST /office/staff/{id}/account", "Счёт не вписан"},
          {"POST /office/staff/{id}/taxes", "Не сохранено"}};
}

}  // namespace tarn::staff
