// The screen pages of the kitchen and the bar, their board fragments, and the presses on a card:
// a plain form is answered with a redirect back to the screen, a press of the screen's script
// (header X-Kitchen: 1) with a status alone, so that either way the next read shows the result.
#include <memory>
#include <mutex>

#include "kitchen/kitchen.h"
#include "orders/board.h"
#include "orders/orders.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/pages/say.h"

namespace tarn::kitchen {

namespace {

// what the database says of a card it does not know, for an address that names none
const char* const kNoCard = "Карточка не найдена: обновите экран.";

// What the board template reads. The fragment route passes it alone and the full page carries it
// in PageData.Board, so both draw the board from the same data.
struct BoardData {
  std::string Title, Section = "kitchen";
  std::string Place, Home;
  bool Bar = false, History = false;
  std::string Now;
  int Yellow = 0, Red = 0, Stopped = 0;
  std::string Printer;
  std::vector<Card> Cards;
  std::vector<Alert> Alerts;
};
TARN_RECORD(BoardData, Title, Section, Place, Home, Bar, History, Now, Yellow, Red, Stopped, Printer, Cards, Alerts);

// The frame around the board. Source is the address of the matching fragment, view included, so a
// history page is refreshed with history. FirstAlert stays empty when there is no alert.
struct PageData {
  std::string Title, Section = "kitchen";
  std::string Name, Home, Source, Fresh, FirstAlert;
  std::string Clock;  // the read's hours:minutes in Moscow, until the screen's script ticks it
  bool History = false;
  BoardData Board;
};
TARN_RECORD(PageData, Title, Section, Name, Home, Source, Fresh, FirstAlert, Clock, History, Board);

// "2026-12-19T13:33:05Z" → "16:33": Moscow keeps UTC+3 all year.
std::string moscowClock(const std::string& now) {
  // The hour sits at characters 11 and 12 and the colon with the minutes at 13 to 15, so anything
  // shorter than 16 characters has no clock to show and gives an empty string.
  if (now.size() < 16) return "";
  // The remainder carries the hour past midnight: 22:10 UTC is 25 % 24 = 1, which the padding
  // below turns into "01:10".
  int h = (std::stoi(now.substr(11, 2)) + 3) % 24;
  return (h < 10 ? "0" : "") + std::to_string(h) + now.substr(13, 3);
}

// Takes the board by value so that its lists and texts can be moved out. The initializers must
// keep the order in which BoardData declares its fields; Section is left at its default for both
// screens.
BoardData drawn(Board b) {
  return BoardData{.Title = b.Screen.Name, .Place = b.Screen.Place, .Home = b.Screen.Home, .Bar = b.Screen.Bar(),
                   .History = b.History, .Now = std::move(b.Now), .Yellow = b.Settings.Yellow, .Red = b.Settings.Red,
                   .Stopped = b.Stopped, .Printer = std::move(b.Printer), .Cards = std::move(b.Cards),
                   .Alerts = std::move(b.Alerts)};
}

// Serves the query of a page and the posted form of a press alike. Any other value, or none, means
// the live board.
bool handed(const http::Values& v) { return v.Get("view") == "handed"; }
bool scripted(const http::Request& r) { return r.Header.Get("X-Kitchen") == "1"; }
// The address is rebuilt from the screen's home and one flag, so no posted text gets into the
// redirect.
std::string backTo(const kitchen::Screen& s, bool history) { return s.Home + (history ? "?view=handed" : ""); }

// The state shared by the handlers. The two services are held by reference and must outlive the
// mux; the bar, the callbacks and the templates are its own.
struct Screens {
  Service& s;
  orders::Service& bills;
  std::string bar;
  Printing printing;
  templates::Set set;

