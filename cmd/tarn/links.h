// The adapters the wiring makes: each reaches one or two areas' services and reshapes their
// answers into the record another area asks for. They hold nothing but the services they were
// made over and pass every failure up unchanged, unless said otherwise.
#pragma once

#include <functional>
#include <string>

#include "company/company.h"
#include "platform/door/person.h"
#include "cmd/tarn/workers.h"
#include "platform/paper/paper.h"
#include "register/register.h"

namespace tarn::ledger {
struct Service;
}
namespace tarn::staff {
struct Service;
}
namespace tarn::reg {
struct Service;
}
namespace tarn::stock {
struct Service;
}
namespace tarn::orders {
struct Service;
}

namespace tarn::app {

// The facts of the taxes page's AUSN block: the income the book holds between the two days
// ("YYYY-MM-DD") and the day it passed the limit, the headcount staff knows and the people paid
// in cash. Throws on a day that does not read and on the first failing read.
company::Facts ausnFacts(ledger::Service& ledger, staff::Service& staff);

// The till door's state of the till shift of the computer behind the request, with the tills an
// untied computer may choose and the float typed so far (the query value "float"). Throws what
// the register throws.
door::TillShift tillShift(reg::Service& reg, std::string bar);

// What the register's shift pages read of the bills: the unpaid bills at the close and the happy
// hours of a shift's paper; what the bills do not answer yet stays empty.
reg::Sales salesOf(orders::Service& orders);
// The till's workers as the register's pages take them.
reg::Working registerWorkers(std::function<std::vector<Worker>(const http::Request&)> workers);

// The firm's name as its requisites hold it. Throws what the requisites' read throws.
using NameOf = std::function<std::string(const db::Ctx&)>;
NameOf companyName(company::Service& company);
// The bar's short name over a name function, for the place mark and the page titles.
NameOf barTitle(NameOf name);
// A firm's name without its leading legal form and the blanks and quotes around the rest.
std::string shortName(const std::string& name);

// The item search behind the document forms' hints: the stock items of the asked fit in the
// bar's assortment whose name or code holds the query, those beginning with it first; a kind's
// name only when the fit takes several kinds, no balances when "blind" is asked, and a badge on
// an item outside the assortment. Throws what the shelf throws.
paper::Find hints(stock::Service& stock);

}  // namespace tarn::app
