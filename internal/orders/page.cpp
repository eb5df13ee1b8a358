// The bill page at the till: GET "/orders/{id}" shows one bill (or a table's new-bill sheet)
// with its lines on the left and the till menu on the right, and the line presses under it,
// each answered with a redirect back to the same shelf, search, tap and open line.
#include <algorithm>
#include <memory>
#include <mutex>

#include "orders/inside.h"
#include "orders/orders.h"
#include "platform/base/fail.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/money.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::orders {

bool onSheet(const std::string& id, Sheet& out) {
  if (!id.starts_with("new.")) return false;
  std::string rest = id.substr(4);
  std::size_t dot = rest.find('.');
  std::string table = rest.substr(0, dot), shift = dot == std::string::npos ? "" : rest.substr(dot + 1);
  out.Table = table == "-" ? "" : table;
  out.Shift = shift == "-" ? "" : shift;
  return true;
}

std::string sheetID(const std::string& table, const std::string& shift) {
  return "new." + (table.empty() ? std::string("-") : table) + "." + (shift.empty() ? std::string("-") : shift);
}

namespace {

// One line with what its open part offers.
struct Line {
  Item It;
  bool Addition = false, Draft = false, Single = false, Opens = false, Opened = false;
  bool Within = false;  // an addition under the open line: drawn in its block
  std::string Toggle;  // the address that opens or closes the line
  std::string Job;     // the job that took the line to be made, "" while unsent
  int JobNumber = 0;
  std::vector<Tick> Ticks;
  std::vector<Choice> Choices;
  bool Cancels = false;  // a sent line: its open part offers the cancel
  std::string NoteAt;    // the comment window of an own draft, "" when it has none
};
TARN_RECORD(Line, It, Addition, Draft, Single, Opens, Opened, Within, Toggle, Ticks, Choices, Job, JobNumber, Cancels, NoteAt);

// A "+ Новый заказ" entry over a bill.
struct Fresh {
  std::string Here, Name;
};
TARN_RECORD(Fresh, Here, Name);

struct PageData {
  std::string Title = "Заказ", Section = "orders";
  std::string Table, Back = "/orders", BackWord = "Зал";
  std::vector<Bill> Bills;
  std::vector<orders::Fresh> Fresh;
  bool FromShift = false;
  std::string Here, Key, Sheet, Press;
  orders::Order Order;
  std::vector<orders::Line> Lines;
  TillMenu Menu;
  std::vector<Worker> Working;
  bool Editable = false;  // an open bill or a sheet: tiles press, lines change
  bool OnSheet = false, TableSheet = false;
  std::string Count;  // "3 позиции" on the bill
  std::string Group, Query, Tap;
  templates::Value Pay;  // the payment window, when the address opens it
  std::string PaidWords, Treat;  // how a closed bill was paid
  bool Sends = false;  // lines wait for "Отправить"
  std::string Sent;    // the green line of the job just sent
  std::string SentJob;  // the job it tells of, whose paper it opens
  std::map<std::string, DishState> Progress;  // the open bill's dishes on their way, by line
  // The dishes of Progress handed and not yet carried.
  std::vector<DishState> Carry() const {
    std::vector<DishState> out;
    for (const auto& [line, d] : Progress)
      if (!d.Handed.empty() && d.Served.empty()) out.push_back(d);
    return out;
  }
  bool Standing = false;  // a guest bill paper stands: the bill is not changed until it is cancelled
  std::string Paper;      // that paper's key
  int PaperNumber = 0;
  std::string NotPrinted;  // the printers whose slips of the bill did not print, in words
  std::map<std::string, std::pair<std::string, int>> Made;  // sent lines: job key and number
  templates::Value Note;  // the comment window, when the address opens it
  int Sorts = 0;  // draught glasses still without a sort slip
};
TARN_RECORD(PageData, Title, Section, Table, Back, BackWord, Bills, Fresh, FromShift, Here, Key, Sheet, Press, Order,
            Lines, Menu, Working, Editable, OnSheet, TableSheet, Count, Group, Query, Tap, Pay, PaidWords, Treat, Sends,
            Sent, Progress, Carry, Standing, Paper, PaperNumber, NotPrinted, Note, Sorts, SentJob);

}  // namespace

