// The till's hall screen. Every request reads afresh: the open shift, the marks, the halls, then
// either the shown hall's plan with the loads on its tables, or the shift's bills. The choice of
// each table's tile is made here, so that the page only draws what it is handed.
#include "halls/till.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/money.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::halls {

namespace {

std::string str(std::int64_t n) { return std::to_string(n); }

// On marks the hall being drawn. On the bills list no tab is on, because build picks no room
// there.
struct Tab {
  std::string Href, Name;
  bool On = false;
};
TARN_RECORD(Tab, Href, Name, On);

// One table's tile. Kind: "booking" (a link to the booking's card), "open" (a button that opens
// a new bill sheet at Href), "link" (to the first bill or the table's window).
struct Seat {
  std::string ID, Kind, Href;
  std::int64_t Number = 0, X = 0, Y = 0, W = 1, H = 1;
  // Busy and Booked exclude each other, since an open bill wins over a booking. A busy table with
  // guests still to come shows them through Strip, and Awaited stays false.
  bool Busy = false, Booked = false, Awaited = false, Alarm = false;
  std::string Total, Line;
  bool Named = false;
  std::string Who, Strip;  // the booking's words on the tile; its strip along the top
  bool StripLate = false;
  bool Ready = false, Late = false;
  std::string Waited;
  std::string Label;
};
TARN_RECORD(Seat, ID, Kind, Href, Number, X, Y, W, H, Busy, Booked, Awaited, Alarm, Total, Line, Named, Who, Strip,
            StripLate, Ready, Late, Waited, Label);

// One cell handed to the page. S keeps its defaults when Free is true and must not be read then.
struct Place {
  bool Free = true;
  std::int64_t X = 0, Y = 0;
  Seat S;
};
TARN_RECORD(Place, Free, X, Y, S);

struct Entry {  // a bill as a tile of the window or the list
  std::string ID, Title, Total, Meta, Seller;
  bool Open = false;
};
TARN_RECORD(Entry, ID, Title, Total, Meta, Seller, Open);

struct Fresh {  // a form that opens a new bill sheet
  std::string Action, Word;
};
TARN_RECORD(Fresh, Action, Word);

// build fills the common fields and the tabs, then either the hall's group or the bills list,
// never both. Later has a second use: when it is not empty, a past shift is shown.
struct Page {
  std::string Title, Section = "orders";
  // Booked says that the booking marks are connected at all, not that some table is booked.
  bool HasShift = false, AtAll = false, Tables = false, Booked = false;
  int Waiting = 0;
  std::vector<Tab> Tabs;
  // a hall
  std::string Room, Caption;
  std::int64_t Cols = 0, Rows = 0;
  bool Bare = false;  // the hall has no table
  std::vector<std::vector<Place>> Sheet;
  // the table's window
  bool Window = false;
  std::string WindowName, Close;
  std::vector<Entry> Here;
  std::vector<Fresh> Opens;
  // the bills list
  std::string Heading, Period, Count, Earlier, Later;
  std::vector<Fresh> News;
  std::vector<Entry> Orders;
  std::string Empty;
};
TARN_RECORD(Page, Title, Section, HasShift, AtAll, Tables, Booked, Waiting, Tabs, Room, Caption, Cols, Rows, Bare, Sheet,
            Window, WindowName, Close, Here, Opens, Heading, Period, Count, Earlier, Later, News, Orders, Empty);

// An empty part becomes "-", so the path keeps its three pieces: table "a" without a shift gives
// "/orders/new.a.-".
std::string sheetOf(const std::string& table, const std::string& shift) {
  return "/orders/new." + (table.empty() ? std::string("-") : table) + "." + (shift.empty() ? std::string("-") : shift);
}

// The pieces of a tile's spoken label that name the table and where it stands.
std::string standing(const Table& t) {
  return "Стол № " + str(t.Number) + ", столбец " + str(t.CellX) + ", ряд " + str(t.CellY);
}

// Late is tested first because it says more, and a late dish would otherwise read as merely ready.
std::string readyEnding(const Busy& b) {
  if (b.Late) return ", ждёт на раздаче " + std::to_string(b.Waited) + " мин";
  if (b.Ready) return ", забрать с раздачи";
  return "";
}

// Chooses the tile of a table, in the order the hall screen promises: a free booked table opens
// the booking, a free table with one seller on an open shift opens a new bill at once, anything
// else links to the first bill or to the table's window.
Seat seat(const Table& t, const std::string& room, const Busy& b, const Mark* m, const std::vector<Worker>& sellers,
          bool hasShift) {
  Seat s;
  s.ID = t.ID;
  s.Number = t.Number;
  s.X = t.CellX;
  s.Y = t.CellY;
  s.W = t.Width;
  s.H = t.Height;
  // A late dish counts as ready even when only Late is set, so the page can rely on Ready alone.
  s.Ready = b.Ready || b.Late;
  s.Late = b.Late;
  s.Waited = std::to_string(b.Waited);
  bool open = b.Bills > 0;
  // A held booking means the guests are already here, so only one not yet held gets the strip with
  // its time or delay.
  bool awaited = m && !m->Held;
  if (awaited) {
    // The non-breaking space keeps the number and its unit on one line of a narrow tile.
    s.Strip = m->Late > 0 ? "опаздывают " + std::to_string(m->Late) + "\u00a0мин" : m->At;
    s.StripLate = m->Late > 0;
  }
  // Tested before the one-seller case, so that a tap on a booked free table cannot open a bill
  // past the booking.
  if (!open && m) {
    s.Kind = "booking";
    s.Booked = true;
    s.Awaited = awaited;
    s.Href = "/bookings/" + m->Booking + "?t=" + t.ID + "&from=" + room;
    if (m->Held) {
      s.Who = m->Name;
      // A booking may span several tables, and only its first one reads "пришли". With First 5,
      // table 5 says "пришли" and table 6 says "с 5".
      s.Line = m->First == t.Number ? "пришли" : "с " + std::to_string(m->First);
      s.Label = standing(t) + ": держим для «" + m->Name + "»";
    } else {
      s.Who = m->Name + " · " + std::to_string(m->Guests);
      s.Label = standing(t) + ": бронь на " + m->At + ", «" + m->Name + "», гостей " + std::to_string(m->Guests);
      if (m->Late > 0) s.Label += ", опаздывают " + std::to_string(m->Late) + " мин";
    }
    s.Label += readyEnding(b);
  } else if (!open && sellers.size() == 1 && hasShift) {
    s.Kind = "open";
    s.Href = sheetOf(t.ID, sellers.front().ShiftID);
    s.Label = "Открыть счёт на столе № " + str(t.Number) + ", столбец " + str(t.CellX) + ", ряд " + str(t.CellY) +
              readyEnding(b);
  } else {
    s.Kind = "link";
    // An open table without a bill key falls back to the table's window, as does a free table when
    // there are several sellers or no shift.
    s.Href = open && !b.Bill.empty() ? "/orders/" + b.Bill : "/orders?hall=" + room + "&table=" + t.ID;
    s.Label = standing(t);
    if (open) {
      s.Busy = true;
      s.Total = b.Total;
      s.Named = !b.Names.empty();
      // The line takes the first that applies: the bills' names, their count when there are
      // several, "подан", the seller.
      if (s.Named) s.Line = b.Names;
      else if (b.Bills > 1) s.Line = "счетов " + std::to_string(b.Bills);
      else if (b.Served) s.Line = "подан";
      else s.Line = b.Seller;
      s.Label += ": занят, ";
      if (b.Bills > 1) s.Label += "счетов " + std::to_string(b.Bills) + ", ";
      if (s.Named) {
        std::string names;
        std::string_view rest = b.Names;
        // Puts each name in its own quotes: "Иванов, Пётр" becomes "«Иванов», «Пётр»". On the last
        // name find gives npos, substr takes the rest, and the empty view ends the loop.
        while (!rest.empty()) {
          std::size_t comma = rest.find(", ");
          names += (names.empty() ? "«" : ", «") + std::string(rest.substr(0, comma)) + "»";
          rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
        }
        s.Label += names + ", ";
      }
      s.Label += "на " + pages::Money(b.Total) + " ₽";
      if (!b.Seller.empty()) s.Label += ", продаёт " + b.Seller;
      if (b.Served) s.Label += ", счёт подан";
    }
    // Only a busy table gets here with awaited set, since a free one with a mark took the booking
    // branch. The tile still leads to the bill, so the booking is spoken at the end.
    if (awaited) {
      s.Label += ", бронь на " + m->At;
      if (m->Late > 0) s.Label += ", гости опаздывают " + std::to_string(m->Late) + " мин";
    }
    s.Label += readyEnding(b);
  }
  s.Alarm = s.Late || s.StripLate;
  return s;
}

// A null stands leaves the place out, as in the table's window, where it is already known. A table
// key missing from the map is left out the same way.
Entry entry(const Bill& b, const std::map<std::string, std::string>* stands) {
  Entry e{b.ID, b.Name, b.Total, "", b.Seller, b.Status == "open"};
  std::string stand;
  if (stands && !b.TableID.empty())
    if (auto n = stands->find(b.TableID); n != stands->end()) stand = n->second;
  // A nameless bill № 12 is titled "Заказ 12 · Веранда, стол 3" with no Meta. A named one has its
  // name as title, and the number and place move to Meta.
  if (b.Name.empty()) {
    e.Title = "Заказ " + std::to_string(b.Number) + (stand.empty() ? "" : " · " + stand);
  } else {
    e.Meta = "№ " + std::to_string(b.Number) + (stand.empty() ? "" : " · " + stand);
  }
  return e;
}

// Holds the Service by reference, so the Service must outlive the routes. Current, Before, workers
// and marks may be unset; the three functions of bills are called unchecked and must be set.
struct Screen {
  Service& s;
  halls::Orders bills;
  halls::Shifts shifts;
  Workers workers;
  halls::Marks marks;
  templates::Set set;

