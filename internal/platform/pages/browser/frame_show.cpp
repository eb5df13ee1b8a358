// A small server for the browser test of the page frame: one office list, one office card (with a
// window of its own address) and one till page, drawn through Screen with the whole static shelf,
// behind the answer buffer as the venue serves them. The person at the door is fixed here; the
// real doors are the staff area's. Prints "listening <port>" and serves until stdin closes.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "platform/assets/assets.h"
#include "platform/door/person.h"
#include "platform/kit/show.h"
#include "platform/leave/unsaved.h"
#include "platform/place/routes.h"
#include "platform/sections/sections.h"
#include "platform/http/links.h"
#include "platform/pages/browser/show.h"
#include "platform/pages/marks.h"
#include "platform/http/mux.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/http/server.h"
#include "platform/http/shelf.h"

namespace {

using namespace tarn;

// Each page defines "content", which the surrounding layout draws. The card's window is a second
// form with the same action as the card itself, and it is drawn only when Window is set.
const embed::File pageFiles[] = {
    {"show/card.html", R"T({{define "content"}}<nav class="path" aria-label="Путь"><a href="/office/stock/receipts">Накладные</a></nav>
<div class="lede"><h1>Накладная {{.Number}}</h1><span class="spacer"></span><a class="btn" href="{{.At}}?window=1">Открыть окно</a></div>
<form method="post" action="{{.At}}" class="card">
<label class="field"><span>Комментарий</span><input name="note" value="{{.Note}}"></label>
<div class="card-foot"><button class="btn btn--primary" type="submit">Сохранить</button></div>
</form>
{{if .Window}}{{template "window-open" (args "name" "Новая позиция" "back" .At)}}
<form method="post" action="{{.At}}"><div class="window-body"><label class="field"><span>Название</span><input name="item" id="item"></label></div>
<div class="window-foot">{{template "window-doing" (args "back" .At "word" "Завести")}}</div></form>
{{template "window-close"}}{{end}}{{end}})T"},
    {"show/list.html", R"T({{define "content"}}<div class="lede"><h1>Накладные</h1></div>
<table><thead><tr><th>Накладная</th><th class="num">Сумма</th></tr></thead>
<tbody id="rows">{{range .Rows}}<tr class="opens"><td><a href="/office/stock/receipts/{{.Key}}">Накладная {{.Number}}</a></td><td class="num">{{num .Sum}}</td></tr>
{{end}}</tbody></table>{{end}})T"},
    {"show/till.html", R"T({{define "content"}}<div class="pane"><p>Столы зала</p><a class="btn btn--primary" href="/orders?table=3">Стол 3</a></div>{{end}})T"},
};
const embed::Tree pageTree{pageFiles};

struct Row {
  std::string Key, Number, Sum;
};
TARN_RECORD(Row, Key, Number, Sum);

struct ListPage {
  std::string Title, Section;
  std::vector<Row> Rows;
};
TARN_RECORD(ListPage, Title, Section, Rows);

// cardOf fills the first four fields by position, so their order matters; Note and Window keep
// their defaults there.
struct CardPage {
  std::string Title{}, Section{}, Number{}, At{}, Note{};
  bool Window = false;
};
TARN_RECORD(CardPage, Title, Section, Number, At, Note, Window);

// Makes a key in uuid form with the number as its first eight hexadecimal digits: 26 gives
// 0000001a-0000-4000-8000-000000000000. The buffer holds those 36 characters and the closing zero.
std::string KeyOf(int n) {
  char key[37];
  std::snprintf(key, sizeof key, "%08x-0000-4000-8000-000000000000", n);
  return key;
}

// The inverse of KeyOf: "0000001a" gives 26. The handlers let an id through pages::Key first,
// because stoul throws on text that does not begin with a number.
int NumberOf(const std::string& key) { return static_cast<int>(std::stoul(key.substr(0, 8), nullptr, 16)); }

}  // namespace

// The handlers capture the template sets and cardOf by reference. That holds because the last call
// blocks until serving is over, while these locals are still alive. An exception during setup or
// serving is printed and gives exit status 1.
int main() {
  try {
    sections::Register();
    http::Ship("/static/", assets::Files());
    http::Mux mux;
    door::Routes(mux);
    leave::Routes(mux);
    place::Routes(mux);
    kit::Routes(mux);
    pages::PaperRoutes(mux);
    mux.Handle("GET /static/", http::StripPrefix("/static/", http::Files("/static/")));

    const templates::Set list = pages::OfficePage(pageTree, "show/list.html");
    const templates::Set card = pages::OfficePage(pageTree, "show/card.html");
    // The till page is parsed into a clone, so its "content" stays out of the set that Layout()
    // hands out.
    templates::Set till = pages::Layout().Clone();
    till.Parse(pageTree, {"show/till.html"});

    // The rows are computed on each request, and the sums follow from the row number: row 1 shows
    // 1017.50 and row 150 shows 3550.50. Each key leads to a card that can be rebuilt from the key
    // alone.
    mux.Handle("GET /office/stock/receipts", [&](http::Response& w, http::Request& r) {
      ListPage page{"Накладные", "stock/receipts", {}};
      for (int i = 1; i <= 150; ++i)
        page.Rows.push_back({KeyOf(i), std::to_string(i), std::to_string(1000 + 17 * i) + ".50"});
      pages::Screen(w, r, list, "office", templates::Value::View(page));
    });
    // Nothing is looked up: the number comes out of the key, so the id beginning 0000001a gives
    // number 26 and the title "Накладная 26". At is the address both forms post to and the window
    // returns to.
    auto cardOf = [](http::Request& r) {
      std::string key = r.PathValue("id");
      CardPage page{"Накладная", "stock/receipts", std::to_string(NumberOf(key)), "/office/stock/receipts/" + key};
      page.Title += " " + page.Number;
      return page;
    };
    // The window is part of the address: exactly window=1 opens it, and any other value, or none,
    // draws the bare card. A malformed id is answered before cardOf tries to read a number from
    // it.
    mux.Handle("GET /office/stock/receipts/{id}", [&](http::Response& w, http::Request& r) {
      if (!pages::Key(r.PathValue("id"))) return http::NotFound(w, r);
      CardPage page = cardOf(r);
      page.Window = r.Query().Get("window") == "1";
      pages::Screen(w, r, card, "office", templates::Value::View(page));
    });
    // Both forms of the card post here. The fields are neither read nor stored, so the card looks
    // the same after the press, and only the answer of Did tells that it was taken.
    mux.Handle("POST /office/stock/receipts/{id}", [&](http::Response& w, http::Request& r) {
      if (!pages::Key(r.PathValue("id"))) return http::NotFound(w, r);
      pages::Did(w, r, cardOf(r).At, "Сохранено.");
    });
    // The table in the query is not read: every address under /orders draws the same page, through
    // "layout" where the office pages use "office".
    mux.Handle("GET /orders", [&](http::Response& w, http::Request& r) {
      pages::Screen(w, r, till, "layout", templates::Map{{"Title", "Зал"}, {"Section", ""}});
    });

    // Everything must be registered by now, since this call returns only after standard input has
    // closed and the server has stopped.
    pages::show::Serve(mux, "Анна Кузнецова");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "frame_show: " << e.what() << std::endl;
    return 1;
  }
}
