// «Чеки на сорта»: a small slip for every draught glass of a bill, carried to the glass.
#include <algorithm>

#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/base/fail.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::orders {

// Sort slips for a bill's draught glasses are queued by SQL functions and then sent to the
// printer. The route queues through PrintSorts first and prints only when something was queued, so
// a press can add slips and still report a printer that failed. PrintCardSorts queues from a bar
// card and answers the bill with the count.
int Service::PrintSorts(const db::Ctx& ctx, const std::string& bill) {
  return std::stoi(one(ctx, "print the sort slips", "select orders.print_sorts($1::uuid)::text", {bill}));
}

int Service::SortsToPrint(const db::Ctx& ctx, const std::string& bill) {
  return std::stoi(one(ctx, "glasses still without a sort slip", "select orders.sorts_to_print($1::uuid)::text", {bill}));
}

std::pair<std::string, int> Service::PrintCardSorts(const db::Ctx& ctx, const std::string& bar, const std::string& card) {
  try {
    db::Rows r = pool.Query(ctx, "card sorts", "select order_id::text, queued from orders.print_card_sorts($1::uuid, $2::uuid)",
                            {bar, card});
    return {r.Text(0, 0), std::stoi(r.Text(0, 1))};
  } catch (...) {
    throw Error::Wrap("print the sort slips of a card");
  }
}

void sortsRoutes(Service& s, http::Mux& mux, const Wiring& wiring) {
  // Copied into the handler, which outlives this call; the service is held by reference and must
  // outlive the mux.
  Printing printing = wiring.Printing;
  mux.Handle("POST /orders/{id}/sorts", [&s, printing](http::Response& w, http::Request& r) {
    std::string bill = r.PathValue("id");
    if (!pages::Key(bill)) return http::NotFound(w, r);
    std::string at = "/orders/" + bill;
    int queued = 0;
    try {
      queued = s.PrintSorts(r, bill);
    } catch (...) {
      return pages::Back(w, r, at, std::current_exception());
    }
    // A zero count returns before PrintSlips, so this press does not resend slips queued earlier.
    if (queued == 0) return pages::Did(w, r, at, "Печатать нечего: чеки на все бокалы уже напечатаны.");
    std::string words = "Напечатано чеков на сорта: " + std::to_string(queued) + ".";
    if (!printing.PrintSlips) return pages::Did(w, r, at, words);
    printer::Printed p;
    try {
      p = printing.PrintSlips(r, bill);
    } catch (...) {
      return pages::Back(w, r, at, std::current_exception());
    }
    if (p.Unprinted.empty()) return pages::Did(w, r, at, words);
    // PrintSlips takes the whole bill, so another place may have failed while the sort slips came
    // out; then the count is kept and the failure added after it.
    bool sortsFailed = std::any_of(p.Unprinted.begin(), p.Unprinted.end(),
                                   [](const printer::Unprinted& u) { return u.Place == printer::Sorts; });
    std::string told = unprintedSaid(p.Unprinted);
    pages::Saying(w, r, at, sortsFailed ? told : words + " " + told);
  });
  pages::Words({{"POST /orders/{id}/sorts", "Не напечатано"}});
}

}  // namespace tarn::orders
