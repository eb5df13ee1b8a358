// Closing a till shift in steps on the till's own pages: the unpaid bills, a blind count, the
// question about a difference, the take-out window with the X-report, and the close report.
// The drawer mark and the shown sum catch money that moved while the bartender counted.
#include <memory>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/pages/money.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "register/register.h"
#include "register/tillpages.h"

namespace tarn::reg {

// Completes the service's paper with what only the sales side can tell. Each function in Sales may
// be unset, and its part of the paper is then left as PaperOf returned it. Returned is asked only
// when the shift has refunds.
Paper paperFor(Service& s, const db::Ctx& ctx, const std::string& bar, const std::string& shift, const Sales& sales,
               bool happy) {
  Paper p = s.PaperOf(ctx, bar, shift);
  if (!p.Refunds.empty() && sales.Returned) p.What = sales.Returned(ctx, bar, p.Refunds);
  if (sales.Treats) std::tie(p.Treats, p.Treated) = sales.Treats(ctx, bar, shift);
  if (happy && sales.Happy) p.Happy = sales.Happy(ctx, bar, shift);
  return p;
}

namespace {

// The number of the shift's records that move the drawer's money.
constexpr const char* markSql = R"(
select (select count(*) from register.payments p where p.shift_id = $1::uuid and p.kind = 'cash')
     + (select count(*) from register.cash_moves c where c.shift_id = $1::uuid)
     + (select count(*) from register.refunds r where r.shift_id = $1::uuid and r.kind = 'cash')
)";

// Builds the query that carries a closing from step to step. An empty count or seen is left out,
// so with the shift alone the count page opens as a blank form.
std::string ofQuery(const std::string& shift, const std::string& count = "", const std::string& seen = "") {
  http::Values q;
  q.Add("of", shift);
  if (!count.empty()) q.Add("count", count);
  if (!seen.empty()) q.Add("seen", seen);
  return http::Encode(q);
}

// One instance is shared by all the closing routes. It holds the service by reference, so the
// service has to outlive the mux; the rest it owns.
struct Steps {
  Service& s;
  std::string bar;
  Sales sales;
  Working working;
  std::shared_ptr<const templates::Set> page;

  // Status 303 makes the browser follow with a GET, so reloading the next page does not repeat the
  // press.
  void see(http::Response& w, http::Request& r, const std::string& to) { http::Redirect(w, r, to, 303); }

  // The gate of every step page: the open shift of this till, or an answer already given.
  std::optional<Shift> gate(http::Response& w, http::Request& r) {
    // An empty result means the response is already written, and the caller must return at once. A
    // page whose "of" names another shift than the open one is stale and leads to the orders; a
    // missing "of" is accepted and stands for the open shift.
    std::optional<Shift> open = s.Current(r, bar, MachineOf(r));
    if (!open) {
      see(w, r, "/shift");
      return std::nullopt;
    }
    std::string of = r.Query().Get("of");
    if (!of.empty() && of != open->ID) {
      pages::Did(w, r, "/orders", pages::Done(r));
      return std::nullopt;
    }
    return open;
  }

  templates::Map data(const std::string& title, const std::string& step, const Shift& shift) {
    return {{"Title", title}, {"Section", "shift"}, {"Step", step}, {"Shift", shift}};
  }

  void draw(http::Response& w, http::Request& r, templates::Map& d) { pages::Screen(w, r, *page, "layout", d); }

