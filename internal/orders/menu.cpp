// The till menu's own rules: the count of a group in words, the fixed taps tab, the default
// shelf, and the seller among the workers the till offers.
#include "orders/orders.h"

namespace tarn::orders {

std::string TillGroup::Count() const {
  int n = Products < 0 ? -Products : Products;
  const char* word = n % 10 == 1 && n % 100 != 11                            ? "позиция"
                     : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14) ? "позиции"
                                                                              : "позиций";
  return std::to_string(Products) + " " + word;
}

TillGroup TapsTab() { return TillGroup{"taps", "Краны", 0}; }

MenuOf OnTapsFirst(MenuOf inner) {
  return [inner = std::move(inner)](http::Request& r) {
    http::Values q = r.Query();
    if (!q.Get("group").empty() || !q.Get("q").empty()) return inner(r);
    // the till opens on the taps: opening all shelves first was an extra press before every pour
    std::string raw = r.RawQuery;
    q.Set("group", "taps");
    r.RawQuery = http::Encode(q);
    TillMenu m = inner(r);
    r.RawQuery = raw;
    return m;
  };
}

std::string Seller(const std::vector<Worker>& workers) {
  std::string shift;
  int on = 0;
  for (const Worker& w : workers)
    if (w.OnShift && !w.ShiftID.empty()) {
      shift = w.ShiftID;
      ++on;
    }
  return on == 1 ? shift : "";
}

}  // namespace tarn::orders
