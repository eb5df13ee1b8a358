// The till's hall screen through its real route in process, over halls in a database of their
// own; what the bills, the register and the bookings answer is handed in as the wiring would.
#include <gtest/gtest.h>

#include "halls/till.h"
#include "platform/base/fail.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/http.h"
#include "platform/http/mux.h"

namespace tarn::halls {
namespace {

const db::Ctx ctx;

struct Screen : ::testing::Test {
  std::unique_ptr<db::Pool> pool = db::Pool::Open(dbtest::MigratedDatabase({Area()}));
  Service s{*pool};
  // what the neighbours answer
  std::optional<Shift> open = Shift{"11111111-0000-4000-8000-000000000002", 2, "19.12 18:00", ""};
  std::map<std::string, Shift> before;  // shift → the one before it
  std::map<std::string, std::vector<Bill>> ofShift, onTable;
  std::map<std::string, Busy> loads;
  std::vector<Worker> working = {{"p1", "ps1", "Катя", true}};
  std::map<std::string, Mark> marked;
  bool booked = false;

  http::Recorder get(const std::string& target) {
    http::Mux mux;
    Orders o{[this](const db::Ctx&, const std::string& sh) { return ofShift[sh]; },
             [this](const db::Ctx&, const std::string& t) { return onTable[t]; },
             [this](const db::Ctx&) { return loads; }};
    Shifts sh{[this](http::Request&) { return open; },
              [this](const db::Ctx&, const std::string& id) -> std::optional<Shift> {
                auto b = before.find(id);
                if (b == before.end()) return std::nullopt;
                return b->second;
              }};
    Marks m;
    if (booked) m = [this](const db::Ctx&) { return std::pair{marked, int(marked.size())}; };
    TillRoutes(s, mux, o, sh, [this](http::Request&) { return working; }, m);
    http::Request r = http::Request::Make("GET", target);
    http::Recorder w;
    mux(w, r);
    return w;
  }
  // A hall with one-cell tables of these numbers in row 1 from cell 1; their keys by number.
  std::string hall(const std::string& name, const std::vector<int>& numbers, std::map<int, std::string>* keys = nullptr) {
    std::string h = s.AddHall(ctx, name, "6", "3");
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      std::string t = s.PlaceTable(ctx, h, std::to_string(i + 1), "1");
      s.SaveTable(ctx, h, t, std::to_string(numbers[i]), "1", "1");
      if (keys) (*keys)[numbers[i]] = t;
    }
    return h;
  }
};

// The tile drawn for a table: its cell up to the cell's end.
std::string cellOf(const std::string& page, const std::string& table) {
  std::size_t at = page.find("data-ready-table=\"" + table + "\"");
  if (at == std::string::npos) return "";
  return page.substr(at, page.find("</td>", at) - at);
}

bool has(const std::string& page, const std::string& what) { return page.find(what) != std::string::npos; }

TEST_F(Screen, ABarWithoutTablesShowsTheBillsList) {
  // no halls at all: no tabs, the list with the new-bill form
  http::Recorder none = get("/orders");
  ASSERT_EQ(none.Code, 200) << none.Body;
  EXPECT_FALSE(has(none.Body, "class=\"tabs")) << none.Body;
  EXPECT_TRUE(has(none.Body, "Заказов ещё нет. Первый открывают кнопкой «Новый заказ».")) << none.Body;
  EXPECT_TRUE(has(none.Body, "action=\"/orders/new.-.ps1\"")) << none.Body;
  // a hall with no table, asked by its key: still the list, with the hall as a tab
  std::string h = s.AddHall(ctx, "Веранда", "4", "4");
  http::Recorder bare = get("/orders?hall=" + h);
  EXPECT_TRUE(has(bare.Body, ">Веранда</a>")) << bare.Body;
  EXPECT_TRUE(has(bare.Body, "Заказов ещё нет.")) << bare.Body;
  EXPECT_FALSE(has(bare.Body, "hall-sheet")) << bare.Body;
  // without an open till shift the list says nothing and offers nothing
  open.reset();
  http::Recorder closed = get("/orders");
  EXPECT_TRUE(has(closed.Body, "<h2 id=\"list-name\">Заказы</h2>")) << closed.Body;
  EXPECT_FALSE(has(closed.Body, "Заказов ещё нет")) << closed.Body;
  EXPECT_FALSE(has(closed.Body, "/orders/new.")) << closed.Body;
}

TEST_F(Screen, TheHallShownAndTheTableWindow) {
  std::map<int, std::string> first, second;
  std::string a = hall("1 этаж", {101, 102}, &first), b = hall("Веранда", {401}, &second);
  s.AddHall(ctx, "1 банкет", "3", "3");  // first by name, but without tables
  // an unknown hall shows the first by name, here the empty one
  http::Recorder unknown = get("/orders?hall=nonsense");
  ASSERT_EQ(unknown.Code, 200) << unknown.Body;
  EXPECT_TRUE(has(unknown.Body, "В этом зале ещё нет столов. Их расставляют в офисе: «Настройки → Заведение → Залы».")) << unknown.Body;
  EXPECT_TRUE(has(unknown.Body, "class=\"tab tab--on\" href=\"/orders?hall=")) << unknown.Body;
  // a table of another hall opens no window
  http::Recorder other = get("/orders?hall=" + a + "&table=" + second[401]);
  EXPECT_TRUE(has(other.Body, "data-cols=\"6\" data-rows=\"3\"")) << other.Body;
  EXPECT_TRUE(has(other.Body, "Зал «1 этаж»: 6 столбцов, 3 рядов")) << other.Body;
  EXPECT_FALSE(has(other.Body, "window-name")) << other.Body;
  // the window of a free table on an open shift: one new-bill form for the one seller
  http::Recorder free = get("/orders?hall=" + a + "&table=" + first[102]);
  EXPECT_TRUE(has(free.Body, ">Стол № 102</h2>")) << free.Body;
  EXPECT_TRUE(has(free.Body, "За этим столом сейчас никто не сидит.")) << free.Body;
  EXPECT_TRUE(has(free.Body, "href=\"/orders?hall=" + a + "#cell-2-1\"")) << free.Body;
  EXPECT_TRUE(has(free.Body, "action=\"/orders/new." + first[102] + ".ps1\"><button class=\"btn btn--primary\" type=\"submit\">Открыть счёт</button>")) << free.Body;
  // two sellers: one form each, named; the bills on the table make it «Ещё счёт»
  working.push_back({"p2", "ps2", "Олег", true});
  onTable[first[102]] = {{"b7", 7, "open", "450.00", "Катя", first[102], ""}};
  http::Recorder two = get("/orders?hall=" + a + "&table=" + first[102]);
  EXPECT_TRUE(has(two.Body, "Ещё счёт — Катя")) << two.Body;
  EXPECT_TRUE(has(two.Body, "action=\"/orders/new." + first[102] + ".ps2\"")) << two.Body;
  EXPECT_TRUE(has(two.Body, "href=\"/orders/b7\"")) << two.Body;
  EXPECT_TRUE(has(two.Body, "Заказ 7")) << two.Body;
  // no till shift: the window offers no way to open a bill
  open.reset();
  http::Recorder closed = get("/orders?hall=" + b + "&table=" + second[401]);
  EXPECT_TRUE(has(closed.Body, ">Стол № 401</h2>")) << closed.Body;
  EXPECT_FALSE(has(closed.Body, "/orders/new.")) << closed.Body;
}

TEST_F(Screen, TheTileOfATable) {
  std::map<int, std::string> t;
  std::string h = hall("Зал", {1, 2, 3, 4, 5, 6}, &t);
  loads[t[2]] = {t[2], 1, "1250.50", "Катя", false, false, false, 0, "b2", ""};
  loads[t[3]] = {t[3], 2, "900.00", "", false, true, true, 12, "b3", ""};
  loads[t[4]] = {t[4], 2, "300.00", "", true, false, false, 0, "b4", "Иван, Пётр"};
  struct Case {
    const char* name;
    int table;
    std::vector<std::string> shown, absent;
  } cases[] = {
      {"a free table with one seller opens a bill at once", 1,
       {"<form class=\"seat-form\" method=\"get\" action=\"/orders/new." + t[1] + ".ps1\">",
        "aria-label=\"Открыть счёт на столе № 1, столбец 1, ряд 1\"", "hidden data-ready"},
       {"seat--busy"}},
      {"a busy table links to its first bill with the total and the seller", 2,
       {"class=\"seat seat--busy\" href=\"/orders/b2\"", "1\u00a0250<span class=\"kop\">,50</span>&nbsp;₽",
        ">Катя</span>", "Стол № 2, столбец 2, ряд 1: занят, на 1\u00a0250,50 ₽, продаёт Катя\""},
       {"<form"}},
      {"two bills show their count instead of the seller; a late dish reddens the tile", 3,
       {"href=\"/orders/b3\"", ">счетов 2</span>", "seat--alarm", "ждёт 12&nbsp;мин",
        "занят, счетов 2, на 900 ₽, ждёт на раздаче 12 мин\""},
       {"hidden data-ready"}},
      {"named bills show their names", 4,
       {">Иван, Пётр</span>", "занят, счетов 2, «Иван», «Пётр», на 300 ₽, счёт подан\""}, {}},
  };
  std::string page = get("/orders?hall=" + h).Body;
  for (const Case& c : cases) {
    std::string cell = cellOf(page, t[c.table]);
    ASSERT_FALSE(cell.empty()) << c.name;
    for (const std::string& w : c.shown) EXPECT_TRUE(has(cell, w)) << c.name << ": " << w << "\n" << cell;
    for (const std::string& w : c.absent) EXPECT_FALSE(has(cell, w)) << c.name << ": " << w << "\n" << cell;
  }
  EXPECT_TRUE(has(page, "id=\"cell-3-1\" colspan=\"1\" rowspan=\"1\" data-ready-table=\"" + t[3] + "\"")) << page;

  // several sellers, or no shift: a free table opens its window instead
  working.push_back({"p2", "ps2", "Олег", true});
  std::string several = cellOf(get("/orders?hall=" + h).Body, t[1]);
  EXPECT_TRUE(has(several, "href=\"/orders?hall=" + h + "&amp;table=" + t[1] + "\"")) << several;
  working.resize(1);
  open.reset();
  std::string closed = cellOf(get("/orders?hall=" + h).Body, t[1]);
  EXPECT_TRUE(has(closed, "href=\"/orders?hall=" + h + "&amp;table=" + t[1] + "\"")) << closed;
  EXPECT_TRUE(has(closed, "aria-label=\"Стол № 1, столбец 1, ряд 1\"")) << closed;
}

TEST_F(Screen, BookingMarksOnTables) {
  std::map<int, std::string> t;
  std::string h = hall("Зал", {101, 102, 103, 104}, &t);
  booked = true;
  marked[t[101]] = {"bk1", false, "20:00", "Смирновы", 4, 0, 101};
  marked[t[102]] = {"bk2", false, "19:30", "Орловы", 2, 15, 102};
  marked[t[103]] = {"bk3", true, "19:00", "Ким", 6, 0, 103};
  marked[t[104]] = {"bk3", true, "19:00", "Ким", 6, 0, 103};
  loads[t[102]] = {t[102], 1, "500.00", "Катя", false, false, false, 0, "b9", ""};
  std::string page = get("/orders?hall=" + h).Body;
  EXPECT_TRUE(has(page, "href=\"/bookings\">Брони <span class=\"count-badge\">4")) << page;
  std::string awaited = cellOf(page, t[101]), late = cellOf(page, t[102]), held = cellOf(page, t[103]),
              other = cellOf(page, t[104]);
  // a free table with an awaited booking opens the booking, not a bill
  EXPECT_TRUE(has(awaited, "class=\"seat seat--booked seat--awaited\" href=\"/bookings/bk1?t=" + t[101] + "&amp;from=" + h + "\""))
      << awaited;
  EXPECT_TRUE(has(awaited, "Смирновы · 4")) << awaited;
  EXPECT_TRUE(has(awaited, "бронь на 20:00, «Смирновы», гостей 4\"")) << awaited;
  EXPECT_FALSE(has(awaited, "/orders/new.")) << awaited;
  // a busy table keeps its bill and shows the late booking's strip
  EXPECT_TRUE(has(late, "seat--busy seat--alarm\" href=\"/orders/b9\"")) << late;
  EXPECT_TRUE(has(late, "опаздывают 15\u00a0мин")) << late;
  EXPECT_TRUE(has(late, "продаёт Катя, бронь на 19:30, гости опаздывают 15 мин\"")) << late;
  // a held booking: «пришли» on its first table, «с 103» on the others
  EXPECT_TRUE(has(held, ">пришли</span>")) << held;
  EXPECT_TRUE(has(held, "держим для «Ким»\"")) << held;
  EXPECT_TRUE(has(other, ">с 103</span>")) << other;
}

TEST_F(Screen, TheListOfAShiftAndTheOneBefore) {
  std::map<int, std::string> t;
  hall("1 этаж", {5}, &t);
  const std::string now = open->ID, past = "11111111-0000-4000-8000-000000000001";
  before[now] = {past, 1, "18.12 18:00", "19.12 02:10"};
  ofShift[now] = {{"b2", 2, "open", "300.00", "Катя", t[5], ""}, {"b1", 1, "closed", "200.00", "", "", "Иван"}};
  http::Recorder list = get("/orders?hall=all");
  ASSERT_EQ(list.Code, 200) << list.Body;
  EXPECT_TRUE(has(list.Body, "Заказ 2 · 1 этаж, стол 5")) << list.Body;
  EXPECT_TRUE(has(list.Body, ">Иван<small>№ 1</small>")) << list.Body;
  EXPECT_TRUE(has(list.Body, ">оплачен</span>")) << list.Body;
  EXPECT_TRUE(has(list.Body, "2<span class=\"hide\"> заказов в смене</span>")) << list.Body;
  EXPECT_TRUE(has(list.Body, "href=\"/orders?hall=all&amp;before=" + now + "\">Прошлая смена")) << list.Body;
  EXPECT_FALSE(has(list.Body, "Эта смена")) << list.Body;
  // the shift before: its heading and period, the way back, nothing earlier to reach
  http::Recorder earlier = get("/orders?hall=all&before=" + now);
  EXPECT_TRUE(has(earlier.Body, "Заказы смены № 1 <small>18.12 18:00 — 19.12 02:10</small>")) << earlier.Body;
  EXPECT_TRUE(has(earlier.Body, "В той смене на этой кассе не оплатили ни одного счёта.")) << earlier.Body;
  EXPECT_TRUE(has(earlier.Body, ">Эта смена</a>")) << earlier.Body;
  EXPECT_FALSE(has(earlier.Body, "Прошлая смена")) << earlier.Body;
  // a `before` that is no key, or names the first shift: the current shift, no way back
  for (const std::string& asked : {std::string("nonsense"), past}) {
    http::Recorder plain = get("/orders?hall=all&before=" + asked);
    EXPECT_TRUE(has(plain.Body, "<h2 id=\"list-name\">Заказы</h2>")) << asked;
    EXPECT_FALSE(has(plain.Body, "Эта смена")) << asked;
  }
}

TEST_F(Screen, AFailingReadAnswersTheErrorPage) {
  std::string h = hall("Зал", {1});
  http::Mux mux;
  Orders o{nullptr, nullptr, [](const db::Ctx&) -> std::map<std::string, Busy> { throw Error("bills unavailable"); }};
  TillRoutes(s, mux, o, {}, nullptr, nullptr);
  http::Request r = http::Request::Make("GET", "/orders?hall=" + h);
  http::Recorder w;
  mux(w, r);
  EXPECT_EQ(w.Code, 500) << w.Body;
  EXPECT_FALSE(has(w.Body, "hall-sheet")) << w.Body;
}

}  // namespace
}  // namespace tarn::halls
