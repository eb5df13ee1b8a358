// The adapters the wiring makes: each reaches one or two areas' services and reshapes their
// answers into the record another area asks for. They hold nothing but the services they were
// made over and pass every failure up unchanged, unless said otherwise.
#pragma once

#include "company/company.h"

namespace tarn::ledger {
struct Service;
}
namespace tarn::staff {
struct Service;
}

namespace tarn::app {

// The facts of the taxes page's AUSN block: the income the book holds between the two days
// ("YYYY-MM-DD") and the day it passed the limit, the headcount staff knows and the people paid
// in cash. Throws on a day that does not read and on the first failing read.
company::Facts ausnFacts(ledger::Service& ledger, staff::Service& staff);

}  // namespace tarn::app
