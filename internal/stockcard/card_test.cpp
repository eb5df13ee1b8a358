// The stock item card in process over the real database: the sheet drawn by kind, every fault of
// a save shown at once under its field with nothing written, a save and a new item, and the tech
// card tab of a prep.
#include <gtest/gtest.h>

#include <mutex>

#include "ledger/ledger.h"
#include "platform/dbtest/dbtest.h"
#include "platform/door/person.h"
#include "platform/pages/say.h"
#include "platform/sections/sections.h"
#include "recipes/recipes.h"
#include "stockcard/stockcard.h"

namespace tarn::stockcard {
namespace {

// The pool, the services, the card service and the mux are built in the order they are declared,
// each from the ones before it: svc keeps a reference to store and a pointer to cards, and the
// routes are registered over svc. Keep that order when adding a member.
struct Card : testing::Test {
  db::Pool& pool = dbtest::SharedPool({stock::Area(), recipes::Area(), ledger::Area()});
  db::Ctx ctx;
  stock::Service store{pool};
  recipes::Service cards{pool};
  Service svc{store, &cards};
  http::Mux mux;

  Card() {
    // gtest builds a new Card for each test, while the section menu is registered once for the
    // whole process; the static flag outlives the fixture and holds back the repeats.
    static std::once_flag menu;
    std::call_once(menu, sections::Register);
    OfficeRoutes(svc, mux);
  }
  std::string One(const std::string& sql, const db::Args& args = {}) { return pool.One(ctx, "test", sql, args); }
  // Adds eight characters of a random uuid, so a name cannot clash with rows that other tests or
  // earlier runs left in the pool's database.
  std::string Fresh(const std::string& name) { return name + " " + One("select left(gen_random_uuid()::text, 8)"); }
  // Puts a named person on the request and calls the mux directly, with no socket in between; Get
  // and Post both come through here, so no request of these tests is anonymous.
  http::Recorder Send(http::Request r) {
    door::Person p;
    p.Name = "Мария Управляющая";
    door::With(r, p);
    http::Recorder w;
    mux(w, r);
    return w;
  }
  http::Recorder Get(const std::string& target) { return Send(http::Request::Make("GET", target)); }
  // Only the values are escaped, so keys must be plain words. The pairs {"kind", "goods"} and
  // {"unit", "шт"} become kind=goods&unit=%D1%88%D1%82, in the order given.
  http::Recorder Post(const std::string& target, const std::vector<std::pair<std::string, std::string>>& form) {
    std::string body;
    for (const auto& [k, v] : form) body += (body.empty() ? "" : "&") + k + "=" + http::QueryEscape(v);
    http::Request r = http::Request::Make("POST", target, body);
    r.Header.Set("Content-Type", "application/x-www-form-urlencoded");
    return Send(std::move(r));
  }
  static bool Has(const http::Recorder& w, const std::string& part) { return w.Body.find(part) != std::string::npos; }
  // The done words of a press are not in its body: they are looked up through the address it
  // redirects to, so this is for answers that carry a Location.
  std::string Done(const http::Recorder& w) { return pages::Taken(w.Head.Get("Location")).second.Done; }
};

TEST_F(Card, TheKindsASheetOffers) {
  struct Case {
    std::string kind, unit;
    bool moved;
    std::string offered;
  };
  // Goods in pieces keep both choices even after a movement, since an ingredient may be counted in
  // "шт" too. An ingredient in "кг" loses goods once it has moved, because its unit can no longer
  // change; before that it may still become goods.
  const Case cases[] = {
      {"goods", "шт", false, "goods ingredient"},   {"goods", "шт", true, "goods ingredient"},
      {"ingredient", "кг", true, "ingredient"},     {"ingredient", "кг", false, "goods ingredient"},
      {"draught", "л", false, "draught"},           {"supply", "шт", true, "supply"},
      {"prep", "кг", false, "prep"},
  };
  for (const auto& c : cases) {
    std::string got;
    // The IDs are joined in the order they are returned, so a changed order fails the test as well
    // as a changed set.
    for (const auto& m : Becoming(c.kind, c.unit, c.moved)) got += (got.empty() ? "" : " ") + m.ID;
    EXPECT_EQ(got, c.offered) << c.kind << " " << c.unit << " " << c.moved;
  }
}

TEST_F(Card, EveryFaultOfTheSheetStandsUnderItsFieldAndNothingIsSaved) {
  std::string name = Fresh("Чипсы");
  std::string id = store.AddItem(ctx, name, "шт", "goods");
  std::string taken = Fresh("Сухарики");
  store.AddItem(ctx, taken, "шт", "goods");
  auto w = Get("/office/stock/" + id);
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w, "<h1>" + name + "</h1>"));
  EXPECT_TRUE(Has(w, "Остаток сейчас"));
  EXPECT_TRUE(Has(w, "<option value=\"goods\" data-sold data-pieces data-bought selected>товар</option>")) << w.Body;

