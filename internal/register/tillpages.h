// What the register's till pages share: the till page sets and the closing steps.
#pragma once

#include <string>

#include "platform/http/mux.h"
#include "platform/templates/templates.h"
#include "register/register.h"

namespace tarn::reg {

// A till page set: the till frame with the page file of web/ and the shift paper.
templates::Set tillPage(const std::string& file);
// The closing steps: "/shift/report", "/shift/unpaid", "/shift/count", "/shift/take", "/shift/close".
void closeRoutes(Service& s, http::Mux& mux, const std::string& bar, Sales sales, Working working);
// The paper of a shift with what the bills say of it: the refunds' words, the bills on the house
// and the happy hours. Throws the first failure.
Paper paperFor(Service& s, const db::Ctx& ctx, const std::string& bar, const std::string& shift, const Sales& sales,
               bool happy);

}  // namespace tarn::reg