  void page(const kitchen::Screen& sc, http::Response& w, http::Request& r) {
    bool history = handed(r.Query());
    PageData d{.Title = sc.Name, .Name = sc.Name, .Home = sc.Home, .Source = sc.Home + "/queue" + (history ? "?view=handed" : ""),
               .Fresh = sc.Bar() ? "Новые напитки" : "Новые блюда", .History = history};
    // The board is read before anything is written, so a failed read can still be answered with an
    // error page.
    try {
      d.Board = drawn(s.board(r, bar, sc, history));
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    if (!d.Board.Alerts.empty()) d.FirstAlert = d.Board.Alerts[0].Card;
    d.Clock = moscowClock(d.Board.Now);
    pages::Screen(w, r, set, "screen", templates::Value::View(d));
  }

  // The same read as the page's, but drawn with the "board" template alone; PageData.Source points
  // here.
  void queue(const kitchen::Screen& sc, http::Response& w, http::Request& r) {
    BoardData d;
    try {
      d = drawn(s.board(r, bar, sc, handed(r.Query())));
    } catch (...) {
      return pages::Fail(w, std::current_exception());
    }
    pages::Screen(w, r, set, "board", templates::Value::View(d));
  }

  // One card press: the posted dishes and rounds in their order, the press run, the answer.
  // `one` names the field that must carry exactly one key (the send of «Начал», the dish of «Понял»).
  using Run = std::function<void(const db::Ctx& ctx, const std::string& card, const std::vector<std::string>& items,
                                 const std::vector<int>& rounds, const http::Values& form)>;
  // The checks run from the form inwards. An unreadable form is 400 for script and form alike, a
  // card that is no key is refused without a query, and what the press itself throws becomes 409
  // or a redirect with the words.
  void press(const kitchen::Screen& sc, const Run& run, const char* one, http::Response& w, http::Request& r) {
    std::vector<std::string> items;
    std::vector<int> rounds;
    // A pointer, because reading the form can throw and so belongs inside the try, while the form
    // is still needed after it.
    const http::Values* form = nullptr;
    try {
      form = &r.Form();
      items = form->All("item");
      // Ids are checked here so that a malformed one is answered 400 and does not reach the
      // database.
      for (const std::string& v : items)
        if (!pages::Key(v)) throw std::invalid_argument(v);
      for (const std::string& v : form->All("round")) {
        std::size_t used = 0;
        // stoi stops at the first character that is not a digit: "1x" would pass as 1, with one
        // character used out of two, hence the comparison. "x", an empty value and a number too
        // large for int throw by themselves. Whether there are as many rounds as dishes is not
        // checked here.
        rounds.push_back(std::stoi(v, &used));
        if (used != v.size()) throw std::invalid_argument(v);
      }
      if (one && (form->All(one).size() != 1 || !pages::Key(form->Get(one)))) throw std::invalid_argument(one);
    } catch (...) {
      return http::Plain(w, 400, "Не удалось прочитать нажатие.");
    }
    // From here on the view is known, so a form press can be sent back to the page it came from.
    std::string back = backTo(sc, handed(*form));
    if (!pages::Key(r.PathValue("card"))) return refused(w, r, back, kNoCard);
    try {
      run(r, r.PathValue("card"), items, rounds, *form);
    } catch (...) {
      if (scripted(r)) return http::Plain(w, 409, pages::Why(std::current_exception()));
      return pages::Back(w, r, back, std::current_exception());
    }
    // Success means that the press ran, not that a dish moved: one made in an old round also ends
    // here. The 303 makes the browser fetch the screen with GET, so a reload does not repeat the
    // press.
    if (scripted(r)) return w.WriteHeader(204);
    http::Redirect(w, r, back, 303);
  }

  // A press refused before it reaches the database, in its own words.
  void refused(http::Response& w, http::Request& r, const std::string& back, const std::string& why) {
    if (scripted(r)) return http::Plain(w, 409, why);
    pages::Saying(w, r, back, why);
  }

  // The words of a print: done words, or failed words the screen must act on.
  void said(http::Response& w, http::Request& r, const std::string& back, bool failed, const std::string& words) {
    if (scripted(r)) return http::Plain(w, failed ? 409 : 200, words);
    if (failed) return pages::Saying(w, r, back, words);
    pages::Did(w, r, back, words);
  }

  void print(const kitchen::Screen& sc, http::Response& w, http::Request& r) {
    std::string back;
    try {
      back = backTo(sc, handed(r.Form()));
    } catch (...) {
      return http::Plain(w, 400, "Не удалось прочитать нажатие.");
    }
    std::pair<bool, std::string> got;
    try {
      // The pair tells whether anything came out and, in second, why something did not; empty
      // words mean no failure.
      got = printing.PlaceSlips(r, sc.Place);
    } catch (...) {
      if (scripted(r)) return http::Plain(w, 409, pages::Why(std::current_exception()));
      return pages::Back(w, r, back, std::current_exception());
    }
    // Failure is looked at first, so it is reported even when some slips did come out.
    if (!got.second.empty()) return said(w, r, back, true, Sentence(got.second));
    said(w, r, back, false, got.first ? "Напечатано всё, что ждало принтера." : "Печатать нечего: всё уже напечатано.");
  }

  // «Чеки на сорта» of a bar card: the glasses of its bill without a slip are queued, and
  // whatever of the bill waits prints now.
  void sorts(http::Response& w, http::Request& r) {
    std::string back;
    try {
      // The view is joined to the bar's home without asking for a screen, as this press is mounted
      // for the bar alone.
      back = backTo(BarScreen(), handed(r.Form()));
    } catch (...) {
      return http::Plain(w, 400, "Не удалось прочитать нажатие.");
    }
    if (!pages::Key(r.PathValue("card"))) return refused(w, r, back, kNoCard);
    std::pair<std::string, int> queued;
    std::pair<bool, std::string> got;
    try {
      // Queueing comes first for two reasons: it finds the bill behind the card, which CardSlips
      // needs, and the new slips must exist before the bill's waiting ones are printed.
      queued = bills.PrintCardSorts(r, bar, r.PathValue("card"));
      got = printing.CardSlips(r, queued.first);
    } catch (...) {
      if (scripted(r)) return http::Plain(w, 409, pages::Why(std::current_exception()));
      return pages::Back(w, r, back, std::current_exception());
    }
    if (!got.second.empty()) return said(w, r, back, true, Sentence(got.second));
    // Freshly queued glasses are named by number, so 2 gives "Напечатано чеков на сорта: 2." With
    // none queued, the words tell older waiting slips that came out now from nothing to print.
    if (queued.second > 0) return said(w, r, back, false, "Напечатано чеков на сорта: " + std::to_string(queued.second) + ".");
    said(w, r, back, false,
         got.first ? "Напечатано то, что ждало принтера." : "Печатать нечего: чеки на все бокалы уже напечатаны.");
  }
};

}  // namespace

// Mounts both screens for one bar. The handlers keep references to the service and the bills after
// this returns, so both must live as long as the mux.
void Routes(Service& s, orders::Service& bills, http::Mux& mux, const std::string& bar, Printing printing) {
  // Routes can run several times in one process, as each test fixture does, while the static files
  // are to be shipped once.
  static std::once_flag shipped;
  std::call_once(shipped, [] { http::Ship("/static/", Static()); });
  // The handlers share this object through the pointer. The layout is cloned so that the screen's
  // templates are parsed into a copy of its own and not into the common layout.
  auto k = std::make_shared<Screens>(Screens{s, bills, bar, std::move(printing), pages::Layout().Clone()});
  k->set.Parse(Files(), {"web/screen.html"});
  // The headings shown over a refused form press. Each key repeats a pattern given to mux.Handle
  // below, so a route that is renamed or added has to be changed in both places.
  pages::Words({
      {"POST /kitchen/{card}/start", "Начало не отмечено"},
      {"POST /kitchen/{card}/ready", "Готовность не отмечена"},
      {"POST /kitchen/{card}/hand", "Передача не отмечена"},
      {"POST /kitchen/{card}/recall", "Не возвращено в работу"},
      {"POST /kitchen/{card}/acknowledge", "Отметка «Понял» не сохранена"},
      {"POST /kitchen/print", "Не напечатано"},
      {"POST /bar/{card}/pour", "«Налил» не отмечено"},
      {"POST /bar/{card}/recall", "Не возвращено в работу"},
      {"POST /bar/{card}/acknowledge", "Отметка «Понял» не сохранена"},
      {"POST /bar/{card}/sorts", "Не напечатано"},
      {"POST /bar/print", "Не напечатано"},
  });
  // The handlers hold these two by reference long after this function has returned, so
  // KitchenScreen() and BarScreen() must give out objects that last, not temporaries.
  const kitchen::Screen &kitchen = KitchenScreen(), &bars = BarScreen();
  // Turns a press into a handler. The copied pointer keeps the shared object alive for as long as
  // the handler exists, and `one` is a literal, so its bare pointer stays valid.
  auto pressed = [k](const kitchen::Screen& sc, Screens::Run run, const char* one = nullptr) {
    return [k, &sc, run = std::move(run), one](http::Response& w, http::Request& r) { k->press(sc, run, one, w, r); };
  };
  db::Pool& pool = s.pool;
  // Fits the database calls that take dishes and rounds and nothing else: ready, hand and pour.
  // The bar is copied into the handler, the pool is borrowed from the service.
  auto dishes = [&pool, bar](auto fn) {
    return [&pool, bar, fn](const db::Ctx& ctx, const std::string& card, const std::vector<std::string>& items,
                            const std::vector<int>& rounds, const http::Values&) {
      fn(ctx, pool, bar, card, items, rounds);
    };
  };
  // One recall call serves both screens, so it is also told the place. The route fixes that place;
  // it is not read from the form.
  auto recall = [&pool, bar](const std::string& place) {
    return [&pool, bar, place](const db::Ctx& ctx, const std::string& card, const std::vector<std::string>& items,
                               const std::vector<int>& rounds, const http::Values&) {
      orders::RecallDishes(ctx, pool, bar, card, items, rounds, place);
    };
  };
  // Get("item") is enough here because these routes are mounted with "item" as the field that must
  // carry exactly one key.
  auto acknowledge = [&pool, bar](const std::string& place) {
    return [&pool, bar, place](const db::Ctx& ctx, const std::string& card, const std::vector<std::string>&, const std::vector<int>&,
                               const http::Values& f) {
      orders::AcknowledgeCancel(ctx, pool, bar, card, f.Get("item"), place);
    };
  };

  mux.Handle("GET /kitchen", [k, &kitchen](http::Response& w, http::Request& r) { k->page(kitchen, w, r); });
  mux.Handle("GET /kitchen/queue", [k, &kitchen](http::Response& w, http::Request& r) { k->queue(kitchen, w, r); });
  mux.Handle("POST /kitchen/{card}/start",
             pressed(kitchen, [&pool, bar](const db::Ctx& ctx, const std::string& card, const std::vector<std::string>&,
                                           const std::vector<int>&, const http::Values& f) {
               orders::StartCooking(ctx, pool, bar, card, f.Get("job"));
             },
             "job"));
  mux.Handle("POST /kitchen/{card}/ready", pressed(kitchen, dishes(orders::ReadyDishes)));
  mux.Handle("POST /kitchen/{card}/hand", pressed(kitchen, dishes(orders::HandDishes)));
  mux.Handle("POST /kitchen/{card}/recall", pressed(kitchen, recall("kitchen")));
  mux.Handle("POST /kitchen/{card}/acknowledge", pressed(kitchen, acknowledge("kitchen"), "item"));
  mux.Handle("POST /kitchen/print", [k, &kitchen](http::Response& w, http::Request& r) { k->print(kitchen, w, r); });
  mux.Handle("GET /bar", [k, &bars](http::Response& w, http::Request& r) { k->page(bars, w, r); });
  mux.Handle("GET /bar/queue", [k, &bars](http::Response& w, http::Request& r) { k->queue(bars, w, r); });
  mux.Handle("POST /bar/{card}/pour", pressed(bars, dishes(orders::PourDishes)));
  mux.Handle("POST /bar/{card}/recall", pressed(bars, recall("bar")));
  mux.Handle("POST /bar/{card}/acknowledge", pressed(bars, acknowledge("bar"), "item"));
  mux.Handle("POST /bar/{card}/sorts", [k](http::Response& w, http::Request& r) { k->sorts(w, r); });
  mux.Handle("POST /bar/print", [k, &bars](http::Response& w, http::Request& r) { k->print(bars, w, r); });
}

}  // namespace tarn::kitchen