  // The count of a closed shift answered to a press on it.
  void closedWith(http::Response& w, http::Request& r, const Shift& shift, const std::string& counted,
                  const std::string& left) {
    // Serves both the press that has just closed the shift and a later press on a closed one. The
    // sums sent are compared with the stored ones: if both agree, the report is drawn, so a double
    // press is harmless to the reader; if either differs, the stored sums are named and nothing is
    // written.
    Count stored, press;
    Paper paper;
    try {
      stored = s.Counted(r, bar, shift.ID);
      Count c = s.Compare(r, counted, stored.Counted), l = s.Compare(r, left, stored.Left);
      if (!c.Even()) {
        return pages::Saying(w, r, "/enter",
                             shift.Title() + " уже закрыта: насчитали " + pages::Money(stored.Counted) +
                                 " ₽, а должно было быть " + pages::Money(stored.Expected) +
                                 " ₽. Вашу сумму касса не записала.");
      }
      if (!l.Even()) {
        return pages::Saying(w, r, "/enter",
                             shift.Title() + " уже закрыта: насчитали " + pages::Money(stored.Counted) +
                                 " ₽ и оставили на размен " + pages::Money(stored.Left) +
                                 " ₽. Ваше нажатие касса не записала.");
      }
      paper = paperFor(s, r, bar, shift.ID, sales, true);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    std::string title = "Отчёт о закрытии смены";
    // The title follows the stored count's own difference from the expected sum, not the
    // comparison with this press.
    if (!stored.Even())
      title = std::string("Закрыта ") + (stored.Short ? "с недостачей" : "с излишком") + " " +
              pages::Money(stored.Off) + " ₽";
    templates::Map d = data(title, "report", paper.Shift);
    d["Asked"] = stored;
    d["Paper"] = paper;
    draw(w, r, d);
  }
};

}  // namespace

// The steps run unpaid, count, take, close. Until the last one nothing is stored: the shift, the
// count and the expected sum travel in the address as "of", "count" and "seen", and each step
// checks them anew.
void closeRoutes(Service& s, http::Mux& mux, const std::string& bar, Sales sales, Working working) {
  auto st = std::make_shared<Steps>(Steps{s, bar, std::move(sales), std::move(working),
                                          std::make_shared<const templates::Set>(tillPage("closing.html"))});

  mux.Handle("GET /shift/report", [st](http::Response& w, http::Request& r) {
    std::optional<Shift> shift = st->gate(w, r);
    if (!shift) return;
    templates::Map d = st->data("X-отчёт", "x", *shift);
    try {
      d["Paper"] = paperFor(st->s, r, st->bar, shift->ID, st->sales, true);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    st->draw(w, r, d);
  });

  mux.Handle("GET /shift/unpaid", [st](http::Response& w, http::Request& r) {
    std::optional<Shift> shift = st->gate(w, r);
    if (!shift) return;
    std::vector<Unpaid> unpaid;
    std::string total = "0.00";
    try {
      // Without an Unpaid function the list stays empty, and the step passes straight on to the
      // count.
      if (st->sales.Unpaid) std::tie(unpaid, total) = st->sales.Unpaid(r, st->bar);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (unpaid.empty()) return pages::Did(w, r, "/shift/count?" + ofQuery(shift->ID), pages::Done(r));
    templates::Map d = st->data("Не оплачены — закрытие смены", "unpaid", *shift);
    d["Unpaid"] = unpaid;
    d["UnpaidTotal"] = total;
    st->draw(w, r, d);
  });

  // Draws either the blank form or the question about a difference, depending on whether the
  // address brings a usable count for this very shift.
  mux.Handle("GET /shift/count", [st](http::Response& w, http::Request& r) {
    std::optional<Shift> shift = st->gate(w, r);
    if (!shift) return;
    http::Values q = r.Query();
    templates::Map d = st->data("Пересчёт — закрытие смены", "count", *shift);
    d["Cash"] = q.Get("cash");
    d["Bad"] = !q.Get("bad").empty();
    d["Moved"] = !q.Get("moved").empty();
    try {
      // The mark is taken as the form is drawn and compared when it is sent. With 12 cash records
      // at drawing and one cash payment during the count it becomes 13, and the form's 12 is
      // turned back.
      d["Mark"] = st->s.pool.One(r, "drawer mark", markSql, {shift->ID});
      std::string count = pages::Number(q.Get("count"));
      if (q.Get("of") == shift->ID && drawerSum(count)) {
        std::string expected = st->s.Expected(r, shift->ID);
        Count c = st->s.Compare(r, count, expected);
        // The question is put only while the expected sum is still the one the count was compared
        // with. The two are compared as text, so "seen" has to travel exactly as Expected returned
        // it.
        if (q.Get("seen") == expected && !c.Even()) {
          d["Asked"] = c;
          d["Title"] = c.Said();
        } else {
          d["Moved"] = true;
        }
      }
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    st->draw(w, r, d);
  });

  // Checks go from the outside in: an open shift, the same shift as on the form, an unmoved
  // drawer, a readable sum. Only then is the expected sum worked out, so a count made before money
  // moved is never compared.
  mux.Handle("POST /shift/count", [st](http::Response& w, http::Request& r) {
    std::optional<Shift> open = st->s.Current(r, st->bar, MachineOf(r));
    if (!open) return st->see(w, r, "/shift");
    std::string typed = r.PostFormValue("counted_cash"), count = pages::Number(typed);
    std::string mark, expected;
    try {
      mark = st->s.pool.One(r, "drawer mark", markSql, {open->ID});
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (r.PostFormValue("shift_id") != open->ID) return st->see(w, r, "/shift/count?" + ofQuery(open->ID));
    if (r.PostFormValue("mark") != mark) return st->see(w, r, "/shift/count?moved=1&" + ofQuery(open->ID));
    if (!drawerSum(count)) {
      http::Values q;
      q.Add("bad", "1");
      // The text goes back as typed, not as parsed, so the bartender sees what could not be read.
      q.Add("cash", typed);
      q.Add("of", open->ID);
      return st->see(w, r, "/shift/count?" + http::Encode(q));
    }
    Count c;
    try {
      expected = st->s.Expected(r, open->ID);
      c = st->s.Compare(r, count, expected);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // An even count goes on to the take-out; any difference returns to the count page as a
    // question. With 5000 expected, 5000 leads to the take-out and 4900 to the question.
    st->see(w, r, std::string(c.Even() ? "/shift/take?" : "/shift/count?") + ofQuery(open->ID, c.Counted, c.Expected));
  });

  mux.Handle("GET /shift/take", [st](http::Response& w, http::Request& r) {
    std::optional<Shift> shift = st->gate(w, r);
    if (!shift) return;
    http::Values q = r.Query();
    std::string count = pages::Number(q.Get("count"));
    // The gate lets a missing "of" through, but this step needs it: a count without its shift
    // cannot be trusted to belong to the open one.
    if (q.Get("of").empty() || !drawerSum(count)) return st->see(w, r, "/shift/count?" + ofQuery(shift->ID));
    templates::Map d = st->data("Изъятие — закрытие смены", "take", *shift);
    try {
      std::string expected = st->s.Expected(r, shift->ID);
      // Money may have moved after the comparison, for instance while the question was on the
      // screen; the count is then out of date and has to be made again.
      if (q.Get("seen") != expected) return st->see(w, r, "/shift/count?moved=1&" + ofQuery(shift->ID));
      d["Count"] = st->s.Compare(r, count, expected);
      d["Paper"] = paperFor(st->s, r, st->bar, shift->ID, st->sales, true);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    // Both are set by a refused close, which returns here with the typed sum and the name of the
    // field at fault.
    d["Left"] = q.Get("left");
    d["Wrong"] = q.Get("field");
    st->draw(w, r, d);
  });

  mux.Handle("GET /shift/close", [st](http::Response& w, http::Request& r) { st->see(w, r, "/shift"); });

  // This route does not use the gate: a second press arrives when the shift is already closed, and
  // has to reach closedWith instead of being sent away.
  mux.Handle("POST /shift/close", [st](http::Response& w, http::Request& r) {
    std::string id = r.PostFormValue("shift_id");
    // A form without a shift number is taken to mean the shift now open on this till.
    if (id.empty())
      if (std::optional<Shift> open = st->s.Current(r, st->bar, MachineOf(r))) id = open->ID;
    Shift shift;
    try {
      // The throw is caught just below, so a missing or malformed number gets the same answer as a
      // shift that PaperOf refuses.
      if (id.empty() || !IsUuid(id)) throw Error("no shift");
      shift = st->s.PaperOf(r, st->bar, id).Shift;
    } catch (const std::exception&) {
      return pages::Saying(w, r, "/enter", "Кассовая смена не открыта: закрывать нечего.");
    }
    std::string counted = pages::Number(r.PostFormValue("counted_cash"));
    std::string typedLeft = r.PostFormValue("left"), left = pages::Number(typedLeft), seen = r.PostFormValue("seen");
    // An empty field means that nothing is left for change.
    if (left.empty()) left = "0";
    http::Values take;
    take.Add("of", shift.ID);
    take.Add("count", counted);
    take.Add("seen", seen);
    // Returns to the take-out step with the count kept, so only the sum left has to be typed
    // again.
    auto back = [&](const std::string& field) {
      http::Values q = take;
      q.Add("left", typedLeft);
      if (!field.empty()) q.Add("field", field);
      return "/shift/take?" + http::Encode(q);
    };
    if (!drawerSum(counted)) return st->see(w, r, "/shift/count?" + ofQuery(shift.ID));
    if (!drawerSum(left)) return pages::Saying(w, r, back("left"), "Впишите, сколько оставить на размен, например 3\u00a0000 или 0.");
    // The counted and left sums are checked before this line because closedWith compares them;
    // "seen" is checked after it, since a closed shift has its own stored expected sum.
    if (!shift.IsOpen) return st->closedWith(w, r, shift, counted, left);
    if (!drawerSum(seen)) return st->see(w, r, "/shift/count?" + ofQuery(shift.ID));
    std::string diff;
    try {
      Count c = st->s.Compare(r, counted, seen);
      // Only a shortage needs the right; a surplus or an even count passes without it.
      if (c.Short && !door::May(r, "till_shift_short")) return door::Ask(w, r, "till_shift_short");
      diff = st->s.CloseShift(r, shift.ID,
                              {.Counted = counted,
                               .Seen = seen,
                               .Left = left,
                               .By = Here(st->working ? st->working(r) : std::vector<Worker>{}),
                               .AllowedBy = door::AllowedBy(r)});
    } catch (...) {
      // If the database error names a column, that name goes back as the field to mark on the
      // take-out page.
      std::exception_ptr e = std::current_exception();
      std::string field;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        if (const db::Error* d = db::DbErrorOf(x)) field = d->Column;
      }
      return pages::Back(w, r, back(field), e);
    }
    // An empty answer from CloseShift means the shift was not closed on these sums, and the
    // bartender is sent to count again.
    if (diff.empty()) return st->see(w, r, "/shift/count?moved=1&" + ofQuery(shift.ID));
    // The copy was read while the shift was open, so it is marked closed before taking the same
    // path as a repeated press.
    shift.IsOpen = false;
    st->closedWith(w, r, shift, counted, left);
  });
}

}  // namespace tarn::reg
