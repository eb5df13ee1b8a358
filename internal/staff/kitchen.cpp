// The kitchen screen's door: four digits on a pad kept between presses, the person behind each
// press and the rights of kitchen presses. The screen's pages are the kitchen area's.
#include "staff/door.h"
#include "staff/doorin.h"

namespace tarn::staff {

using namespace doorin;

KitchenPress EnterKitchen(Service& s, const Doors& d, http::Response& w, http::Request& r) {
  std::string digits = typed(keyOf(r, "pad"));
  if (r.Form().Has("erase")) {
    if (!digits.empty()) digits.pop_back();
    keepDigits(w, d, "pad", "/kitchen", digits);
    return {};
  }
  if (std::string digit = r.FormValue("digit"); digit.size() == 1) digits = typed(digits + digit);
  if (digits.size() < 4) {
    keepDigits(w, d, "pad", "/kitchen", digits);
    return {};
  }
  dropKey(w, d, "pad", "/kitchen");
  KitchenTry k = s.KitchenDigits(r, digits, source(r));
  if (!k.Entered) return {false, k.Why};
  setKey(w, d, "cook", "/kitchen", k.Key);
  return {true, ""};
}

void ExitKitchen(Service& s, const Doors& d, http::Response& w, http::Request& r) {
  s.Exit(r, keyOf(r, "cook"));
  dropKey(w, d, "cook", "/kitchen");
}

std::optional<Who> KitchenCook(Service& s, http::Request& r, bool press) { return s.Cook(r, keyOf(r, "cook"), press); }

CookPressed CookPress(Service& s, http::Request& r) {
  CookPressed c{KitchenCook(s, r, true), ""};
  if (c.who) c.Why = s.CookRefusal(r, r.Pattern(), *c.who);
  return c;
}

bool CookKeyed(const http::Request& r) { return !keyOf(r, "cook").empty(); }

int KitchenTyped(const http::Request& r) { return static_cast<int>(typed(keyOf(r, "pad")).size()); }

}  // namespace tarn::staff
