// The firm's office pages as start-up registers them.
#pragma once

#include "company/company.h"

namespace tarn::http {
class Mux;
}

namespace tarn::company {

// "GET /office/settings/requisites", "POST /office/settings/requisites" and the accounts routes:
// "GET /office/settings/accounts", "POST /office/settings/accounts",
// "POST /office/settings/accounts/{id}/main", "POST /office/settings/accounts/{id}/remove", with
// the tabs' style sheet "GET /office/settings/company.css". `linked` may be empty: then no
// account is linked to a bank. Registers the presses' failure headings, so it is called once.
// Throws when a page does not parse.
void OfficeRoutes(Service& s, http::Mux& mux, Linked linked);

// The taxes page: "GET /office/settings/taxes" (and ".../new" with the new-tax window open), its
// style sheet and script, "POST /office/settings/taxes", "POST /office/settings/taxes/food" and
// "POST /office/settings/taxes/{id}/cancel". `facts` may be empty: then no AUSN block is drawn.
// Registers the presses' failure headings, so it is called once. Throws when the page does not
// parse.
void TaxRoutes(Service& s, http::Mux& mux, Facts facts);

}  // namespace tarn::company
