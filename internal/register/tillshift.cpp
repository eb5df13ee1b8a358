// The till shift window: who is on shift, the till shift of this till, cash put in and taken
// out of the drawer, the opening press of the till door, and the words of these presses for a
// senior's window.
#include <memory>
#include <mutex>

#include <re2/re2.h>

#include "platform/base/fail.h"
#include "platform/base/text.h"
#include "platform/door/person.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/money.h"
#include "platform/pages/page.h"
#include "platform/pages/say.h"
#include "register/inside.h"
#include "register/register.h"
#include "register/tillpages.h"

namespace tarn::reg {

// The keys are what the form sends as account. The shift page gets this list and tileWord checks
// against it, so a tile added here is offered and accepted at once.
const std::vector<Tile>& OutTiles() {
  static const std::vector<Tile> tiles = {{"taxi", "Такси"},
                                          {"household", "Хозтовары"},
                                          {"staff_food", "Еда персоналу"},
                                          {"events", "Артисты"},
                                          {"suppliers", "Курьеру поставщика"}};
  return tiles;
}

// An empty answer means an unknown account, and POST /shift/move refuses a withdrawal on it, so
// each tile needs a word that is not empty.
std::string tileWord(const std::string& account) {
  for (const Tile& t : OutTiles())
    if (t.Account == account) return t.Word;
  return "";
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    // Blank texts are dropped before the separator is added, so {"a", " ", "b"} gives "a · b".
    // Texts that stay are not trimmed.
    if (t.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    out += (out.empty() ? "" : " · ") + t;
  }
  return out;
}

// Takes one to twelve digits, then optionally a point with one or two more: "0" and "1500.5" pass,
// while "", "-5", "1500." and "1 500" fail. Callers therefore run typed text through pages::Number
// first.
bool drawerSum(const std::string& normalised) {
  static const RE2 sum(R"(^\d{1,12}(\.\d{1,2})?$)");
  return RE2::FullMatch(normalised, sum);
}

// Answers only when exactly one worker is on shift. With two on shift the sale cannot be pinned on
// either, so the answer is empty, as it is with none.
std::string Seller(const std::vector<Worker>& workers) {
  std::string one;
  int on = 0;
  for (const Worker& w : workers)
    if (w.OnShift) {
      ++on;
      one = w.ShiftID;
    }
  return on == 1 ? one : "";
}

// The first match in list order wins. Being marked Here without being on shift is not enough.
std::string Here(const std::vector<Worker>& workers) {
  for (const Worker& w : workers)
    if (w.Here && w.OnShift) return w.ShiftID;
  return "";
}

templates::Set tillPage(const std::string& file) {
  templates::Set set = pages::Layout().Clone();
  set.Parse(Files(), {"web/" + file, "web/paper.html"});
  return set;
}

// Reads the same form fields as the handlers below and normalises them the same way, so that a
// senior sees the sum that would be written. An unknown pattern or a sum that fails drawerSum
// gives an empty text.
std::string Service::Words(http::Request& r) {
  std::string pattern = r.Pattern();
  if (pattern == "POST /shift/move") {
    std::string amount = pages::Number(r.PostFormValue("amount")), kind = r.PostFormValue("kind");
    if (!drawerSum(amount) || (kind != "in" && kind != "out")) return "";
    std::string head = std::string(kind == "in" ? "Внести " : "Изъять ") + pages::Money(amount) + " ₽";
    // An unknown account gives an empty tile word, which joined drops, so the line still reads
    // well.
    if (kind == "out") return joined({head, tileWord(r.PostFormValue("account")), r.PostFormValue("reason")});
    return joined({head, r.PostFormValue("reason")});
  }
  if (pattern == "POST /shift/open") {
    std::string fl = r.PostFormValue("float");
    if (fl.empty()) fl = r.PostFormValue("offered");
    fl = pages::Number(fl);
    // An empty float has no words here, although the open handler lets it through to OpenShift.
    return drawerSum(fl) ? "Размен " + pages::Money(fl) + " ₽" : "";
  }
  if (pattern == "POST /shift/close") {
    std::string counted = pages::Number(r.PostFormValue("counted_cash")), seen = r.PostFormValue("seen");
    if (!drawerSum(counted) || !drawerSum(seen)) return "";
    // The count is set against the sum the form carried in seen; the expected sum is not read anew
    // here.
    Count c = Compare(r, counted, seen);
    std::string out = "Насчитали " + pages::Money(c.Counted) + " ₽, должно быть " + pages::Money(c.Expected) + " ₽";
    if (c.Even()) return out;
    return out + (c.Short ? ": не хватает " : ": лишние ") + pages::Money(c.Off) + " ₽";
  }
  return "";
}

namespace {

// A refused move goes back to the window with what was typed and the refused field.
void refuseMove(http::Response& w, http::Request& r, const std::string& field, const std::string& message) {
  std::string kind = r.PostFormValue("kind");
  // GET /shift reads these same keys back to fill the form again, with field becoming Wrong, so a
  // key renamed here must be renamed there. The amount goes back as typed, not normalised.
  http::Values q;
  q.Add("form", kind);
  q.Add("amount", r.PostFormValue("amount"));
  q.Add("reason", r.PostFormValue("reason"));
  q.Add("account", kind == "in" ? "" : r.PostFormValue("account"));
  q.Add("supplier", kind == "in" ? "" : r.PostFormValue("supplier"));
  q.Add("field", field);
  pages::Saying(w, r, "/shift?" + http::Encode(q), message);
}

// The failure is rethrown to learn its type. The database column it names serves as the form field
// to mark, so the form's field names have to match the column names; any other std::exception
// marks no field. The pointer must not be null.
std::string fieldOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    if (const db::Error* d = db::DbErrorOf(x)) return d->Column;
  }
  return "";
}

}  // namespace