// The address with the form's non-empty menu place, keys in alphabetical order.
std::string placeOf(http::Request& r, const std::string& address) {
  http::Values q;
  for (const char* k : {"group", "line", "q", "tap"})
    if (std::string v = r.FormValue(k); !v.empty()) q.Add(k, v);
  return q.size() ? address + "?" + http::Encode(q) : address;
}

// Back to the bill's page at the line pressed: a failure as its one-shot message.
void backAt(http::Response& w, http::Request& r, const std::exception_ptr& failure, const std::string& line) {
  std::string to = placeOf(r, "/orders/" + r.PathValue("id"));
  if (failure) return pages::Back(w, r, to, failure);
  std::string at = line.empty() ? r.FormValue("line") : line;
  if (pages::Key(at)) to += "#line-" + at;
  http::Redirect(w, r, to, 303);
}

namespace {

struct Bills {
  Service& s;
  Wiring wiring;
  templates::Set set;

  // The table's words and the way back.
  void place(http::Request& r, PageData& d) {
    if (r.FormValue("from") == "shift") {
      d.Back = "/shift/unpaid";
      d.BackWord = "К закрытию смены";
      d.FromShift = true;
    }
    if (d.Order.TableID.empty()) return;
    try {
      if (!wiring.Rooms.Where) throw Error("no halls");
      Stand at = wiring.Rooms.Where(r, d.Order.TableID);
      d.Table = at.Label;
      if (!d.FromShift)
        d.Back = "/orders?hall=" + at.HallID + "#cell-" + std::to_string(at.CellX) + "-" + std::to_string(at.CellY);
    } catch (...) {
      d.Table = "стол убран";
    }
  }

  // The table's open bills as tabs, and the fresh sheets beside them.
  void tableOf(http::Request& r, PageData& d) {
    if (!d.Order.TableID.empty()) {
      d.Bills = s.BillsOn(r, wiring.Bar, d.Order.TableID);
      bool in = d.Order.ID.empty() ||
                std::any_of(d.Bills.begin(), d.Bills.end(), [&](const Bill& b) { return b.ID == d.Order.ID; });
      if (!in) {
        d.Bills.push_back(Bill{d.Order.ID, d.Order.Number, d.Order.Status, d.Order.Total, d.Order.Seller,
                               d.Order.TableID, "", d.Order.Name});
        std::sort(d.Bills.begin(), d.Bills.end(), [](const Bill& a, const Bill& b) { return a.Number < b.Number; });
      }
    }
    if (d.FromShift || d.Order.ID.empty()) return;
    if (!wiring.Shifts.Current || wiring.Shifts.Current(r).empty()) return;
    std::vector<Worker> on;
    for (const Worker& w : d.Working)
      if (w.OnShift) on.push_back(w);
    if (on.empty()) on.push_back(Worker{});
    for (const Worker& w : on)
      d.Fresh.push_back({sheetID(d.Order.TableID, w.ShiftID), on.size() > 1 ? w.Name : ""});
  }

