// A small server for the browser test of the one-item window: a migrated database with a few kegs
// and bottles, and a paper of two one-item fields (two draught taps, each taking a keg the other
// does not hold) drawn with the paper package's cell and shelf blocks and read through PickerOn.
// No page of the program has one-item fields yet (the draught board and the variants of extras
// are to come), so this is the library's proof, not the program's. Prints "listening <port>" and
// serves until stdin closes.
#include <iostream>
#include <string>

#include "platform/assets/assets.h"
#include "platform/dbtest/dbtest.h"
#include "platform/http/mux.h"
#include "platform/http/shelf.h"
#include "platform/kit/show.h"
#include "platform/leave/unsaved.h"
#include "platform/pages/browser/show.h"
#include "platform/pages/page.h"
#include "platform/pages/papers.h"
#include "platform/place/routes.h"
#include "platform/sections/sections.h"
#include "stock/stock.h"

namespace {

using namespace tarn;

struct Tap {
  std::string Number;
  stock::Item Field;
  bool Focus = false;
};
TARN_RECORD(Tap, Number, Field, Focus);
struct Taps {
  std::string Title = "Краны", Section = "stock";
  stock::Picker Picker;
  std::vector<Tap> Lines;
  std::string Fit;
};
TARN_RECORD(Taps, Title, Section, Picker, Lines, Fit);

const embed::Tree& Files() {
  static const embed::File files[] = {
      {"taps.html",
       R"T({{define "content"}}<div class="lede"><div class="head-text"><h1>Краны</h1><p class="note">На каждом кране своя кега</p></div></div>
<form class="card taps-paper" method="post" action="/office/taps" novalidate>
<table class="list"><thead><tr><th scope="col">Кран</th><th scope="col">Кега</th><th class="num" scope="col">Осталось</th></tr></thead><tbody>
{{$p := .Picker}}{{range $i, $l := .Lines}}{{$f := $l.Field}}<tr><td>{{$l.Number}}</td><td>{{template "cell" (args "key" $f.ID "name" $f.Name "label" "Кега" "ask" "Название кеги" "at" $i "fit" $.Fit "focus" $l.Focus)}}</td><td class="num">{{if $f.ID}}{{$f.Balance}} {{$f.Unit}}{{else}}—{{end}}</td></tr>{{end}}
</tbody></table>
{{if $p.Open}}{{template "window-open" (args "name" "Кега на кран" "wide" true "closes" "pick")}}
<input type="hidden" name="pick" value="{{$p.At}}">
<div class="window-body">{{template "shelf" $p.Shelf}}</div>
{{template "window-close"}}{{end}}
</form>{{end}})T"},
  };
  static const embed::Tree tree{files};
  return tree;
}

void Keg(db::Pool& pool, const std::string& name, const std::string& kind, const std::string& unit, const std::string& q) {
  db::Ctx ctx;
  std::string id = pool.One(ctx, "keg",
                            "insert into stock.items (id, name, unit, kind, keeper) values (gen_random_uuid(), $1, $2, $3,"
                            " 'bar') returning id::text",
                            {name, unit, kind});
  pool.One(ctx, "received", "select stock.receive_line($1::uuid, $2::numeric, 120, gen_random_uuid())::text", {id, q});
}

}  // namespace

int main() {
  try {
    auto pool = db::Pool::Open(dbtest::MigratedDatabase({stock::Area()}));
    Keg(*pool, "Жигулёвское, кега 50 л", "draught", "л", "50");
    Keg(*pool, "Хмельная IPA, кега 30 л", "draught", "л", "30");
    Keg(*pool, "Стаут овсяный, кега 20 л", "draught", "л", "20");
    Keg(*pool, "Балтика 7, 0,5", "packaged", "шт", "48");

    sections::Register();
    http::Ship("/static/", assets::Files());
    http::Mux mux;
    leave::Routes(mux);
    place::Routes(mux);
    kit::Routes(mux);
    pages::PaperRoutes(mux);
    mux.Handle("GET /static/", http::StripPrefix("/static/", http::Files("/static/")));
    stock::Service store{*pool};
    templates::Set page = pages::OfficePage(Files(), "taps.html", {paper::CellBlock(), paper::ShelfBlock()});
    auto draw = [&](http::Response& w, http::Request& r) {
      Taps t;
      try {
        t.Picker = store.PickerOn(r, 2, [](int line, const std::vector<stock::Item>& lines) {
          stock::Fit f{.Kinds = {"draught"}};
          for (int i = 0; i < static_cast<int>(lines.size()); ++i)
            if (i != line && !lines[i].ID.empty()) f.Except.push_back(lines[i].ID);
          return f;
        });
      } catch (...) {
        return pages::Fail(w, std::current_exception());
      }
      t.Fit = stock::Fit{.Kinds = {"draught"}}.Hint();
      for (std::size_t i = 0; i < t.Picker.Fields.size(); ++i)
        t.Lines.push_back({std::to_string(i + 1), t.Picker.Fields[i], t.Picker.Focus == static_cast<int>(i)});
      pages::Screen(w, r, page, "office", templates::Value::View(t));
    };
    mux.Handle("GET /office/taps", draw);
    mux.Handle("POST /office/taps", draw);
    pages::show::Serve(mux, "Анна Кузнецова");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "picker_show: " << e.what() << std::endl;
    return 1;
  }
}
