// Which till right a press at the till or the kitchen screen needs, by the route pattern under
// which the router registered its handler.
#include <map>

#include "staff/staff.h"

namespace tarn::staff {
namespace {

// Every till POST with the right it needs ("" for none). A till press added without a row here
// is the manager's alone.
const std::map<std::string, std::string, std::less<>>& Presses() {
  // The table is built once, by a lambda run on the first call, and later calls share it. The
  // std::less<> comparator lets find take a string_view without making a string of it.
  static const std::map<std::string, std::string, std::less<>> all = [] {
    std::map<std::string, std::string, std::less<>> m;
    // emplace keeps the first right given to a pattern, so a second row for the same pattern would
    // be ignored without an error.
    auto put = [&](const char* right, std::initializer_list<const char*> patterns) {
      for (const char* p : patterns) m.emplace(p, right);
    };
    put("sell", {"POST /orders/{id}/items", "POST /orders/{id}/items/{item}/extra",
                 "POST /orders/{id}/items/{item}/quantity", "POST /orders/{id}/items/{item}/remove",
                 "POST /orders/{id}/items/{item}/variant", "POST /orders/{id}/items/{item}/comment",
                 "POST /orders/{id}/send", "POST /orders/{id}/print", "POST /orders/{id}/sorts",
                 "POST /orders/{id}/bill", "POST /orders/{id}/pay", "POST /orders/{id}/move",
                 "POST /orders/{id}/split", "POST /orders/{id}/merge", "POST /orders/{id}/name",
                 "POST /orders/{id}/diners", "POST /orders/{id}/diners/{diner}/name",
                 "POST /orders/{id}/diners/{diner}/merge", "POST /orders/{id}/diners/{diner}/remove",
                 "POST /orders/{id}/diners/split", "POST /orders/{id}/items/{item}/move", "POST /orders/{id}/guest",
                 "POST /orders/{id}/gift", "POST /orders/{id}/promo", "POST /orders/{id}/serve",
                 "POST /taps/{number}/put", "POST /taps/{number}/take", "POST /taps/{number}/undo",
                 "POST /bottles/open", "POST /bottles/{id}/undo", "POST /bookings", "POST /bookings/{id}",
                 "POST /bookings/{id}/came", "POST /bookings/{id}/uncame", "POST /bookings/{id}/missed",
                 "POST /bookings/{id}/refused", "POST /bookings/{id}/restore", "POST /bookings/{id}/release"});
    put("precheck_cancel", {"POST /orders/{id}/bill/cancel"});
    put("sent_cancel", {"POST /orders/{id}/items/{item}/cancel"});
    put("refund", {"POST /orders/{id}/refund", "POST /orders/{id}/payback"});
    put("till_shift", {"POST /shift/open", "POST /shift/close"});
    put("cash_out", {"POST /shift/move"});  // "in" asks cash_in, see rightOf
    put("breakage", {"POST /writeoff", "POST /kitchen/spoils/write-off"});
    put("stoplist", {"POST /stoplist/put", "POST /stoplist/remove", "POST /kitchen/stoplist/put",
                     "POST /kitchen/stoplist/remove"});
    put("cooking", {"POST /preps", "POST /preps/cancel", "POST /kitchen/preps/cook", "POST /kitchen/preps/cancel"});
    // An empty right is still a row: it tells a known press that needs no right from an unknown
    // one, which pressRight turns into "staff.change".
    put("", {"POST /shift/count", "POST /shift/staff/open", "POST /shift/staff/close", "POST /my-schedule/wish",
             "POST /my-schedule/wish/remove", "POST /my-schedule/month", "POST /enter", "POST /exit", "POST /tie",
             "POST /device/tie", "POST /kitchen/enter", "POST /kitchen/exit", "POST /kitchen/shift/open",
             "POST /kitchen/shift/close", "POST /kitchen/print", "POST /kitchen/{card}/acknowledge",
             "POST /kitchen/{card}/start", "POST /kitchen/{card}/ready", "POST /kitchen/{card}/hand",
             "POST /kitchen/{card}/recall", "POST /bar/print", "POST /bar/{card}/acknowledge",
             "POST /bar/{card}/pour", "POST /bar/{card}/recall", "POST /bar/{card}/sorts"});
    return m;
  }();
  return all;
}

}  // namespace

// The argument must be the registered pattern, not the path pressed. "POST /orders/{id}/pay" gives
// "sell" and "POST /enter" gives "", while "POST /orders/7/pay" is in no row and gives
// "staff.change".
std::string pressRight(std::string_view pattern) {
  if (pattern.empty()) return "";  // no route matched: the router answers it
  auto it = Presses().find(pattern);
  return it == Presses().end() ? "staff.change" : it->second;
}

// One field of the list is enough. A form that was not read gives false, so the press keeps asking
// its full right.
bool redraws(const Form& form, std::initializer_list<std::string_view> names) {
  if (!form.Read) return false;
  for (auto n : names)
    if (form.Has(n)) return true;
  return false;
}

// Settles the few patterns whose right depends on what the form carries, and leaves the others to
// the table.
std::string rightOf(std::string_view pattern, const Form& form, const Who& who) {
  // With one of these fields the press asks nothing; without them it falls through to the table
  // and asks "cooking".
  if (pattern == "POST /preps" && redraws(form, {"take_one", "digit", "erase"})) return "";
  // The same for write-offs, where do=find is free as well; a press with none of these asks
  // "breakage".
  if (pattern == "POST /writeoff" &&
      (form.First("do") == "find" || redraws(form, {"take_one", "digit", "erase", "q_to", "kind_to"})))
    return "";
  // Only the exact word "in" asks "cash_in". A missing or unknown kind asks "cash_out", as the
  // table row does.
  if (pattern == "POST /shift/move") return form.First("kind") == "in" ? "cash_in" : "cash_out";
  if (pattern == "POST /shift/staff/close") {
    // An empty shift_id means one's own shift, and the handler of this press in routes.cpp reads
    // it the same way. The two tests must agree, or another's shift could be closed without
    // "others_shift".
    std::string shift = form.First("shift_id");
    return !shift.empty() && shift != who.ShiftID ? "others_shift" : "";
  }
  return pressRight(pattern);
}

// The first unmet condition wins: an untied computer gives "untied" whoever is entered, and a
// person without a personal shift gets "personal" even when the till is closed too. Only "work"
// lets the till door send the person on.
std::string stepOf(const Who& who, bool untied, bool tillOpen) {
  if (untied) return "untied";
  if (who.ShiftID.empty()) return "personal";
  if (!tillOpen) return "till";
  return "work";
}

}  // namespace tarn::staff