  void lines(http::Request& r, PageData& d, const std::vector<Item>& items) {
    std::map<std::string, std::vector<Tick>> ticks;
    std::map<std::string, std::vector<Choice>> choices;
    bool free = d.Editable && !d.Standing;
    if (free) {
      ticks = s.Ticks(r, d.Order.ID);
      choices = s.Choices(r, d.Order.ID);
    }
    std::string open = r.Query().Get("line");
    int positions = 0;
    for (const Item& it : items) {
      Line l;
      l.It = it;
      l.Addition = !it.ParentID.empty();
      if (auto m = d.Made.find(it.ID); m != d.Made.end()) std::tie(l.Job, l.JobNumber) = m->second;
      bool stands = it.Cancelled.empty();
      // a line the kitchen or the bar already has is cancelled with a reason, never edited
      l.Draft = free && !l.Addition && l.Job.empty() && !it.Sent && stands;
      l.Single = it.Quantity == "1";
      if (!l.Addition) {
        if (stands) ++positions;  // a cancelled line is no position of the bill
        // a sent or cancelled line takes no more additions or variants: its open part only cancels
        if (auto t = ticks.find(it.ID); l.Draft && t != ticks.end()) l.Ticks = t->second;
        if (auto c = choices.find(it.ID); l.Draft && c != choices.end()) l.Choices = c->second;
        l.Cancels = free && it.Sent && stands;
        if (l.Draft && it.Kind == "own") l.NoteAt = noteAt(r, d.Order.ID, it);
        l.Opens = l.Cancels || (l.Draft && (!l.NoteAt.empty() || !l.Ticks.empty() || !l.Choices.empty()));
      }
      l.Opened = l.Opens && open == it.ID;
      l.Within = l.Addition && it.ParentID == open;
      http::Values q;
      for (const char* k : {"group", "q", "tap"})
        if (std::string v = r.Query().Get(k); !v.empty()) q.Add(k, v);
      if (!l.Opened) q.Add("line", it.ID);
      std::string query = http::Encode(q);
      l.Toggle = "/orders/" + d.Order.ID + (query.empty() ? "" : "?" + query) + "#line-" + it.ID;
      d.Lines.push_back(std::move(l));
    }
    TillGroup counted{"", "", positions};
    d.Count = positions ? counted.Count() : "";
  }

  void menuOf(http::Request& r, PageData& d) {
    d.Menu = wiring.Menu ? wiring.Menu(r) : TillMenu{};
    d.Group = d.Menu.Group;
    d.Query = d.Menu.Query;
    d.Tap = d.Menu.Tap;
  }

  void draw(http::Response& w, http::Request& r, PageData& d) {
    pages::Screen(w, r, set, "layout", templates::Value::View(d));
  }

