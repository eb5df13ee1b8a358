// The office's till shifts: the list over a period and the card of one shift with its paper and
// the bills that stand in it. Both only read.
#include <algorithm>
#include <memory>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "register/register.h"
#include "register/tillpages.h"

namespace tarn::reg {

namespace {
// Shifts are cut into pages by the database query, while a shift's bills are read whole and cut in
// the card's handler.
constexpr std::int64_t shiftsPage = 50, billsPage = 100;
}

void Service::ShiftScreens(http::Mux& mux, const std::string& bar, Sales sales) {
  auto list = std::make_shared<const templates::Set>(
      pages::OfficePage(Files(), "web/shifts.html", {{&Files(), "web/paper.html"}, period::PickerBlock()}));
  auto card = std::make_shared<const templates::Set>(
      pages::OfficePage(Files(), "web/shift.html", {{&Files(), "web/paper.html"}}));

  // This path also fits the {id} pattern below, where "shifts.css" would be turned away with 404
  // for not being a uuid.
  mux.Handle("GET /office/shifts/shifts.css", http::AreaFile(Files(), "web/shifts.css", "text/css; charset=utf-8"));

  mux.Handle("GET /office/shifts", [this, bar, list](http::Response& w, http::Request& r) {
    templates::Map data{{"Title", "Смены"}, {"Section", "shifts"}};
    try {
      // One picker serves the count, the rows and the links, so all three speak of the same
      // period.
      period::Picker dates = period::Pick(
          r, {.Action = "/office/shifts", .Label = "Открыта", .Default = "week", .List = "shifts"},
          std::chrono::system_clock::now());
      // The count has to come first: Paged works out the page from it, and paging.At then tells
      // ShiftsPage which rows to read.
      std::int64_t found = ShiftsCounted(r, bar, dates);
      period::Paging paging = dates.Paged(r.Query(), found, shiftsPage);
      std::vector<Shift> shifts = ShiftsPage(r, bar, dates, shiftsPage, paging.At);
      // The first shift answers for the whole list; an empty list has none to ask and gives false.
      data["Named"] = !shifts.empty() && shifts[0].Named;
      data["Shifts"] = shifts;
      data["Pages"] = paging.Pages;
      data["Found"] = found;
      data["Dates"] = dates;
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    pages::Screen(w, r, *list, "office", data);
  });

  mux.Handle("GET /office/shifts/{id}", [this, bar, card, sales](http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    // A malformed id and a shift this bar does not have get the same 404 page. It uses the card's
    // own template, with HasShift telling it to leave the shift out.
    auto none = [&] {
      w.Header().Set("Content-Type", "text/html; charset=utf-8");
      w.Header().Set("Cache-Control", "no-store");
      templates::Map data{{"Title", "Такой смены нет"}, {"Section", "shifts"}, {"HasShift", false}};
      pages::screen(w, r, *card, "office", data, 404);
    };
    // Checked before the query, because the ::uuid cast would fail on such text and the answer
    // would be the failure page where a 404 is due.
    if (!IsUuid(id)) return none();
    bool known = false;
    try {
      // The bar is part of the condition, so a shift of another bar counts as unknown.
      known = pool.One(r, "shift of the bar",
                       "select exists (select 1 from register.shifts s where s.id = $1::uuid and s.bar_id = $2::uuid)",
                       {id, bar}) == "t";
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (!known) return none();
    templates::Map data{{"Title", "Смена"}, {"Section", "shifts"}, {"HasShift", true}};
    try {
      Paper paper = paperFor(*this, r, bar, id, sales, false);
      paper.What.clear();
      std::string sold = "0.00";
      std::map<std::string, std::int32_t> numbers;
      std::vector<Bill> bills;
      // Each function of sales may be unset and is tested before its call; without them the card
      // shows "0.00", no bill numbers and no bills.
      if (sales.SoldInShift) sold = sales.SoldInShift(r, bar, id);
      // The numbers are wanted only for refunds, and one call asks for all of them together.
      if (!paper.Refunds.empty() && sales.BillNumbers) {
        std::vector<std::string> ids;
        for (const Refund& x : paper.Refunds) ids.push_back(x.OrderID);
        numbers = sales.BillNumbers(r, bar, ids);
      }
      if (sales.Bills) bills = sales.Bills(r, bar, id);
      // Open bills go before the pages are counted, so the count and the cut below work on the
      // same list.
      std::erase_if(bills, [](const Bill& b) { return b.Status == "open"; });
      // Rounds up: 250 bills give (250 + 99) / 100 = 3 pages. None give 99 / 100 = 0, which max
      // raises to 1, so there is a first page even for an empty shift.
      std::int64_t pages = std::max<std::int64_t>(1, (static_cast<std::int64_t>(bills.size()) + billsPage - 1) / billsPage);
      lists::Narrow here = lists::Narrowing(r.Path, r.Query(), {"page"});
      std::int64_t at = period::At(here, pages);
      // Pages count from 1: page 3 of 250 bills runs from 200 to 300, and min brings the end down
      // to 250. Holding both ends to the size keeps the iterators inside the list, and a page past
      // the end comes out empty.
      std::vector<Bill> page(bills.begin() + std::min<std::size_t>(bills.size(), (at - 1) * billsPage),
                             bills.begin() + std::min<std::size_t>(bills.size(), at * billsPage));
      templates::Map nums;
      for (const auto& [k, v] : numbers) nums[k] = static_cast<std::int64_t>(v);
      data["Shift"] = paper.Shift;
      data["Takings"] = paper.Takings;
      data["Orders"] = page;
      data["Sold"] = sold;
      data["Pages"] = period::Pages(here, at, pages);
      data["Numbers"] = nums;
      data["Paper"] = paper;
    } catch (...) {
      // Nothing has been written to the response yet, so an error from the paper or from sales can
      // still become the failure page.
      return pages::Fail(w, std::current_exception());
    }
    pages::Screen(w, r, *card, "office", data);
  });
}

}  // namespace tarn::reg
