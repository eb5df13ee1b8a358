// The tech card tab of a prep in process, through the routes a card gives it, over the real
// database: drawn empty and saved, recounted by a press, refused on its lines, cancelled ahead,
// and its views.
#include <mutex>

#include "platform/door/person.h"
#include "platform/pages/say.h"
#include "platform/sections/sections.h"
#include "recipes/cardhost.h"
#include "recipes/recipestest.h"

namespace tarn::recipes {
namespace {

struct Tab : Recipes {
  Service svc{pool};
  stock::Service store{pool};
  Host host{svc, store};
  http::Mux mux;

  Tab() {
    static std::once_flag menu;
    std::call_once(menu, sections::Register);
    host.Register(mux);
  }
  http::Recorder Send(http::Request r) {
    door::Person p;
    p.Name = "Мария Управляющая";
    door::With(r, p);
    http::Recorder w;
    mux(w, r);
    return w;
  }
  http::Recorder Get(const std::string& target) { return Send(http::Request::Make("GET", target)); }
  http::Recorder Post(const std::string& target, const std::string& body) {
    http::Request r = http::Request::Make("POST", target, body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    return Send(std::move(r));
  }
  static std::string Form(const std::vector<Put>& rows, const std::string& rest) { return FormBody(rows, rest, true); }
  std::string Tail(const std::string& prep) { return "stamp=" + http::QueryEscape(svc.Stamp(ctx, prep)); }
  static bool Has(const http::Recorder& w, const std::string& part) { return w.Body.find(part) != std::string::npos; }
  pages::Spoken Said(const http::Recorder& w) { return pages::Taken(w.Head.Get("Location")).second; }
};

// A prep without a composition: an empty sheet with the cursor in the new row; a save lays it and
// answers with the words of what it changed; the tab then offers its history.
TEST_F(Tab, EmptyThenSaved) {
  std::string onion = Add("Лук", "кг", "50");
  std::string sauce = Add("Соус", "кг", "", "prep");
  auto w = Get("/office/stock/" + sauce + "?tab=card");
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w, "Состав партии"));
  EXPECT_TRUE(Has(w, "placeholder=\"Добавить продукт или заготовку — название или первые буквы\" data-hints=\"0\""));
  EXPECT_TRUE(Has(w, "data-hints=\"0\" data-fit=\"not=" + sauce + "\" data-new-item data-seed=\"\" data-first=\"\" role=\"combobox\""
                     " aria-autocomplete=\"list\" aria-expanded=\"false\" aria-controls=\"hints-0\" autofocus"))
      << w.Body;
  EXPECT_FALSE(Has(w, "История"));

  w = Post("/office/stock/" + sauce + "?tab=card",
           Form({{onion, "1200", "", "", "", "", "", ""}}, Tail(sauce) + "&against=&batch=1.1&batch_was=&when=now&do=save"));
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(pages::WithoutKeys(w.Head.Get("Location")), "/office/stock/" + sauce + "?tab=card");
  EXPECT_EQ(Said(w).Done, "Техкарта сохранена: выход партии — → 1,1 кг, себестоимость партии 0 → 60 ₽, за 1 кг — → 54,55 ₽.");
  w = Get("/office/stock/" + sauce + "?tab=card");
  EXPECT_TRUE(Has(w, ">История</a>"));
  EXPECT_TRUE(Has(w, "name=\"gross\" value=\"1200\""));
}

// Enter recounts: net follows the moved gross, the saved figure shows under the field, the save
// bar lists what would move, and the form is marked unsaved; a refused save marks every wrong
// field and writes nothing.
TEST_F(Tab, RecountedAndRefused) {
  std::string onion = Add("Лук", "кг", "50"), salt = Add("Соль", "кг", "20");
  std::string sauce = Add("Соус", "кг", "", "prep");
  One("select recipes.set_prep($1::uuid, 1, array[$2::uuid, $3::uuid], array[1, 0.01])::text", {sauce, onion, salt});
  std::string against = One("select recipes.card_at($1::uuid)::text", {sauce});
  std::vector<Put> rows = {{onion, "1500", "1000", "1000", "1000", "1000", "1000", "кг"},
                           {salt, "10", "10", "10", "10", "10", "10", "кг"}};
  std::string rest = Tail(sauce) + "&against=" + against + "&batch=1&batch_was=1&when=now";
  auto w = Post("/office/stock/" + sauce + "?tab=card", Form(rows, rest + "&do=count"));
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w, "name=\"net\" value=\"1500\"")) << w.Body;
  EXPECT_TRUE(Has(w, "<span class=\"tc-was\">было 1000 г</span>"));
  EXPECT_TRUE(Has(w, "Себестоимость партии <span class=\"tc-old\">50<span class=\"kop\">,20</span></span> → <b>75<span"
                     " class=\"kop\">,20</span> ₽</b>"));
  EXPECT_TRUE(Has(w, "data-unsaved"));
  EXPECT_TRUE(Has(w, "aria-label=\"Брутто, г, " + NameOf(onion) + "\" autofocus")) << "the cursor stays in the touched field";

  rows[1].net = "12";
  w = Post("/office/stock/" + sauce + "?tab=card", Form(rows, rest + "&do=save"));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "«" + NameOf(salt) + "»: нетто больше брутто.")) << w.Body;
  EXPECT_TRUE(Has(w, "<tr class=\"tc-wrong\" data-item=\"" + salt + "\">"));
  EXPECT_TRUE(Has(w, "aria-label=\"Нетто, г, " + NameOf(salt) + "\" aria-invalid=\"true\" aria-describedby=\"tc-why\" autofocus"));
  EXPECT_EQ(Lines(sauce), NameOf(onion) + " 1000/1000/1000; " + NameOf(salt) + " 10/10/10");

  // numbers typed in a row without an item: the database is not asked
  std::vector<Put> loose = rows;
  loose[1].net = "10";
  loose.push_back({"", "5", "", ""});
  w = Post("/office/stock/" + sauce + "?tab=card", Form(loose, rest + "&do=save"));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "В строке набрано число, а позиция не выбрана: возьмите её из подсказки под полем или лупой.")) << w.Body;
}