  // Three faults in one press: a name another item has, a paint outside the set and a bad barcode.
  // The stamp is current, so the refusal comes from the fields and not from a stale card.
  w = Post("/office/stock/" + id, {{"name", " " + taken + " "}, {"kind", "goods"}, {"unit", "шт"},
                                   {"paint", "чёрный"}, {"barcodes", "12345"}, {"stamp", store.ItemStamp(ctx, id)}});
  EXPECT_EQ(w.Code, 409);
  // The name was posted with a space on either side, yet it is matched and quoted without them;
  // the input further down still holds the spaces as typed.
  EXPECT_TRUE(Has(w, "Позиция «" + taken + "» на складе уже есть.</span>"));
  EXPECT_TRUE(Has(w, "Выберите цвет плитки из набора."));
  EXPECT_TRUE(Has(w, "id=\"wrong-barcodes\""));
  EXPECT_TRUE(Has(w, "Поправьте поля со значком: под каждым сказано, что не так."));
  EXPECT_TRUE(Has(w, "value=\" " + taken + " \"")) << "what was typed stays";
  // The name is the first faulty field, so it takes the focus, and aria-describedby ties it to the
  // message under it.
  EXPECT_TRUE(Has(w, "name=\"name\" value=\" " + taken + " \" maxlength=\"200\" autocomplete=\"off\" required aria-invalid=\"true\" "
                     "aria-describedby=\"wrong-name\" autofocus"))
      << w.Body;
  // The new item has no paint, which coalesce turns into "-"; the old name with that dash shows
  // that neither the name nor the paint was written.
  EXPECT_EQ(One("select name || ' ' || coalesce(paint, '-') from stock.items where id = $1::uuid", {id}), name + " -");

  // The same card with its faults put right. An empty barcodes field is no fault: an item may have
  // none.
  w = Post("/office/stock/" + id, {{"name", name + " соль"}, {"kind", "goods"}, {"unit", "шт"}, {"producer", "Хруст"},
                                   {"paint", "teal"}, {"barcodes", ""}, {"stamp", store.ItemStamp(ctx, id)}});
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_EQ(Done(w), "Сохранено: «" + name + " соль».");
  EXPECT_EQ(One("select name || ' ' || producer || ' ' || paint from stock.items where id = $1::uuid", {id}),
            name + " соль Хруст teal");

  // A well-formed id that no item has gives 404 rather than a failure of the query.
  EXPECT_EQ(Get("/office/stock/" + One("select gen_random_uuid()::text")).Code, 404);
}

