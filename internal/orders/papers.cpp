// What the bill page says of the bill's papers: the standing guest bill paper, and the slips that
// did not print, as this till reports them.
#include "orders/inside.h"
#include "platform/base/fail.h"

namespace tarn::orders {

std::vector<printer::Unprinted> atTill(Service& s, const db::Ctx& ctx, const std::string& bar,
                                       const std::vector<printer::Unprinted>& unprinted) {
  std::vector<printer::Unprinted> out;
  for (const printer::Unprinted& u : unprinted) {
    // a place with a screen reports its printer on that screen; the sort slips have none
    if (u.Place != printer::Sorts) try {
        if (s.pool.One(ctx, "has screen", "select register.has_screen($1::uuid, $2)::text", {bar, u.Place}) == "true")
          continue;
      } catch (...) {
        throw Error::Wrap("whether the place has a screen");
      }
    out.push_back(u);
  }
  return out;
}

}  // namespace tarn::orders
