// The tabs "Реквизиты" and "Счета" of "Компания" in the settings.
#include <memory>

#include "company/pages.h"
#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"

namespace tarn::company {

// Serves the two settings tabs, requisites and accounts. The GET handlers fill a data struct from
// Service and draw it. A POST handler that succeeds ends in pages::Did. When a save or an added
// account fails, the same tab is drawn again from the typed values with the reason beside them,
// while a refused main or remove press goes to pages::Back. OfficeRoutes binds it all to the mux;
// its handlers hold Service by reference, so Service must outlive them.
std::string RequisitesData::Bad(const std::string& field) const {
  auto it = Refused.find(field);
  return it == Refused.end() ? "" : it->second;
}

namespace {

struct Sets {
  templates::Set requisites, accounts;
};

// The field order of the tab, for the cursor after a refusal.
const char* const requisiteFields[] = {"name", "inn", "kpp", "ogrn", "legal_address", "bar_address", "cash_limit"};

void showRequisites(Service& s, const Sets& p, http::Response& w, http::Request& r) {
  RequisitesData data;
  try {
    // The stamp is read before the row, so a change landing between the two calls can pair an
    // older stamp with newer fields, not the reverse.
    data.Stamp = s.Stamp(r);
    data.Company = s.Requisites(r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  if (data.Company.Name.empty()) data.Focus = "name";
  pages::Screen(w, r, p.requisites, "office", data);
}

void saveRequisites(Service& s, const Sets& p, http::Response& w, http::Request& r) {
  RequisitesData data;
  // Filled by position, so the order must follow the company struct's fields. It is kept in data
  // so that a failed save redraws what was typed, not what is stored.
  data.Company = {r.FormValue("name"),          r.FormValue("inn"),         r.FormValue("kpp"), r.FormValue("ogrn"),
                  r.FormValue("legal_address"), r.FormValue("bar_address"), r.FormValue("cash_limit")};
  data.Stamp = r.FormValue("stamp");
  try {
    s.SaveRequisites(r, data.Stamp, data.Company);
    return pages::Did(w, r, "/office/settings/requisites", "Сохранено.");
  } catch (const std::exception& e) {
    if (refusal(e)) {
      data.Refused = refused(e).second;
      // The map is sorted by key, so its first entry need not be the topmost field. With inn and
      // bar_address both refused, the map starts with bar_address, but this walk puts the cursor
      // on inn.
      for (const char* f : requisiteFields)
        if (data.Refused.count(f)) {
          data.Focus = f;
          break;
        }
    }
    // Reached for failures that are not refusals too; those leave Refused and Focus empty and show
    // only this message.
    pages::Says(r, pages::Why(std::current_exception()));
  }
  pages::Screen(w, r, p.requisites, "office", data);
}

// Takes data by value because callers preset parts of it (Adding, Typed, Wrong, Why); only the
// list and the links are loaded here.
void drawAccounts(Service& s, const Sets& p, const Linked& linked, http::Response& w, http::Request& r,
                  AccountsData data) {
  try {
    data.Accounts = s.Accounts(r);
    if (linked) data.Linked = linked(r);
  } catch (...) {
    return pages::Fail(w, std::current_exception());
  }
  pages::Screen(w, r, p.accounts, "office", data);
}

void addAccount(Service& s, const Sets& p, const Linked& linked, http::Response& w, http::Request& r) {
  AccountsData data;
  // Only the bank, bik and number come from the form. Whether the account became the main one is
  // read from what AddAccount returns.
  data.Typed = {"", r.FormValue("bank"), r.FormValue("bik"), r.FormValue("number"), false};
  try {
    Account added = s.AddAccount(r, data.Typed);
    // The GET route reads at=account as Adding, so this path opens the tab ready for another
    // account.
    return pages::Did(w, r, "/office/settings/accounts?at=account",
                      (added.Main ? "Счёт добавлен и стал основным: " : "Счёт добавлен: ") + added.Named() + ".");
  } catch (const std::exception& e) {
    // Keeps the adding part open, so the typed values and the reason have a place to show.
    data.Adding = true;
    if (refusal(e)) {
      data.Wrong = refused(e).first;
      data.Why = pages::Explain(e).first;
    }
    pages::Says(r, pages::Why(std::current_exception()));
  }
  drawAccounts(s, p, linked, w, r, std::move(data));
}

// The main mark and the removal: the account's name comes with the form, as the page drew it.
void accountPress(Service& s, http::Response& w, http::Request& r, bool main) {
  std::string id = r.PathValue("id");
  // A malformed id ends as not found before Service is called.
  if (!IsUuid(id)) return http::NotFound(w, r);
  try {
    main ? s.MakeMain(r, id) : s.RemoveAccount(r, id);
  } catch (const std::exception& e) {
    // A refusal goes back to the accounts tab with its reason; anything else is a failure page.
    if (!refusal(e)) return pages::Fail(w, std::current_exception());
    return pages::Back(w, r, "/office/settings/accounts", std::current_exception());
  }
  pages::Did(w, r, "/office/settings/accounts",
             (main ? "Основной счёт: " : "Счёт убран: ") + r.FormValue("account") + ".");
}

}  // namespace

void OfficeRoutes(Service& s, http::Mux& mux, Linked linked) {
  // Each handler copies the shared_ptr, so the parsed pages live on after this function returns.
  auto p = std::make_shared<const Sets>(
      Sets{pages::OfficePage(Pages(), "web/requisites.html"), pages::OfficePage(Pages(), "web/accounts.html")});
  std::map<std::string, std::string> heads;
  // words() holds the headings of both pages. rfind with position 0 is a prefix test: the taxes
  // presses are left out here, and TaxRoutes registers them.
  for (const auto& [press, head] : words())
    if (press.rfind("POST /office/settings/taxes", 0) != 0) heads.emplace(press, head);
  pages::Words(heads);
  serveFile(mux, "GET /office/settings/company.css", "web/company.css", "text/css; charset=utf-8");
  mux.Handle("GET /office/settings/requisites",
             [&s, p](http::Response& w, http::Request& r) { showRequisites(s, *p, w, r); });
  mux.Handle("POST /office/settings/requisites",
             [&s, p](http::Response& w, http::Request& r) { saveRequisites(s, *p, w, r); });
  mux.Handle("GET /office/settings/accounts", [&s, p, linked](http::Response& w, http::Request& r) {
    AccountsData data;
    data.Adding = r.Query().Get("at") == "account";
    drawAccounts(s, *p, linked, w, r, std::move(data));
  });
  mux.Handle("POST /office/settings/accounts",
             [&s, p, linked](http::Response& w, http::Request& r) { addAccount(s, *p, linked, w, r); });
  mux.Handle("POST /office/settings/accounts/{id}/main",
             [&s](http::Response& w, http::Request& r) { accountPress(s, w, r, true); });
  mux.Handle("POST /office/settings/accounts/{id}/remove",
             [&s](http::Response& w, http::Request& r) { accountPress(s, w, r, false); });
}

}  // namespace tarn::company
