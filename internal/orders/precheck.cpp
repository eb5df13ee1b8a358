// The guest bill paper: "Пречек" freezes the bill's sum on paper, "Отмена пречека" opens it again.
#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/base/fail.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::orders {

namespace {
// An empty text means "not given" and goes to the database as an empty argument, since it could
// not be cast to uuid.
db::Arg opt(const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); }
}  // namespace

// Answers the paper's ID. An unchanged bill gets its standing paper again; a cancel or a change
// brings a new one. Without a shift the bill's own seller signs.
std::string Service::PrintBill(const db::Ctx& ctx, const std::string& bill, const std::string& shift) {
  return pool.One(ctx, "print the bill", "select orders.print_bill($1::uuid, $2::uuid)::text", {bill, opt(shift)});
}

// Answers how many papers were cancelled: every standing one goes at once, so two give 2, and a
// repeat gives 0.
int Service::CancelBill(const db::Ctx& ctx, const std::string& bill, const std::string& shift,
                        const std::string& allowed) {
  return std::stoi(pool.One(ctx, "cancel the bill", "select orders.cancel_bill($1::uuid, $2::uuid, $3::uuid)::text",
                            {bill, opt(shift), opt(allowed)}));
}

void precheckRoutes(Service& s, http::Mux& mux, const Wiring& wiring) {
  Printing printing = wiring.Printing;
  Sellers working = wiring.Working;
  auto signer = [working](http::Request& r) { return Seller(working ? working(r) : std::vector<Worker>{}); };
  mux.Handle("POST /orders/{id}/bill", [&s, printing, signer](http::Response& w, http::Request& r) {
    std::string bill = r.PathValue("id");
    if (!pages::Key(bill)) return http::NotFound(w, r);
    std::string at = "/orders/" + bill;
    std::string paper;
    try {
      // Printing the paper and printing the slips are tried separately: a failure here returns to
      // the bill, as there is no paper to show yet.
      paper = s.PrintBill(r, bill, signer(r));
    } catch (...) {
      return pages::Back(w, r, at, std::current_exception());
    }
    // the paper stands whatever the printers did: a place that missed its part is told over it
    std::string shown = at + "/bill/" + paper;
    std::pair<std::string, std::string> missed;
    try {
      // Runs only once the paper exists, so a failure from here on is told over the paper's own
      // page.
      missed = printAfterPress(s, printing, r, bill);
    } catch (...) {
      return pages::Back(w, r, shown, std::current_exception());
    }
    if (!missed.first.empty()) return pages::Undone(w, r, shown, missed.first, missed.second);
    http::Redirect(w, r, shown, 303);
  });
  mux.Handle("POST /orders/{id}/bill/cancel", [&s, signer](http::Response& w, http::Request& r) {
    std::string bill = r.PathValue("id");
    if (!pages::Key(bill)) return http::NotFound(w, r);
    std::string at = "/orders/" + bill;
    int cancelled = 0;
    try {
      cancelled = s.CancelBill(r, bill, signer(r), door::AllowedBy(r));
    } catch (...) {
      return pages::Back(w, r, at, std::current_exception());
    }
    // Zero is no error: the bill is open either way, and only the words differ.
    pages::Did(w, r, at, cancelled ? "Пречек отменён: счёт снова открыт." : "Отменять нечего: пречека у гостя нет, счёт открыт.");
  });
  pages::Words({{"POST /orders/{id}/bill", "Не напечатано"}, {"POST /orders/{id}/bill/cancel", "Не отменено"}});
}

}  // namespace tarn::orders