TEST_F(Card, ANewItemAndAStaleCard) {
  // The kind in the query is chosen in the sheet beforehand, as the selected option shows.
  auto w = Get("/office/stock/new?kind=supply&keeper=bar");
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w, "Новая позиция"));
  EXPECT_TRUE(Has(w, "<option value=\"supply\" data-bought data-supply selected>расходник</option>")) << w.Body;
  std::string name = Fresh("Салфетки");
  // A supply marked as supplied must name its expense article; without one the press is refused
  // and the count below proves that no item was made.
  w = Post("/office/stock/new", {{"name", name}, {"kind", "supply"}, {"unit", "шт"}, {"supplied", "1"}});
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Выберите статью расхода: на неё накладная отнесёт сумму расходника."));
  EXPECT_EQ(One("select count(*)::text from stock.items where name = $1", {name}), "0");
  // Whichever article the ledger lists first will do, so the test does not depend on a certain
  // account.
  std::string article = One("select account from ledger.articles() limit 1");
  w = Post("/office/stock/new",
           {{"name", name}, {"kind", "supply"}, {"unit", "шт"}, {"supplied", "1"}, {"article", article}});
  ASSERT_EQ(w.Code, 303) << w.Body;
  std::string id = One("select id::text from stock.items where name = $1", {name});
  // "/office/stock/" is 14 characters and a uuid 36, so the first 50 are the card's address
  // without whatever follows it in the redirect.
  EXPECT_EQ(w.Head.Get("Location").substr(0, 50), "/office/stock/" + id);
  EXPECT_EQ(One("select stocked::text || ' ' || article from stock.bar_items where item_id = $1::uuid", {id}),
            "false " + article);

  // a card opened before another window saved it
  std::string opened = store.ItemStamp(ctx, id);
  stock::About other{.Keeper = "kitchen"};
  store.SaveItem(ctx, "", id, name, "шт", "supply", &other);
  w = Post("/office/stock/" + id, {{"name", name}, {"kind", "supply"}, {"unit", "шт"}, {"keeper", "bar"}, {"stamp", opened}});
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Карточку изменили — откройте заново."));
}

TEST_F(Card, APrepCarriesItsTechCardTab) {
  std::string prep = store.AddItem(ctx, Fresh("Соус"), "кг", "prep");
  auto w = Get("/office/stock/" + prep);
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w, "href=\"/office/stock/" + prep + "?tab=card\">Техкарта</a>"));
  // The tab is chosen by the query alone, at the same address; aria-current then marks the tech
  // card as the open tab.
  w = Get("/office/stock/" + prep + "?tab=card");
  ASSERT_EQ(w.Code, 200) << w.Body;
  EXPECT_TRUE(Has(w, "Состав партии"));
  EXPECT_TRUE(Has(w, "aria-current=\"page\">Техкарта</a>"));
  // an ingredient has no such tab, and its press goes back to the card
  std::string salt = store.AddItem(ctx, Fresh("Соль"), "кг", "ingredient");
  EXPECT_FALSE(Has(Get("/office/stock/" + salt), "Техкарта"));
  EXPECT_EQ(Post("/office/stock/" + salt + "?tab=card", {{"do", "save"}}).Code, 303);
}