// A composition set ahead stands above the sheet with its own cancel form; the cancel press is
// checked by the stock on the server, whatever the page showed.
TEST_F(Tab, CancelAhead) {
  std::string onion = Add("Лук", "кг", "50");
  std::string sauce = Add("Соус", "кг", "", "prep");
  One("select recipes.set_prep($1::uuid, 1, array[$2::uuid], array[1])::text", {sauce, onion});
  std::string ahead = Lay(sauce, Midnight(2), {{onion, "1.2"}}, "1");
  std::string day = One("select recipes.day($1::timestamptz)", {Midnight(2)});
  auto w = Get("/office/stock/" + sauce + "?tab=card");
  EXPECT_TRUE(Has(w, "<span class=\"badge badge--info\">с " + day + "</span>")) << w.Body;
  EXPECT_TRUE(Has(w, NameOf(onion) + " 1000 → 1200 г"));
  EXPECT_TRUE(Has(w, "action=\"/office/stock/" + sauce + "/card/cancel\""));

  std::string print = One("select recipes.print($1::uuid)", {ahead});
  std::string ham = Add("Ветчина");
  w = Post("/office/stock/" + ham + "/card/cancel", "card=" + ahead + "&print=" + print);
  EXPECT_EQ(Said(w).Wrong, "Техкарта на складе бывает только у заготовки.");
  w = Post("/office/stock/" + sauce + "/card/cancel", "card=" + ahead + "&print=" + print);
  EXPECT_EQ(Said(w).Done, "Состав с " + day + " отменён.");
  EXPECT_EQ(One("select count(*)::text from recipes.cards where id = $1::uuid", {ahead}), "0");

  // the sheet's save of an item that is no prep is refused on the server too
  w = Post("/office/stock/" + ham + "?tab=card",
           Form({{onion, "10", "", ""}}, Tail(ham) + "&against=&batch=1&batch_was=&when=now&do=save"));
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Техкарта на складе бывает только у заготовки."));
}

// The food view and the history are drawn on the place of the sheet.
TEST_F(Tab, FoodViewAndHistory) {
  std::string onion = Add("Лук", "кг", "50");
  Label(onion, {"1", "0", "10", "40"}, "{celery}");
  std::string sauce = Add("Соус", "кг", "", "prep");
  Lay(sauce, "2026-02-01 00:00 Europe/Moscow", {{onion, "1"}}, "1");
  Lay(sauce, "2026-02-08 00:00 Europe/Moscow", {{onion, "1.2"}}, "1");
  auto w = Get("/office/stock/" + sauce + "?tab=card&view=food");
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w, "<input type=\"hidden\" name=\"view\" value=\"food\">"));
  EXPECT_TRUE(Has(w, "<span class=\"badge badge--outline\">сельдерей</span>")) << w.Body;
  EXPECT_TRUE(Has(w, "На 100 г"));
  w = Get("/office/stock/" + sauce + "?tab=card&history=1");
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w, "История состава"));
  EXPECT_TRUE(Has(w, "с 01.02.2026 по 07.02.2026"));
  EXPECT_TRUE(Has(w, ">Вернуть этот состав</a>") == false) << "the one in force is chosen: it has no action";
  std::string old = One("select id::text from recipes.cards where line_id = $1::uuid order by starts_at limit 1", {sauce});
  w = Get("/office/stock/" + sauce + "?tab=card&was=" + old);
  EXPECT_TRUE(Has(w, "?tab=card&amp;restore=" + old + "\">Вернуть этот состав</a>")) << w.Body;
  w = Get("/office/stock/" + sauce + "?tab=card&restore=" + old);
  EXPECT_TRUE(Has(w, "В листе — состав с 01.02.2026 по 07.02.2026.")) << w.Body;
  EXPECT_TRUE(Has(w, "name=\"restore\" value=\"" + old + "\""));
}

}  // namespace
}  // namespace tarn::recipes