  void showSheet(http::Response& w, http::Request& r, const std::string& id, const Sheet& sh) {
    PageData d;
    try {
      d.Working = wiring.Working ? wiring.Working(r) : std::vector<Worker>{};
      menuOf(r, d);
      d.Key = s.MintKey(r);
      const Worker* seller = nullptr;
      int on = 0;
      for (const Worker& w : d.Working)
        if (w.OnShift && !w.ShiftID.empty()) {
          ++on;
          if (w.ShiftID == sh.Shift) seller = &w;
        }
      if (!seller && on == 1)
        for (const Worker& w : d.Working)
          if (w.OnShift && !w.ShiftID.empty()) seller = &w;
      d.Here = sheetID(sh.Table, seller ? seller->ShiftID : "");
      d.Order.Status = "new";
      d.Order.Seller = seller ? seller->Name : "";
      d.Order.TableID = sh.Table;
      d.Editable = true;
      d.OnSheet = true;
      d.TableSheet = !sh.Table.empty();
      place(r, d);
      tableOf(r, d);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    (void)id;
    draw(w, r, d);
  }

  // The green line of "?sent=<job>"; a failure only leaves it out.
  void sent(http::Request& r, PageData& d) {
    std::string job = r.Query().Get("sent");
    if (!pages::Key(job)) return;
    try {
      d.Sent = s.Sending(r, d.Here, job);
      d.SentJob = job;
    } catch (...) {
      pages::Journal("what the job sent", std::current_exception());
    }
  }

  // The bill's papers: the standing guest bill paper and what did not print, as this till says it.
  void papers(http::Request& r, PageData& d) {
    if (!wiring.Papers.Show) return;
    Shown p = wiring.Papers.Show(r, d.Order.ID);
    d.Paper = p.Bill;
    d.PaperNumber = p.Number;
    d.Standing = !p.Bill.empty();
    d.Made = std::move(p.Made);
    std::vector<printer::Unprinted> kept = atTill(s, r, wiring.Bar, p.Unprinted);
    if (!kept.empty()) d.NotPrinted = printer::Says(kept);
  }

  void show(http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    Sheet sh;
    if (onSheet(id, sh)) return showSheet(w, r, id, sh);
    if (!pages::Key(id)) return http::NotFound(w, r);
    // a key of a typing window goes back to this bill's own address, never to another path
    if (std::string to = typedTo(r); !to.empty()) return http::Redirect(w, r, to, 303);
    PageData d;
    try {
      try {
        d.Order = s.OrderOf(r, wiring.Bar, id);
      } catch (const std::exception& e) {
        if (!As<NoRows>(e)) throw;
        std::string carried = pages::Wrong(r);
        return pages::Saying(w, r, "/orders",
                             carried.empty() ? "Этого заказа больше нет: без позиций заказ не хранится." : carried);
      }
      if (d.Order.Status == "open")
        if (std::string to = payPressed(r); !to.empty()) return http::Redirect(w, r, to, 303);
      std::vector<Item> items = s.Items(r, id);
      d.Here = id;
      d.Working = wiring.Working ? wiring.Working(r) : std::vector<Worker>{};
      d.Editable = d.Order.Status == "open";
      d.Sheet = sheetID(d.Order.TableID, "");
      papers(r, d);
      if (d.Editable) {
        menuOf(r, d);
        d.Press = s.MintKey(r);
        d.Sends = s.ToMake(r, id) > 0;
        if (r.Query().Has("pay"))
          d.Pay = payWindow(s, r, wiring.Till ? wiring.Till(r) : "", wiring.Bar, d.Press, d.Order.Number);
      } else if (Paid paid = s.PaidOf(r, id); !paid.Parts.empty()) {
        d.PaidWords = paidSaid(paid.Parts, "");
        d.Treat = paid.Treat;
      }
      // a guest who paid at the counter still waits for the pouring: open and paid bills alike
      d.Sorts = s.SortsToPrint(r, id);
      sent(r, d);
      for (DishState& dish : s.DishProgress(r, wiring.Bar, id)) d.Progress[dish.Item] = std::move(dish);
      lines(r, d, items);
      if (d.Editable && r.Query().Has("note")) d.Note = noteOn(s, r, wiring.Bar, id, items, d.Standing);
      place(r, d);
      tableOf(r, d);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    draw(w, r, d);
  }

  // A tile: on a sheet the first press opens the bill, on a bill it adds a line.
  void items(http::Response& w, http::Request& r) {
    std::string id = r.PathValue("id");
    std::string product = r.FormValue("product_id");
    std::string quantity = pages::Number(r.FormValue("quantity"));
    if (quantity.empty()) quantity = "1";
    if (!pages::Key(product)) return http::NotFound(w, r);
    std::vector<Worker> working = wiring.Working ? wiring.Working(r) : std::vector<Worker>{};
    Sheet sh;
    if (onSheet(id, sh)) {
      std::string key = r.FormValue("key");
      if (!pages::Key(key)) return http::NotFound(w, r);
      std::string bill;
      try {
        bill = s.StartOrder(r, key, wiring.Bar, Seller(working), sh.Table, product, quantity);
      } catch (...) {
        return pages::Back(w, r, placeOf(r, "/orders/" + id), std::current_exception());
      }
      return http::Redirect(w, r, placeOf(r, "/orders/" + bill), 303);
    }
    if (!pages::Key(id)) return http::NotFound(w, r);
    std::string line;
    try {
      line = s.AddItemTo(r, id, product, quantity, Seller(working), "");
    } catch (...) {
      return backAt(w, r, std::current_exception(), "");
    }
    backAt(w, r, nullptr, line);
  }

  // After a press that may have taken the bill's last line: back to the table's sheet.
  void lastLine(http::Response& w, http::Request& r, const std::exception_ptr& failure, const std::string& line) {
    Sheet sh;
    std::string sheet = r.FormValue("sheet");
    if (!failure && onSheet(sheet, sh)) {
      bool gone = false;
      try {
        s.OrderOf(r, wiring.Bar, r.PathValue("id"));
      } catch (const std::exception& e) {
        gone = As<NoRows>(e) != nullptr;
      }
      if (gone) return http::Redirect(w, r, placeOf(r, "/orders/" + sheet), 303);
    }
    backAt(w, r, failure, line);
  }

  // Runs a line press on `{item}`; answers through `then`.
  template <class F, class Then>
  void linePress(http::Response& w, http::Request& r, F&& press, Then&& then) {
    std::string item = r.PathValue("item");
    if (!pages::Key(r.PathValue("id")) || !pages::Key(item)) return http::NotFound(w, r);
    std::exception_ptr failure;
    try {
      press(item);
    } catch (...) {
      failure = std::current_exception();
    }
    then(failure, item);
  }
};

}  // namespace

void Routes(Service& s, http::Mux& mux, Wiring wiring) {
  static std::once_flag shipped;
  std::call_once(shipped, [] { http::Ship("/static/", Static()); });
  auto b = std::make_shared<Bills>(Bills{s, std::move(wiring), pages::Layout().Clone()});
  b->set.Parse(Files(), {"web/till.html", "web/order.html", "web/pay.html", "web/ready.html", "web/note.html"});
  payRoutes(s, mux, b->wiring);

  mux.Handle("GET /orders/{id}", [b](http::Response& w, http::Request& r) { b->show(w, r); });
  servingRoutes(s, mux, b->wiring);
  SendRoutes(s, mux, b->wiring);
  mux.Handle("POST /orders/{id}/items", [b](http::Response& w, http::Request& r) { b->items(w, r); });
  mux.Handle("POST /orders/{id}/items/{item}/extra", [b](http::Response& w, http::Request& r) {
    std::string product = r.FormValue("product_id");
    if (!pages::Key(product)) return http::NotFound(w, r);
    b->linePress(
        w, r, [&](const std::string& item) { b->s.AddExtra(r, item, product); },
        [&](const std::exception_ptr& f, const std::string& item) { backAt(w, r, f, item); });
  });
  mux.Handle("POST /orders/{id}/items/{item}/quantity", [b](http::Response& w, http::Request& r) {
    std::string step = pages::Number(r.FormValue("step"));
    b->linePress(
        w, r,
        [&](const std::string& item) {
          std::vector<Worker> working = b->wiring.Working ? b->wiring.Working(r) : std::vector<Worker>{};
          b->s.ChangeItemQuantityBy(r, item, step, Seller(working));
        },
        [&](const std::exception_ptr& f, const std::string& item) { b->lastLine(w, r, f, item); });
  });
  mux.Handle("POST /orders/{id}/items/{item}/remove", [b](http::Response& w, http::Request& r) {
    b->linePress(
        w, r, [&](const std::string& item) { b->s.RemoveItem(r, item); },
        [&](const std::exception_ptr& f, const std::string&) { b->lastLine(w, r, f, ""); });
  });
  mux.Handle("POST /orders/{id}/items/{item}/variant", [b](http::Response& w, http::Request& r) {
    std::string variant = r.FormValue("variant_id");
    if (!variant.empty() && !pages::Key(variant)) return http::NotFound(w, r);
    b->linePress(
        w, r, [&](const std::string& item) { b->s.ChooseVariant(r, item, variant); },
        [&](const std::exception_ptr& f, const std::string& item) { backAt(w, r, f, item); });
  });
  cancelRoutes(s, mux, b->wiring);
}

}  // namespace tarn::orders