// The handlers outlive this call, so they hold copies of bar, page, working and suppliers, but
// only a pointer to the Service, which must live as long as the routes. Both working and suppliers
// may be empty functions and are tested before each use.
void Service::TillRoutes(http::Mux& mux, const std::string& bar, Sales sales, Working working, Parties suppliers) {
  static std::once_flag worded;
  // The flag is shared by the whole process, so a second call, for another bar for instance, does
  // not register the words again.
  std::call_once(worded, [] {
    pages::Words({{"POST /shift/move", "Не выполнено"},
                  {"POST /shift/move kind=in", "Не внесено"},
                  {"POST /shift/move kind=out", "Не изъято"}});
  });
  // Parsed once, when the routes are set up; the requests then share it read-only.
  auto page = std::make_shared<const templates::Set>(tillPage("tillshift.html"));

  mux.Handle("GET /drawer.css", http::AreaFile(Files(), "web/drawer.css", "text/css; charset=utf-8"));
  mux.Handle("GET /drawer.js", http::AreaFile(Files(), "web/drawer.js", "text/javascript; charset=utf-8"));

  mux.Handle("GET /shift", [this, bar, page, working, suppliers](http::Response& w, http::Request& r) {
    http::Values q = r.Query();
    std::optional<Shift> shift = Current(r, bar, MachineOf(r));
    std::vector<Party> parties;
    std::string key;
    try {
      if (suppliers) parties = suppliers(r);
      // The move handler reads the form value key back as the ID of the move, which is how a
      // repeated press can be told from a new one.
      key = this->key(r);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    templates::List behind, off;
    for (const Worker& x : working ? working(r) : std::vector<Worker>{}) (x.OnShift ? behind : off).emplace_back(x);
    // With no open shift the page still gets a blank Shift, so it has to go by HasShift.
    templates::Map data{{"Title", "Смена"},
                        {"Section", "shift"},
                        {"Shift", shift.value_or(Shift{})},
                        {"HasShift", shift.has_value()},
                        {"Behind", behind},
                        {"Off", off},
                        {"Key", key},
                        {"Form", q.Get("form")},
                        {"Amount", q.Get("amount")},
                        {"Reason", q.Get("reason")},
                        {"Account", q.Get("account")},
                        {"Supplier", q.Get("supplier")},
                        {"Wrong", q.Get("field")},
                        {"Tiles", OutTiles()},
                        {"Suppliers", parties}};
    pages::Screen(w, r, *page, "layout", data);
  });

  mux.Handle("POST /shift/move", [this, bar, working](http::Response& w, http::Request& r) {
    std::string kind = r.PostFormValue("kind");
    // The worker comes from Here and the permission from the door, not from form fields.
    Move m{.ID = r.PostFormValue("key"),
           .Kind = kind,
           .Amount = pages::Number(r.PostFormValue("amount")),
           .Reason = r.PostFormValue("reason"),
           .By = Here(working ? working(r) : std::vector<Worker>{}),
           .AllowedBy = door::AllowedBy(r)};
    // Account and supplier sent along with money put in are ignored.
    if (kind == "out") {
      m.Account = r.PostFormValue("account");
      m.Supplier = r.PostFormValue("supplier");
    }
    std::optional<Shift> shift = Current(r, bar, MachineOf(r));
    if (kind != "in" && kind != "out") return refuseMove(w, r, "", "Нажмите «Внести» или «Изъять».");
    // A window drawn under one shift must not write into the next: if it carries shift A while B
    // is open, the move is refused. With no shift open the comparison is skipped and MoveCash
    // decides.
    if (!IsUuid(m.ID) || (shift && r.PostFormValue("shift_id") != shift->ID))
      return refuseMove(w, r, "", "Пока окно было открыто, смену закрыли и открыли новую: проверьте сумму и нажмите ещё раз.");
    if (!drawerSum(m.Amount)) return refuseMove(w, r, "amount", "Впишите сумму, например 1 500 или 1 500,50.");
    if (kind == "out" && tileWord(m.Account).empty()) return refuseMove(w, r, "account", "Выберите, на что изымаете.");
    std::pair<Move, bool> done;
    try {
      done = MoveCash(r, bar, MachineOf(r), m);
    } catch (...) {
      std::exception_ptr e = std::current_exception();
      return refuseMove(w, r, fieldOf(e), pages::Why(e));
    }
    const Move& d = done.first;
    std::string word = d.Kind == "in" ? "Внесено" : "Изъято";
    std::string said;
    // The second value tells that this move was already recorded. The words are taken from the
    // recorded move, not from the form, so a second press shows the time and sum that were really
    // written.
    if (done.second) {
      said = "Уже записано в " + d.At + ": " + (d.Kind == "in" ? "внесено" : "изъято") + " " + pages::Money(d.Amount) +
             " ₽, " + d.Reason + ".";
    } else {
      said = word + " " + pages::Money(d.Amount) + " ₽: " + d.Reason + ".";
      if (shift) {
        // The move is already written by now, so a failure to read the expected sum only shortens
        // the message; it must not look like a refusal.
        try {
          said += " В ящике должно быть " + pages::Money(Expected(r, shift->ID)) + " ₽.";
        } catch (const std::exception&) {
        }
      }
    }
    pages::Did(w, r, "/shift", said);
  });

  mux.Handle("POST /shift/open", [this, bar, working](http::Response& w, http::Request& r) {
    std::string then = r.PostFormValue("then");
    http::Values keep;
    if (!then.empty()) keep.Add("then", then);
    // The address is built before a refused float is added to keep, so back carries only then.
    std::string back = "/enter" + (then.empty() ? "" : "?" + http::Encode(keep));
    std::string fl = r.PostFormValue("float");
    if (fl.empty()) fl = r.PostFormValue("offered");
    fl = pages::Number(fl);
    // An empty float is let through; only text that is present and is not a sum is refused.
    if (!fl.empty() && !drawerSum(fl)) {
      keep.Add("float", r.PostFormValue("float"));
      return pages::Saying(w, r, "/enter?" + http::Encode(keep), "Впишите размен цифрами, например 3\u00a0000 или 0.");
    }
    reg::Door door;
    try {
      door = Door(r, bar, ComputerOf(r));
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (door.Untied) return pages::Saying(w, r, back, "Этот компьютер не привязан к кассе.");
    std::optional<Shift> open = Current(r, bar, door.Chosen);
    if (!open) {
      try {
        OpenShift(r, bar,
                  {.Machine = door.Chosen,
                   .Float = fl,
                   .By = Here(working ? working(r) : std::vector<Worker>{}),
                   .AllowedBy = door::AllowedBy(r)});
        std::string said = "Кассовая смена открыта.";
        // The shift is read again for its title. If it is not found, the plain sentence above
        // stands.
        if (std::optional<Shift> now = Current(r, bar, door.Chosen)) {
          said = now->Title() + " открыта.";
          try {
            // This compares text, so it relies on the report writing a zero float as "0.00"; such
            // a float is not mentioned.
            if (Report rep = ShiftReport(r, bar, now->ID); rep.Float != "0.00")
              said += " Размен " + pages::Money(rep.Float) + " ₽.";
          } catch (const std::exception&) {
          }
        }
        return pages::Did(w, r, back, said);
      } catch (...) {
        std::exception_ptr e = std::current_exception();
        // Opening can fail because another press opened the shift after the check above. If a
        // shift is there now, control falls through to the part for an opened shift; if not, the
        // failure is shown.
        open = Current(r, bar, door.Chosen);
        if (!open) return pages::Back(w, r, back, e);
      }
    }
    // opened before: a double press did what the first did, another float is not written
    try {
      Report rep = ShiftReport(r, bar, open->ID);
      // An empty float counts as 0 here, so a press without a float on a shift opened with 3000
      // gets the message that its float was not written. If the report cannot be read, the press
      // simply ends as done.
      Count c = Compare(r, fl.empty() ? "0" : fl, rep.Float);
      if (!c.Even())
        return pages::Saying(w, r, back,
                             open->Title() + " уже открыта с разменом " + pages::Money(rep.Float) +
                                 " ₽: ваш размен касса не записала.");
    } catch (const std::exception&) {
    }
    pages::Did(w, r, back, "");
  });

  // This stands last because working is moved from: a handler set up after it would copy an
  // emptied function.
  closeRoutes(*this, mux, bar, std::move(sales), std::move(working));
}

}  // namespace tarn::reg