// A tech card line that sought a product by name makes it on the new item's sheet and gets it back
// into that line, with the typed sheet as it was.
TEST_F(Card, ANewItemGoesBackIntoTheTechCardLineThatSoughtIt) {
  std::string prep = store.AddItem(ctx, Fresh("Соус"), "кг", "prep");
  std::string name = Fresh("Тимьян");
  std::string at = "/office/stock/" + prep;
  // typed is itself a query string, so it is escaped whole: tab=card&batch=1 travels as
  // tab%3Dcard%26batch%3D1. Unescaped, its & would end the value and batch would become a field of
  // the outer query.
  std::string query = "name=" + http::QueryEscape(name) + "&for=" + http::QueryEscape(at) + "&row=0&typed=" +
                      http::QueryEscape("tab=card&batch=1");
  auto w = Get("/office/stock/new?" + query);
  ASSERT_EQ(w.Code, 200) << w.Body;
  // The return address must go through the form as a hidden field, since the press that makes the
  // item posts to /office/stock/new without the query.
  EXPECT_TRUE(Has(w, "<input type=\"hidden\" name=\"for\" value=\"" + at + "\">")) << w.Body;
  EXPECT_TRUE(Has(w, "value=\"" + name + "\"")) << "the sought name is typed in";
  EXPECT_TRUE(Has(w, ">Техкарта</a></nav>")) << "the path leads back to the tech card";
  w = Post("/office/stock/new", {{"name", name}, {"kind", "ingredient"}, {"unit", "кг"}, {"for", at}, {"row", "0"},
                                 {"typed", "tab=card&batch=1"}});
  ASSERT_EQ(w.Code, 303) << w.Body;
  std::string id = One("select id::text from stock.items where name = $1", {name});
  std::string location = w.Head.Get("Location");
  EXPECT_TRUE(location.starts_with(at + "?")) << location;
  // The redirect unpacks typed into its own fields and adds the take press: the new item's id and,
  // in pick, the row it is meant for. The parts are sought one by one, so their order is free. The
  // vector type is spelled out because a bare list mixing literals and strings has no type to
  // deduce.
  for (const std::string& part : std::vector<std::string>{"tab=card", "batch=1", "do=take", "take_one=" + id, "pick=0"})
    EXPECT_NE(location.find(part), std::string::npos) << part << " in " << location;
  EXPECT_EQ(Done(w), "Позиция «" + name + "» заведена и стоит в строке, где её искали.");
}

// A new sheet that looks like an item the stock has shows it first; a second press makes the new
// one beside it, and "Взять" puts the existing one into the line that waits.
TEST_F(Card, TwinsOfANewItem) {
  // One tail serves both names, so "Квас" and "Квас … живой" differ by a single word and look
  // alike to the twin check, while items of other runs stay apart.
  std::string tail = One("select left(gen_random_uuid()::text, 8)");
  std::string kvass = store.AddItem(ctx, "Квас " + tail, "шт", "goods");
  std::vector<std::pair<std::string, std::string>> form = {
      {"name", "Квас " + tail + " живой"}, {"kind", "goods"}, {"unit", "шт"}};
  auto w = Post("/office/stock/new", form);
  EXPECT_EQ(w.Code, 409);
  EXPECT_TRUE(Has(w, "Такая позиция, похоже, уже есть: возьмите её или, если это другая, нажмите кнопку ещё раз."));
  EXPECT_TRUE(Has(w, "<p>Уже есть: «Квас " + tail + "» — <a href=\"/office/stock/" + kvass + "\">открыть</a>")) << w.Body;
  EXPECT_EQ(One("select count(*)::text from stock.items where name = $1", {"Квас " + tail + " живой"}), "0");
  // The second press differs only in carrying the id of the twin that was shown, and that is what
  // lets the item through.
  form.push_back({"twin_seen", kvass});
  EXPECT_EQ(Post("/office/stock/new", form).Code, 303);
  EXPECT_EQ(One("select count(*)::text from stock.items where name = $1", {"Квас " + tail + " живой"}), "1");

  // from a tech card line: the twin is taken into it
  std::string prep = store.AddItem(ctx, Fresh("Окрошка"), "кг", "prep");
  // The name is exactly the twin's and no unit is given, yet the press succeeds: with take_twin
  // nothing is made, and the existing item's id goes back to the line. The done words accordingly
  // say that it stands in the line, not that it was made.
  w = Post("/office/stock/new", {{"name", "Квас " + tail}, {"kind", "goods"}, {"for", "/office/stock/" + prep},
                                 {"row", "0"}, {"typed", "tab=card"}, {"take_twin", kvass}});
  ASSERT_EQ(w.Code, 303) << w.Body;
  EXPECT_NE(w.Head.Get("Location").find("take_one=" + kvass), std::string::npos) << w.Head.Get("Location");
  EXPECT_EQ(Done(w), "Позиция «Квас " + tail + "» стоит в строке, где её искали.");
}

}  // namespace
}  // namespace tarn::stockcard