  void build(http::Request& r, Page& d) {
    http::Values q = r.Query();
    std::optional<Shift> shift = shifts.Current ? shifts.Current(r) : std::nullopt;
    d.HasShift = shift.has_value();
    std::vector<Worker> sellers;
    for (const Worker& w : workers ? workers(r) : std::vector<Worker>{})
      if (w.OnShift) sellers.push_back(w);
    // One blank worker stands in when nobody is on shift, so the list is never empty: an open
    // shift still gets its one-tap tiles and forms, and seat can take front().
    if (sellers.empty()) sellers.push_back(Worker{});

    std::map<std::string, Mark> marked;
    if (marks) {
      d.Booked = true;
      std::tie(marked, d.Waiting) = marks(r);
    }

    std::vector<halls::Hall> rooms = s.Halls(r);
    d.Tables = std::any_of(rooms.begin(), rooms.end(), [](const halls::Hall& h) { return h.Tables > 0; });
    // With no table in any hall there is nothing to draw, so the bills list is shown whatever hall
    // was asked for.
    d.AtAll = !d.Tables || q.Get("hall") == "all";
    const halls::Hall* room = nullptr;
    if (!d.AtAll && !rooms.empty()) {
      // The first hall is the default, and an unknown key in the query leaves it in place. The
      // pointer goes into rooms, which stays unchanged until build returns.
      room = &rooms.front();
      for (const halls::Hall& h : rooms)
        if (h.ID == q.Get("hall")) room = &h;
    }
    for (const halls::Hall& h : rooms) d.Tabs.push_back({"/orders?hall=" + h.ID, h.Name, room && room->ID == h.ID});

    if (room) {
      d.Title = room->Name;
      d.Room = room->ID;
      d.Cols = room->Width;
      d.Rows = room->Height;
      d.Caption = "Зал «" + room->Name + "»: " + str(room->Width) + " столбцов, " + str(room->Height) + " рядов";
      // The laid cells point into this list, so it has to live until the sheet and the window are
      // done.
      std::vector<halls::Table> tables = s.Plan(r, room->ID);
      d.Bare = tables.empty();
      std::map<std::string, Busy> loads = bills.OnTables(r);
      for (const auto& row : Lay(*room, tables)) {
        std::vector<Place> places;
        for (const Cell& c : row) {
          Place p{c.Free(), c.X, c.Y, {}};
          if (!c.Free()) {
            auto b = loads.find(c.Table->ID);
            auto m = marked.find(c.Table->ID);
            // A table without a load gets an empty one, and a mark without a booking key counts as
            // no mark.
            p.S = seat(*c.Table, room->ID, b == loads.end() ? Busy{} : b->second,
                       m == marked.end() || m->second.Booking.empty() ? nullptr : &m->second, sellers, d.HasShift);
          }
          places.push_back(std::move(p));
        }
        d.Sheet.push_back(std::move(places));
      }
      // Searched only among this hall's tables, so a key from another hall opens no window.
      const halls::Table* at = nullptr;
      for (const halls::Table& t : tables)
        if (t.ID == q.Get("table")) at = &t;
      if (at) window(r, d, *at, sellers);
      return;
    }

    d.Title = "Заказы";
    d.Heading = "Заказы";
    std::vector<Bill> listed;
    if (shift) {
      Shift shown = *shift;
      // A malformed key, or one with no earlier shift behind it, leaves the current shift shown.
      if (std::string before = q.Get("before"); pages::Key(before) && shifts.Before)
        if (std::optional<Shift> past = shifts.Before(r, before)) {
          shown = *past;
          d.Heading = "Заказы смены № " + std::to_string(past->Number);
          d.Period = past->Opened + (past->Closed.empty() ? "" : " — " + past->Closed);
          d.Later = "/orders?hall=all";
        }
      listed = bills.Bills(r, shown.ID);
      // The link carries the key of the shift now shown, so following it again and again walks
      // back one shift at a time. It is left out when Before finds nothing.
      if (shifts.Before && shifts.Before(r, shown.ID)) d.Earlier = "/orders?hall=all&before=" + shown.ID;
      if (!d.Later.empty() && listed.empty()) d.Empty = "В той смене на этой кассе не оплатили ни одного счёта.";
      else if (listed.empty())
        d.Empty = d.Tables ? "Заказов ещё нет. Первый открывают со стола в зале."
                           : "Заказов ещё нет. Первый открывают кнопкой «Новый заказ».";
      // New bills are offered here only for the current shift and only when no hall has a table;
      // otherwise they are opened from the tables.
      if (d.Later.empty() && !d.Tables)
        for (const Worker& w : sellers)
          d.News.push_back({sheetOf("", w.ShiftID), sellers.size() > 1 ? "Новый заказ — " + w.Name : "Новый заказ"});
    }
    std::map<std::string, std::string> stands = s.Names(r);
    for (const Bill& b : listed) d.Orders.push_back(entry(b, &stands));
    if (!d.Orders.empty()) d.Count = std::to_string(d.Orders.size());
  }

  void window(http::Request& r, Page& d, const halls::Table& t, const std::vector<Worker>& sellers) {
    d.Window = true;
    d.WindowName = "Стол № " + str(t.Number);
    d.Close = "/orders?hall=" + d.Room + "#cell-" + str(t.CellX) + "-" + str(t.CellY);
    // Must come before the forms below, whose wording depends on whether Here is empty.
    for (const Bill& b : bills.BillsOn(r, t.ID)) d.Here.push_back(entry(b, nullptr));
    // Without an open shift the window still lists the bills but offers no new one.
    if (!d.HasShift) return;
    for (const Worker& w : sellers) {
      std::string word = d.Here.empty() ? "Открыть счёт" : "Ещё счёт";
      if (sellers.size() > 1) word += " — " + w.Name;
      d.Opens.push_back({sheetOf(t.ID, w.ShiftID), word});
    }
  }
};

}  // namespace

void TillRoutes(Service& s, http::Mux& mux, Orders orders, Shifts shifts, Workers workers, Marks marks) {
  static std::once_flag shipped;
  // The static files are shipped once per process, even if the routes are set up several times.
  std::call_once(shipped, [] { http::Ship("/static/", Static()); });
  // The handler shares ownership, so the screen lives as long as the route does. It parses its
  // page into a clone and leaves the common layout as it was.
  auto screen = std::make_shared<Screen>(
      Screen{s, std::move(orders), std::move(shifts), std::move(workers), std::move(marks), pages::Layout().Clone()});
  screen->set.Parse(Files(), {"web/till.html"});
  mux.Handle("GET /orders", [screen](http::Response& w, http::Request& r) {
    // The page is built in full before anything is drawn, so a failed read gives the failure page
    // and not half a screen.
    Page d;
    try {
      screen->build(r, d);
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    pages::Screen(w, r, screen->set, "layout", templates::Value::View(d));
  });
}

}  // namespace tarn::halls
